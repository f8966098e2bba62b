#include "logger/LoggingRun.h"

#include "logger/Boards.h"

#include "acquisition/RangeTable.h"
#include "acquisition/RowTimes.h"
#include "acquisition/SystemText.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

namespace pellomir::logger {

namespace {

// For a run that has no end of its own.
constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();
// Earlier files of a split run held locked, one descriptor each: well within
// the usual limit of 1024 open files even where it cannot be raised.
constexpr std::size_t kMostHeldFiles = 1000;

std::string RefusedExisting(const LogExistsError& error)
{
    return "pellomir-log: \"" + error.FullPath()
        + "\" is not empty; --overwrite replaces it, or name another file with -o";
}

// The message a file error is shown with: a write names the file and the
// system's reason (the window keeps its "Stream write error").
std::string MessageOf(const FileError& error)
{
    if (const auto* existing = dynamic_cast<const LogExistsError*>(&error))
        return RefusedExisting(*existing);
    return error.Named();
}

} // namespace

LoggingRun::LoggingRun(const Options& options, RunPlatform& platform, std::ostream& errors, RowStore* store)
    : Chosen(options)
    , Platform(platform)
    , Errors(errors)
    , Store(store)
    , Existing(options.Overwrite ? ExistingLog::Replace : ExistingLog::Refuse)
    , Schedule(options.Period)
{
}

LoggingRun::~LoggingRun()
{
    // A run left by an exception still lets its background work end before
    // the files it uses go.
    Platform.FinishBackground();
    AbandonAhead();
}

int LoggingRun::Run()
{
    if (const int refused = Open(); refused != kExitDone)
        return refused;
    for (;;) {
        if (!WaitForScan())
            break;
        const Clock::time_point began = Platform.Now();
        if (!SwitchFilesAt(began) || !Scan(began))
            break;
        if (!StoppedBy.empty())
            break;
        OpenNextPartAhead();
    }
    Finish();
    return Status;
}

// The board the window would take (or the one asked for), the first file and
// its side file. A refused start touches no file it did not create.
int LoggingRun::Open()
{
    const BoardToLog board = ChooseBoardToLog(Chosen.Board);
    if (!board.Refusal.empty()) {
        Errors << board.Refusal << '\n';
        return kExitUsage;
    }
    const std::int32_t position = board.Position;
    BoardEntry = board.Entry;
    if (Store) {
        if (const std::string refused = Store->Check(); !refused.empty()) {
            Errors << refused << '\n';
            return kExitStoreRefused;
        }
    }
    WallStart = Platform.WallClock();
    try {
        Part first = OpenPart(0, true);
        Control.Start(position, static_cast<std::ptrdiff_t>(Chosen.RangePosition), std::move(*first.Log));
        Times = std::move(first.Times);
    } catch (const LogExistsError& error) {
        // Asked for on the command line, like a board that is not there.
        Errors << RefusedExisting(error) << '\n';
        return kExitUsage;
    } catch (const FileError& error) {
        Errors << MessageOf(error) << '\n';
        return kExitStartRefused;
    }
    Start = Platform.Now();
    if (Store)
        Store->Begin();
    SayStoreMessages();
    NextSync = Start + Chosen.Sync.value_or(Clock::duration::zero());
    // The first row is taken at the start itself, the rest on the grid.
    Schedule.Start(Start, 0);
    if (Chosen.Duration)
        Schedule.EndAt(Start + *Chosen.Duration);
    Unsynced = true;
    return kExitDone;
}

// A split run's files are named by their period's start: the run's start on
// the wall clock plus whole periods on the monotonic one, so a clock step
// never reorders or repeats a name.
std::string LoggingRun::FileName(std::int64_t period) const
{
    if (!Chosen.Split)
        return Chosen.Output;
    return SplitLogName(Chosen.Output,
        WallStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(period * *Chosen.Split));
}

std::int64_t LoggingRun::PeriodOfSlot(std::int64_t slot) const
{
    return (Schedule.SlotTime(slot) - Start) / *Chosen.Split;
}

// The side file is opened before its log, so a refused one leaves the log
// alone, and emptied only once the log is ours.
LoggingRun::Part LoggingRun::OpenPart(std::int64_t period, bool first)
{
    Part part;
    part.Period = period;
    part.Name = FileName(period);
    if (Chosen.Times)
        part.Times = Platform.OpenTimesFile(TimesFileName(part.Name));
    try {
        if (first && Chosen.Output == kStandardOutputName)
            part.Log = LogFile::OverStandardOutput();
        else
            part.Log = LogFile::OpenForRun(part.Name, Existing, FailedStart::RemoveCreated);
    } catch (const FileError&) {
        if (part.Times)
            part.Times->Abandon();
        throw;
    }
    if (part.Times)
        part.Times->Begin();
    if (Store)
        Store->PartOpened({BoardEntry, std::string(kRanges[Chosen.RangePosition].Caption), Chosen.Period,
            Chosen.Split ? WallStart
                    + std::chrono::duration_cast<std::chrono::system_clock::duration>(period * *Chosen.Split)
                         : WallStart,
            part.Name, TimesFileName(part.Name), Chosen.Split ? std::optional<std::int64_t>(period) : std::nullopt});
    return part;
}

// Until the grid point is due and, after a row standard output could not
// take, until it can take one; false when the run ends there instead.
bool LoggingRun::WaitForScan()
{
    const Clock::time_point due = Schedule.Due(Platform.Now());
    if (Chosen.Duration && due - Start >= *Chosen.Duration) {
        StopBy("--duration", StopPoint::InWait, due);
        return false;
    }
    if (!Platform.WaitUntil(due)) {
        StopBy(Platform.StopCause(), StopPoint::InWait, Platform.Now());
        return false;
    }
    const Clock::time_point end = Chosen.Duration ? Start + *Chosen.Duration : Clock::time_point::max();
    if (OutputRefused && !Platform.WaitForOutput(end) && Platform.StopRequested()) {
        StopBy(Platform.StopCause(), StopPoint::InWait, Platform.Now());
        return false;
    }
    // Woken past the end (the process was stopped, the output held the row).
    if (Platform.Now() >= end) {
        StopBy("--duration", StopPoint::InWait, Platform.Now());
        return false;
    }
    return true;
}

// The row at a period's first grid point is the new file's first. The file
// was opened ahead; the old one is synced off the grid's path and kept
// locked until the run ends.
bool LoggingRun::SwitchFilesAt(Clock::time_point began)
{
    if (!Chosen.Split)
        return true;
    const std::int64_t period = PeriodOfSlot(Schedule.SlotServedBy(began));
    if (period == FilePeriod)
        return true;
    Part next;
    if (Ahead && Ahead->Period == period) {
        next = std::move(*Ahead);
        Ahead.reset();
    } else {
        // A stall passed the period opened ahead: it never had a row.
        AbandonAhead();
        try {
            next = OpenPart(period, false);
        } catch (const FileError& error) {
            Fail(kExitWriteFailed, MessageOf(error));
            StopBy("a file that could not be opened", StopPoint::AtScan, began);
            return false;
        }
    }
    RetirePart(Control.SwitchLog(std::move(*next.Log)), std::exchange(Times, std::move(next.Times)), FilePeriod,
        std::exchange(FileRows, 0));
    FilePeriod = period;
    Unsynced = true;
    // The old file's rows are being synced; the new one's are all younger
    // than the interval, so its first sync waits a whole interval and does
    // not delay the rows after the boundary.
    if (Chosen.Sync)
        NextSync = std::max(NextSync, began + *Chosen.Sync);
    return true;
}

// A file opened before its period, while the grid has time: the open never
// delays the period's first row. A failure here is met again at the switch.
void LoggingRun::OpenNextPartAhead()
{
    if (!Chosen.Split || Ahead)
        return;
    const std::int64_t period = PeriodOfSlot(Schedule.DueSlot());
    if (period == FilePeriod)
        return;
    try {
        Ahead = OpenPart(period, false);
    } catch (const FileError&) {
        Ahead.reset();
    }
}

void LoggingRun::RetirePart(
    std::optional<LogFile> log, std::unique_ptr<TimesFile> times, std::int64_t period, std::int64_t rows)
{
    if (!log)
        return;
    // The oldest goes once its sync is done; it still holds its rows, so a
    // second run without --overwrite is refused on it all the same.
    if (Earlier.size() >= kMostHeldFiles) {
        Platform.FinishBackground();
        Earlier.pop_front();
    }
    LogFile& kept = Earlier.emplace_back(std::move(*log));
    if (!Chosen.Sync)
        return;
    std::shared_ptr<TimesFile> side(std::move(times));
    Platform.InBackground([this, &kept, side, period, rows] {
        try {
            kept.Sync();
            if (side)
                side->Sync();
            if (Store)
                Store->Synced(period, rows);
        } catch (const FileError& error) {
            const std::lock_guard<std::mutex> lock(BackgroundLock);
            if (BackgroundFailure.empty())
                BackgroundFailure = MessageOf(error);
        }
    });
}

// A file opened ahead for a period the run did not reach holds a header
// alone: it goes again.
void LoggingRun::AbandonAhead() noexcept
{
    if (!Ahead)
        return;
    if (Store)
        Store->PartAbandoned(Ahead->Period);
    Ahead->Log.reset();
    std::error_code ignored;
    std::filesystem::remove(Ahead->Name, ignored);
    if (Ahead->Times)
        Ahead->Times->Abandon();
    Ahead.reset();
}

bool LoggingRun::TakeBackgroundFailure()
{
    std::string failure;
    {
        const std::lock_guard<std::mutex> lock(BackgroundLock);
        failure = std::exchange(BackgroundFailure, std::string());
    }
    if (failure.empty())
        return false;
    Fail(kExitWriteFailed, failure);
    return true;
}

bool LoggingRun::Scan(Clock::time_point began)
{
    // Late from the point it was due, however many points it passed.
    const Clock::time_point due = Schedule.SlotTime(Schedule.DueSlot());
    WorstLate = std::max(WorstLate, began > due ? began - due : Clock::duration::zero());
    ServedSlot = Schedule.SlotServedBy(began);

    const std::int32_t rowNumber = Control.Current().RowNum;
    const auto scanTime = Platform.WallClock();
    TickResult tick;
    try {
        tick = Control.Tick(SystemDecimalSeparator());
    } catch (const OutputBusyError&) {
        // Standard output took nothing: this point has no row, and the next
        // scan waits until the output can take one.
        tick.What = TickResult::Kind::Stopped;
    } catch (const FileError& error) {
        FailWrite(error);
        StopBy("a failed write", StopPoint::AtScan, began);
        return false;
    }
    if (tick.What == TickResult::Kind::ScanFailed) {
        Closing = tick.ErrorLine;
        Status = kExitScanFailed;
        StopBy("a failed scan", StopPoint::AtScan, began);
        return false;
    }
    const bool written = tick.What == TickResult::Kind::RowWritten;
    OutputRefused = !written;
    if (written) {
        ++Rows;
        FileRows = std::int64_t {rowNumber} + 1;
        Unsynced = true;
        if (Rows == 1)
            FirstScan = began;
        if (Times) {
            try {
                // The steady clock's seconds stay true when the wall clock is set.
                Times->Append(TimesLine(rowNumber, scanTime, began - FirstScan));
            } catch (const FileError& error) {
                FailWrite(error);
                StopBy("a failed write", StopPoint::AfterRow, began);
                return false;
            }
        }
    }
    if (!SyncIfDue() || TakeBackgroundFailure()) {
        StopBy("a failed write", StopPoint::AfterRow, began);
        return false;
    }
    const Clock::time_point ended = Platform.Now();
    if (written && Chosen.Rows && Rows >= *Chosen.Rows)
        StopBy("--rows", StopPoint::AfterRow, ended);
    else if (Platform.StopRequested())
        StopBy(Platform.StopCause(), StopPoint::InWait, ended);
    else if (written && Rows >= Chosen.MostRows) {
        Closing
            = "pellomir-log: the run ends at row " + std::to_string(rowNumber) + ", the last number a log row can have";
        StopBy("the last row number", StopPoint::AfterRow, ended);
    } else {
        Schedule.Scanned(began, ended);
        Points = std::min(Schedule.DueSlot(), EndPoints());
    }
    SayStoreMessages();
    Platform.ShowProgress(Rows, Missed(), ended - Start);
    return true;
}

// After the row, so the grid stays put; its time makes the scan late.
bool LoggingRun::SyncIfDue()
{
    if (!Chosen.Sync || Platform.Now() < NextSync)
        return true;
    if (!SyncNow())
        return false;
    while (NextSync <= Platform.Now())
        NextSync += *Chosen.Sync;
    return true;
}

// Written rows go to the disk at the interval and at the end; until then a
// power cut may lose what the system still holds.
bool LoggingRun::SyncNow()
{
    try {
        Control.SyncLog();
        if (Times)
            Times->Sync();
        Unsynced = false;
        if (Store)
            Store->Synced(FilePeriod, FileRows);
        return true;
    } catch (const FileError& error) {
        FailWrite(error);
        Unsynced = false; // said once; the end does not ask again
        return false;
    }
}

// Whatever ended the run, the rows it wrote are kept and synced.
void LoggingRun::Finish()
{
    if (Chosen.Sync && Unsynced)
        SyncNow();
    Platform.FinishBackground();
    TakeBackgroundFailure();
    Control.Stop();
    AbandonAhead();
    Earlier.clear();
    const Clock::duration elapsed = Platform.Now() - Start;
    RowStore::Outcome stored;
    if (Store) {
        stored = Store->Finish(Rows, Chosen.StoreWait);
        SayStoreMessages();
        if (stored.Lacking > 0)
            Fail(kExitStoreLacking,
                "pellomir-log: the store lacks " + std::to_string(stored.Lacking) + " of the rows; the log holds them");
    }
    Platform.EndProgress();
    if (!Closing.empty())
        Errors << Closing << '\n';
    if (!Chosen.Quiet)
        Errors << RunSummary(Rows, elapsed, Missed(), WorstLate, StoppedBy) << (Store ? "; " + stored.Words : "")
               << '\n';
}

// Said from the run's own thread, between rows, so no message breaks a line.
void LoggingRun::SayStoreMessages()
{
    if (!Store)
        return;
    const std::vector<std::string> messages = Store->TakeMessages();
    if (messages.empty())
        return;
    Platform.BeforeMessage();
    for (const std::string& message : messages)
        Errors << message << '\n';
}

// The run's grid points end where it stopped: every point before that has a
// row or is missed, however the run ended.
void LoggingRun::StopBy(std::string why, StopPoint point, Clock::time_point at)
{
    if (StoppedBy.empty())
        StoppedBy = std::move(why);
    std::int64_t points = Schedule.DueSlot();
    switch (point) {
    case StopPoint::InWait:
        points = std::max({points, PointsBefore(at), ServedSlot + (Rows > 0 ? 1 : 0)});
        break;
    case StopPoint::AtScan:
        points = std::max(points, ServedSlot);
        break;
    case StopPoint::AfterRow:
        points = std::max(points, ServedSlot + 1);
        break;
    }
    Points = std::min(points, EndPoints());
}

void LoggingRun::Fail(int status, const std::string& message)
{
    if (Status == kExitDone)
        Status = status;
    if (!Closing.empty())
        Closing += '\n';
    Closing += message;
}

void LoggingRun::FailWrite(const FileError& error)
{
    Fail(kExitWriteFailed, MessageOf(error));
}

// The number of grid points before `time`.
std::int64_t LoggingRun::PointsBefore(Clock::time_point time) const
{
    if (time <= Start)
        return 0;
    const Clock::duration period = Schedule.Interval();
    return (time - Start + period - Clock::duration(1)) / period;
}

std::int64_t LoggingRun::EndPoints() const
{
    return Chosen.Duration ? PointsBefore(Start + *Chosen.Duration) : kNoEnd;
}

} // namespace pellomir::logger
