#include "viewer/LiveRun.h"

#include "viewer/LogHolder.h"
#include "viewer/VisibleSpan.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QTimer>

#include "acquisition/RowTimes.h"

#include <memory>

namespace pellomir::view {

namespace {

// Whether a run still holds a silent log is asked again after this long.
constexpr std::int64_t kHeldLookMs = 1000;

LiveRun::Clock SteadyClock()
{
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    return [clock] { return clock->elapsed(); };
}

} // namespace

LiveRun::LiveRun(const QString& path, Clock clock, QObject* parent)
    : QObject(parent)
    , Follower(QFile::encodeName(path).toStdString())
    , TimesFile(TimesFileName(QFile::encodeName(path).toStdString()))
    , RowsFrom([this] { return RowsTaken(); })
    , TimesFrom([this] { return TimesTaken(); })
    , FullPath(QFileInfo(path).absoluteFilePath())
    , Ticks(clock ? std::move(clock) : SteadyClock())
{
    Follower.SetPlaces(&RowsFrom);
    TimesFile.SetPlaces(&TimesFrom);
    Rows.SetSource(&RowsFrom);
    Rows.SetTimeSource(&TimesFrom);
    PollTimer = new QTimer(this);
    PollTimer->setInterval(kPollMs);
    PollTimer->setTimerType(Qt::CoarseTimer);
    SoonTimer = new QTimer(this);
    SoonTimer->setSingleShot(true);
    Watcher = new QFileSystemWatcher(this);
    GrewMs = Ticks();

    connect(PollTimer, &QTimer::timeout, this, &LiveRun::PollNow);
    connect(SoonTimer, &QTimer::timeout, this, &LiveRun::PollNow);
    // The watcher only hastens a poll; the timer alone would find every change.
    connect(Watcher, &QFileSystemWatcher::fileChanged, this, &LiveRun::PollSoon);
    connect(Watcher, &QFileSystemWatcher::directoryChanged, this, &LiveRun::PollSoon);
}

LiveRun::LiveRun(SplitParts parts, Clock clock, QObject* parent)
    : LiveRun(QFile::decodeName(QByteArray::fromStdString(parts.Parts.front().Path)), std::move(clock), parent)
{
    Parts = std::make_unique<SplitRun>(std::move(parts));
    Parts->SetPlaces(&RowsFrom, &TimesFrom);
}

LiveRun::~LiveRun() = default;

void LiveRun::Start()
{
    PollTimer->start();
}

QString LiveRun::TimesPath() const
{
    return QFile::decodeName(QByteArray::fromStdString(Times().Path()));
}

void LiveRun::PollSoon()
{
    Polling.Told = true;
    // At once, once the events at hand are handled, unless the last draw was
    // just now: what else the watcher reports by then, the log's times
    // written just after its row say, or the next hundred rows, is the same
    // poll and the same frame.
    if (SoonTimer->isActive())
        return;
    const int wait = WaitBeforePoll(LastDrawMs, Ticks());
    SoonTimer->start(wait);
    // Rows written until then would each wake the program for nothing; the
    // files are watched again just before that poll reads them.
    if (wait > 0 && !Watcher->files().isEmpty()) {
        Watcher->removePaths(Watcher->files());
        FilesUnwatched = true;
    }
}

void LiveRun::PollNow()
{
    // A poll just made needs no other for a while, neither the timer's nor
    // one a wake-up of the watcher asked for just before.
    SoonTimer->stop();
    if (FilesUnwatched) {
        FilesUnwatched = false;
        WatchedKey = -1;
        WatchFiles();
    }
    // A long log's end is shown first, its whole read begun after that frame.
    if (Polls == 0 && !Preview && ShowPreview())
        return;
    const bool usableShown = TimesUsable();
    // The rows go straight into the columns as they are read.
    struct IntoColumns final : ColumnSink {
        RunData& Data;
        LogRows& Source;
        bool Restarted = false;
        bool Taken = false;
        IntoColumns(RunData& data, LogRows& source)
            : Data(data)
            , Source(source)
        {
        }
        void NewRun() override
        {
            Restarted = true;
            Taken = false;
            Data.Clear();
            Source.Clear();
        }
        void Take(const LogSample& row) override
        {
            Taken = true;
            Data.Append(row);
        }
        void TakeColumns(std::span<const std::int64_t> numbers, const Columns& volts) override
        {
            Taken = Taken || !numbers.empty();
            Data.Append(numbers, volts);
        }
    } update(Rows, RowsFrom);
    const std::uint64_t bytesBefore = Parts ? Parts->BytesRead() : Follower.BytesRead();
    if (Parts) {
        Parts->PollRows(update);
        FullPath = QFile::decodeName(QByteArray::fromStdString(Parts->Log().Path()));
    } else {
        Follower.Poll(update, TailSizesInUse().PollBytes);
    }
    const std::int64_t now = Ticks();
    if (update.Restarted) {
        RateSince = {};
        // A new run the whole read comes upon before a long log's end on
        // show is no news: the end is the last run's.
        if (!Preview)
            emit StartedOver();
    }
    // The rate rows come at, over about a second.
    if (!RateSince.Set) {
        RateSince = {now, Rows.Size(), true};
    } else if (now - RateSince.Ms >= 1000) {
        Rate = static_cast<double>(Rows.Size() - RateSince.Rows) * 1000.0 / static_cast<double>(now - RateSince.Ms);
        RateSince = {now, Rows.Size(), true};
    }
    bool changed = update.Restarted || update.Taken;

    // The times go to Rows as they are read, a stretch at a time.
    struct IntoTimes final : TimesFollower::Sink {
        LiveRun& Run;
        bool Restarted = false;
        bool Taken = false;
        bool Cleared = false; // times held before were let go
        explicit IntoTimes(LiveRun& run)
            : Run(run)
        {
        }
        void NewRun() override
        {
            Restarted = true;
            Taken = false;
            Run.TimesRead.clear();
            Cleared = Cleared || Run.Rows.TimesCount() > 0;
            Run.Rows.ClearTimes();
            Run.TimesFrom.Clear();
        }
        void Take(const RowTime& time) override
        {
            Taken = true;
            Run.TimesRead.push_back(time);
        }
    } times(*this);
    const bool timesFollowed = TimesFollowed();
    if (Parts)
        Parts->PollTimes(times);
    else
        TimesFile.Poll(times);
    Rows.AppendTimes(TimesRead);
    TimesRead.clear();
    ++Polls;
    if (update.Restarted)
        LogStartPoll = Polls;
    // A side file opened anew, or started over, is this run's from here on.
    // The logger starts the log first and its side file just after: a poll
    // may come between, and see the side file start over one poll early.
    if (times.Restarted || (!timesFollowed && TimesFollowed()))
        TimesStartPoll = Polls;
    changed = changed || times.Cleared;
    if (!TimesFollowed()) {
        changed = changed || Rows.TimesCount() > 0;
        Rows.ClearTimes();
        TimesFrom.Clear();
    }
    const bool usableChanged = UpdateTimesUsable();
    changed = changed || usableChanged || (Usable && times.Taken);

    LookAtSilence(update.Restarted || (Parts ? Parts->BytesRead() : Follower.BytesRead()) != bytesBefore);
    // Behind a long log's end on show, the whole read changes nothing shown.
    const bool previewLeft = Preview && SettlePreview();
    changed = (changed && !Preview) || previewLeft;
    if (TimesUsable() != usableShown)
        emit TimesUsableChanged(TimesUsable());
    if (changed) {
        emit Changed();
        LastDrawMs = Ticks();
    }
    emit Polled();
    WatchFiles();
    const PollPlan plan = PlanAfterPoll(Polling,
        {update.Restarted || update.Taken || times.Restarted || times.Taken,
            Watcher->files().contains(FullPath), MoreToRead()});
    Polling = plan.State;
    if (PollTimer->isActive())
        PollTimer->start(plan.TimerMs);
    if (plan.AgainAtOnce)
        SoonTimer->start(0);
}

RecordsTaken LiveRun::RowsTaken() const
{
    return {Rows.Size(), Parts ? Parts->RowsNumberOffset() : 0, std::nullopt};
}

RecordsTaken LiveRun::TimesTaken()
{
    // The times read so far are Rows' before the count is told.
    Rows.AppendTimes(TimesRead);
    TimesRead.clear();
    RecordsTaken taken {Rows.TimesCount(), Parts ? Parts->TimesNumberOffset() : 0, std::nullopt};
    if (taken.Count > 0)
        taken.LastRow = Rows.LastTimedRow();
    return taken;
}

bool LiveRun::ShowPreview()
{
    // A split run's rows are numbered on from its earlier parts: their ends
    // tell nothing without the parts before.
    if (Parts)
        return false;
    Preview = TailPreview::Read(Follower.Path(), TimesFile.Path(), TailSizesInUse());
    if (!Preview)
        return false;
    // The log is followed from here on, its whole read still to come.
    (void)Follower.Poll(0);
    if (Preview->TimesUsable())
        emit TimesUsableChanged(true);
    emit Changed();
    LastDrawMs = Ticks();
    emit Polled();
    WatchFiles();
    // The whole read begins with the timer's next poll, not at once: its
    // first poll would hold back the frame of the end on show.
    return true;
}

bool LiveRun::SettlePreview()
{
    // A log removed, or that cannot be read, leaves its end on show, as it
    // leaves a run read whole.
    if (Follower.CurrentState() != LogFollower::State::Following)
        return false;
    // The end of a log replaced, rewritten or cut short since is gone with
    // it: the log as it is now is a new run.
    if (!Preview->StillOf(Follower.Path())) {
        Preview.reset();
        RateSince = {};
        emit StartedOver();
        return true;
    }
    // Both files read to their ends: the whole run takes the end's place.
    if (MoreToRead())
        return false;
    Preview.reset();
    RateSince = {};
    emit Filled();
    return true;
}

std::optional<LiveRun::ReadShare> LiveRun::Previewing() const
{
    if (!Preview)
        return std::nullopt;
    return ReadShare {Follower.BytesRead(), Preview->LogBytes()};
}

bool LiveRun::UpdateTimesUsable()
{
    // A side file left by an earlier run stops changing while the log goes
    // on; its times would be joined to rows they do not belong to.
    TimesAndLog files;
    files.TimesCount = Rows.TimesCount();
    files.LogModifiedNs = Log().ModifiedNs();
    files.TimesModifiedNs = Parts ? Parts->TimesModifiedNs() : TimesFile.ModifiedNs();
    if (Rows.Size() > 0 && !Log().MoreToRead())
        files.LogLastRow = Rows.RowNumber(Rows.Size() - 1);
    if (Rows.TimesCount() > 0)
        files.TimesLastRow = Rows.LastTimedRow();
    files.LogStartedOverAlone = LogStartPoll > TimesStartPoll + 1;
    const bool usable = TimesBelongToLog(files);
    if (usable == Usable)
        return false;
    Usable = usable;
    return true;
}

void LiveRun::LookAtSilence(bool grew)
{
    const std::int64_t now = Ticks();
    if (grew || Log().CurrentState() != LogFollower::State::Following) {
        GrewMs = now;
        HeldLookedMs.reset();
        return;
    }
    // Asked only of a silent log, and once a second: a run writing rows
    // needs no asking.
    if (now - GrewMs < kSilentMs || (HeldLookedMs && now - *HeldLookedMs < kHeldLookMs))
        return;
    HeldLookedMs = now;
    HeldWhenSilent = RunHoldsLog(Log().Path());
}

std::optional<LiveRun::Silence> LiveRun::Silent() const
{
    if (Log().CurrentState() != LogFollower::State::Following || !HeldLookedMs)
        return std::nullopt;
    return Silence {Ticks() - GrewMs, HeldWhenSilent};
}

void LiveRun::WatchFiles()
{
    // Only a change of state can call for another watch.
    const int key = static_cast<int>(Log().CurrentState()) * 8 + static_cast<int>(Times().CurrentState())
        + (Parts ? static_cast<int>(Parts->PartsRead()) * 64 : 0);
    if (key == WatchedKey)
        return;
    WatchedKey = key;
    const QString folder = QFileInfo(FullPath).absolutePath();
    if (!Watcher->directories().contains(folder) && QFileInfo(folder).isDir())
        Watcher->addPath(folder);
    // A split run's earlier parts are read to their end: the part read now is
    // the one to watch.
    if (Parts) {
        const QStringList watched = Watcher->files();
        for (const QString& file : watched)
            if (file != FullPath && file != TimesPath())
                Watcher->removePath(file);
    }
    const QStringList files = Watcher->files();
    if (!files.contains(FullPath) && Log().CurrentState() == LogFollower::State::Following)
        Watcher->addPath(FullPath);
    const QString times = TimesPath();
    if (!files.contains(times) && Times().CurrentState() == TimesFollower::State::Following)
        Watcher->addPath(times);
}

bool LiveRun::MoreToRead() const noexcept
{
    return Parts ? Parts->MoreToRead() : Follower.MoreToRead() || TimesFile.MoreToRead();
}

bool LiveRun::TimesFollowed() const noexcept
{
    return Parts ? Parts->TimesFollowed() : TimesFile.CurrentState() == TimesFollower::State::Following;
}

} // namespace pellomir::view
