#pragma once

#include "viewer/LogFollower.h"
#include "viewer/RowSource.h"

#include "acquisition/LogReader.h"
#include "acquisition/RowTimes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The run's rows and times read again from the files they were first read
// from. As the followers read, places where their reader stood between lines
// are kept, one every half MiB to MiB of the log (40 bytes for some 4,000 to
// 8,000 rows), every 128 KiB of the side file: a stretch of records is read
// again from the nearest place before it, or from where the last reread
// ended, with a reader of its own that knows what the follower's had learnt
// there.
//
// Plain C++ with no Qt object: a reread may come from any thread. The places
// are kept on the thread that polls the followers, while rereads go on; a
// reread takes the places it needs under a lock and reads the file with a
// descriptor of its own (read-only, never locked, the file checked to be the
// one followed by device and inode). Rereads are served one at a time: the
// holder of the rows serialises them, and a second caller would wait.
namespace pellomir::view {

// What the holder has taken of the records so far, as a follower tells of
// the place it reached.
struct RecordsTaken {
    std::size_t Count = 0;         // the holder's index of the next record
    std::int64_t NumberOffset = 0; // added to the file's own row numbers (parts of a split run)
    // The times' holder: the number of the last row with a time taken, whose
    // next time must be above it to be taken.
    std::optional<std::int64_t> LastRow = std::nullopt;
};

// The places kept and the file they are read from: the part shared by rows
// and times.
class FilePlaces {
public:
    // Between lines at Offset, Index records before it.
    struct Place {
        std::uint64_t Offset = 0;
        std::size_t Index = 0;
        std::int64_t LastRow = 0; // when HasLastRow
        std::uint32_t File = 0;   // in Files
        bool HasLastRow = false;
        std::uint8_t SeparatorSize = 0;
        std::array<char, 4> Separator {};
        std::string_view SeparatorText() const noexcept { return {Separator.data(), SeparatorSize}; }
    };
    // A file, or a run within one, whose records are the holder's from First on.
    struct File {
        std::string Path;
        FileIdentity Identity;
        std::int64_t NumberOffset = 0;
        std::size_t First = 0;      // the holder's index of its first record
        std::size_t FirstPlace = 0; // in Places, at its first record
    };

    // Places are kept this far apart at least: the log's, and the side
    // file's, whose lines are a third as long and read back fewer at once.
    static constexpr std::uint64_t kPlaceBytes = 512 * 1024;
    static constexpr std::uint64_t kTimePlaceBytes = 128 * 1024;

    // Forgets every place: the records were cleared, and the next ones read
    // begin a run, from the file's start or after the header just read.
    void Clear();
    std::size_t PlaceCount() const;

protected:
    // Places are kept `placeBytes` apart at least; tests keep them close.
    explicit FilePlaces(std::uint64_t placeBytes)
        : PlaceBytes(placeBytes)
    {
    }
    ~FilePlaces();
    FilePlaces(const FilePlaces&) = delete;
    FilePlaces& operator=(const FilePlaces&) = delete;

    // After a follower fed `fed`: `isHeader` tells its format's headers.
    void Note(const std::string& path, FileIdentity identity, std::uint64_t begin, std::string_view bytes,
        std::optional<std::uint64_t> lineStart, std::string_view separator, const RecordsTaken& taken,
        bool (*isHeader)(std::string_view));

    // The place to read the record `index` from, its file and the next
    // file's first record (none for the last file); false when none is kept.
    struct Start {
        Place At;
        File In;
        std::optional<std::size_t> NextFirst;
        std::size_t Generation = 0;
    };
    bool StartFor(std::size_t index, Start& start) const;
    // The first place of the file after start's: false when there is none.
    bool NextFile(Start& start) const;
    bool StillCurrent(std::size_t generation) const;

    // Reads the records [first, first + count) from the nearest place before
    // them, handing fill.Put(i, record) the i-th; fill.Takes(record) says
    // whether the holder took it. Defined where it is used.
    template <typename Format, typename Fill> bool ReadRecords(std::size_t first, std::size_t count, Fill& fill);

private:
    // Whether the name still leads to the file the places are in, open.
    bool OpenFile(const File& file);
    // Up to `size` bytes at `offset` of the open file; fewer at its end.
    bool ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) const;
    void CloseFile() noexcept;

    // Serialises rereads: the descriptor, the buffer and where the last
    // reread ended are theirs.
    std::mutex Reading;
    std::unique_ptr<char[]> Buffer;
    struct Resumed {
        Place At;
        std::size_t Generation = 0;
    };
    std::optional<Resumed> Resume;

    const std::uint64_t PlaceBytes;
    mutable std::mutex Guard; // over what follows
    std::vector<Place> Places;
    std::vector<File> Files;
    std::size_t Generation = 0;
    bool RunBegins = true;     // the next place noted starts a run
    std::size_t CountSeen = 0; // as of the last place noted
    std::optional<std::int64_t> LastRowSeen;

    int Fd = -1; // under Reading
    std::string FdPath;
    FileIdentity FdIdentity;
};

// The log's rows: the holder's rows [0, n) are the run's rows as the
// follower read them, across the parts of a split run.
class LogRows final : public RowSource, public ReadPlaces<LogRowFormat>, public FilePlaces {
public:
    // `taken` tells what the holder took by the time a place is noted.
    explicit LogRows(std::function<RecordsTaken()> taken, std::uint64_t placeBytes = kPlaceBytes);
    ~LogRows();

    void Read(const ReadPlaces<LogRowFormat>::Fed& fed) override;
    bool Reread(
        std::size_t first, std::span<std::int64_t> numbers, const std::array<float*, kChannelCount>& volts) override;

private:
    std::function<RecordsTaken()> Taken;
};

// The side file's times, indexed as the holder took them: a time whose row
// is not above the last taken one's is skipped here as it was there.
class LogTimes final : public TimeSource, public ReadPlaces<RowTimesFormat>, public FilePlaces {
public:
    explicit LogTimes(std::function<RecordsTaken()> taken, std::uint64_t placeBytes = kTimePlaceBytes);
    ~LogTimes();

    void Read(const ReadPlaces<RowTimesFormat>::Fed& fed) override;
    bool Reread(std::size_t first, std::span<RowTime> times) override;

private:
    std::function<RecordsTaken()> Taken;
};

} // namespace pellomir::view
