#pragma once

// One run of the command-line logger, step by step: open the log, wait for
// the grid point (and for an output that can take a row), switch files at a
// split, scan, sync when due, and say why it stopped.
#include "logger/Options.h"
#include "logger/Run.h"

#include "acquisition/LogFile.h"
#include "acquisition/RunControl.h"
#include "acquisition/TickSchedule.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace pellomir::logger {

class LoggingRun {
public:
    LoggingRun(const Options& options, RunPlatform& platform, std::ostream& errors, RowStore* store = nullptr);
    ~LoggingRun();
    LoggingRun(const LoggingRun&) = delete;
    LoggingRun& operator=(const LoggingRun&) = delete;

    // Runs to its end; returns the exit status.
    int Run();

private:
    // Nothing to show: the log is the command line's display, and what a
    // tick did comes back from the tick.
    class QuietView : public RunView {
    public:
        void ShowChannelLines(const std::array<std::string, kChannelCount>&) override { }
        void ShowErrorLine(const std::string&) override { }
    };

    // A split run's log and side file for one period.
    struct Part {
        std::int64_t Period = 0;
        std::string Name;
        std::optional<LogFile> Log;
        std::unique_ptr<TimesFile> Times;
    };

    // What a run stopped at decides which grid points it counts.
    enum class StopPoint {
        InWait,   // between scans, at the time it was seen
        AtScan,   // a scan that gave no row: its own point is the run's end
        AfterRow, // after the row just written
    };

    int Open();
    bool WaitForScan();
    bool SwitchFilesAt(Clock::time_point began);
    bool Scan(Clock::time_point began);
    bool SyncIfDue();
    void OpenNextPartAhead();
    void Finish();
    void SayStoreMessages();

    Part OpenPart(std::int64_t period, bool first);
    void RetirePart(
        std::optional<LogFile> log, std::unique_ptr<TimesFile> times, std::int64_t period, std::int64_t rows);
    void AbandonAhead() noexcept;
    bool SyncNow();
    bool TakeBackgroundFailure();
    std::string FileName(std::int64_t period) const;
    std::int64_t PeriodOfSlot(std::int64_t slot) const;

    void StopBy(std::string why, StopPoint point, Clock::time_point at);
    void Fail(int status, const std::string& message);
    void FailWrite(const FileError& error);
    std::int64_t PointsBefore(Clock::time_point time) const;
    std::int64_t EndPoints() const;
    std::int64_t Missed() const { return Points - Rows; }

    const Options& Chosen;
    RunPlatform& Platform;
    std::ostream& Errors;
    RowStore* Store;
    QuietView View;
    RunControl Control {View};
    ExistingLog Existing;

    std::chrono::system_clock::time_point WallStart {};
    Clock::time_point Start {};
    Clock::time_point FirstScan {};
    TickSchedule Schedule;
    Clock::time_point NextSync {};
    bool Unsynced = false;
    bool OutputRefused = false; // standard output took nothing of the last row

    std::unique_ptr<TimesFile> Times;
    std::int64_t FilePeriod = 0;
    std::optional<Part> Ahead;
    // Earlier files of a split run, held (and so locked) until the run ends.
    std::deque<LogFile> Earlier;
    std::mutex BackgroundLock;
    std::string BackgroundFailure;

    std::string BoardEntry;
    std::int64_t Rows = 0;
    std::int64_t FileRows = 0; // of the file being written
    std::int64_t Points = 0; // grid points settled so far: each has a row or is missed
    std::int64_t ServedSlot = 0;
    Clock::duration WorstLate {};
    int Status = kExitDone;
    std::string Closing;
    std::string StoppedBy;
};

} // namespace pellomir::logger
