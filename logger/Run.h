#pragma once

// A logging run from the command line: the window's run control, driven by a
// clock on a fixed grid instead of a window timer.
#include "logger/Options.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace pellomir::logger {

using Clock = std::chrono::steady_clock;

// The side file of row times. Opened before the log but emptied only once the
// log is ours, so a refused start leaves a running run's file alone.
class TimesFile {
public:
    virtual ~TimesFile() = default;
    // Empties the file and writes its header; throws FileError.
    virtual void Begin() = 0;
    // Writes one whole line or, on failure, nothing; throws FileError.
    virtual void Append(std::string_view line) = 0;
    // Hands the lines written to the disk; throws FileError.
    virtual void Sync() = 0;
    // After a refused start: removes the file if this run created it.
    virtual void Abandon() noexcept = 0;
};

// What a run needs from the system: time, waiting, stop requests, progress.
class RunPlatform {
public:
    virtual ~RunPlatform() = default;

    virtual Clock::time_point Now() = 0;
    virtual std::chrono::system_clock::time_point WallClock() = 0;
    // Waits until `deadline`; false as soon as a stop is asked for.
    virtual bool WaitUntil(Clock::time_point deadline) = 0;
    // Whether a stop was asked for, without waiting.
    virtual bool StopRequested() = 0;
    // What asked for the stop, such as "SIGTERM".
    virtual std::string StopCause() = 0;
    // Throws FileError when the file cannot be opened.
    virtual std::unique_ptr<TimesFile> OpenTimesFile(const std::string& name) = 0;
    // After each row; the platform decides whether and how to show it.
    // `missed`: grid points passed by without a row so far.
    virtual void ShowProgress(std::int64_t rows, std::int64_t missed, Clock::duration elapsed) = 0;
    // Before any closing message, and at the end of the run.
    virtual void EndProgress() = 0;
    // Before a message in the middle of a run, which goes on after it.
    virtual void BeforeMessage() { }

    // With -o -: waits until standard output can take a row at once, a stop
    // is asked for or `until` passes; whether it can. By default an output
    // never holds a row up.
    virtual bool WaitForOutput(Clock::time_point until)
    {
        static_cast<void>(until);
        return true;
    }
    // Runs `job` off the grid's path, after the jobs given before it; by
    // default at once. A job reports its own failures.
    virtual void InBackground(std::function<void()> job) { job(); }
    // Returns once every job given to InBackground has ended.
    virtual void FinishBackground() { }
};

// What a run tells a store about each log it opens.
struct RunFacts {
    std::string Board; // the list's entry
    std::string Range; // its caption
    std::chrono::nanoseconds Period {};
    std::chrono::system_clock::time_point Start {}; // of the run, or of a split run's part
    std::string LogName;
    std::string TimesName;
    // A split run's part: its period's number from the run's start.
    std::optional<std::int64_t> SplitPart;
};

// Where a run's rows go besides its log, such as a database. The run's own
// thread calls it, and its background work once a retired file is synced;
// no call waits on the network.
class RowStore {
public:
    virtual ~RowStore() = default;
    // Before the log is touched: empty to go on (the store reached or not),
    // otherwise the whole message of a refused start.
    virtual std::string Check() = 0;
    // A log and its side file are open for the run: the first, or a split
    // run's part, perhaps opened ahead of its period. Part numbers grow.
    virtual void PartOpened(const RunFacts& part) = 0;
    // A part opened ahead that the run never reached: it has no rows and its
    // files are gone.
    virtual void PartAbandoned(std::int64_t part) = 0;
    // Once the first log is open: sending begins.
    virtual void Begin() = 0;
    // Rows 0 to rows - 1 of the part's log and side file are on the disk.
    virtual void Synced(std::int64_t part, std::int64_t rows) = 0;
    // What the store had to say since the last call, one message a line.
    virtual std::vector<std::string> TakeMessages() = 0;
    // After the last sync: waits up to `wait` for the store to take the
    // rows; the words for the summary and how many rows it lacks.
    struct Outcome {
        std::string Words;
        std::int64_t Lacking = 0;
    };
    virtual Outcome Finish(std::int64_t rows, Clock::duration wait) = 0;
};

// Runs until the row count, the duration, a stop request, a failed scan or a
// failed write ends it; returns the exit status. Messages go to `errors`,
// and a run that started ends with RunSummary's line there unless quiet.
// `store`, when given, also takes the rows.
int RunLogger(const Options& options, RunPlatform& platform, std::ostream& errors, RowStore* store = nullptr);

// "pellomir-log: 14981 rows in 25 min 0 s; 19 grid points missed; latest scan
// 412 ms late at worst; stopped by --duration"
std::string RunSummary(std::int64_t rows, Clock::duration elapsed, std::int64_t missed, Clock::duration worstLate,
    std::string_view stoppedBy);

} // namespace pellomir::logger
