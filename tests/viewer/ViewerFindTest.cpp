// Finding things in the plot as a person does: the keys and the entries they
// open, typed into on the window offscreen, and the volts taken by the mouse.
#include "tests/viewer/ViewerFixture.h"
#include "viewer/ViewerWindow.h"

#include "acquisition/Text.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QValueAxis>
#include <QtTest>

#include <cmath>
#include <fstream>
#include <memory>

using namespace pellomir;
using namespace pellomir::view;
using namespace pellomir::view::fixture;

namespace {

// Channel 0 at 5 V over rows [200, 400), [800, 1000) and [1400, 1600) of
// 2000, at 0 V elsewhere; a row every half second.
std::string Steps()
{
    std::string rows;
    for (int number = 0; number < 2000; ++number) {
        const bool high
            = (number >= 200 && number < 400) || (number >= 800 && number < 1000) || (number >= 1400 && number < 1600);
        rows += fixture::RowText(number, high ? 5.0 : 0.0, 1.0);
    }
    return rows;
}

void Wheel(QWidget* viewport, QPointF at, int eighths, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(
        at, viewport->mapToGlobal(at), QPoint(), QPoint(0, eighths), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

} // namespace

class ViewerFindTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        Files = std::make_unique<FollowedFolder>();
        QVERIFY(Files->Valid());
        std::string times = "\"Row#\",\"UTC\"\r\n";
        for (int number = 0; number < 2000; ++number)
            times += TimesText(number, number * 500);
        Files->Write(std::string(LogHeader()) + Steps(), std::ios::trunc);
        Files->WriteTimes(times, std::ios::trunc);
        Window = Files->Open(Clock);
        QVERIFY(Window);
        QVERIFY(Window->TimesAvailable());
        Window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window.get()));
        // A fixed range: labels of another width would move the plot's edge.
        Window->SetFixedRange(-1, 20);
        Window->ShowWholeRun(true);
        // A fifth of the run on show, from its start.
        for (int step = 0; step < 7; ++step)
            Key(Qt::Key_Plus);
        Key(Qt::Key_Home);
        Width = Window->ShownRange().Width();
        QVERIFY(Width < 450 && Width > 350);
    }
    void cleanup()
    {
        Window.reset();
        Files.reset();
    }

    void goesToARowATimeOrATimeOfDayHoldingTheWidth();
    void saysWhyNotAndKeepsTheEntryOpen();
    void stepsThroughCrossingsWithF3AndShiftF3();
    void voltsZoomAndPanWithTheMouseUntilAutoscale();

private:
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(Window->windowHandle(), static_cast<Qt::Key>(key), modifiers);
    }
    // Typed into what has the focus, the entry a key opened, and entered.
    void Enter(const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        Key(Qt::Key_A, Qt::ControlModifier);
        Key(Qt::Key_Backspace);
        for (const QChar c : text)
            QTest::keyClick(Window->windowHandle(), c.toLatin1());
        Key(Qt::Key_Return, modifiers);
    }
    double Centre() const { return (Window->ShownRange().Left + Window->ShownRange().Right) / 2; }

    std::unique_ptr<FollowedFolder> Files;
    TestClock Clock;
    std::unique_ptr<ViewerWindow> Window;
    double Width = 0;
};

void ViewerFindTest::goesToARowATimeOrATimeOfDayHoldingTheWidth()
{
    // Local time is 5:30 ahead of UTC here: the run starts at 15:30:00.
    struct {
        const char* Typed;
        ViewerWindow::XMode Axis;
        double Centre; // in the axis' values
    } const cases[] = {
        {"1000", ViewerWindow::XMode::Row, 1000},
        {"row 700", ViewerWindow::XMode::Row, 700},
        {"312.5 s", ViewerWindow::XMode::Row, 625},
        {"15:35", ViewerWindow::XMode::Row, 600},
        // A bare number is seconds against elapsed time.
        {"250", ViewerWindow::XMode::Elapsed, 250},
        {"#1000", ViewerWindow::XMode::Elapsed, 500},
        {"15:31:00", ViewerWindow::XMode::Clock, static_cast<double>(kStartMs + 60'000)},
    };
    for (const auto& c : cases) {
        Window->SetXMode(c.Axis);
        const double width = Window->ShownRange().Width();
        Key(Qt::Key_G, Qt::ControlModifier);
        QVERIFY2(qobject_cast<QLineEdit*>(QApplication::focusWidget()), c.Typed);
        Enter(QString::fromUtf8(c.Typed));
        QVERIFY2(std::abs(Centre() - c.Centre) < 1e-6 * std::max(1.0, std::abs(c.Centre)),
            qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(c.Typed)).arg(Centre(), 0, 'f', 3)));
        QVERIFY2(std::abs(Window->ShownRange().Width() - width) < 1e-6 * width, c.Typed);
        QVERIFY2(!Window->FollowingRun(), c.Typed);
        // The entry closed, the keys pan the plot again.
        QVERIFY2(!qobject_cast<QLineEdit*>(QApplication::focusWidget()), c.Typed);
        const double before = Window->ShownRange().Left;
        Key(Qt::Key_Right);
        QVERIFY2(Window->ShownRange().Left > before, c.Typed);
    }
    Window->SetXMode(ViewerWindow::XMode::Row);
    QCOMPARE(Window->FindNote(), QStringLiteral("Row 120"));

    // Near an end, as near as the width allows.
    const double width = Window->ShownRange().Width();
    Key(Qt::Key_G, Qt::ControlModifier);
    Enter(QStringLiteral("1999"));
    QVERIFY(std::abs(Window->ShownRange().Right - 1999) < 1e-6);
    QVERIFY(std::abs(Window->ShownRange().Width() - width) < 1e-6 * width);
}

void ViewerFindTest::saysWhyNotAndKeepsTheEntryOpen()
{
    const XRange before = Window->ShownRange();
    const struct {
        const char* Typed;
        const char* Note;
    } cases[] = {
        {"2000", "Row 2000 is outside the run: its rows are 0 to 1999."},
        {"20 min", "20 min 0 s is outside the run, which spans 0.0 s to 16 min 40 s from its start."},
        {"12:00", "12:00:00 is outside the run, which runs from 15:30:00 to 15:46:39."},
        {"soon",
            "Cannot go to 'soon': give a row number (1234), a time since the start (12.5 s, 10 min) or a time "
            "of day (14:30:05)."},
    };
    for (const auto& c : cases) {
        Key(Qt::Key_G, Qt::ControlModifier);
        Enter(QString::fromUtf8(c.Typed));
        QCOMPARE(Window->FindNote(), QString::fromUtf8(c.Note));
        QCOMPARE(Window->ShownRange(), before);
        // Still open to mend the mistake; Esc closes it.
        auto* entry = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY2(entry && entry->text() == QString::fromUtf8(c.Typed), c.Typed);
        Key(Qt::Key_Escape);
        QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    }
}

void ViewerFindTest::stepsThroughCrossingsWithF3AndShiftF3()
{
    // F3 with no level asked opens the entry for it.
    Key(Qt::Key_F3);
    QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
    QCOMPARE(Window->FindNote(), QStringLiteral("Give the level to find crossings of, in volts, such as 2.5."));
    Enter(QStringLiteral("volts"));
    QCOMPARE(Window->FindNote(), QStringLiteral("'volts' is no level: give it in volts, such as 2.5."));

    // Ch0 rising, on from the middle of the view, which is past the first
    // rise at row 200.
    QVERIFY(Centre() > 200);
    Enter(QStringLiteral("2.5"));
    QCOMPARE(Window->FindNote(), QStringLiteral("Ch0 rises through 2.5 V at row 800"));
    QCOMPARE(Centre(), 800.0);
    Key(Qt::Key_Escape);
    const struct {
        Qt::KeyboardModifiers Modifiers;
        double Centre; // as near the crossing as the run's start allows
        const char* Note;
    } steps[] = {
        {Qt::NoModifier, 1400, "Ch0 rises through 2.5 V at row 1400"},
        {Qt::NoModifier, 1400, "Ch0 rises through 2.5 V nowhere after row 1400"},
        {Qt::ShiftModifier, 800, "Ch0 rises through 2.5 V at row 800"},
        {Qt::ShiftModifier, 200, "Ch0 rises through 2.5 V at row 200"},
        {Qt::ShiftModifier, 200, "Ch0 rises through 2.5 V nowhere before row 200"},
    };
    for (const auto& step : steps) {
        Key(Qt::Key_F3, step.Modifiers);
        QCOMPARE(Window->FindNote(), QString::fromUtf8(step.Note));
        QCOMPARE(Centre(), std::max(step.Centre, Width / 2));
        QVERIFY(std::abs(Window->ShownRange().Width() - Width) < 1e-6 * Width);
    }

    // Moved away, the search goes on from the middle of what is on show;
    // against time, the note tells when.
    Key(Qt::Key_G, Qt::ControlModifier);
    Enter(QStringLiteral("1000"));
    Window->SetXMode(ViewerWindow::XMode::Elapsed);
    Key(Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(Window->FindNote(), QStringLiteral("Ch0 rises through 2.5 V at row 800, 400.000 s in"));
    QCOMPARE(Centre(), 400.0);
    // Shift+Enter in the entry steps back as well.
    Key(Qt::Key_F, Qt::ControlModifier);
    Enter(QStringLiteral("2.5"), Qt::ShiftModifier);
    QCOMPARE(Window->FindNote(), QStringLiteral("Ch0 rises through 2.5 V at row 200, 100.000 s in"));
}

void ViewerFindTest::voltsZoomAndPanWithTheMouseUntilAutoscale()
{
    Window->SetAutoscale(true);
    const double least = Window->AxisY()->min(), greatest = Window->AxisY()->max();
    auto* autoscale = [this]() -> QCheckBox* {
        for (QCheckBox* box : Window->findChildren<QCheckBox*>())
            if (box->text() == QStringLiteral("&Autoscale"))
                return box;
        return nullptr;
    }();
    QVERIFY(autoscale && autoscale->isChecked());

    // Ctrl and the wheel zoom the volts around the pointer, a quarter of the
    // way up the plot; the span along x stays.
    const QRectF area = Window->PlotArea();
    const XRange span = Window->ShownRange();
    const QPointF pointer(area.center().x(), area.bottom() - area.height() / 4);
    const double under = least + (greatest - least) / 4;
    Wheel(Window->PlotViewport(), pointer, 120, Qt::ControlModifier);
    QVERIFY(!autoscale->isChecked());
    const double zoomed = Window->AxisY()->max() - Window->AxisY()->min();
    QVERIFY(std::abs(zoomed - 0.8 * (greatest - least)) < 0.01);
    QVERIFY(std::abs(Window->AxisY()->min() + zoomed / 4 - under) < 0.01);
    QCOMPARE(Window->ShownRange(), span);

    // The wheel over the volts axis does the same, without Ctrl.
    Wheel(Window->PlotViewport(), QPointF(area.left() - 10, area.center().y()), -120, Qt::NoModifier);
    QVERIFY(std::abs(Window->AxisY()->max() - Window->AxisY()->min() - zoomed / 0.8) < 0.01);

    // Ctrl and a drag down by a tenth of the plot raise the volts by a tenth.
    const double low = Window->AxisY()->min(), width = Window->AxisY()->max() - low;
    const QPoint from = area.center().toPoint(), to = from + QPoint(0, static_cast<int>(area.height() / 10));
    QTest::mousePress(Window->PlotViewport(), Qt::LeftButton, Qt::ControlModifier, from);
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(Window->PlotViewport(), from + (to - from) * step / 4);
    QTest::mouseRelease(Window->PlotViewport(), Qt::LeftButton, Qt::ControlModifier, to);
    const double moved = (to.y() - from.y()) / area.height() * width;
    QVERIFY(std::abs(Window->AxisY()->min() - (low + moved)) < 0.01);
    QCOMPARE(Window->ShownRange(), span);

    // Autoscale ticked again fits the rows anew.
    QTest::mouseClick(autoscale, Qt::LeftButton);
    QCOMPARE(Window->AxisY()->min(), least);
    QCOMPARE(Window->AxisY()->max(), greatest);
}

QTEST_MAIN(ViewerFindTest)
#include "ViewerFindTest.moc"
