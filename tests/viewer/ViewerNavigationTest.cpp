// The plot taken by the mouse and the keys, as a person does it: events sent
// to the plot's viewport of the window offscreen, following a file the test
// writes.
#include "tests/viewer/ViewerFixture.h"
#include "viewer/ViewerWindow.h"

#include "acquisition/Text.h"

#include <QAction>
#include <QCategoryAxis>
#include <QCheckBox>
#include <QComboBox>
#include <QLegend>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QValueAxis>
#include <QtTest>

#include <fstream>
#include <functional>
#include <memory>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fixture;

namespace {

std::string RowText(int number, double volts)
{
    return fixture::RowText(number, volts, 1.0);
}

// The rows `from` to `to` - 1, channel 0 at the row's number.
std::string Rows(int from, int to)
{
    std::string rows;
    for (int number = from; number < to; ++number)
        rows += RowText(number, number);
    return rows;
}

void Wheel(QWidget* viewport, QPointF at, int eighths)
{
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, eighths), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

void Drag(QWidget* viewport, QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton,
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::mousePress(viewport, button, modifiers, from);
    // In steps, as a hand moves.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(viewport, from + (to - from) * step / 4);
    QTest::mouseRelease(viewport, button, modifiers, to);
}

} // namespace

namespace pellomir::view {
char* toString(const XRange& range)
{
    return QTest::toString(QStringLiteral("%1 to %2").arg(range.Left, 0, 'g', 15).arg(range.Right, 0, 'g', 15));
}
} // namespace pellomir::view

// The span shown is `expected` to within rounding.
#define COMPARE_SPAN(actual, expected)                                                                                 \
    do {                                                                                                               \
        const XRange got = (actual), wanted = (expected);                                                              \
        const double slack = 1e-9 * std::max(1.0, std::abs(wanted.Right));                                             \
        if (std::abs(got.Left - wanted.Left) > slack || std::abs(got.Right - wanted.Right) > slack)                    \
            QCOMPARE(got, wanted);                                                                                     \
    } while (false)

class ViewerNavigationTest : public QObject {
    Q_OBJECT

private slots:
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

    void wheelZoomsAroundThePointer();
    void dragPansAndShiftDragZoomsToTheRange();
    void keysZoomAndPan();
    void keysReachThePlotAfterAClickOnAControl();
    void zoomedViewStaysPutWhileRowsArriveUntilFollowed();
    void heldViewIsToldInTheStatusBarAndTheSpanControls();
    void worksAgainstTimeAndCarriesTheSpanAcrossAxes();
    void cursorsArePlacedMovedAndCleared();
    void cursorsTellTimesAgainstTime();
    void legendGoesBesideThePlotRatherThanBeCut();
    void showsWhatTheCommandLineAsks();

private:
    void Write(const std::string& bytes, std::ios::openmode mode = std::ios::app) const { Files->Write(bytes, mode); }
    void Open()
    {
        Window = Files->Open(Clock);
        QVERIFY(Window);
    }
    // The row a click at `point` lands on.
    std::int64_t RowAt(QPoint point) const { return std::llround(Window->ValueAtPixel(point.x())); }
    QPoint At(double x) const
    {
        // Where the layout has settled: the cursors' table may have grown.
        QCoreApplication::processEvents();
        return QPoint(
            static_cast<int>(std::lround(Window->PixelOfValue(x))), static_cast<int>(Window->PlotArea().center().y()));
    }

    std::unique_ptr<FollowedFolder> Files;
    std::string Log;
    TestClock Clock;
    std::unique_ptr<ViewerWindow> Window;
};

void ViewerNavigationTest::wheelZoomsAroundThePointer()
{
    Write(std::string(LogHeader()) + Rows(0, 1000), std::ios::trunc);
    Open();
    Window->ShowWholeRun(true);
    QVERIFY(Window->FollowingRun());
    COMPARE_SPAN(Window->ShownRange(), (XRange {0, 999}));

    const QPoint pointer = At(250);
    const double under = Window->ValueAtPixel(pointer.x());
    const double edge = Window->PlotArea().left();
    Wheel(Window->PlotViewport(), pointer, 120);
    QCoreApplication::processEvents();
    QVERIFY(!Window->FollowingRun());
    QCOMPARE(Window->ShownRange().Width(), 999 * kZoomStep);
    QCOMPARE(Window->ValueAtPixel(pointer.x()), under);
    QCOMPARE(Window->AxisX()->min(), Window->ShownRange().Left);
    // Drawn from the rows of the span alone, and one beyond each edge.
    const QList<QPointF>& points = Window->CurvePoints(0);
    QVERIFY(points.front().x() >= Window->ShownRange().Left - 2);
    QVERIFY(points.back().x() <= Window->ShownRange().Right + 2);

    // Many notches in: no fewer than a few rows; back out: never past the run.
    for (int notch = 0; notch < 40; ++notch) {
        Wheel(Window->PlotViewport(), pointer, 120);
        QCoreApplication::processEvents();
    }
    QCOMPARE(Window->ShownRange().Width(), kLeastRows);
    // Autoscaled, the labels of the volts changed width and moved the plot's
    // edge; what was under the pointer was put back under it.
    QVERIFY(Window->PlotArea().left() != edge);
    QVERIFY(std::abs(Window->ValueAtPixel(pointer.x()) - under) < 1e-6);
    for (int notch = 0; notch < 60; ++notch)
        Wheel(Window->PlotViewport(), pointer, -120);
    COMPARE_SPAN(Window->ShownRange(), (XRange {0, 999}));
}

void ViewerNavigationTest::dragPansAndShiftDragZoomsToTheRange()
{
    Write(std::string(LogHeader()) + Rows(0, 1000), std::ios::trunc);
    Open();
    Window->ShowWholeRun(true);
    QWidget* viewport = Window->PlotViewport();

    // The range dragged out with Shift, or with the right button.
    const QPoint from = At(200), to = At(400);
    const double left = Window->ValueAtPixel(from.x()), right = Window->ValueAtPixel(to.x());
    Drag(viewport, to, from, Qt::LeftButton, Qt::ShiftModifier);
    QVERIFY(!Window->FollowingRun());
    COMPARE_SPAN(Window->ShownRange(), (XRange {left, right}));
    QCOMPARE(Window->CurvePoints(0).size(), static_cast<qsizetype>(std::floor(right) - std::ceil(left) + 3));

    Window->ShowWholeRun(false);
    Window->ShowWholeRun(true);
    QVERIFY(Window->FollowingRun()); // another span asked for is followed
    Drag(viewport, At(600), At(700), Qt::RightButton);
    QVERIFY(std::abs(Window->ShownRange().Left - 600) < 2 && std::abs(Window->ShownRange().Right - 700) < 2);

    // A drag pans: what was under the pointer stays under it.
    const XRange before = Window->ShownRange();
    const QPoint grab = At(650);
    const double held = Window->ValueAtPixel(grab.x());
    Drag(viewport, grab, grab + QPoint(-120, 7));
    QCOMPARE(Window->ShownRange().Width(), before.Width());
    QVERIFY(Window->ShownRange().Left > before.Left);
    QVERIFY(std::abs(Window->ValueAtPixel(grab.x() - 120) - held) < 1e-6);
    // Past the end of the run it stops there.
    const QPoint nearRight(static_cast<int>(Window->PlotArea().right()) - 20, grab.y());
    for (int drag = 0; drag < 12; ++drag)
        Drag(viewport, nearRight, nearRight - QPoint(400, 0));
    QCOMPARE(Window->ShownRange().Right, 999.0);

    // A drag that starts on the legend is the legend's.
    const XRange kept = Window->ShownRange();
    const QPoint legend(
        static_cast<int>(Window->PlotArea().center().x()), static_cast<int>(Window->PlotArea().bottom()) + 40);
    Drag(viewport, legend, legend + QPoint(100, 0));
    COMPARE_SPAN(Window->ShownRange(), kept);
}

void ViewerNavigationTest::keysZoomAndPan()
{
    Write(std::string(LogHeader()) + Rows(0, 1001), std::ios::trunc);
    Open();
    Window->ShowWholeRun(true);
    QWidget* viewport = Window->PlotViewport();
    struct Step {
        Qt::Key Key;
        XRange Expected;
    };
    // Around the middle, by a tenth, to the start, past the end.
    const Step steps[] = {
        {Qt::Key_Plus, {100, 900}},
        {Qt::Key_Plus, {180, 820}},
        {Qt::Key_Minus, {100, 900}},
        {Qt::Key_Left, {20, 820}},
        {Qt::Key_Right, {100, 900}},
        {Qt::Key_Home, {0, 800}},
        {Qt::Key_PageDown, {200, 1000}},
        {Qt::Key_Right, {200, 1000}},
        {Qt::Key_Down, {0, 1000}},
    };
    for (const Step& step : steps) {
        QTest::keyClick(viewport, step.Key);
        QVERIFY2(std::abs(Window->ShownRange().Left - step.Expected.Left) < 1e-6
                && std::abs(Window->ShownRange().Right - step.Expected.Right) < 1e-6,
            qPrintable(QStringLiteral("%1: %2 to %3")
                           .arg(QKeySequence(step.Key).toString())
                           .arg(Window->ShownRange().Left)
                           .arg(Window->ShownRange().Right)));
        QVERIFY(!Window->FollowingRun());
    }
    // The readout follows the row now under a pointer that stood still.
    QTest::keyClick(viewport, Qt::Key_Plus);
    const QPoint still = At(500);
    QTest::mouseMove(viewport, still);
    QCOMPARE(Window->ReadoutText().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Row %1").arg(RowAt(still)));
    QTest::keyClick(viewport, Qt::Key_Left);
    QVERIFY(RowAt(still) < 450);
    QCOMPARE(Window->ReadoutText().section(QLatin1Char('\n'), 0, 0), QStringLiteral("Row %1").arg(RowAt(still)));

    QTest::keyClick(viewport, Qt::Key_F);
    QVERIFY(Window->FollowingRun());
}

// Keys sent to the window, as a person's go to what has the focus: after a
// click on a box, a choice of axis or a value typed and entered.
void ViewerNavigationTest::keysReachThePlotAfterAClickOnAControl()
{
    Write(std::string(LogHeader()) + Rows(0, 1000), std::ios::trunc);
    Open();
    Window->ShowWholeRun(true);
    Window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Window.get()));
    const auto control = [this](const QString& text) -> QWidget* {
        for (QAbstractButton* button : Window->findChildren<QAbstractButton*>())
            if (button->text() == text)
                return button;
        return nullptr;
    };
    auto* span = Window->findChild<QSpinBox*>();
    auto* axis = Window->findChild<QComboBox*>();
    QVERIFY(span && axis);
    const struct {
        const char* Name;
        std::function<void()> Use;
    } uses[] = {
        {"Lanes", [&] { QTest::mouseClick(control(QStringLiteral("&Lanes")), Qt::LeftButton); }},
        {"Autoscale", [&] { QTest::mouseClick(control(QStringLiteral("&Autoscale")), Qt::LeftButton); }},
        {"Whole run", [&] { QTest::mouseClick(control(QStringLiteral("&Whole run")), Qt::LeftButton); }},
        {"span typed",
            [&] {
                QTest::mouseClick(span, Qt::LeftButton);
                span->setFocus();
                QTest::keyClick(Window->windowHandle(), Qt::Key_Backspace);
                QTest::keyClick(Window->windowHandle(), Qt::Key_Return);
            }},
        {"axis chosen",
            [&] {
                axis->setFocus();
                QTest::keyClick(Window->windowHandle(), Qt::Key_Down);
                emit axis->activated(axis->currentIndex());
            }},
    };
    for (const auto& use : uses) {
        Window->FollowRun();
        use.Use();
        QTest::keyClick(Window->windowHandle(), Qt::Key_Plus);
        QVERIFY2(!Window->FollowingRun(), use.Name);
        Window->PlaceCursor(0, 500);
        QTest::keyClick(Window->windowHandle(), Qt::Key_Escape);
        QVERIFY2(!Window->CursorRowNumber(0), use.Name);
        Window->PlaceCursor(0, 500);
        QTest::keyClick(Window->windowHandle(), Qt::Key_Delete);
        QVERIFY2(!Window->CursorRowNumber(0), use.Name);
    }
}

void ViewerNavigationTest::zoomedViewStaysPutWhileRowsArriveUntilFollowed()
{
    Write(std::string(LogHeader()) + Rows(0, 2000), std::ios::trunc);
    Open();
    Window->ShowLastSeconds(60); // 600 rows, moving on by 60
    COMPARE_SPAN(Window->ShownRange(), (XRange {1440, 2040}));
    auto* follow = Window->findChild<QAction*>();
    for (QAction* action : Window->findChildren<QAction*>())
        if (action->text() == QStringLiteral("&Follow run"))
            follow = action;
    QVERIFY(!follow->isEnabled());

    Drag(Window->PlotViewport(), At(1500), At(1600), Qt::RightButton);
    const XRange zoomed = Window->ShownRange();
    QVERIFY(std::abs(zoomed.Left - 1500) < 2 && std::abs(zoomed.Right - 1600) < 2);
    const QList<QPointF> drawn = Window->CurvePoints(3);
    QVERIFY(follow->isEnabled());

    // Rows arrive, past what is on show: it stays.
    for (int batch = 0; batch < 3; ++batch) {
        Write(Rows(2000 + batch * 100, 2100 + batch * 100));
        Window->PollNow();
    }
    QCOMPARE(Window->Rows().Size(), 2300u);
    COMPARE_SPAN(Window->ShownRange(), zoomed);
    QCOMPARE(Window->AxisX()->max(), zoomed.Right);
    QCOMPARE(Window->CurvePoints(3), drawn);

    // The control, or End: the last minute again, with the new rows in it.
    follow->trigger();
    QVERIFY(Window->FollowingRun());
    QVERIFY(!follow->isEnabled());
    COMPARE_SPAN(Window->ShownRange(), (XRange {1740, 2340}));
    QCOMPARE(Window->CurvePoints(3).back(), QPointF(2299, 2302));
    Write(Rows(2300, 2310));
    QTRY_COMPARE_WITH_TIMEOUT(Window->CurvePoints(3).back(), QPointF(2309, 2312), kWaitMs);

    Wheel(Window->PlotViewport(), At(2000), 240);
    QVERIFY(!Window->FollowingRun());
    QTest::keyClick(Window->PlotViewport(), Qt::Key_End);
    QVERIFY(Window->FollowingRun());
    COMPARE_SPAN(Window->ShownRange(), (XRange {1740, 2340}));

    // A new run in the file is followed from its start.
    Wheel(Window->PlotViewport(), At(2000), 240);
    Write(std::string(LogHeader()) + Rows(0, 10), std::ios::trunc);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 10u, kWaitMs);
    QVERIFY(Window->FollowingRun());
    COMPARE_SPAN(Window->ShownRange(), (XRange {0, 600}));
}

void ViewerNavigationTest::heldViewIsToldInTheStatusBarAndTheSpanControls()
{
    Write(std::string(LogHeader()) + Rows(0, 1000), std::ios::trunc);
    Open();
    QCheckBox* whole = nullptr;
    for (QCheckBox* box : Window->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("&Whole run"))
            whole = box;
    auto* seconds = Window->findChild<QSpinBox*>();
    QVERIFY(whole && seconds);
    const QString path = QString::fromStdString(Log);
    Window->ShowWholeRun(true);
    QVERIFY(whole->isChecked() && !seconds->isEnabled());

    Drag(Window->PlotViewport(), At(200.5), At(400.5), Qt::RightButton);
    QVERIFY(!Window->FollowingRun());
    const XRange held = Window->ShownRange();
    const QString zoomed = QStringLiteral("Zoomed: rows %1\u2013%2 of %3 in %4; End follows the run");
    QCOMPARE(Window->StateText(), zoomed.arg(std::ceil(held.Left)).arg(std::floor(held.Right)).arg(1000).arg(path));
    // Neither the whole run nor the last seconds are on show.
    QVERIFY(!whole->isChecked() && !seconds->isEnabled());
    Write(Rows(1000, 1010));
    QTRY_COMPARE_WITH_TIMEOUT(
        Window->StateText(), zoomed.arg(std::ceil(held.Left)).arg(std::floor(held.Right)).arg(1010).arg(path), 3000);

    // End: the whole run followed again, as it was asked for.
    QTest::keyClick(Window->PlotViewport(), Qt::Key_End);
    QCOMPARE(Window->StateText(), QStringLiteral("Following %1: 1010 rows").arg(path));
    QVERIFY(whole->isChecked() && !seconds->isEnabled());

    // From the last seconds: the box ticked while held follows the whole run.
    Window->ShowLastSeconds(10);
    QVERIFY(!whole->isChecked() && seconds->isEnabled());
    Wheel(Window->PlotViewport(), At(1005), 240);
    QVERIFY(!Window->FollowingRun());
    QVERIFY(!whole->isChecked() && !seconds->isEnabled());
    whole->click();
    QVERIFY(Window->FollowingRun());
    QVERIFY(whole->isChecked() && !seconds->isEnabled());
    COMPARE_SPAN(Window->ShownRange(), (XRange {0, 1009}));
    QVERIFY(Window->StateText().startsWith(QStringLiteral("Following ")));
}

// One row every 500 ms, with the rows' times beside the log.
void ViewerNavigationTest::worksAgainstTimeAndCarriesTheSpanAcrossAxes()
{
    std::string times = "\"Row#\",\"UTC\"\r\n";
    for (int number = 0; number < 1000; ++number)
        times += TimesText(number, number * 500);
    Write(std::string(LogHeader()) + Rows(0, 1000), std::ios::trunc);
    std::ofstream(Log + ".times", std::ios::binary) << times;
    Open();
    QVERIFY(Window->TimesAvailable());
    Window->SetXMode(ViewerWindow::XMode::Elapsed);
    Window->ShowWholeRun(true);
    // A fixed range: labels of another width would move the plot's edge.
    Window->SetFixedRange(-100, 1100);
    COMPARE_SPAN(Window->ShownRange(), (XRange {0, 499.5}));

    const QPoint pointer = At(100);
    const double under = Window->ValueAtPixel(pointer.x());
    Wheel(Window->PlotViewport(), pointer, 360);
    QVERIFY(std::abs(Window->ValueAtPixel(pointer.x()) - under) < 1e-9);
    QVERIFY(Window->ShownRange().Width() < 499.5 * 0.6);

    // Against the clock and the row the same rows stay on show.
    Drag(Window->PlotViewport(), At(100), At(150), Qt::RightButton);
    const XRange seconds = Window->ShownRange();
    const double firstRow = std::round(seconds.Left * 2), lastRow = std::round(seconds.Right * 2);
    Window->SetXMode(ViewerWindow::XMode::Clock);
    QVERIFY(!Window->FollowingRun());
    COMPARE_SPAN(Window->ShownRange(), (XRange {kStartMs + firstRow * 500, kStartMs + lastRow * 500}));
    QCOMPARE(Window->AxisClock()->min(), kStartMs + firstRow * 500);
    Window->SetXMode(ViewerWindow::XMode::Row);
    COMPARE_SPAN(Window->ShownRange(), (XRange {firstRow, lastRow}));

    // Against the clock, the wheel keeps the time under the pointer.
    Window->SetXMode(ViewerWindow::XMode::Clock);
    const QPoint clock = At(kStartMs + (firstRow + 10) * 500);
    const double instant = Window->ValueAtPixel(clock.x());
    Wheel(Window->PlotViewport(), clock, -120);
    QVERIFY(std::abs(Window->ValueAtPixel(clock.x()) - instant) < 0.01);
    Window->FollowRun();
    COMPARE_SPAN(Window->ShownRange(), (XRange {kStartMs, kStartMs + 499'500}));
}

void ViewerNavigationTest::cursorsArePlacedMovedAndCleared()
{
    Write(std::string(LogHeader()) + Rows(0, 1000), std::ios::trunc);
    Open();
    Window->ShowWholeRun(true);
    Window->SetFixedRange(-100, 1100);
    QWidget* viewport = Window->PlotViewport();
    QVERIFY(Window->CursorText().isEmpty());

    // A click places the first, the next click the second: both planned
    // before the first, as a hand does.
    const QPoint first = At(200);
    const QRectF area = Window->PlotArea();
    const std::int64_t one = RowAt(first);
    const QPoint second = At(700);
    const std::int64_t two = RowAt(second);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, first);
    QCOMPARE(Window->CursorRowNumber(0), one);
    QVERIFY(!Window->CursorRowNumber(1));
    QVERIFY(Window->FollowingRun()); // a click is no pan
    QCOMPARE(Window->CursorText().split(QLatin1Char('\n')).value(2 + 3).simplified(),
        QStringLiteral("Ch3 %1").arg(QLocale().toString(static_cast<double>(one + 3), 'f', 4)));
    // The window made room for the table beside the plot: it keeps its width.
    QCoreApplication::processEvents();
    QCOMPARE(Window->PlotArea(), area);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, second);
    QCOMPARE(Window->CursorRowNumber(1), two);
    QCoreApplication::processEvents();
    QCOMPARE(Window->PlotArea(), area);
    QStringList lines = Window->CursorText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2 + 16);
    QCOMPARE(lines[1].simplified(), QStringLiteral("Row %1 %2 %3").arg(one).arg(two).arg(two - one));
    // Every channel moves with the row, so each differs by as many rows.
    const QString difference = QLocale().toString(static_cast<double>(two - one), 'f', 4);
    for (int channel = 0; channel < 16; ++channel)
        QVERIFY2(lines[2 + channel].endsWith(QLatin1Char(' ') + difference), qPrintable(lines[2 + channel]));

    // A click moves the nearer one; a drag from a cursor's line moves it.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, At(650));
    QCOMPARE(Window->CursorRowNumber(0), one);
    QCOMPARE(Window->CursorRowNumber(1), RowAt(At(650)));
    const XRange shown = Window->ShownRange();
    const QPoint onFirst(static_cast<int>(std::lround(Window->PixelOfValue(static_cast<double>(one)))), first.y());
    Drag(viewport, onFirst + QPoint(2, 0), At(300));
    QCOMPARE(Window->CursorRowNumber(0), RowAt(At(300)));
    COMPARE_SPAN(Window->ShownRange(), shown); // moved the cursor, not the plot

    // The keys place one at the pointer; Esc clears both.
    const QPoint pointer = At(400);
    const std::int64_t under = RowAt(pointer);
    QTest::mouseMove(viewport, pointer);
    QTest::keyClick(viewport, Qt::Key_2);
    QCOMPARE(Window->CursorRowNumber(1), under);
    QTest::keyClick(viewport, Qt::Key_Escape);
    QVERIFY(!Window->CursorRowNumber(0) && !Window->CursorRowNumber(1));
    QVERIFY(Window->CursorText().isEmpty());
    // The table's room given back, the plot has its width still.
    QCoreApplication::processEvents();
    QCOMPARE(Window->PlotArea(), area);

    // They stay on their rows as the plot zooms and rows arrive.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, At(500));
    const std::int64_t kept = *Window->CursorRowNumber(0);
    const QString text = Window->CursorText();
    Wheel(viewport, At(450), 240);
    Write(Rows(1000, 1100));
    Window->PollNow();
    QCOMPARE(Window->CursorRowNumber(0), kept);
    QCOMPARE(Window->CursorText(), text);
    QCOMPARE(Window->PixelOfValue(static_cast<double>(kept)) > Window->PlotArea().left(), true);

    // A new run clears them.
    Write(std::string(LogHeader()) + Rows(0, 10), std::ios::trunc);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Rows().Size(), 10u, kWaitMs);
    QVERIFY(!Window->CursorRowNumber(0));
    QVERIFY(Window->CursorText().isEmpty());
}

void ViewerNavigationTest::cursorsTellTimesAgainstTime()
{
    std::string times = "\"Row#\",\"UTC\"\r\n";
    for (int number = 0; number < 1000; ++number)
        times += TimesText(number, number * 500);
    Write(std::string(LogHeader()) + Rows(0, 1000), std::ios::trunc);
    std::ofstream(Log + ".times", std::ios::binary) << times;
    Open();
    Window->SetXMode(ViewerWindow::XMode::Clock);
    Window->ShowWholeRun(true);
    Window->PlaceCursor(0, static_cast<double>(kStartMs + 100 * 500));
    Window->PlaceCursor(1, static_cast<double>(kStartMs + 220 * 500 + 200)); // nearest row 220
    const auto clock = [](int row) {
        return QDateTime::fromMSecsSinceEpoch(kStartMs + row * 500).toString(QStringLiteral("HH:mm:ss.zzz"));
    };
    QStringList lines = Window->CursorText().split(QLatin1Char('\n'));
    QCOMPARE(lines[1].simplified(), QStringLiteral("Row 100 220 120"));
    QCOMPARE(lines[2].simplified(), QStringLiteral("Time %1 %2 0:01:00.000").arg(clock(100), clock(220)));

    // Against elapsed time the same rows, in seconds from the first.
    Window->SetXMode(ViewerWindow::XMode::Elapsed);
    lines = Window->CursorText().split(QLatin1Char('\n'));
    QCOMPARE(lines[2].simplified(),
        QStringLiteral("Time %1 s %2 s 0:01:00.000")
            .arg(QLocale().toString(50.0, 'f', 3), QLocale().toString(110.0, 'f', 3)));
    // Against the row, no time line.
    Window->SetXMode(ViewerWindow::XMode::Row);
    lines = Window->CursorText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2 + 16);
    QVERIFY(lines[2].startsWith(QStringLiteral("Ch0")));
}

void ViewerNavigationTest::legendGoesBesideThePlotRatherThanBeCut()
{
    Write(std::string(LogHeader()) + Rows(0, 1000), std::ios::trunc);
    Open();
    QCoreApplication::processEvents();
    QCOMPARE(Window->Legend()->alignment(), Qt::AlignBottom);
    const qreal below = Window->Legend()->geometry().width();

    // The cursors' table comes with room of its own; in a window taken back
    // to its width by hand it takes its width from the plot.
    const int wide = Window->width();
    Window->PlaceCursor(0, 200);
    Window->PlaceCursor(1, 400);
    QCoreApplication::processEvents();
    QCOMPARE(Window->Legend()->alignment(), Qt::AlignBottom);
    QVERIFY(Window->width() > wide);
    Window->resize(wide, 620);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Legend()->alignment(), Qt::AlignRight, kWaitMs);
    QVERIFY(Window->PlotArea().width() > 200);

    // Room again: back beneath, as wide as before.
    Window->ClearCursors();
    QTRY_COMPARE_WITH_TIMEOUT(Window->Legend()->alignment(), Qt::AlignBottom, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Legend()->geometry().width(), below, kWaitMs);
    Window->PlaceCursor(0, 200);
    Window->resize(1600, 620);
    QTRY_COMPARE_WITH_TIMEOUT(Window->Legend()->alignment(), Qt::AlignBottom, kWaitMs);
}

void ViewerNavigationTest::showsWhatTheCommandLineAsks()
{
    std::string times = "\"Row#\",\"UTC\"\r\n";
    for (int number = 0; number < 1000; ++number)
        times += TimesText(number, number * 500);
    Write(std::string(LogHeader()) + Rows(0, 1000), std::ios::trunc);
    std::ofstream(Log + ".times", std::ios::binary) << times;
    Open();
    const CommandLine line = ParseCommandLine({QStringLiteral("pellomir-view"), QStringLiteral("--span=1m"),
        QStringLiteral("-x"), QStringLiteral("elapsed"), QStringLiteral("-c"), QStringLiteral("0,3-5")});
    QCOMPARE(line.Do, CommandLine::Action::Run);
    Window->ShowAsAsked(line.Options);
    QCOMPARE(Window->ShownXMode(), ViewerWindow::XMode::Elapsed);
    COMPARE_SPAN(Window->ShownRange(), (XRange {444, 504})); // the last minute, in steps of 6 s
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        QCOMPARE(Window->ChannelShown(channel), channel == 0 || (channel >= 3 && channel <= 5));
    QVERIFY(Window->CurvePoints(1).isEmpty());
    QVERIFY(Window->ReadoutGreyed(1));

    Window->ShowAsAsked(ParseCommandLine({QStringLiteral("pellomir-view"), QStringLiteral("-w")}).Options);
    COMPARE_SPAN(Window->ShownRange(), (XRange {0, 499.5}));
}

QTEST_MAIN(ViewerNavigationTest)
#include "ViewerNavigationTest.moc"
