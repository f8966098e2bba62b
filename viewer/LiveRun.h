#pragma once

#include "viewer/LogFollower.h"
#include "viewer/LogRows.h"
#include "viewer/PollPolicy.h"
#include "viewer/RunData.h"
#include "viewer/SplitRun.h"
#include "viewer/TailPreview.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;
class QTimer;

namespace pellomir::view {

// The run on show, with no widget: the log and its side file followed on a
// timer and as the file watcher tells of changes, the rows kept in RunData,
// whether the side file's times are this run's, how fast rows come and
// whether the log still grows. The window watches it and draws what it holds.
class LiveRun : public QObject {
    Q_OBJECT

public:
    // Milliseconds on a steady clock. The rate of rows and the log's silence
    // are measured on it; a test gives a clock of its own and moves it.
    using Clock = std::function<std::int64_t()>;

    // A log silent for this long has stopped growing, for the status bar.
    static constexpr std::int64_t kSilentMs = 5000;

    explicit LiveRun(const QString& path, Clock clock = {}, QObject* parent = nullptr);
    // The parts of a split run, followed as one log.
    explicit LiveRun(SplitParts parts, Clock clock = {}, QObject* parent = nullptr);
    ~LiveRun() override;

    // Reads what was appended; the timer and the file watcher call it, and so
    // may a test.
    void PollNow();
    // Polls on the timer from now on.
    void Start();

    // The rows on show: the end of a long log while the whole of it is read.
    const RunData& Data() const noexcept { return Preview ? Preview->Rows() : Rows; }
    // Where the rows and times are read again from, once let go of.
    LogRows& RowsSource() noexcept { return RowsFrom; }
    LogTimes& TimesSource() noexcept { return TimesFrom; }
    // The log, or the part of a split run read now, and its side file.
    const LogFollower& Log() const noexcept { return Parts ? Parts->Log() : Follower; }
    const TimesFollower& Times() const noexcept { return Parts ? Parts->Times() : TimesFile; }
    // The parts of a split run; nothing for one log.
    const SplitRun* Split() const noexcept { return Parts.get(); }
    // The log's path in full, as the user is shown it (a split run's: the
    // part read now).
    const QString& Path() const noexcept { return FullPath; }
    QString TimesPath() const;
    bool TimesUsable() const noexcept { return Preview ? Preview->TimesUsable() : Usable; }
    // The end of a long log on show while the whole of it is read, and how
    // far that read has come (its bytes read, of the log's length at the
    // start); nothing once it is read, or for a log read in one poll.
    struct ReadShare {
        std::uint64_t Read = 0, Of = 0;
    };
    std::optional<ReadShare> Previewing() const;
    // Rows a second over about the last second on the clock; 0 before.
    double RowsASecond() const noexcept { return Rate; }
    std::int64_t Now() const { return Ticks(); }

    // How long the log has not grown, while it is followed and this is at
    // least kSilentMs; and then whether a run still holds it (nothing where
    // that cannot be told).
    struct Silence {
        std::int64_t Ms = 0;
        std::optional<bool> Held;
    };
    std::optional<Silence> Silent() const;

signals:
    // A new run began in the log: the rows before are gone.
    void StartedOver();
    // Rows or times came or went, or whether the times are usable changed.
    void Changed();
    void TimesUsableChanged(bool usable);
    // The whole log is read and on show in place of the end shown while it
    // was read: the same rows and times and those before them, so rows by
    // number and times stand as they were, not rows by index.
    void Filled();
    // After every poll, for what tells of the files.
    void Polled();

private:
    void PollSoon();
    void WatchFiles();
    bool UpdateTimesUsable();
    void LookAtSilence(bool grew);
    bool MoreToRead() const noexcept;
    bool TimesFollowed() const noexcept;
    RecordsTaken RowsTaken() const;
    RecordsTaken TimesTaken();
    // A long log's end shown before the whole of it is read, and whether
    // it made way this poll, for a new run or for the whole run.
    bool ShowPreview();
    bool SettlePreview();

    LogFollower Follower;
    TimesFollower TimesFile;
    // Before the rows, which read from them while they last.
    LogRows RowsFrom;
    LogTimes TimesFrom;
    RunData Rows;
    // Times read in this poll and not yet given to Rows: handed over in
    // stretches, as the side file's places are kept.
    std::vector<RowTime> TimesRead;
    QString FullPath;
    Clock Ticks;

    QTimer* PollTimer = nullptr;
    QTimer* SoonTimer = nullptr; // a poll soon, after a wake-up or to read on
    QFileSystemWatcher* Watcher = nullptr;
    PollState Polling;
    std::optional<std::int64_t> LastDrawMs; // of the last poll that changed what is drawn
    bool FilesUnwatched = false;            // until the poll the watcher asked for
    int WatchedKey = -1;                    // the states the watcher was last set up for
    struct RateMark {
        std::int64_t Ms = 0;
        std::size_t Rows = 0;
        bool Set = false;
    } RateSince;
    double Rate = 0;
    // Polls made, and the ones in which the log and its side file last started over.
    std::int64_t Polls = 0;
    std::int64_t LogStartPoll = 0;
    std::int64_t TimesStartPoll = 0;
    bool Usable = false;
    // When the log last grew, and whether a run held it when last looked at.
    std::int64_t GrewMs = 0;
    std::optional<bool> HeldWhenSilent;
    std::optional<std::int64_t> HeldLookedMs;

    // A split run's parts, read in place of Follower and TimesFile.
    std::unique_ptr<SplitRun> Parts;
    // A long log's end, on show until the whole of it is read into Rows.
    std::unique_ptr<TailPreview> Preview;
};

} // namespace pellomir::view
