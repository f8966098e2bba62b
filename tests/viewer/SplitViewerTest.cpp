// A split run in the window, as generated parts and as the logger writes one.
#include "tests/viewer/SplitFolder.h"
#include "tests/viewer/ViewerFixture.h"
#include "viewer/SplitRun.h"
#include "viewer/ViewerWindow.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <ctime>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fixture;

namespace {

QString NameOf(const std::string& path)
{
    return QString::fromStdString(std::filesystem::path(path).filename().string());
}

void Append(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

// Where the names of the marks at `xs` stand on the plot, left to right, for
// those in view that show one: right of their line, or left of it where they
// would pass the plot's right edge.
std::vector<QRectF> NameBoxes(const ViewerWindow& window, const std::vector<double>& xs)
{
    const QStringList labels = window.MarkerLabels();
    const QFontMetricsF metrics(window.PlotViewport()->font());
    const QRectF area = window.PlotArea();
    std::vector<QRectF> boxes;
    for (std::size_t at = 0; at < xs.size() && at < static_cast<std::size_t>(labels.size()); ++at) {
        const double x = window.PixelOfValue(xs[at]);
        const QString& label = labels[static_cast<qsizetype>(at)];
        if (label.isEmpty() || x < area.left() || x > area.right())
            continue;
        const double width = metrics.horizontalAdvance(label) + 6;
        const double left = x + width + 2 < area.right() ? x + 2 : x - width - 2;
        boxes.emplace_back(left, 0, width, 1);
    }
    return boxes;
}

} // namespace

class SplitViewerTest : public QObject {
    Q_OBJECT

private slots:
    void partsShownAsOneRunWhereTheyMeetMarked();
    void aPartWithoutSideFileKeepsTheRunsTimes();
    void theLoggersSplitRunReadsAsOne();
    void skippedLinesOfEveryPartAreCounted();
    void namesOfPartsCloseTogetherStandClearOfEachOther();
};

void SplitViewerTest::partsShownAsOneRunWhereTheyMeetMarked()
{
    SplitFolder folder;
    QVERIFY(folder.Valid());
    // Part 2 is missing.
    for (int index : {0, 1, 3})
        folder.Write(index, 0, 10);
    SplitOpening opening = OpenSplitRun({folder.Stem()});
    QVERIFY(opening.Run);
    TestClock clock;
    ViewerWindow window(std::move(*opening.Run), clock.Get());
    window.resize(1000, 620);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("night-*.csv - pellomir-view"));
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows().Size(), 30u, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.TimesAvailable(), kWaitMs);
    const QStringList marks {
        NameOf(folder.Part(1)), NameOf(folder.Part(3)) + QStringLiteral(" (a part missing before it)")};

    // Against the row, the numbers go on across parts and skip one where a
    // part is missing: the curve breaks there.
    // The whole run: the second name, turned left of its line at the plot's
    // right edge, would stand over the first, and gives way to it.
    window.ShowWholeRun(true);
    window.SetXMode(ViewerWindow::XMode::Row);
    QTRY_COMPARE_WITH_TIMEOUT(window.MarkerLabels(), (QStringList {marks[0], QString()}), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!window.CurvePoints(0).isEmpty(), kWaitMs);
    QCOMPARE(window.CurvePoints(0).front().x(), 0.0);
    QCOMPARE(window.CurvePoints(0).back().x(), 30.0);
    QCOMPARE(static_cast<float>(window.CurvePoints(0).back().y()), 3.09f);
    bool broken = false;
    for (const QPointF& point : window.CurvePoints(0))
        broken = broken || std::isnan(point.y());
    QVERIFY(broken);

    // Against elapsed time, the parts' own seconds since the run's first scan.
    window.ShowWholeRun(true);
    window.SetXMode(ViewerWindow::XMode::Elapsed);
    QCOMPARE(window.ShownXMode(), ViewerWindow::XMode::Elapsed);
    QTRY_COMPARE_WITH_TIMEOUT(window.CurvePoints(0).back().x(), 39.0, kWaitMs);
    QCOMPARE(window.CurvePoints(0).front().x(), 0.0);
    QCOMPARE(window.MarkerLabels(), (QStringList {marks[0], QString()}));
    // The last seconds alone: room for the second, and the first is out of view.
    window.ShowLastSeconds(15);
    QTRY_COMPARE_WITH_TIMEOUT(window.MarkerLabels(), marks, kWaitMs);

    // The logger starts the next part: it is followed, and marked.
    folder.Begin(4);
    folder.Write(4, 0, 5);
    window.ShowLastSeconds(10);
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows().Size(), 35u, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.MarkerLabels().size(), 3, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.MarkerLabels().back(), NameOf(folder.Part(4)), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.StateText().contains(NameOf(folder.Part(4))), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.CurvePoints(0).back().x(), 44.0, kWaitMs);
}

void SplitViewerTest::aPartWithoutSideFileKeepsTheRunsTimes()
{
    SplitFolder folder;
    QVERIFY(folder.Valid());
    folder.Write(0, 0, 10);
    folder.Write(1, 0, 5, false);
    SplitOpening opening = OpenSplitRun({folder.Part(1), folder.Part(0)});
    QVERIFY(opening.Run);
    TestClock clock;
    ViewerWindow window(std::move(*opening.Run), clock.Get());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.ShowWholeRun(true);
    window.SetXMode(ViewerWindow::XMode::Elapsed);
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows().Size(), 15u, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(window.TimesAvailable(), kWaitMs);
    QCOMPARE(window.ShownXMode(), ViewerWindow::XMode::Elapsed);
    QTRY_COMPARE_WITH_TIMEOUT(window.CurvePoints(0).back().x(), 9.0, kWaitMs);

    // The part read now grows without times: those of the part before are
    // still the run's, however long it goes on.
    folder.Write(1, 5, 5, false);
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows().Size(), 20u, kWaitMs);
    const std::time_t later = std::time(nullptr) + 60;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {later, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, folder.Part(1).c_str(), times, 0), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        window.Followed().Log().ModifiedNs(), static_cast<std::int64_t>(later) * 1'000'000'000, kWaitMs);
    QVERIFY(window.TimesAvailable());
    QCOMPARE(window.ShownXMode(), ViewerWindow::XMode::Elapsed);
}

void SplitViewerTest::theLoggersSplitRunReadsAsOne()
{
#ifndef PELLOMIR_LOG
    QSKIP("the logger is not built");
#else
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess logger;
    logger.setWorkingDirectory(folder.path());
    logger.start(QStringLiteral(PELLOMIR_LOG),
        {QStringLiteral("-o"), QStringLiteral("night.csv"), QStringLiteral("--split=1s"), QStringLiteral("-t"),
            QStringLiteral("-d"), QStringLiteral("3s"), QStringLiteral("-q")});
    QVERIFY(logger.waitForFinished(kWaitMs * 4));
    QCOMPARE(logger.exitCode(), 0);

    // The rows the logger wrote, part by part.
    const QStringList names = QDir(folder.path()).entryList({QStringLiteral("night-*.csv")}, QDir::Files, QDir::Name);
    QVERIFY2(names.size() >= 3, qPrintable(names.join(QLatin1Char(' '))));
    std::size_t written = 0;
    std::vector<SplitRun::Boundary> starts; // where each later part's rows begin
    for (const QString& name : names) {
        if (written > 0)
            starts.push_back({static_cast<std::int64_t>(written), starts.size() + 1});
        std::ifstream file(folder.filePath(name).toStdString());
        std::string line;
        std::getline(file, line); // its header
        while (std::getline(file, line))
            ++written;
    }

    SplitOpening opening = OpenSplitRun({folder.filePath(QStringLiteral("night.csv")).toStdString()});
    QCOMPARE(QString::fromStdString(opening.Error), QString());
    QVERIFY(opening.Run);
    QCOMPARE(opening.Run->Parts.size(), static_cast<std::size_t>(names.size()));
    TestClock clock;
    LiveRun run(std::move(*opening.Run), clock.Get());
    for (int polls = 0; polls < 100 && (run.Data().Size() < written || run.Data().TimesCount() < written); ++polls)
        run.PollNow();
    QCOMPARE(run.Data().Size(), written);
    QCOMPARE(run.Data().TimesCount(), written);
    QVERIFY(run.TimesUsable());
    QVERIFY(run.Data().HasElapsed());

    // One row axis, and one elapsed time that rises across every boundary.
    const RunData& rows = run.Data();
    for (std::size_t index = 0; index < rows.Size(); ++index) {
        QCOMPARE(rows.RowNumber(index), static_cast<std::int64_t>(index));
        if (index > 0)
            QVERIFY(*rows.TimeMsAt(index, true) > *rows.TimeMsAt(index - 1, true));
    }
    QVERIFY(run.Split()->Boundaries() == starts);
#endif
}

void SplitViewerTest::skippedLinesOfEveryPartAreCounted()
{
    SplitFolder folder;
    QVERIFY(folder.Valid());
    folder.Write(0, 0, 5);
    Append(folder.Part(0), "garbage\r\n");
    Append(TimesFileName(folder.Part(0)), "x\r\n");
    folder.Write(0, 5, 5);
    folder.Write(1, 0, 5);
    Append(folder.Part(1), "1,2\r\n");
    folder.Write(1, 5, 5);
    folder.Write(2, 0, 5);
    SplitOpening opening = OpenSplitRun({folder.Stem()});
    QVERIFY(opening.Run);
    TestClock clock;
    ViewerWindow window(std::move(*opening.Run), clock.Get());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows().Size(), 25u, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.MalformedText(),
        QStringLiteral("2 malformed lines skipped; 1 malformed in night-*.csv.times"), kWaitMs);

    // The part read now grows by one more.
    Append(folder.Part(2), "garbage\r\n");
    folder.Write(2, 5, 5);
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows().Size(), 30u, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.MalformedText(),
        QStringLiteral("3 malformed lines skipped; 1 malformed in night-*.csv.times"), kWaitMs);
}

void SplitViewerTest::namesOfPartsCloseTogetherStandClearOfEachOther()
{
    SplitFolder folder;
    QVERIFY(folder.Valid());
    constexpr int kParts = 60, kRows = 10;
    std::vector<double> starts; // of the parts after the first, by row
    for (int index = 0; index < kParts; ++index) {
        folder.Write(index, 0, kRows);
        if (index > 0)
            starts.push_back(index * kRows);
    }
    SplitOpening opening = OpenSplitRun({folder.Stem()});
    QVERIFY(opening.Run);
    TestClock clock;
    ViewerWindow window(std::move(*opening.Run), clock.Get());
    window.resize(1000, 620);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.SetXMode(ViewerWindow::XMode::Row);
    window.ShowWholeRun(true);
    QTRY_COMPARE_WITH_TIMEOUT(window.Rows().Size(), std::size_t {kParts * kRows}, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.MarkerLabels().size(), kParts - 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(window.ShownRange().Right, double {kParts * kRows - 1}, kWaitMs);

    // The whole run: every part keeps its line, a few their names, and no
    // name stands over another.
    const auto clear = [&] {
        const std::vector<QRectF> boxes = NameBoxes(window, starts);
        for (std::size_t at = 1; at < boxes.size(); ++at) {
            if (boxes[at].left() < boxes[at - 1].right())
                return false;
        }
        return true;
    };
    QVERIFY(clear());
    const std::size_t named = NameBoxes(window, starts).size();
    QVERIFY2(named >= 2 && named < starts.size() / 2, qPrintable(window.MarkerLabels().join(QLatin1Char(' '))));
    QCOMPARE(window.MarkerLabels().front(), NameOf(folder.Part(1)));

    // Zoomed in until a part is wider than twice its name, each in view shows
    // its name, the one turned left at the right edge too.
    // In the viewport's pixels, as the plot area is.
    const QPointF pointer(window.PlotArea().left() + 5, window.PlotArea().center().y());
    for (int notch = 0; notch < 40 && window.ShownRange().Width() > 2 * kRows; ++notch) {
        QWheelEvent event(pointer, window.PlotViewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 120),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window.PlotViewport(), &event);
        QCoreApplication::processEvents();
    }
    QVERIFY(window.ShownRange().Width() <= 2 * kRows);
    QVERIFY(clear());
    int inView = 0;
    for (double start : starts)
        inView += start >= window.ShownRange().Left && start <= window.ShownRange().Right ? 1 : 0;
    QVERIFY(inView >= 2);
    QCOMPARE(NameBoxes(window, starts).size(), static_cast<std::size_t>(inView));
    QCOMPARE(window.MarkerLabels().size(), kParts - 1);
}

QTEST_MAIN(SplitViewerTest)
#include "SplitViewerTest.moc"
