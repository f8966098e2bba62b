#pragma once

#include "acquisition/LogReader.h"
#include "viewer/WholeLinesRead.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace pellomir::view {

// Which file a name led to when it was opened: another file put in its place
// has another.
struct FileIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Follows a file as another program appends to it: each poll reads only what
// was appended since the last one. The file is opened for reading alone and
// never locked, so the program writing it notices nothing.
class AppendedBytes {
public:
    enum class State {
        Waiting, // no such file yet
        Following,
        Removed, // it was there and has gone
        Unreadable,
    };

    static constexpr std::size_t kSliceBytes = 1024 * 1024;

    // Where the bytes go: StartOver() when everything given before is stale
    // (the file was emptied and rewritten, or replaced), then Take() for each
    // slice appended.
    class Sink {
    public:
        virtual void StartOver() = 0;
        virtual void Take(std::string_view bytes) = 0;
        // The most bytes it takes at once.
        virtual std::size_t SliceBytes() const { return kSliceBytes; }

    protected:
        ~Sink() = default;
    };

    explicit AppendedBytes(std::string path);
    ~AppendedBytes();
    AppendedBytes(const AppendedBytes&) = delete;
    AppendedBytes& operator=(const AppendedBytes&) = delete;

    // Reads at most `maxBytes` of what was appended.
    void Poll(std::size_t maxBytes, Sink& sink);

    State CurrentState() const noexcept { return Current; }
    const std::string& Problem() const noexcept { return Why; }
    const std::string& Path() const noexcept { return Name; }
    bool MoreToRead() const noexcept { return Unread > 0; }
    std::uint64_t BytesRead() const noexcept { return static_cast<std::uint64_t>(Offset); }
    // When the file was last changed, in nanoseconds since 1970, as of the
    // last poll; 0 while it is not followed.
    std::int64_t ModifiedNs() const noexcept { return Current == State::Following ? Modified : 0; }
    // The file followed, while it is open.
    FileIdentity Identity() const noexcept
    {
        return {static_cast<std::uint64_t>(Device), static_cast<std::uint64_t>(Inode)};
    }

private:
    bool OpenFile(Sink& sink);
    void CloseFile() noexcept;
    void StartOver(Sink& sink);
    bool StillTheSameBytes();
    void Fail(const std::string& why);

    std::string Name;
    int Fd = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Offset = 0;
    off_t Unread = 0;
    std::int64_t Modified = 0;
    // The last bytes read, compared on each poll: a file rewritten to at least
    // its old length shows no change of size, but its bytes differ.
    std::string Tail;
    std::unique_ptr<char[]> Slice; // what a poll reads into
    std::size_t SliceSize = 0;
    bool EverRead = false;
    State Current = State::Waiting;
    std::string Why;
};

// Told where a follower's reader stands as it reads: after each stretch of
// the file fed to it (kMostBytes at most on one thread, a piece of about a
// MiB read across threads), once the records it held have gone to the sink.
template <typename Format> class ReadPlaces {
public:
    static constexpr std::size_t kMostBytes = 128 * 1024;

    struct Fed {
        const std::string& Path;
        FileIdentity File;
        std::uint64_t Begin = 0; // where Bytes were in the file
        std::string_view Bytes;
        // Where the next line begins, the reader standing before it with
        // Syntax learnt; nothing while it drops a line too long to keep.
        std::optional<std::uint64_t> LineStart;
        const Format& Syntax;
    };
    virtual void Read(const Fed& fed) = 0;

protected:
    ~ReadPlaces() = default;
};

// Follows a file of records, the log or the side file of row times, giving
// the records appended since the last poll.
template <typename Format> class RecordFollower : private AppendedBytes::Sink {
public:
    using State = AppendedBytes::State;
    using Record = typename Format::Record;

    struct Update {
        // Records read before are stale: the file was emptied and rewritten,
        // replaced, or a new run began in it.
        bool Restarted = false;
        std::vector<Record> Records;
    };

    // Where the records go as they are read: NewRun() when those given
    // before are stale, as Update::Restarted.
    using Sink = RecordSink<Record>;

    explicit RecordFollower(std::string path);

    // Reads at most `maxBytes` of what was appended; MoreToRead() tells
    // whether a further poll has bytes waiting already.
    Update Poll(std::size_t maxBytes = kDefaultPollBytes);
    // The same, handing each record to `sink` as it is read, so that a long
    // file is never held as a list of records. A ColumnSink takes the rows
    // read across threads as columns.
    void Poll(Sink& sink, std::size_t maxBytes = kDefaultPollBytes);

    State CurrentState() const noexcept { return File.CurrentState(); }
    // Why the file cannot be read, for State::Unreadable.
    const std::string& Problem() const noexcept { return File.Problem(); }
    const std::string& Path() const noexcept { return File.Path(); }
    std::size_t MalformedLines() const noexcept { return Reader.MalformedLines(); }
    const Format& Syntax() const noexcept { return Reader.Syntax(); }
    bool MoreToRead() const noexcept { return File.MoreToRead(); }
    std::uint64_t BytesRead() const noexcept { return File.BytesRead(); }
    std::int64_t ModifiedNs() const noexcept { return File.ModifiedNs(); }

    static constexpr std::size_t kDefaultPollBytes = 32 * 1024 * 1024;

    // How a long stretch of the log is read across threads; one a core
    // unless set.
    void SetSpread(const ReadSpread& spread) { Spread = spread; }
    // Who is told where the reader stands as it reads; none unless set.
    void SetPlaces(ReadPlaces<Format>* places) noexcept { Places = places; }

private:
    void StartOver() override;
    void Take(std::string_view bytes) override;
    std::size_t SliceBytes() const override;
    bool ReadsSpread() const noexcept;
    void Feed(std::string_view bytes, std::uint64_t begin);
    void Tell(std::string_view bytes, std::uint64_t begin, bool betweenLines);

    AppendedBytes File;
    RecordReader<Format> Reader;
    bool TookBytes = false; // since the file was first opened
    Sink* Out = nullptr;    // during a poll
    ColumnSink* OutColumns = nullptr; // the same, when it takes columns
    ReadSpread Spread = ReadSpread::ForThisMachine();
    WholeLinesReader Spreader;
    ReadPlaces<Format>* Places = nullptr;
};

extern template class RecordFollower<LogRowFormat>;
extern template class RecordFollower<RowTimesFormat>;

using LogFollower = RecordFollower<LogRowFormat>;
using TimesFollower = RecordFollower<RowTimesFormat>;

} // namespace pellomir::view
