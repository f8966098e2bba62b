#include "viewer/ViewerWindow.h"
#include "viewer/ReadoutPanel.h"
#include "tests/viewer/ViewerFixture.h"

#include "acquisition/LogFile.h"
#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <QCategoryAxis>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsTextItem>
#include <QLegendMarker>
#include <QScreen>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <fstream>
#include <memory>

#include <sys/time.h>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fixture;

namespace {

std::string RowText(int number, double volts)
{
    return fixture::RowText(number, volts, 0.01);
}

} // namespace

class ViewerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Local time five and a half hours ahead of UTC, with no summer time.
        qputenv("TZ", "XST-5:30");
        ::tzset();
    }
    void init()
    {
        Files = std::make_unique<FollowedFolder>();
        QVERIFY(Files->Valid());
        Log = Files->Log;
        Clock = TestClock();
    }
    void cleanup()
    {
        Window.reset();
        Files.reset();
    }

    void followsRowsAsTheyAreWritten();
    void waitsForAMissingFileAndNoticesItsRemoval();
    void rewrittenFileStartsThePlotOver();
    void rowsAddedOneByOneDrawAsTheSpanRedrawnWhole();
    void readoutRepaintsWhatChanged();
    void malformedLinesAreCountedInTheStatusBar();
    void shownSpanAndScaleFollowTheControls();
    void autoscaleFitsTheChannelsShown();
    void axisNumbersUseTheUsersDecimalSeparator();
    void legendClickHidesAndShowsAChannel();
    void savesThePlotAsPng();
    void runStartsWhileTheFileIsFollowed();
    void plotsAgainstTheTimesBesideTheLog();
    void staleTimesAreNotJoinedToANewRun();
    void timesOfAnEarlierRunAreKnownByWhatTheyHold();
    void missingRowsBreakTheCurve();
    void timeOfDayShowsTheDateAcrossMidnight();
    void doubleClickOnTheLegendShowsAChannelAlone();
    void lanesGiveEachChannelItsOwnScale();
    void exportsTheRowsOnShow();
    void elapsedTimesOutlastAStepOfTheClock();
    void longLogShowsItsEndFirst();

private:
    void Write(const std::string& bytes, std::ios::openmode mode = std::ios::app) const { Files->Write(bytes, mode); }
    void Open()
    {
        Window = Files->Open(Clock);
        QVERIFY(Window);
    }

    std::unique_ptr<FollowedFolder> Files;
    std::string Log;
    TestClock Clock;
    std::unique_ptr<ViewerWindow> Window;
};

void ViewerWindowTest::followsRowsAsTheyAreWritten()
{
    Write(std::string(LogHeader()), std::ios::trunc);
    Open();
    QCOMPARE(Window->Rows().Size(), 0u);
    QVERIFY(Window->StateText().startsWith(QStringLiteral("Following ")));

    // Row by row, as the window writes them, and one cut in two writes.
    for (int number = 0; number < 5; ++number) {
        Write(RowText(number, 1.0 + number));
        QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), static_cast<std::size_t>(number + 1), kWaitMs);
        QCOMPARE(Window->CurvePoints(0).size(), number + 1);
        QCOMPARE(Window->CurvePoints(0).at(number), QPointF(number, 1.0 + number));
    }
    const std::string row = RowText(5, 7.5);
    Write(row.substr(0, 30));
    Window->PollNow();
    QCOMPARE(Window->Rows().Size(), 5u);
    Write(row.substr(30));
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 6u, kWaitMs);
    QCOMPARE(Window->CurvePoints(15).at(5).y(), static_cast<double>(7.65f)); // kept as float
    QTRY_VERIFY_WITH_TIMEOUT(Window->StateText().endsWith(QStringLiteral(": 6 rows")), kWaitMs);
    QVERIFY(Window->ReadoutText().startsWith(QStringLiteral("Row 5\n")));
    QVERIFY(Window->ReadoutText().contains(QStringLiteral("ChF    7,6500 V")) // the locale's separator
        || Window->ReadoutText().contains(QStringLiteral("ChF    7.6500 V")));
    QVERIFY(Window->MalformedText().isEmpty());
}

void ViewerWindowTest::waitsForAMissingFileAndNoticesItsRemoval()
{
    Open();
    QVERIFY(Window->StateText().startsWith(QStringLiteral("Waiting for ")));
    Write(std::string(LogHeader()) + RowText(0, 1.0));
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 1u, kWaitMs);

    QVERIFY(QFile::remove(QString::fromStdString(Log)));
    QTRY_VERIFY_WITH_TIMEOUT(Window->StateText().contains(QStringLiteral("was removed")), kWaitMs);
    QCOMPARE(Window->Rows().Size(), 1u); // the last run stays on show

    Write(std::string(LogHeader()) + RowText(0, 2.0) + RowText(1, 2.0));
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 2u, kWaitMs);
    QCOMPARE(Window->CurvePoints(0).at(0).y(), 2.0);
}

void ViewerWindowTest::rewrittenFileStartsThePlotOver()
{
    Write(std::string(LogHeader()) + RowText(0, 1.0) + RowText(1, 1.0) + RowText(2, 1.0), std::ios::trunc);
    Open();
    QCOMPARE(Window->Rows().Size(), 3u);
    Write(std::string(LogHeader()) + RowText(0, -3.0), std::ios::trunc);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 1u, kWaitMs);
    QCOMPARE(Window->CurvePoints(0).size(), 1);
    QCOMPARE(Window->CurvePoints(0).at(0), QPointF(0, -3.0));

    // Longer than the run before, found in one poll: none of the old rows stay.
    Write(std::string(LogHeader()) + RowText(0, 4.0) + RowText(1, 4.0) + RowText(2, 4.0) + RowText(3, 4.0),
        std::ios::trunc);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 4u, kWaitMs);
    QCOMPARE(Window->CurvePoints(0).size(), 4);
    for (const QPointF& point : Window->CurvePoints(0))
        QCOMPARE(point.y(), 4.0);
}

// A new row adds to the curves drawn before; they must stay what drawing the
// whole span again gives, also as the span moves on and past the rows shown.
void ViewerWindowTest::rowsAddedOneByOneDrawAsTheSpanRedrawnWhole()
{
    Write(std::string(LogHeader()), std::ios::trunc);
    Open();
    Window->ShowLastSeconds(1); // 10 rows
    for (int number = 0; number < 25; ++number) {
        Write(RowText(number, number % 7 - 3.0));
        Window->PollNow();
        QCOMPARE(Window->Rows().Size(), static_cast<std::size_t>(number + 1));
        const QList<QPointF> added = Window->CurvePoints(0);
        const double least = Window->AxisY()->min();
        const double greatest = Window->AxisY()->max();
        Window->SetChannelShown(1, false); // the curves drawn anew
        QCOMPARE(Window->CurvePoints(0), added);
        QCOMPARE(Window->AxisY()->min(), least);
        QCOMPARE(Window->AxisY()->max(), greatest);
        Window->SetChannelShown(1, true);
        QCOMPARE(Window->CurvePoints(1).size(), added.size());
    }
    QCOMPARE(Window->CurvePoints(0).front().x(), 14.0); // the span has moved on past row 0
    QCOMPARE(Window->CurvePoints(0).back(), QPointF(24, 24 % 7 - 3.0));
}

// What a row's change repaints shows what painting the panel whole shows:
// a new title, new values, a channel greyed and one of the same value.
void ViewerWindowTest::readoutRepaintsWhatChanged()
{
    ReadoutPanel panel;
    std::array<QColor, kChannelCount> colours;
    colours.fill(Qt::blue);
    panel.SetColours(colours);
    std::array<QString, kChannelCount> values;
    values.fill(QStringLiteral("1.0000"));
    std::array<bool, kChannelCount> shown;
    shown.fill(true);
    panel.ShowRow({QStringLiteral("Row 9")}, values, shown);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const auto onScreen = [&panel] { return panel.screen()->grabWindow(panel.winId()).toImage(); };
    const QImage first = onScreen();

    values[2] = QStringLiteral("-1000.0000");
    values[7] = QStringLiteral("NaN");
    shown[4] = false;
    panel.ShowRow({QStringLiteral("Row 10")}, values, shown);
    QTRY_VERIFY_WITH_TIMEOUT(onScreen() != first, kWaitMs);
    QCOMPARE(onScreen(), panel.grab().toImage());
    QVERIFY(panel.Text().startsWith(QStringLiteral("Row 10\nCh0    1.0000 V\n")));
    QVERIFY(panel.Text().contains(QStringLiteral("\nCh2 -1000.0000 V\n")));
    QVERIFY(panel.Greyed(4));

    // A value whose last digit changes repaints only from that digit on.
    values[0] = QStringLiteral("1.0001");
    values[1] = QStringLiteral("1.0100");
    values[2] = QStringLiteral("-999.0000");
    const QImage before = onScreen();
    panel.ShowRow({QStringLiteral("Row 12")}, values, shown);
    QTRY_VERIFY_WITH_TIMEOUT(onScreen() != before, kWaitMs);
    QCOMPARE(onScreen(), panel.grab().toImage());

    // A title of two lines moves the channels down a line.
    panel.ShowRow({QStringLiteral("Row 11"), QStringLiteral("10:00:00.000")}, values, shown);
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(), panel.grab().toImage(), kWaitMs);
}

void ViewerWindowTest::malformedLinesAreCountedInTheStatusBar()
{
    Write(std::string(LogHeader()) + RowText(0, 1.0) + "not a row\r\n", std::ios::trunc);
    Open();
    QCOMPARE(Window->MalformedText(), QStringLiteral("1 malformed line skipped"));
    Write("1, 2, 3\r\n" + RowText(1, 1.0));
    QTRY_COMPARE_WITH_TIMEOUT(Window->MalformedText(), QStringLiteral("2 malformed lines skipped"), kWaitMs);
    QCOMPARE(Window->Rows().Size(), 2u);
}

void ViewerWindowTest::shownSpanAndScaleFollowTheControls()
{
    std::string log(LogHeader());
    for (int number = 0; number < 1000; ++number)
        log += RowText(number, number < 500 ? -5.0 : 5.0);
    Write(log, std::ios::trunc);
    Open();

    Window->ShowLastSeconds(10); // 100 rows, the first of them 900
    QCOMPARE(Window->AxisX()->min(), 900.0);
    QCOMPARE(Window->AxisX()->max(), 1000.0);
    QCOMPARE(Window->CurvePoints(0).size(), 100);
    QVERIFY(Window->AxisY()->min() > 4.0); // autoscaled to the shown rows only

    Window->ShowWholeRun(true);
    QCOMPARE(Window->AxisX()->min(), 0.0);
    QCOMPARE(Window->AxisX()->max(), 999.0);
    QVERIFY(Window->AxisY()->min() < -5.0);
    QVERIFY(Window->AxisY()->max() > 5.15);

    Window->SetFixedRange(-1.0, 2.5);
    QCOMPARE(Window->AxisY()->min(), -1.0);
    QCOMPARE(Window->AxisY()->max(), 2.5);
    Window->SetAutoscale(true);
    QVERIFY(Window->AxisY()->min() < -5.0);
}

// The plot's scale in the regional settings the readout uses, where the
// decimal separator is a comma; row numbers ungrouped, as the log has them.
void ViewerWindowTest::axisNumbersUseTheUsersDecimalSeparator()
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
    std::string rows(LogHeader());
    for (int row = 0; row < 2000; ++row)
        rows += RowText(row, 0.25 * (row % 7));
    Write(rows, std::ios::trunc);
    Open();
    Window->ShowWholeRun(true);
    QStringList numbers;
    for (QGraphicsItem* item : Window->PlotWidget()->scene()->items()) {
        if (!item->isVisible())
            continue;
        QString text;
        if (auto* rich = dynamic_cast<QGraphicsTextItem*>(item))
            text = rich->toPlainText();
        else if (auto* plain = dynamic_cast<QGraphicsSimpleTextItem*>(item))
            text = plain->text();
        if (!text.isEmpty() && (text.front().isDigit() || text.front() == QLatin1Char('-')))
            numbers << text;
    }
    const QString all = numbers.join(QLatin1Char(' '));
    QVERIFY2(all.contains(QLatin1Char(',')), qPrintable(all));   // the volts
    QVERIFY2(!all.contains(QLatin1Char('.')), qPrintable(all));  // no point, no grouping
    QVERIFY2(all.contains(QStringLiteral("1500")) || all.contains(QStringLiteral("1000")), qPrintable(all));
}

// Channel 0 swings over ±4 V, the others up to 10 V: shown alone, it fills
// the axis but for the margin of a twentieth of its range.
void ViewerWindowTest::autoscaleFitsTheChannelsShown()
{
    std::string log(LogHeader());
    for (int number = 0; number < 100; ++number)
        log += fixture::RowText(number, number % 2 == 0 ? -4.0 : 4.0, 0.4);
    Write(log, std::ios::trunc);
    Open();
    // The volts are kept as floats.
    const auto axisIs = [this](double least, double greatest) {
        return std::abs(Window->AxisY()->min() - least) < 1e-5 && std::abs(Window->AxisY()->max() - greatest) < 1e-5;
    };
    const auto compareAxis = [&](double least, double greatest) {
        QVERIFY2(axisIs(least, greatest),
            qPrintable(QStringLiteral("%1 to %2").arg(Window->AxisY()->min()).arg(Window->AxisY()->max())));
    };
    compareAxis(-4.7, 10.7); // -4 to 10 V
    ChannelSet first {};
    first[0] = true;
    Window->ShowChannels(first);
    compareAxis(-4.4, 4.4);
    Window->ShowAllChannels();
    compareAxis(-4.7, 10.7);
    QLegendMarker* marker = Window->LegendMarker(15);
    QVERIFY(marker);
    emit marker->clicked(); // 9.6 V at most
    compareAxis(-4.68, 10.28);

    // Autoscale again after a fixed range fits anew, however well that held them.
    Window->SetFixedRange(-12.0, 12.0);
    compareAxis(-12.0, 12.0);
    Window->SetAutoscale(true);
    compareAxis(-4.68, 10.28);
}

void ViewerWindowTest::legendClickHidesAndShowsAChannel()
{
    Write(std::string(LogHeader()) + RowText(0, 1.0) + RowText(1, 9.0), std::ios::trunc);
    Open();
    QLegendMarker* marker = Window->LegendMarker(3);
    QVERIFY(marker);
    emit marker->clicked();
    QVERIFY(!Window->ChannelShown(3));
    QVERIFY(marker->isVisible()); // still there to be clicked again
    QVERIFY(Window->ReadoutGreyed(3));
    QVERIFY(Window->CurvePoints(3).isEmpty());
    emit marker->clicked();
    QVERIFY(Window->ChannelShown(3));
    QVERIFY(!Window->ReadoutGreyed(3));
    QVERIFY(!Window->CurvePoints(3).isEmpty());
}

void ViewerWindowTest::savesThePlotAsPng()
{
    Write(std::string(LogHeader()) + RowText(0, 1.0) + RowText(1, 2.0), std::ios::trunc);
    Open();
    const QString path = Files->Folder.filePath(QStringLiteral("plot.png"));
    QVERIFY(Window->SavePlot(path));
    QImage image(path);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 100 && image.height() > 100);
    // The image names the log and the rows it shows, and so does the name
    // offered for it.
    const QString log = QFileInfo(QString::fromStdString(Log)).absoluteFilePath();
    QCOMPARE(image.text(QStringLiteral("Source")), log);
    QCOMPARE(image.text(QStringLiteral("Description")), QStringLiteral("Rows 0\u20131 of %1, against row").arg(log));
    QCOMPARE(Window->Naming().FileName, QStringLiteral("Log-rows-0-1.png"));
}

// The window's own start takes the log's lock; a follower must not stand in
// its way, and the new run it starts is what is shown.
void ViewerWindowTest::runStartsWhileTheFileIsFollowed()
{
    Write(std::string(LogHeader()) + RowText(0, 1.0) + RowText(1, 1.0), std::ios::trunc);
    Open();
    QCOMPARE(Window->Rows().Size(), 2u);
    LogFile run = LogFile::OpenForRun(Log);
    run.Append(RowText(0, 6.0));
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 1u, kWaitMs);
    QCOMPARE(Window->CurvePoints(0).at(0).y(), 6.0);
    run.Append(RowText(1, 6.0));
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 2u, kWaitMs);
}

// A logger run with -t at one row every 500 ms: the "last N s" are real
// seconds, and new rows and their times are followed.
void ViewerWindowTest::plotsAgainstTheTimesBesideTheLog()
{
    const std::string times = Log + ".times";
    std::string log(LogHeader());
    std::string lines = "\"Row#\",\"UTC\"\r\n";
    for (int number = 0; number < 100; ++number) {
        log += RowText(number, number);
        lines += TimesText(number, number * 500);
    }
    Write(log, std::ios::trunc);
    std::ofstream(times, std::ios::binary) << lines;
    Open();
    QVERIFY(Window->TimesAvailable());
    QCOMPARE(Window->ShownXMode(), ViewerWindow::XMode::Row);

    Window->SetXMode(ViewerWindow::XMode::Elapsed);
    Window->ShowLastSeconds(10);
    QVERIFY(Window->AxisX()->isVisible());
    // The span moves on in whole steps of a tenth, past the latest row.
    QCOMPARE(Window->AxisX()->min(), 40.0);
    QCOMPARE(Window->AxisX()->max(), 50.0);
    const QList<QPointF>& points = Window->CurvePoints(0);
    QCOMPARE(points.size(), 20); // 10 s of rows, not 100 rows
    QCOMPARE(points.back(), QPointF(49.5, 99.0));
    QVERIFY(Window->ReadoutText().contains(QStringLiteral("49")));

    // A row whose time has not come yet waits for it.
    Write(RowText(100, 100.0));
    QVERIFY(Files->TimesChangedWithLog());
    Window->PollNow();
    QCOMPARE(Window->Rows().Size(), 101u);
    QCOMPARE(Window->CurvePoints(0).back().x(), 49.5);
    std::ofstream(times, std::ios::binary | std::ios::app) << TimesText(100, 50'000);
    QTRY_COMPARE_WITH_TIMEOUT(Window->CurvePoints(0).back(), QPointF(50.0, 100.0), kWaitMs);

    Window->SetXMode(ViewerWindow::XMode::Clock);
    QVERIFY(Window->AxisClock()->isVisible());
    QVERIFY(!Window->AxisX()->isVisible());
    QCOMPARE(Window->CurvePoints(0).back().x(), static_cast<double>(kStartMs + 50'000));
    QVERIFY(Window->AxisClock()->max() >= kStartMs + 50'000);

    // A new run of the logger empties both files.
    Write(std::string(LogHeader()) + RowText(0, -1.0), std::ios::trunc);
    std::ofstream(times, std::ios::binary | std::ios::trunc) << "\"Row#\",\"UTC\"\r\n" << TimesText(0, 3'600'000);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 1u, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(Window->CurvePoints(0).size(), 1, kWaitMs);
    QCOMPARE(Window->CurvePoints(0).front(), QPointF(static_cast<double>(kStartMs + 3'600'000), -1.0));
}

// The window logs no times: a side file left by a logger's earlier run stops
// changing while the log goes on, and is not joined to the new rows.
void ViewerWindowTest::staleTimesAreNotJoinedToANewRun()
{
    const std::string times = Log + ".times";
    std::ofstream(times, std::ios::binary) << "\"Row#\",\"UTC\"\r\n" << TimesText(0, 0) << TimesText(1, 100);
    Write(std::string(LogHeader()) + RowText(0, 1.0) + RowText(1, 1.0), std::ios::trunc);
    const timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    QCOMPARE(::utimes(times.c_str(), hourAgo), 0);
    Open();
    QVERIFY(!Window->TimesAvailable());
    Window->SetXMode(ViewerWindow::XMode::Elapsed);
    QCOMPARE(Window->ShownXMode(), ViewerWindow::XMode::Row);
    QCOMPARE(Window->CurvePoints(0).back(), QPointF(1, 1.0));
    QTRY_VERIFY_WITH_TIMEOUT(Window->StateText().contains(QStringLiteral("no row times")), kWaitMs);

    // Written again beside the log, they count.
    std::ofstream(times, std::ios::binary | std::ios::app) << TimesText(2, 200);
    Write(RowText(2, 1.0));
    QVERIFY(Files->TimesChangedWithLog());
    QTRY_VERIFY_WITH_TIMEOUT(Window->TimesAvailable(), kWaitMs);
    QCOMPARE(Window->ShownXMode(), ViewerWindow::XMode::Elapsed);
    QCOMPARE(Window->CurvePoints(0).back(), QPointF(0.2, 1.0));
}

// The window starts a new run in a log a logger wrote with -t: the side file,
// changed a moment ago, is the earlier run's from the first poll on, and so
// is one that holds rows the log has not.
void ViewerWindowTest::timesOfAnEarlierRunAreKnownByWhatTheyHold()
{
    const std::string times = Log + ".times";
    std::string log(LogHeader());
    std::string lines = "\"Row#\",\"UTC\"\r\n";
    for (int number = 0; number < 100; ++number) {
        log += RowText(number, number);
        lines += TimesText(number, number * 100);
    }
    Write(log, std::ios::trunc);
    std::ofstream(times, std::ios::binary) << lines;
    Open();
    QVERIFY(Window->TimesAvailable());
    Window->SetXMode(ViewerWindow::XMode::Elapsed);

    Write(std::string(LogHeader()) + RowText(0, -1.0) + RowText(1, -1.0), std::ios::trunc);
    Window->PollNow();
    QCOMPARE(Window->Rows().Size(), 2u);
    QVERIFY(!Window->TimesAvailable());
    QCOMPARE(Window->ShownXMode(), ViewerWindow::XMode::Row);
    QCOMPARE(Window->CurvePoints(0).back(), QPointF(1, -1.0));

    // The side file starts over with this run: its times count again.
    std::ofstream(times, std::ios::binary | std::ios::trunc) << "\"Row#\",\"UTC\"\r\n"
                                                             << TimesText(0, 0) << TimesText(1, 100);
    QTRY_VERIFY_WITH_TIMEOUT(Window->TimesAvailable(), kWaitMs);
    QCOMPARE(Window->CurvePoints(0).back(), QPointF(0.1, -1.0));

    // Opened afresh on a short log beside a longer side file written just now.
    Window.reset();
    Write(std::string(LogHeader()) + RowText(0, 1.0), std::ios::trunc);
    std::ofstream(times, std::ios::binary | std::ios::trunc) << lines;
    Open();
    QVERIFY(!Window->TimesAvailable());
}

// The widest run of pixels without the colour between its first and last on
// the image's line that holds it most, as a share of the image's width.
double WidestGap(const QImage& image, QRgb colour)
{
    int line = 0, most = 0;
    for (int y = 0; y < image.height(); ++y) {
        int count = 0;
        for (int x = 0; x < image.width(); ++x)
            count += (image.pixel(x, y) & 0xffffff) == colour ? 1 : 0;
        if (count > most) {
            most = count;
            line = y;
        }
    }
    int widest = 0, last = -1;
    for (int x = 0; x < image.width(); ++x) {
        if ((image.pixel(x, line) & 0xffffff) != colour)
            continue;
        if (last >= 0)
            widest = std::max(widest, x - last - 1);
        last = x;
    }
    return static_cast<double>(widest) / image.width();
}

// Rows 100..199 were lost: the curve stops at row 99 and starts again at 200,
// with nothing drawn between.
void ViewerWindowTest::missingRowsBreakTheCurve()
{
    std::string log(LogHeader());
    for (int number = 0; number < 300; ++number) {
        if (number < 100 || number >= 200)
            log += RowText(number, 5.0);
    }
    Write(log, std::ios::trunc);
    Open();
    Window->ShowWholeRun(true);
    for (std::size_t channel = 1; channel < kChannelCount; ++channel)
        Window->SetChannelShown(channel, false);
    const QList<QPointF>& points = Window->CurvePoints(0);
    QCOMPARE(points.size(), 201);
    QCOMPARE(points[99], QPointF(99, 5.0));
    QVERIFY(std::isnan(points[100].y()));
    QCOMPARE(points[101], QPointF(200, 5.0));

    const QString path = Files->Folder.filePath(QStringLiteral("plot.png"));
    QVERIFY(Window->SavePlot(path));
    const double gap = WidestGap(QImage(path), 0x1f77b4);
    QVERIFY2(gap > 0.25, qPrintable(QString::number(gap))); // 101 of 299 rows

    // A row added after a gap breaks the curve drawn on from the last redraw.
    Write(RowText(305, 5.0));
    Window->PollNow();
    QCOMPARE(points.size(), 203);
    QVERIFY(std::isnan(points[201].y()));
    QCOMPARE(points[202], QPointF(305, 5.0));
    QVERIFY(Window->AxisY()->max() - Window->AxisY()->min() < 1); // the break is no value
}

// Ten seconds of a logger's run about local midnight (18:30 UTC).
void ViewerWindowTest::timeOfDayShowsTheDateAcrossMidnight()
{
    constexpr qint64 kToMidnight = 8.5 * 3'600'000; // after 10:00 UTC
    std::string log(LogHeader());
    std::string lines = "\"Row#\",\"UTC\"\r\n";
    for (int number = 0; number < 100; ++number) {
        log += RowText(number, number);
        lines += TimesText(number, kToMidnight - 5000 + number * 100);
    }
    Write(log, std::ios::trunc);
    std::ofstream(Log + ".times", std::ios::binary) << lines;
    Open();
    Window->SetXMode(ViewerWindow::XMode::Clock);
    Window->ShowWholeRun(true);
    const QStringList dated = Window->AxisClock()->categoriesLabels();
    QVERIFY(!dated.isEmpty());
    for (const QString& label : dated)
        QVERIFY2(label.contains(QStringLiteral("<br>2026-01-0")), qPrintable(label));
    QVERIFY2(Window->ReadoutText().startsWith(QStringLiteral("Row 99\n2026-01-02\n00:00:04.900\n")),
        qPrintable(Window->ReadoutText()));
    Window->PointAt(static_cast<double>(kStartMs + kToMidnight - 2000));
    QVERIFY(Window->ReadoutText().startsWith(QStringLiteral("Row 30\n2026-01-01\n23:59:58.000\n")));

    // The last two seconds are all of one day.
    Window->PointAt(std::nan(""));
    Window->ShowLastSeconds(2);
    const QStringList undated = Window->AxisClock()->categoriesLabels();
    QVERIFY(!undated.isEmpty());
    QVERIFY2(!undated.join(QLatin1Char(' ')).contains(QStringLiteral("<br>")), qPrintable(undated.join(' ')));
    QVERIFY(Window->ReadoutText().startsWith(QStringLiteral("Row 99\n00:00:04.900\n")));

    // Against the row, the readout dates the times as the run passes midnight.
    Window->SetXMode(ViewerWindow::XMode::Row);
    QVERIFY(Window->ReadoutText().startsWith(QStringLiteral("Row 99\n2026-01-02\n00:00:04.900\n")));
}

// Where a channel's legend entry is in the plot view, found by its label.
QPoint LegendEntry(QChartView* view, std::size_t channel)
{
    const QString name = QStringLiteral("Ch") + QString::number(channel, 16).toUpper();
    for (QGraphicsItem* item : view->scene()->items()) {
        QString text;
        if (auto* rich = dynamic_cast<QGraphicsTextItem*>(item))
            text = rich->toPlainText();
        else if (auto* plain = dynamic_cast<QGraphicsSimpleTextItem*>(item))
            text = plain->text();
        if (text == name && item->isVisible())
            return view->mapFromScene(item->mapToScene(item->boundingRect().center()));
    }
    return {};
}

// A double click as a person makes it: a click, then the second press.
void DoubleClick(QWidget* widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

void ViewerWindowTest::doubleClickOnTheLegendShowsAChannelAlone()
{
    Write(std::string(LogHeader()) + RowText(0, 1.0) + RowText(1, 9.0), std::ios::trunc);
    Open();
    QWidget* plot = Window->PlotWidget()->viewport();
    const auto shown = [this] {
        QString text;
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            text += Window->ChannelShown(channel) ? QString::number(channel, 16) : QStringLiteral("-");
        return text;
    };
    const QPoint three = LegendEntry(Window->PlotWidget(), 3);
    const QPoint five = LegendEntry(Window->PlotWidget(), 5);
    QVERIFY(!three.isNull() && !five.isNull());

    QTest::mouseClick(plot, Qt::LeftButton, {}, three);
    QCOMPARE(shown(), QStringLiteral("012-456789abcdef")); // a click still hides one
    QTest::mouseClick(plot, Qt::LeftButton, {}, three);
    QCOMPARE(shown(), QStringLiteral("0123456789abcdef"));

    DoubleClick(plot, five);
    QCOMPARE(shown(), QStringLiteral("-----5----------"));
    QVERIFY(Window->CurvePoints(0).isEmpty());
    QCOMPARE(Window->CurvePoints(5).size(), 2);
    QVERIFY(Window->ReadoutGreyed(0) && !Window->ReadoutGreyed(5));
    DoubleClick(plot, five);
    QCOMPARE(shown(), QStringLiteral("0123456789abcdef"));

    DoubleClick(plot, five);
    DoubleClick(plot, three);
    QCOMPARE(shown(), QStringLiteral("---3------------"));
    QTest::mouseClick(plot, Qt::LeftButton, {}, five);
    QCOMPARE(shown(), QStringLiteral("---3-5----------"));

    // A double click on the plot itself changes nothing.
    DoubleClick(plot, Window->PlotWidget()->mapFromScene(Window->PlotWidget()->chart()->plotArea().center()));
    QCOMPARE(shown(), QStringLiteral("---3-5----------"));

    QAction* all = nullptr;
    for (QAction* action : Window->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("All &channels"))
            all = action;
    }
    QVERIFY(all);
    all->trigger();
    QCOMPARE(shown(), QStringLiteral("0123456789abcdef"));
    QCOMPARE(Window->CurvePoints(0).size(), 2);
}

// The rows (top, bottom) of the image where the colour shows right of `left`.
std::pair<int, int> RowsOfColour(const QImage& image, QRgb colour, int left)
{
    int top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = left; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) == colour) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {top, bottom};
}

// Tens of millivolts on channel 0 and volts on channel F: in lanes each fills its own.
void ViewerWindowTest::lanesGiveEachChannelItsOwnScale()
{
    std::string log(LogHeader());
    for (int number = 0; number < 200; ++number) {
        ScanBuffer values {};
        values[0] = 0.05 * std::sin(number / 10.0);
        values[15] = 8 + std::sin(number / 10.0);
        log += LogRow(number, values, ".");
    }
    Write(log, std::ios::trunc);
    Open();
    Window->ShowWholeRun(true);
    for (std::size_t channel = 1; channel < 15; ++channel)
        Window->SetChannelShown(channel, false);
    Window->SetLanes(true);
    QVERIFY(!Window->AxisY()->isVisible());
    QVERIFY(Window->LaneRange(0).Least > -0.07 && Window->LaneRange(0).Greatest < 0.07);
    QVERIFY(Window->LaneRange(15).Least > 6.9 && Window->LaneRange(15).Greatest < 9.1);

    const QRectF area = Window->PlotWidget()->chart()->plotArea();
    const QString path = Files->Folder.filePath(QStringLiteral("lanes.png"));
    QVERIFY(Window->SavePlot(path));
    const QImage image = QImage(path).copy(area.toRect());
    const int half = image.height() / 2;
    // Right of the lanes' labels.
    const auto [top0, bottom0] = RowsOfColour(image, 0x1f77b4, image.width() / 2);
    const auto [topF, bottomF] = RowsOfColour(image, 0x00a0a0, image.width() / 2);
    QVERIFY2(
        bottom0 < half && bottom0 - top0 > half * 0.7, qPrintable(QStringLiteral("%1..%2").arg(top0).arg(bottom0)));
    QVERIFY2(topF >= half && bottomF - topF > half * 0.7, qPrintable(QStringLiteral("%1..%2").arg(topF).arg(bottomF)));

    // Off, both share the one axis again, and channel 0 is all but flat.
    Window->SetLanes(false);
    QVERIFY(Window->AxisY()->isVisible());
    QVERIFY(Window->SavePlot(path));
    const auto [flatTop, flatBottom] = RowsOfColour(QImage(path).copy(area.toRect()), 0x1f77b4, image.width() / 2);
    QVERIFY(flatBottom - flatTop < half * 0.1);
}

void ViewerWindowTest::exportsTheRowsOnShow()
{
    const std::string times = Log + ".times";
    std::string log(LogHeader());
    std::string lines = "\"Row#\",\"UTC\"\r\n";
    std::vector<std::string> rows;
    for (int number = 0; number < 1000; ++number) {
        rows.push_back(RowText(number, std::sin(number / 7.0) * 9.99));
        log += rows.back();
        lines += TimesText(number, number * 200); // 5 rows a second
    }
    Write(log, std::ios::trunc);
    std::ofstream(times, std::ios::binary) << lines;
    Open();
    const auto expected = [&rows](int from, int to) {
        std::string text(LogHeader());
        for (int number = from; number <= to; ++number)
            text += rows[static_cast<std::size_t>(number)];
        return text;
    };
    const auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    };

    const QString path = Files->Folder.filePath(QStringLiteral("rows.csv"));
    Window->ShowLastSeconds(10); // rows 900..999
    QCOMPARE(Window->ExportCsv(path), QString());
    QCOMPARE(read(path), expected(900, 999));

    const QString exportedTimes = path + QStringLiteral(".times");
    QVERIFY(!QFile::exists(exportedTimes)); // against row, no times to give

    // Ten real seconds against time: 50 rows, the last of them at 199.8 s,
    // and their times beside them as a logger writes them.
    Window->SetXMode(ViewerWindow::XMode::Elapsed);
    QCOMPARE(Window->AxisX()->min(), 190.0);
    QCOMPARE(Window->ExportCsv(path), QString());
    QCOMPARE(read(path), expected(950, 999));
    std::string expectedTimes = "\"Row#\",\"UTC\"\r\n";
    for (int number = 950; number <= 999; ++number)
        expectedTimes += TimesText(number, number * 200);
    const QStringList timesRead = QString::fromStdString(read(exportedTimes)).split(QStringLiteral("\r\n"));
    const QStringList timesWritten = QString::fromStdString(expectedTimes).split(QStringLiteral("\r\n"));
    QCOMPARE(timesRead.size(), timesWritten.size());
    QCOMPARE(timesRead.first(), QString::fromLatin1(TimesHeader()).trimmed());
    for (qsizetype line = 1; line < timesRead.size(); ++line)
        QCOMPARE(timesRead[line], timesWritten[line]);

    // Never over the files the rows come from.
    const QString logPath = QString::fromStdString(Log);
    for (const QString& followed :
        {logPath, logPath + QStringLiteral(".times"), Files->Folder.path() + QStringLiteral("/./Log.csv")}) {
        QVERIFY(Window->ExportCsv(followed).contains(QStringLiteral("the file they are read from")));
    }
    QCOMPARE(read(logPath), log);
    const QString problem = Window->ExportCsv(Files->Folder.filePath(QStringLiteral("none/rows.csv")));
    QVERIFY2(problem.startsWith(QStringLiteral("Cannot export the rows on show as ")), qPrintable(problem));
}

// A logger's three-column side file: the wall clock was set back an hour
// before row 50; the steady clock's elapsed times went on.
void ViewerWindowTest::elapsedTimesOutlastAStepOfTheClock()
{
    using namespace std::chrono;
    std::string log(LogHeader());
    std::string lines(TimesHeader());
    const system_clock::time_point start {milliseconds(kStartMs)};
    for (int number = 0; number < 100; ++number) {
        log += RowText(number, number % 10);
        const milliseconds elapsed(number * 100);
        lines += TimesLine(number, start + elapsed - (number >= 50 ? hours(1) : hours(0)), elapsed + microseconds(7));
    }
    Write(log, std::ios::trunc);
    std::ofstream(Log + ".times", std::ios::binary) << lines;
    Open();
    QVERIFY(Window->Rows().HasElapsed());
    Window->ShowWholeRun(true);
    Window->SetXMode(ViewerWindow::XMode::Elapsed);
    const QList<QPointF>& points = Window->CurvePoints(0);
    QCOMPARE(points.size(), 100);
    for (const QPointF& point : points)
        QVERIFY(!std::isnan(point.y()));
    QCOMPARE(points.front().x(), 0.000007);
    QCOMPARE(points.back().x(), 9.900007);
    QVERIFY(Window->MarkerLabels().isEmpty());
    // Cursors across the step are 2 s apart, as the rows were taken.
    Window->PlaceCursor(0, 4.0);
    Window->PlaceCursor(1, 6.0);
    const QLocale locale;
    QCOMPARE(Window->CursorText().split(QLatin1Char('\n')).value(2).simplified(),
        QStringLiteral("Time %1 s %2 s %3 s")
            .arg(locale.toString(4.0, 'f', 3), locale.toString(6.0, 'f', 3), locale.toString(2.0, 'f', 3)));
    Window->ClearCursors();

    // The last 2 s are rows 80..99, however the wall clock went.
    Window->ShowLastSeconds(2);
    const QString path = Files->Folder.filePath(QStringLiteral("rows.csv"));
    QCOMPARE(Window->ExportCsv(path), QString());
    QFile exported(path);
    QVERIFY(exported.open(QIODevice::ReadOnly));
    const QList<QByteArray> rows = exported.readAll().split('\n');
    QCOMPARE(rows.size(), 22); // the header, 20 rows, and after the last line break
    QVERIFY(rows[1].startsWith("80, "));

    // Against the time of day each row stands at its wall clock time, and the
    // step is marked where the rows after it start.
    Window->ShowWholeRun(true);
    Window->SetXMode(ViewerWindow::XMode::Clock);
    QCOMPARE(Window->MarkerLabels(), QStringList {QStringLiteral("clock \u22121 h 0 min 0 s")});
    qsizetype breaks = 0;
    for (const QPointF& point : points)
        breaks += std::isnan(point.y()) ? 1 : 0;
    QCOMPARE(breaks, 1);
    QCOMPARE(points.back().x(), static_cast<double>(kStartMs + 9900 - 3'600'000));
    Window->SetXMode(ViewerWindow::XMode::Row);
    QVERIFY(Window->MarkerLabels().isEmpty());
}

// The first frame of a long log is its end, drawn before the window handles
// any event; the whole run takes its place once read, and what the user did
// meanwhile, by row number, stays as it was.
void ViewerWindowTest::longLogShowsItsEndFirst()
{
    const SmallTails sizes(128 * 1024, 64 * 1024);
    std::string log(LogHeader());
    std::string times(TimesHeader());
    for (int number = 0; number < 4000; ++number) {
        log += RowText(number, number % 50 * 0.1);
        times += TimesText(number, 100 * number);
    }
    Write(log, std::ios::trunc);
    Files->WriteTimes(times, std::ios::trunc);
    QVERIFY(Files->TimesChangedWithLog());
    const auto readWhole = [](const ViewerWindow& window) {
        QTRY_COMPARE_WITH_TIMEOUT(window.Rows().Size(), 4000u, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!window.Followed().Previewing(), kWaitMs);
    };

    // Followed: the end as the last seconds show it, and the same once read.
    {
        ViewerWindow window(QString::fromStdString(Log), Clock.Get());
        QVERIFY(window.Followed().Previewing());
        QVERIFY(window.Rows().Size() > 700 && window.Rows().Size() < 4000);
        QCOMPARE(window.Rows().RowNumber(window.Rows().Size() - 1), 3999);
        QVERIFY(window.FollowingRun());
        QVERIFY(window.TimesAvailable());
        QVERIFY(window.ShownRange().Right >= 3999 && window.ShownRange().Left > 3000);
        const XRange shown = window.ShownRange();
        const QList<QPointF> points = window.CurvePoints(0);
        QVERIFY(!points.isEmpty());
        QVERIFY(window.ReadoutText().startsWith(QStringLiteral("Row 3999\n")));
        QVERIFY2(window.StateText().startsWith(QStringLiteral("Reading "))
                && window.StateText().endsWith(QStringLiteral("% so far), its end on show, times from Log.csv.times")),
            qPrintable(window.StateText()));
        readWhole(window);
        // Still the last seconds, where they were.
        QCOMPARE(window.ShownRange(), shown);
        QCOMPARE(window.CurvePoints(0), points);
        QVERIFY(window.FollowingRun());
        QVERIFY(window.ReadoutText().startsWith(QStringLiteral("Row 3999\n")));
        QTRY_VERIFY2_WITH_TIMEOUT(
            window.StateText().endsWith(QStringLiteral(": 4000 rows, times from Log.csv.times")), qPrintable(window.StateText()), kWaitMs);
    }

    // Zoomed and cursors placed on the end: where they were, on the whole run.
    {
        ViewerWindow window(QString::fromStdString(Log), Clock.Get());
        QVERIFY(window.Followed().Previewing());
        QCOMPARE(window.GoTo(QStringLiteral("row 3500")), QString());
        window.PlaceCursor(0, 3400);
        window.PlaceCursor(1, 3600);
        QVERIFY(!window.FollowingRun());
        const XRange held = window.ShownRange();
        QCOMPARE(held.Left + held.Width() / 2, 3500.0);
        const QList<QPointF> points = window.CurvePoints(0);
        const QString cursors = window.CursorText();
        const QString measured = window.MeasurementText();
        QVERIFY(measured.contains(QStringLiteral("201"))); // the rows between them
        QVERIFY2(window.StateText().startsWith(QStringLiteral("Zoomed: rows ")), qPrintable(window.StateText()));
        readWhole(window);
        QCOMPARE(window.ShownRange(), held);
        QVERIFY(!window.FollowingRun());
        QCOMPARE(window.CurvePoints(0), points);
        QCOMPARE(window.CursorRowNumber(0), std::optional<std::int64_t>(3400));
        QCOMPARE(window.CursorRowNumber(1), std::optional<std::int64_t>(3600));
        QCOMPARE(window.CursorText(), cursors);
        QCOMPARE(window.MeasurementText(), measured);
        QTRY_VERIFY2_WITH_TIMEOUT(window.StateText().contains(QStringLiteral(" of 4000 in ")), qPrintable(window.StateText()), kWaitMs);
        // Rows written before the end on show are reached once read.
        window.FollowRun();
        QCOMPARE(window.GoTo(QStringLiteral("row 10")), QString());
        QVERIFY(window.ShownRange().Left <= 10);
    }

    // Against elapsed time from two-column times, which count from the first
    // row with a time: the span held stays on its rows.
    {
        ViewerWindow window(QString::fromStdString(Log), Clock.Get());
        window.SetXMode(XMode::Elapsed);
        QCOMPARE(window.ShownXMode(), XMode::Elapsed);
        const double endStart = window.Rows().RowNumber(0) * 0.1;
        QCOMPARE(window.GoTo(QStringLiteral("row 3500")), QString());
        const XRange held = window.ShownRange();
        QCOMPARE(held.Left + held.Width() / 2, 350.0 - endStart);
        readWhole(window);
        QTRY_COMPARE_WITH_TIMEOUT(window.ShownRange().Left, held.Left + endStart, kWaitMs);
        QCOMPARE(window.ShownRange().Width(), held.Width());
        QVERIFY(!window.FollowingRun());
    }
}

QTEST_MAIN(ViewerWindowTest)
#include "ViewerWindowTest.moc"
