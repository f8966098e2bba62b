// The run followed without a window: the rate of rows and the log's silence
// measured on a clock the test moves, and whether a run holds the log told
// from its lock without taking one.
#include "viewer/LiveRun.h"
#include "viewer/LogHolder.h"
#include "tests/viewer/ViewerFixture.h"

#include "acquisition/LogFile.h"
#include "acquisition/Text.h"

#include <QSignalSpy>
#include <QtTest>

#include <optional>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fixture;

class LiveRunTest : public QObject {
    Q_OBJECT

private slots:
    void rateOfRowsIsMeasuredOnTheRunsClock();
    void aSilentLogSaysWhetherARunStillHoldsIt();
    void holderIsToldWithoutTakingTheLock();
};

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

QTEST_GUILESS_MAIN(LiveRunTest)
#include "LiveRunTest.moc"
