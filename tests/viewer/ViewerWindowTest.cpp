#include "ViewerWindow.h"
#include "ReadoutPanel.h"

#include <LogFile.h>
#include <Text.h>

#include <QDateTimeAxis>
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

namespace {

// 2026-01-01T10:00:00Z
constexpr qint64 kStartMs = 1'767'261'600'000;

// A logger's line for row `number`, taken `ms` after the start.
std::string TimesText(int number, qint64 ms)
{
    return std::to_string(number) + ","
        + QDateTime::fromMSecsSinceEpoch(kStartMs + ms, Qt::UTC)
              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
              .toStdString()
        + "\r\n";
}

std::string RowText(int number, double volts)
{
    ScanBuffer values {};
    for (std::size_t channel = 0; channel < values.size(); ++channel)
        values[channel] = volts + static_cast<double>(channel) * 0.01;
    return LogRow(number, values, ",");
}

} // namespace

class ViewerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        Folder = std::make_unique<QTemporaryDir>();
        QVERIFY(Folder->isValid());
        Log = Folder->filePath(QStringLiteral("Log.csv")).toStdString();
    }
    void cleanup()
    {
        Window.reset();
        Folder.reset();
    }

    void followsRowsAsTheyAreWritten();
    void waitsForAMissingFileAndNoticesItsRemoval();
    void rewrittenFileStartsThePlotOver();
    void rowsAddedOneByOneDrawAsTheSpanRedrawnWhole();
    void readoutRepaintsWhatChanged();
    void malformedLinesAreCountedInTheStatusBar();
    void shownSpanAndScaleFollowTheControls();
    void legendClickHidesAndShowsAChannel();
    void savesThePlotAsPng();
    void runStartsWhileTheFileIsFollowed();
    void plotsAgainstTheTimesBesideTheLog();
    void staleTimesAreNotJoinedToANewRun();
    void timesOfAnEarlierRunAreKnownByWhatTheyHold();

private:
    void Write(const std::string& bytes, std::ios::openmode mode = std::ios::app) const
    {
        std::ofstream(Log, std::ios::binary | std::ios::out | mode) << bytes;
    }
    void Open()
    {
        Window = std::make_unique<ViewerWindow>(QString::fromStdString(Log));
        Window->show();
        QVERIFY(QTest::qWaitForWindowExposed(Window.get()));
    }

    std::unique_ptr<QTemporaryDir> Folder;
    std::string Log;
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
        QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), static_cast<std::size_t>(number + 1), 1000);
        QCOMPARE(Window->CurvePoints(0).size(), number + 1);
        QCOMPARE(Window->CurvePoints(0).at(number), QPointF(number, 1.0 + number));
    }
    const std::string row = RowText(5, 7.5);
    Write(row.substr(0, 30));
    Window->PollNow();
    QCOMPARE(Window->Rows().Size(), 5u);
    Write(row.substr(30));
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 6u, 1000);
    QCOMPARE(Window->CurvePoints(15).at(5).y(), static_cast<double>(7.65f)); // kept as float
    QTRY_VERIFY_WITH_TIMEOUT(Window->StateText().endsWith(QStringLiteral(": 6 rows")), 2000);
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
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 1u, 1000);

    QVERIFY(QFile::remove(QString::fromStdString(Log)));
    QTRY_VERIFY_WITH_TIMEOUT(Window->StateText().contains(QStringLiteral("was removed")), 1000);
    QCOMPARE(Window->Rows().Size(), 1u); // the last run stays on show

    Write(std::string(LogHeader()) + RowText(0, 2.0) + RowText(1, 2.0));
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 2u, 1000);
    QCOMPARE(Window->CurvePoints(0).at(0).y(), 2.0);
}

void ViewerWindowTest::rewrittenFileStartsThePlotOver()
{
    Write(std::string(LogHeader()) + RowText(0, 1.0) + RowText(1, 1.0) + RowText(2, 1.0), std::ios::trunc);
    Open();
    QCOMPARE(Window->Rows().Size(), 3u);
    Write(std::string(LogHeader()) + RowText(0, -3.0), std::ios::trunc);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 1u, 1000);
    QCOMPARE(Window->CurvePoints(0).size(), 1);
    QCOMPARE(Window->CurvePoints(0).at(0), QPointF(0, -3.0));

    // Longer than the run before, found in one poll: none of the old rows stay.
    Write(std::string(LogHeader()) + RowText(0, 4.0) + RowText(1, 4.0) + RowText(2, 4.0) + RowText(3, 4.0),
        std::ios::trunc);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 4u, 1000);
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
    QTRY_VERIFY_WITH_TIMEOUT(onScreen() != first, 1000);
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
    QTRY_VERIFY_WITH_TIMEOUT(onScreen() != before, 1000);
    QCOMPARE(onScreen(), panel.grab().toImage());

    // A title of two lines moves the channels down a line.
    panel.ShowRow({QStringLiteral("Row 11"), QStringLiteral("10:00:00.000")}, values, shown);
    QTRY_COMPARE_WITH_TIMEOUT(onScreen(), panel.grab().toImage(), 1000);
}

void ViewerWindowTest::malformedLinesAreCountedInTheStatusBar()
{
    Write(std::string(LogHeader()) + RowText(0, 1.0) + "not a row\r\n", std::ios::trunc);
    Open();
    QCOMPARE(Window->MalformedText(), QStringLiteral("1 malformed line skipped"));
    Write("1, 2, 3\r\n" + RowText(1, 1.0));
    QTRY_COMPARE_WITH_TIMEOUT(Window->MalformedText(), QStringLiteral("2 malformed lines skipped"), 1000);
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
    const QString path = Folder->filePath(QStringLiteral("plot.png"));
    QVERIFY(Window->SavePlot(path));
    QImage image(path);
    QVERIFY(!image.isNull());
    QVERIFY(image.width() > 100 && image.height() > 100);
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
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 1u, 1000);
    QCOMPARE(Window->CurvePoints(0).at(0).y(), 6.0);
    run.Append(RowText(1, 6.0));
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 2u, 1000);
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
    Window->PollNow();
    QCOMPARE(Window->Rows().Size(), 101u);
    QCOMPARE(Window->CurvePoints(0).back().x(), 49.5);
    std::ofstream(times, std::ios::binary | std::ios::app) << TimesText(100, 50'000);
    QTRY_COMPARE_WITH_TIMEOUT(Window->CurvePoints(0).back(), QPointF(50.0, 100.0), 1000);

    Window->SetXMode(ViewerWindow::XMode::Clock);
    QVERIFY(Window->AxisClock()->isVisible());
    QVERIFY(!Window->AxisX()->isVisible());
    QCOMPARE(Window->CurvePoints(0).back().x(), static_cast<double>(kStartMs + 50'000));
    QVERIFY(Window->AxisClock()->max().toMSecsSinceEpoch() >= kStartMs + 50'000);

    // A new run of the logger empties both files.
    Write(std::string(LogHeader()) + RowText(0, -1.0), std::ios::trunc);
    std::ofstream(times, std::ios::binary | std::ios::trunc) << "\"Row#\",\"UTC\"\r\n" << TimesText(0, 3'600'000);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 1u, 1000);
    QTRY_COMPARE_WITH_TIMEOUT(Window->CurvePoints(0).size(), 1, 1000);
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
    QTRY_VERIFY_WITH_TIMEOUT(Window->StateText().contains(QStringLiteral("no row times")), 2000);

    // Written again beside the log, they count.
    std::ofstream(times, std::ios::binary | std::ios::app) << TimesText(2, 200);
    Write(RowText(2, 1.0));
    QTRY_VERIFY_WITH_TIMEOUT(Window->TimesAvailable(), 1000);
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
    QTRY_VERIFY_WITH_TIMEOUT(Window->TimesAvailable(), 2000);
    QCOMPARE(Window->CurvePoints(0).back(), QPointF(0.1, -1.0));

    // Opened afresh on a short log beside a longer side file written just now.
    Window.reset();
    Write(std::string(LogHeader()) + RowText(0, 1.0), std::ios::trunc);
    std::ofstream(times, std::ios::binary | std::ios::trunc) << lines;
    Open();
    QVERIFY(!Window->TimesAvailable());
}

QTEST_MAIN(ViewerWindowTest)
#include "ViewerWindowTest.moc"
