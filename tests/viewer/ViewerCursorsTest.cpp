// The measurements between the two cursors and the export of the rows
// between them, in the window offscreen following a file the test writes.
#include "tests/viewer/ViewerFixture.h"
#include "viewer/ViewerWindow.h"

#include "acquisition/LogReader.h"
#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fixture;

namespace {

std::string Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// The line of `lines` that starts with `label`, blanks made single.
QString LineOf(const QString& lines, const QString& label, int nth = 0)
{
    for (const QString& line : lines.split(QLatin1Char('\n'))) {
        if (line.startsWith(label) && nth-- == 0)
            return line.simplified();
    }
    return {};
}

} // namespace

class ViewerCursorsTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        Files = std::make_unique<FollowedFolder>();
        QVERIFY(Files->Valid());
        // A sine of 20 rows' period and 2 V amplitude on every channel, each
        // a volt above the one before; a row each 250 ms, so 5 s a period.
        std::string log(LogHeader());
        std::string times = "\"Row#\",\"UTC\"\r\n";
        for (int number = 0; number < 1000; ++number) {
            log += RowText(number, 2 * std::sin(2 * std::numbers::pi * number / 20.0), 1.0);
            times += TimesText(number, number * 250);
        }
        Files->Write(log, std::ios::trunc);
        Files->WriteTimes(times, std::ios::trunc);
        Window = Files->Open(Clock);
        QVERIFY(Window);
        QTRY_VERIFY_WITH_TIMEOUT(Window->TimesAvailable(), kWaitMs);
        Window->ShowWholeRun(true);
    }
    void cleanup()
    {
        Window.reset();
        Files.reset();
    }

    void measuresBetweenTheCursors();
    void exportsTheRowsBetweenTheCursors();

private:
    std::unique_ptr<FollowedFolder> Files;
    TestClock Clock;
    std::unique_ptr<ViewerWindow> Window;
};

void ViewerCursorsTest::measuresBetweenTheCursors()
{
    const QLocale locale;
    const auto volts = [&](double value) { return locale.toString(value, 'f', 4); };
    Window->PlaceCursor(0, 100);
    QVERIFY(Window->MeasurementText().isEmpty()); // one cursor: nothing between
    QVERIFY(!Window->ExportBetweenCursorsAction()->isEnabled());
    Window->PlaceCursor(1, 700);
    QVERIFY(Window->ExportBetweenCursorsAction()->isEnabled());
    const QString text = Window->MeasurementText();
    QCOMPARE(LineOf(text, QStringLiteral("Rows")), QStringLiteral("Rows 601"));
    QCOMPARE(LineOf(text, QStringLiteral("Time")), QStringLiteral("Time 0:02:30.000"));
    // Rows 100..700: 30 whole periods and the row that begins the next.
    const QString least = volts(-2.0), greatest = volts(2.0);
    QCOMPARE(LineOf(text, QStringLiteral("Ch0")),
        QStringLiteral("Ch0 %1 %2 %3 %4").arg(least, greatest, volts(4.0), volts(0.0)));
    QCOMPARE(LineOf(text, QStringLiteral("Ch5")),
        QStringLiteral("Ch5 %1 %2 %3 %4").arg(volts(3.0), volts(7.0), volts(4.0), volts(5.0)));
    // The RMS of 600 rows of a whole number of periods, and one at 0 V.
    const QString rms = volts(std::sqrt(2.0 * 600 / 601));
    QCOMPARE(LineOf(text, QStringLiteral("Ch0"), 1),
        QStringLiteral("Ch0 %1 %2 rows %3 %4 Hz")
            .arg(rms, locale.toString(20.0, 'f', 2), DurationText(5.0), locale.toString(0.2, 'g', 4)));

    // Either order, the same rows; against time the period in seconds.
    Window->PlaceCursor(0, 700);
    Window->PlaceCursor(1, 100);
    QCOMPARE(Window->MeasurementText(), text);
    Window->SetXMode(ViewerWindow::XMode::Elapsed);
    QCOMPARE(LineOf(Window->MeasurementText(), QStringLiteral("Ch0"), 1),
        QStringLiteral("Ch0 %1 %2 %3 Hz").arg(rms, DurationText(5.0), locale.toString(0.2, 'g', 4)));
    Window->SetXMode(ViewerWindow::XMode::Row);

    // The channels on show alone; one row apart, no period.
    Window->SetChannelShown(0, false);
    QVERIFY(LineOf(Window->MeasurementText(), QStringLiteral("Ch0")).isEmpty());
    QVERIFY(!LineOf(Window->MeasurementText(), QStringLiteral("Ch1")).isEmpty());
    Window->PlaceCursor(1, 701);
    QCOMPARE(LineOf(Window->MeasurementText(), QStringLiteral("Rows")), QStringLiteral("Rows 2"));
    QCOMPARE(LineOf(Window->MeasurementText(), QStringLiteral("Ch1"), 1),
        QStringLiteral("Ch1 %1").arg(
            volts(std::sqrt((std::pow(1 + 2 * std::sin(2 * std::numbers::pi * 700 / 20.0), 2)
                                + std::pow(1 + 2 * std::sin(2 * std::numbers::pi * 701 / 20.0), 2))
                / 2))));

    Window->ClearCursors();
    QVERIFY(Window->MeasurementText().isEmpty());
    QVERIFY(!Window->ExportBetweenCursorsAction()->isEnabled());
}

void ViewerCursorsTest::exportsTheRowsBetweenTheCursors()
{
    const QString path = Files->Folder.filePath(QStringLiteral("between.csv"));
    const QString times = path + QStringLiteral(".times");
    QVERIFY(Window->ExportBetweenCursors(path).contains(QStringLiteral("both cursors")));
    Window->PlaceCursor(0, 640);
    Window->PlaceCursor(1, 120);
    QCOMPARE(Window->ExportBetweenCursors(path), QString());

    // Read back as any reader of a log reads it: the rows between the
    // cursors, both included, and their times.
    const RunData& rows = Window->Rows();
    std::string separator;
    LineSplitter lines;
    std::int64_t next = 120;
    bool header = true;
    lines.Append(Read(path), [&](std::string_view line, bool) {
        if (std::exchange(header, false)) {
            QCOMPARE(std::string(line) + "\r\n", std::string(LogHeader()));
            return;
        }
        const std::optional<LogSample> row = ParseLogRow(line, &separator);
        QVERIFY(row);
        QCOMPARE(row->RowNumber, next);
        const std::size_t index = rows.IndexAtOrAfter(next);
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            QCOMPARE(static_cast<float>(row->Volts[channel]), rows.Value(channel, index));
        ++next;
    });
    QCOMPARE(next, 641);
    LineSplitter timeLines;
    next = 120;
    header = true;
    timeLines.Append(Read(times), [&](std::string_view line, bool) {
        if (std::exchange(header, false)) {
            QVERIFY(IsTimesHeader(line));
            return;
        }
        const std::optional<RowTime> time = ParseTimesLine(line);
        QVERIFY(time);
        QCOMPARE(time->RowNumber, next);
        QCOMPARE(time->UtcMs, kStartMs + next * 250);
        ++next;
    });
    QCOMPARE(next, 641);

    // A failure leaves what was there: a folder that is not there, a times
    // file whose name a folder holds.
    const std::string before = Read(path);
    QVERIFY(!Window->ExportBetweenCursors(Files->Folder.filePath(QStringLiteral("none/between.csv"))).isEmpty());
    QVERIFY(!QDir(Files->Folder.filePath(QStringLiteral("none"))).exists());
    QVERIFY(QFile::remove(times));
    QVERIFY(QDir(Files->Folder.path()).mkdir(QStringLiteral("between.csv.times")));
    Window->PlaceCursor(1, 500);
    const QString problem = Window->ExportBetweenCursors(path);
    QVERIFY2(problem.startsWith(QStringLiteral("Cannot write the times")), qPrintable(problem));
    QCOMPARE(Read(path), before);
    // Never over the log the rows come from.
    QVERIFY(Window->ExportBetweenCursors(QString::fromStdString(Files->Log)).contains(QStringLiteral("read from")));
}

QTEST_MAIN(ViewerCursorsTest)
#include "ViewerCursorsTest.moc"
