#include "Run.h"

#include "Boards.h"

#include <LogFile.h>
#include <RowTimes.h>
#include <RunControl.h>
#include <Spans.h>
#include <SystemText.h>
#include <TickSchedule.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace pellomir::logger {

namespace {

// Nothing to show: the log is the command line's display, and what a tick
// did comes back from the tick.
class QuietView : public RunView {
public:
    void ShowChannelLines(const std::array<std::string, kChannelCount>&) override { }
    void ShowErrorLine(const std::string&) override { }
};

void RemoveIfEmpty(const std::string& name)
{
    std::error_code ignored;
    if (std::filesystem::is_regular_file(name, ignored) && std::filesystem::file_size(name, ignored) == 0)
        std::filesystem::remove(name, ignored);
}

} // namespace

std::string RunSummary(std::int64_t rows, Clock::duration elapsed, std::int64_t missed, Clock::duration worstLate,
    std::string_view stoppedBy)
{
    return "pellomir-log: " + companion::CountOf(rows, "row", "rows") + " in " + companion::DurationInWords(elapsed)
        + "; " + companion::CountOf(missed, "grid point", "grid points") + " missed; latest scan "
        + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(worstLate).count())
        + " ms late at worst; stopped by " + std::string(stoppedBy);
}

int RunLogger(const Options& options, RunPlatform& platform, std::ostream& errors)
{
    const BoardToLog board = ChooseBoardToLog(options.Board);
    if (!board.Refusal.empty()) {
        errors << board.Refusal << '\n';
        return kExitUsage;
    }
    const std::int32_t position = board.Position;

    // A split run's files are named by their period's start: the run's start
    // on the wall clock plus whole periods on the monotonic one, so a clock
    // step never reorders or repeats a name.
    const auto wallStart = platform.WallClock();
    const auto fileName = [&](std::int64_t period) {
        if (!options.Split)
            return options.Output;
        return SplitLogName(options.Output,
            wallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(period * *options.Split));
    };
    std::unique_ptr<TimesFile> times;
    QuietView view;
    RunControl run(view);
    // The side file is opened before its log, so a refused one leaves the
    // log alone, and emptied only once the log is ours.
    const auto openBoth = [&](const std::string& name, auto openLog) {
        std::unique_ptr<TimesFile> opened;
        if (options.Times)
            opened = platform.OpenTimesFile(TimesFileName(name));
        try {
            openLog(name);
        } catch (const FileError&) {
            if (opened)
                opened->Abandon();
            throw;
        }
        if (opened)
            opened->Begin();
        return opened;
    };
    try {
        times = openBoth(fileName(0), [&](const std::string& name) {
            run.Start(position, static_cast<std::ptrdiff_t>(options.RangePosition), name);
        });
    } catch (const FileError& error) {
        // A log created but left without its header (a full disk) is no log.
        if (error.what() == std::string_view(kStreamWriteError) && options.Output != kStandardOutputName)
            RemoveIfEmpty(fileName(0));
        errors << error.Named() << '\n';
        return kExitStartRefused;
    }

    int status = kExitDone;
    std::string closing;
    std::string stoppedBy;
    const auto fail = [&](int failed, const FileError& error) {
        if (status == kExitDone)
            status = failed;
        if (stoppedBy.empty())
            stoppedBy = "a failed write";
        if (!closing.empty())
            closing += '\n';
        closing += error.what();
    };
    // Written rows go to the disk at the interval and at the end; until then
    // a power cut may lose what the system still holds.
    bool unsynced = true;
    const auto sync = [&] {
        try {
            run.SyncLog();
            if (times)
                times->Sync();
            unsynced = false;
            return true;
        } catch (const FileError& error) {
            fail(kExitWriteFailed, error);
            unsynced = false; // said once; the end does not ask again
            return false;
        }
    };
    const Clock::time_point start = platform.Now();
    Clock::time_point nextSync = start + options.Sync.value_or(Clock::duration::zero());
    // The first row is taken at the start itself, the rest on the grid.
    TickSchedule schedule(options.Period);
    schedule.Start(start, 0);
    if (options.Duration)
        schedule.EndAt(start + *options.Duration);
    std::int64_t rows = 0;
    std::int64_t filePeriod = 0;
    std::int64_t missed = 0;
    Clock::duration worstLate {};
    Clock::time_point firstScan {};
    for (;;) {
        const Clock::time_point due = schedule.Due(platform.Now());
        if (options.Duration && due - start >= *options.Duration) {
            stoppedBy = "--duration";
            break;
        }
        if (!platform.WaitUntil(due)) {
            stoppedBy = platform.StopCause();
            break;
        }

        const Clock::time_point began = platform.Now();
        worstLate = std::max(worstLate, schedule.LatenessAt(began));
        // The row at a period's first grid point is the new file's first.
        if (options.Split) {
            const std::int64_t period = (schedule.SlotTime(schedule.SlotServedBy(began)) - start) / *options.Split;
            if (period != filePeriod) {
                if (options.Sync && unsynced && !sync())
                    break;
                try {
                    times = openBoth(fileName(period), [&](const std::string& name) { run.SwitchLog(name); });
                } catch (const FileError& error) {
                    stoppedBy = "a file that could not be opened";
                    fail(kExitWriteFailed, error);
                    break;
                }
                filePeriod = period;
                unsynced = true;
            }
        }
        const std::int32_t rowNumber = run.Current().RowNum;
        const auto scanTime = platform.WallClock();
        TickResult tick;
        try {
            tick = run.Tick(SystemDecimalSeparator());
        } catch (const FileError& error) {
            fail(kExitWriteFailed, error);
            break;
        }
        if (tick.What != TickResult::Kind::RowWritten) {
            closing = tick.ErrorLine;
            status = kExitScanFailed;
            stoppedBy = "a failed scan";
            break;
        }
        ++rows;
        unsynced = true;
        if (rows == 1)
            firstScan = began;
        if (times) {
            try {
                // The steady clock's seconds stay true when the wall clock is set.
                times->Append(TimesLine(rowNumber, scanTime, began - firstScan));
            } catch (const FileError& error) {
                fail(kExitWriteFailed, error);
                break;
            }
        }
        // After the row, so the grid stays put; its time makes the scan late.
        if (options.Sync && platform.Now() >= nextSync) {
            if (!sync())
                break;
            while (nextSync <= platform.Now())
                nextSync += *options.Sync;
        }
        const Clock::time_point ended = platform.Now();
        if (options.Rows && rows >= *options.Rows)
            stoppedBy = "--rows";
        else if (platform.StopRequested())
            stoppedBy = platform.StopCause();
        else if (rows >= options.MostRows) {
            closing = "pellomir-log: the run ends at row " + std::to_string(rowNumber)
                + ", the last number a log row can have";
            stoppedBy = "the last row number";
        } else
            missed += schedule.Scanned(began, ended);
        platform.ShowProgress(rows, missed, ended - start);
        if (!stoppedBy.empty())
            break;
    }
    // Whatever ended the run, the rows it wrote are kept.
    if (options.Sync && unsynced)
        sync();
    run.Stop();
    const Clock::duration elapsed = platform.Now() - start;
    platform.EndProgress();
    if (!closing.empty())
        errors << closing << '\n';
    if (!options.Quiet)
        errors << RunSummary(rows, elapsed, missed, worstLate, stoppedBy) << '\n';
    return status;
}

} // namespace pellomir::logger
