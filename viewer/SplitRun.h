#pragma once

#include "viewer/LogFollower.h"

#include "acquisition/RowTimes.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A run the logger split into files, one a period, followed as one run: the
// parts read in the order of their start, each part's rows numbered on from
// the last part's, and the next part taken up once the logger starts it.
namespace pellomir::view {

// What a part's name tells: "night-20261217T054500Z.csv" is a part of the
// run logged as "night.csv", begun at 05:45:00 UTC.
struct PartName {
    std::string Stem;        // "night"
    std::string Extension;   // ".csv", or empty
    std::int64_t StartS = 0; // seconds since 1970, UTC
};
std::optional<PartName> ReadPartName(std::string_view fileName);

struct SplitPart {
    std::string Path;
    std::int64_t StartS = 0;
    // Parts whose names should stand between this one and the one before,
    // by the run's period, and are not there.
    int MissingBefore = 0;
};

// A part's first row by both clocks, which places later parts in the run.
struct ElapsedMark {
    std::int64_t StartS = 0;    // of the part's name
    std::int64_t ElapsedUs = 0; // of its first row
};

// The parts of one run, in the order of their start.
struct SplitParts {
    std::string Folder; // the parts', absolute
    std::string Stem;
    std::string Extension;
    std::vector<SplitPart> Parts;
    std::optional<ElapsedMark> Mark; // of the first part that has one
    // "night-*.csv", as the window's title names the run.
    std::string Name() const;
};

// The files on a command line as a split run: several parts (a shell's
// expansion of "night-*.csv"), or the name the run was logged as
// ("night.csv"), which the logger never writes itself. Nothing for a single
// log, which is followed as it is; an error naming the file for files that
// are no parts of one run.
struct SplitOpening {
    std::optional<SplitParts> Run;
    std::string Error;
};
SplitOpening OpenSplitRun(const std::vector<std::string>& files);

// The parts of the run `stem` + `extension` in `folder`, in the order of
// their start.
std::vector<SplitPart> FindParts(const std::string& folder, const std::string& stem, const std::string& extension);

// Whether a part begun at `startS` whose first row came `elapsedUs` after
// its run's first scan is of the run `mark` places, with parts `periodS`
// apart (0: not known). A part's first row comes on or just after its start,
// by the clock the periods are counted on; another run's restarts from 0.
bool PartFits(const ElapsedMark& mark, std::int64_t startS, std::int64_t elapsedUs, std::int64_t periodS);

// The period the parts' names are apart (the least step between them, of at
// least three names); 0 when it cannot be told.
std::int64_t PeriodOfParts(const std::vector<SplitPart>& parts);

// Follows the parts as one log and its side file: rows and times come with
// row numbers continued across parts (each part numbers its rows from 0; a
// part's rows go on after the last row of the one before, and one number
// more where parts are missing, so the curve breaks there). The next part
// found beside the last is taken up once the last has been read to its end,
// where the last part given was the run's latest when the run was opened.
class SplitRun {
public:
    // `parts` holds one part at least, as OpenSplitRun gives them.
    explicit SplitRun(SplitParts parts);
    ~SplitRun();
    SplitRun(const SplitRun&) = delete;
    SplitRun& operator=(const SplitRun&) = delete;

    // Rows read since the last poll; NewRun() when a part was rewritten and
    // the run is read again from its first part.
    void PollRows(LogFollower::Sink& sink);
    // Times read since the last poll; NewRun() first when the run is read
    // again.
    void PollTimes(TimesFollower::Sink& sink);
    // The same, as a list; Restarted with the run read again.
    TimesFollower::Update PollTimes();

    // Who the parts' followers tell where they read; none unless set.
    void SetPlaces(ReadPlaces<LogRowFormat>* rows, ReadPlaces<RowTimesFormat>* times) noexcept
    {
        RowPlaces = rows;
        TimePlaces = times;
    }
    // What is added to the own row numbers of the part whose rows, and whose
    // times, are read now.
    std::int64_t RowsNumberOffset() const noexcept;
    std::int64_t TimesNumberOffset() const noexcept;

    // The part whose rows, and whose times, are read now.
    const LogFollower& Log() const noexcept;
    const TimesFollower& Times() const noexcept;
    // Whether a part so far had a side file: the run's times are followed.
    bool TimesFollowed() const noexcept;
    // When the times of the part read now last changed; a part without a side
    // file gives its log's, since its rows have no times to grow stale.
    std::int64_t TimesModifiedNs() const noexcept;
    // Bytes wait in a part, or parts wait to be read.
    bool MoreToRead() const noexcept;
    std::uint64_t BytesRead() const noexcept;
    std::size_t PartsRead() const noexcept { return RowsAt + 1; }
    // Lines skipped in the logs, and in the side files, of every part read
    // so far; a run read again counts afresh.
    std::size_t MalformedLines() const noexcept;
    std::size_t MalformedTimes() const noexcept;

    // Where a later part's rows begin, by the run's row number.
    struct Boundary {
        std::int64_t RowNumber = 0;
        std::size_t Part = 0;
        friend bool operator==(const Boundary&, const Boundary&) = default;
    };
    const std::vector<Boundary>& Boundaries() const noexcept { return Starts; }
    const std::vector<SplitPart>& PartList() const noexcept { return Run.Parts; }
    const SplitParts& Files() const noexcept { return Run; }

    // How many bytes one poll reads at most, over all parts.
    static constexpr std::size_t kPollBytes = LogFollower::kDefaultPollBytes;

private:
    struct Followed;
    void FindNewParts();
    void StartAgain();
    void DropAbandonedLast();

    SplitParts Run;
    std::vector<Followed> Parts; // one for each of Run.Parts
    std::size_t RowsAt = 0;      // the part whose rows are read
    std::size_t TimesAt = 0;     // the part whose times are read, never beyond RowsAt
    std::vector<Boundary> Starts;
    std::vector<std::string> Refused; // names found that are of another run
    bool FollowsOn = false;           // the parts given end with the latest there was
    // When the folder last changed as of the last look for a new part, and
    // the polls since: a look goes through every name in it.
    std::optional<std::filesystem::file_time_type> FolderSeen;
    int PollsSinceLook = 0;
    // The part, and its change time, that last made the run be read again.
    std::optional<std::pair<std::size_t, std::int64_t>> ReadAgainFor;
    bool TimesRestartDue = false;
    ReadPlaces<LogRowFormat>* RowPlaces = nullptr;
    ReadPlaces<RowTimesFormat>* TimePlaces = nullptr;
};

} // namespace pellomir::view
