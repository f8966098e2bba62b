// The run followed without a window: the rate of rows and the log's silence
// measured on a clock the test moves, and whether a run holds the log told
// from its lock without taking one.
#include "viewer/LiveRun.h"
#include "viewer/LogHolder.h"
#include "tests/viewer/SplitFolder.h"
#include "tests/viewer/ViewerFixture.h"

#include "acquisition/LogFile.h"
#include "acquisition/Text.h"

#include <QSignalSpy>
#include <QtTest>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include <sys/stat.h>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fixture;

class LiveRunTest : public QObject {
    Q_OBJECT

private slots:
    void rateOfRowsIsMeasuredOnTheRunsClock();
    void aSilentLogSaysWhetherARunStillHoldsIt();
    void holderIsToldWithoutTakingTheLock();
    void rowsAndTimesReadAgainAreTheRunsAsItStartsOver();
    void aSplitRunsRowsAreReadAgainAcrossItsParts();
    void longLogShowsItsEndUntilReadWhole();
    void endOfAReplacedOrCutLogIsDropped();
    void endOfARemovedLogStaysUntilItComesBack();
    void noFileButARegularOneIsPreviewed();
};

namespace {

// The run's rows [0, Size()) and times [0, TimesCount()) read again from its
// sources are the ones it holds; false as soon as a read is refused.
bool RereadsAsHeld(LiveRun& run)
{
    const RunData& data = run.Data();
    const std::size_t rows = data.Size();
    std::vector<std::int64_t> numbers(rows);
    std::vector<float> columns(rows * kChannelCount);
    std::array<float*, kChannelCount> volts {};
    for (std::size_t c = 0; c < kChannelCount; ++c)
        volts[c] = columns.data() + c * rows;
    if (!run.RowsSource().Reread(0, numbers, volts))
        return false;
    for (std::size_t i = 0; i < rows; ++i) {
        if (numbers[i] != data.RowNumber(i))
            return false;
        for (std::size_t c = 0; c < kChannelCount; ++c)
            if (volts[c][i] != data.Value(c, i))
                return false;
    }
    const TimeColumns& kept = data.TimesKept();
    std::vector<RowTime> times(kept.Size());
    if (!run.TimesSource().Reread(0, times))
        return false;
    for (std::size_t i = 0; i < times.size(); ++i)
        if (times[i].RowNumber != kept.Row(i) || times[i].UtcMs != kept.UtcMs(i))
            return false;
    return true;
}

std::string RowsText(int from, int count, double volts)
{
    std::string text;
    for (int number = from; number < from + count; ++number)
        text += RowText(number, volts + number * 0.001, 0.01);
    return text;
}

std::string TimesFrom(int from, int count)
{
    std::string text;
    for (int number = from; number < from + count; ++number)
        text += TimesText(number, 100 * number);
    return text;
}

} // namespace

void LiveRunTest::rateOfRowsIsMeasuredOnTheRunsClock()
{
    FollowedFolder files;
    QVERIFY(files.Valid());
    TestClock clock;
    files.Write(std::string(LogHeader()) + RowText(0, 1.0, 0), std::ios::trunc);
    LiveRun run(QString::fromStdString(files.Log), clock.Get());
    QSignalSpy changed(&run, &LiveRun::Changed);
    run.PollNow();
    QCOMPARE(run.Data().Size(), 1u);
    QCOMPARE(changed.count(), 1);

    // However long the polls take in real time, the rate is the clock's.
    for (int number = 1; number <= 25; ++number)
        files.Write(RowText(number, 1.0, 0));
    run.PollNow();
    QCOMPARE(run.RowsASecond(), 0.0);
    clock.Advance(999);
    run.PollNow();
    QCOMPARE(run.RowsASecond(), 0.0);
    clock.Advance(1);
    run.PollNow();
    QCOMPARE(run.RowsASecond(), 25.0);
    QCOMPARE(changed.count(), 2); // polls that brought nothing changed nothing

    // A new run in the file measures afresh.
    QSignalSpy startedOver(&run, &LiveRun::StartedOver);
    files.Write(std::string(LogHeader()) + RowText(0, 2.0, 0), std::ios::trunc);
    run.PollNow();
    QCOMPARE(startedOver.count(), 1);
    QCOMPARE(run.Data().Size(), 1u);
    for (int number = 1; number <= 10; ++number)
        files.Write(RowText(number, 1.0, 0));
    clock.Advance(2000);
    run.PollNow();
    QCOMPARE(run.RowsASecond(), 5.0);
}

void LiveRunTest::aSilentLogSaysWhetherARunStillHoldsIt()
{
    FollowedFolder files;
    QVERIFY(files.Valid());
    TestClock clock;
    std::optional<LogFile> held(LogFile::OpenForRun(files.Log));
    held->Append(RowText(0, 1.0, 0));
    LiveRun run(QString::fromStdString(files.Log), clock.Get());
    run.PollNow();
    QCOMPARE(run.Data().Size(), 1u);
    QVERIFY(!run.Silent());

    // Not yet silent long enough to say.
    clock.Advance(LiveRun::kSilentMs - 1);
    run.PollNow();
    QVERIFY(!run.Silent());
    clock.Advance(1);
    run.PollNow();
    QVERIFY(run.Silent());
    QCOMPARE(run.Silent()->Ms, LiveRun::kSilentMs);
    QCOMPARE(run.Silent()->Held, std::optional<bool>(true));

    // A row ends the silence; the run's end lets the log go.
    held->Append(RowText(1, 1.0, 0));
    run.PollNow();
    QVERIFY(!run.Silent());
    held.reset();
    clock.Advance(9 * 60'000);
    run.PollNow();
    QVERIFY(run.Silent());
    QCOMPARE(run.Silent()->Ms, 9 * 60'000);
    QCOMPARE(run.Silent()->Held, std::optional<bool>(false));

    // A log that has gone is not silent: it is waited for.
    QVERIFY(QFile::remove(QString::fromStdString(files.Log)));
    run.PollNow();
    QVERIFY(!run.Silent());
}

void LiveRunTest::holderIsToldWithoutTakingTheLock()
{
    FollowedFolder files;
    QVERIFY(files.Valid());
    QCOMPARE(RunHoldsLog(files.Log), std::nullopt); // no such file
    files.Write(std::string(LogHeader()), std::ios::trunc);
    QCOMPARE(RunHoldsLog(files.Log), std::optional<bool>(false));
    {
        LogFile log = LogFile::OpenForRun(files.Log);
        QCOMPARE(RunHoldsLog(files.Log), std::optional<bool>(true));
        // Asking took nothing: the run still has the file to itself.
        QCOMPARE(RunHoldsLog(files.Log), std::optional<bool>(true));
        log.Append(RowText(0, 1.0, 0));
    }
    QCOMPARE(RunHoldsLog(files.Log), std::optional<bool>(false));
    // Asking left the log whole, and a new run may take it.
    LogFile again = LogFile::OpenForRun(files.Log);
    QCOMPARE(RunHoldsLog(files.Log), std::optional<bool>(true));
}

void LiveRunTest::rowsAndTimesReadAgainAreTheRunsAsItStartsOver()
{
    FollowedFolder files;
    QVERIFY(files.Valid());
    TestClock clock;
    std::string log(LogHeader());
    std::string times(TimesHeader());
    for (int row = 0; row < 50; ++row) {
        log += RowText(row, row / 10.0, 0.5);
        times += TimesText(row, row * 100);
    }
    files.Write(log, std::ios::trunc);
    files.WriteTimes(times, std::ios::trunc);
    LiveRun run(QString::fromStdString(files.Log), clock.Get());
    run.PollNow();
    QCOMPARE(run.Data().Size(), 50u);
    QCOMPARE(run.Data().TimesCount(), 50u);
    QVERIFY(RereadsAsHeld(run));

    // A new run in both files: read again from the lines after the headers.
    files.Write(std::string(LogHeader()) + RowText(0, 7.0, 0.25) + RowText(1, 8.0, 0.25));
    files.WriteTimes(std::string(TimesHeader()) + TimesText(0, 9000) + TimesText(1, 9100));
    run.PollNow();
    QCOMPARE(run.Data().Size(), 2u);
    QCOMPARE(run.Data().TimesCount(), 2u);
    QVERIFY(RereadsAsHeld(run));

    // The log replaced: nothing read from the new file until the run has
    // read it as its own.
    std::ofstream(files.Log + ".new", std::ios::binary) << std::string(LogHeader()) + RowText(0, 5.0, 0.0);
    std::filesystem::rename(files.Log + ".new", files.Log);
    QVERIFY(!RereadsAsHeld(run));
    run.PollNow();
    QCOMPARE(run.Data().Size(), 1u);
    QVERIFY(RereadsAsHeld(run));
}

void LiveRunTest::aSplitRunsRowsAreReadAgainAcrossItsParts()
{
    SplitFolder folder;
    QVERIFY(folder.Valid());
    folder.Write(0, 0, 30);
    folder.Write(1, 0, 20);
    folder.Write(2, 0, 5); // still growing
    SplitOpening opening = OpenSplitRun({folder.Stem()});
    QVERIFY(opening.Run);
    TestClock clock;
    LiveRun run(std::move(*opening.Run), clock.Get());
    run.PollNow();
    QCOMPARE(run.Data().Size(), 55u);
    QCOMPARE(run.Data().TimesCount(), 55u);
    QVERIFY(RereadsAsHeld(run));
    folder.Write(2, 5, 10);
    run.PollNow();
    QCOMPARE(run.Data().Size(), 65u);
    QVERIFY(RereadsAsHeld(run));
}

void LiveRunTest::longLogShowsItsEndUntilReadWhole()
{
    const SmallTails sizes;
    FollowedFolder files;
    QVERIFY(files.Valid());
    TestClock clock;
    // An earlier run in the file, then the one on show, long enough to need
    // a preview; its times beside it.
    files.Write(std::string(LogHeader()) + RowsText(0, 100, 7.0) + std::string(LogHeader()) + RowsText(0, 3000, 1.0),
        std::ios::trunc);
    files.WriteTimes(std::string(TimesHeader()) + TimesFrom(0, 100) + std::string(TimesHeader()) + TimesFrom(0, 3000),
        std::ios::trunc);
    QVERIFY(files.TimesChangedWithLog());
    LiveRun run(QString::fromStdString(files.Log), clock.Get());
    QSignalSpy changed(&run, &LiveRun::Changed);
    QSignalSpy startedOver(&run, &LiveRun::StartedOver);
    QSignalSpy filled(&run, &LiveRun::Filled);

    // The first poll reads the end alone.
    run.PollNow();
    QCOMPARE(changed.count(), 1);
    const std::size_t endRows = run.Data().Size();
    QVERIFY(endRows > 50 && endRows < 1000);
    QCOMPARE(run.Data().RowNumber(endRows - 1), 2999);
    QVERIFY(run.TimesUsable());
    QCOMPARE(run.Data().TimeAt(endRows - 1), std::optional<std::int64_t>(kStartMs + 299'900));
    QVERIFY(run.Previewing());
    QCOMPARE(run.Previewing()->Read, 0u);
    QCOMPARE(run.Log().CurrentState(), LogFollower::State::Following);

    // The whole read goes on unseen, the earlier run's header and all, while
    // the run goes on writing.
    run.PollNow();
    files.Write(RowsText(3000, 5, 1.0));
    files.WriteTimes(TimesFrom(3000, 5));
    QVERIFY(files.TimesChangedWithLog());
    std::uint64_t read = run.Previewing()->Read;
    int polls = 1;
    while (run.Previewing()) {
        QCOMPARE(run.Data().Size(), endRows);
        QVERIFY(run.Previewing()->Read > 0);
        QVERIFY(run.Previewing()->Read >= read);
        read = run.Previewing()->Read;
        run.PollNow();
        QVERIFY(++polls < 100);
    }
    QVERIFY(polls > 3);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(filled.count(), 1);
    QCOMPARE(startedOver.count(), 0);
    QCOMPARE(run.Data().Size(), 3005u);
    QCOMPARE(run.Data().RowNumber(0), 0);
    QCOMPARE(run.Data().Value(0, 0), 1.0f);
    QVERIFY(run.TimesUsable());
    QCOMPARE(run.Data().TimeAt(3004), std::optional<std::int64_t>(kStartMs + 300'400));

    // Followed as any log from here on.
    files.Write(RowsText(3005, 1, 1.0));
    run.PollNow();
    QCOMPARE(run.Data().Size(), 3006u);
    QCOMPARE(changed.count(), 3);
}

void LiveRunTest::endOfAReplacedOrCutLogIsDropped()
{
    const SmallTails sizes;
    struct {
        const char* Name;
        std::function<void(const FollowedFolder&)> Change;
        std::size_t Rows; // once read
    } const cases[] = {
        {"Replaced",
            [](const FollowedFolder& files) {
                const std::string other = files.Log + ".new";
                std::ofstream(other, std::ios::binary) << std::string(LogHeader()) + RowsText(0, 20, -2.0);
                std::filesystem::rename(other, files.Log);
            },
            20},
        {"CutShort", [](const FollowedFolder& files) { std::filesystem::resize_file(files.Log, 200 * 1024); }, 0},
        {"RewrittenLonger",
            [](const FollowedFolder& files) {
                files.Write(std::string(LogHeader()) + RowsText(0, 4000, -2.0), std::ios::trunc);
            },
            4000},
    };
    for (const auto& c : cases) {
        FollowedFolder files;
        QVERIFY(files.Valid());
        TestClock clock;
        files.Write(std::string(LogHeader()) + RowsText(0, 3000, 1.0), std::ios::trunc);
        LiveRun run(QString::fromStdString(files.Log), clock.Get());
        QSignalSpy startedOver(&run, &LiveRun::StartedOver);
        QSignalSpy filled(&run, &LiveRun::Filled);
        run.PollNow();
        run.PollNow();
        QVERIFY2(run.Previewing(), c.Name);
        c.Change(files);
        run.PollNow();
        // What the end showed is gone: the log is read as it is now.
        QVERIFY2(!run.Previewing(), c.Name);
        QVERIFY2(startedOver.count() >= 1, c.Name);
        for (int polls = 0; polls < 200 && (run.Log().MoreToRead() || polls == 0); ++polls)
            run.PollNow();
        QCOMPARE(filled.count(), 0);
        if (c.Rows > 0) {
            QCOMPARE(run.Data().Size(), c.Rows);
            QCOMPARE(run.Data().Value(0, 0), -2.0f);
        } else {
            // Cut in a line: the rows up to the cut, nothing of the end.
            QVERIFY2(run.Data().Size() > 0 && run.Data().Size() < 2000, c.Name);
            QCOMPARE(run.Data().RowNumber(run.Data().Size() - 1), static_cast<std::int64_t>(run.Data().Size() - 1));
        }
    }
}

// A log removed while read leaves its end on show, as a run read whole stays
// on show; the file written again is a new run.
void LiveRunTest::endOfARemovedLogStaysUntilItComesBack()
{
    const SmallTails sizes;
    FollowedFolder files;
    QVERIFY(files.Valid());
    TestClock clock;
    files.Write(std::string(LogHeader()) + RowsText(0, 3000, 1.0), std::ios::trunc);
    LiveRun run(QString::fromStdString(files.Log), clock.Get());
    QSignalSpy startedOver(&run, &LiveRun::StartedOver);
    QSignalSpy filled(&run, &LiveRun::Filled);
    run.PollNow();
    run.PollNow();
    const std::size_t endRows = run.Data().Size();
    QVERIFY(QFile::remove(QString::fromStdString(files.Log)));
    for (int polls = 0; polls < 5; ++polls)
        run.PollNow();
    QCOMPARE(run.Log().CurrentState(), LogFollower::State::Removed);
    QVERIFY(run.Previewing());
    QCOMPARE(run.Data().Size(), endRows);
    QCOMPARE(run.Data().RowNumber(endRows - 1), 2999);
    QCOMPARE(filled.count(), 0);
    QCOMPARE(startedOver.count(), 0);

    files.Write(std::string(LogHeader()) + RowsText(0, 3, -2.0), std::ios::trunc);
    run.PollNow();
    QVERIFY(!run.Previewing());
    QCOMPARE(startedOver.count(), 1);
    QCOMPARE(run.Data().Size(), 3u);
    QCOMPARE(filled.count(), 0);
}

void LiveRunTest::noFileButARegularOneIsPreviewed()
{
    const SmallTails sizes;
    FollowedFolder files;
    QVERIFY(files.Valid());
    const std::string fifo = files.Folder.filePath(QStringLiteral("fifo.csv")).toStdString();
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    struct {
        const char* Name;
        std::string Path;
        const char* Problem;
    } const cases[] = {
        {"Folder", files.Folder.path().toStdString(), "Is a directory"},
        {"Fifo", fifo, "Not a regular file"},
        {"Device", "/dev/zero", "Not a regular file"},
    };
    for (const auto& c : cases) {
        TestClock clock;
        LiveRun run(QString::fromStdString(c.Path), clock.Get());
        run.PollNow();
        run.PollNow();
        QVERIFY2(!run.Previewing(), c.Name);
        QCOMPARE(run.Data().Size(), 0u);
        QCOMPARE(run.Log().CurrentState(), LogFollower::State::Unreadable);
        QCOMPARE(QString::fromStdString(run.Log().Problem()), QString::fromLatin1(c.Problem));
    }
}

QTEST_GUILESS_MAIN(LiveRunTest)
#include "LiveRunTest.moc"
