#include "app/qt/MainUnit.h"

#include "tests/support/FakeDriver.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

#include "app/Keys.h"
#include "app/Layout.h"
#include "acquisition/LogFile.h"
#include "acquisition/RangeTable.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <clocale>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>

#include <sys/resource.h>

using namespace pellomir;

namespace {

fake::ScanAnswer Failure(std::uint32_t status)
{
    fake::ScanAnswer answer;
    answer.Status = status;
    return answer;
}

std::size_t ScanCount()
{
    return fake::Board().CallsTo("ADC_GetImmediateScanV").size();
}

int LineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

QList<QMessageBox*> VisibleBoxes()
{
    QList<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(box);
    }
    return boxes;
}

constexpr rlim_t kHeaderBytes = 104;

// A key as a person types it: into the window that has the keyboard, which
// is an open drop-down list's popup rather than the main window.
void Type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow* window = QGuiApplication::focusWindow();
    QVERIFY(window);
    QTest::keyClick(window, key, modifiers);
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    PaintCounter(QWidget* widget, int& count)
        : QObject(widget)
        , Count(count)
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++Count;
        return false;
    }

private:
    int& Count;
};

} // namespace

class MainUnitTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layout_data();
    void layout();
    void resizing_data();
    void resizing();
    void minimumSizeKeepsControlsReachable();
    void ownIcon();
    void rangeChoiceAndTimer();
    void tabOrder();
    void channelListIsFixedPitch();

    void keys_data();
    void keys();
    void quickGoAndStopPairsEachTakeEffectInOrder();
    void openDropDownKeepsEnterAndEsc();

    void goUsesTheChoice_data();
    void goUsesTheChoice();
    void goShowsLinesAndLogsRows();
    void failingScanShowsErrorAndHalts_data();
    void failingScanShowsErrorAndHalts();
    void stopKeepsLinesAndClosesLog();
    void changedCellsRepaintAsAWhole_data();
    void changedCellsRepaintAsAWhole();

    void fileErrorShowsOnePlainBox();
    void errorOnEveryTickKeepsOneBoxAndStopWorks();
    void boxClosesWhenRowsAreWrittenAgain();

    void slowBoardDrawsEveryScanAndStopsAtItsEnd();
    void closingDuringASlowScanEndsTheRun();
    void latin1LocaleNamesAndComma();
    void namesAsNativeControlsShowThem();

private:
    TMainForm& OpenWindow();
    QWidget* Named(const QString& name);

    std::unique_ptr<TempWorkingFolder> Folder;
    std::unique_ptr<TMainForm> Form;
};

void MainUnitTest::init()
{
    Folder = std::make_unique<TempWorkingFolder>();
    fake::ResetBoard();
    fake::Board().HighestIndex = 1;
}

void MainUnitTest::cleanup()
{
    Form.reset();
    Folder.reset();
}

TMainForm& MainUnitTest::OpenWindow()
{
    Form = std::make_unique<TMainForm>();
    Form->show();
    if (!QTest::qWaitForWindowActive(Form.get()))
        qWarning("the window did not become active");
    return *Form;
}

QWidget* MainUnitTest::Named(const QString& name)
{
    if (name == QLatin1String("MainForm"))
        return Form.get();
    return Form->findChild<QWidget*>(name);
}

namespace {

const char* QtKind(layout::Kind kind)
{
    switch (kind) {
    case layout::Kind::Form:
        return "pellomir::TMainForm";
    case layout::Kind::Panel:
        return "QFrame";
    case layout::Kind::PushButton:
        return "QPushButton";
    case layout::Kind::RadioGroup:
    case layout::Kind::GroupBox:
        return "QGroupBox";
    case layout::Kind::DropDownList:
        return "QComboBox";
    case layout::Kind::ListBox:
        return "QListWidget";
    }
    return "";
}

QRect ToQRect(const layout::Rect& rect)
{
    return {rect.Left, rect.Top, rect.Width, rect.Height};
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

const layout::Rect kDesigned = layout::kControls[layout::IndexOf("MainForm")].Bounds;

} // namespace

void MainUnitTest::layout_data()
{
    QTest::addColumn<int>("control");
    for (std::size_t i = 0; i < layout::kControls.size(); ++i)
        QTest::newRow(std::string(layout::kControls[i].Name).c_str()) << static_cast<int>(i);
}

// The window as built holds to the shared table, on every scale it runs at.
void MainUnitTest::layout()
{
    QFETCH(int, control);
    const layout::Control& row = layout::kControls[static_cast<std::size_t>(control)];
    const QString name = FromUtf8(row.Name);

    OpenWindow();
    QWidget* widget = Named(name);
    QVERIFY(widget);
    QCOMPARE(widget->objectName(), name);
    QVERIFY2(widget->inherits(QtKind(row.Type)), widget->metaObject()->className());
    QCOMPARE(widget->parentWidget() ? widget->parentWidget()->objectName() : QString(), FromUtf8(row.Parent));
    const auto arranged = layout::Arrange(Form->width(), Form->height());
    if (widget->isWindow()) {
        // A window's place is that of its frame; its size is that of its
        // client area. It keeps its place and size unless that would put it
        // past the screen's edge; then it moves, and where the screen is
        // smaller than the window, the window is made smaller, down to its
        // minimum.
        const QRect available = widget->screen()->availableGeometry();
        const QRect designed = ToQRect(kDesigned);
        const QRect placed(widget->frameGeometry().topLeft(), widget->size());
        if (available.contains(designed.adjusted(0, 0, 8, 40))) {
            QCOMPARE(placed, designed);
        } else if (available.width() >= widget->minimumWidth() + 8
            && available.height() >= widget->minimumHeight() + 40) {
            QVERIFY2(available.contains(placed.adjusted(0, 0, 8, 40)),
                qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                               .arg(placed.x())
                               .arg(placed.y())
                               .arg(placed.width())
                               .arg(placed.height())
                               .arg(available.width())
                               .arg(available.height())));
            QVERIFY(placed.width() <= designed.width() && placed.height() <= designed.height());
        } else { // larger than the screen: its top left corner stays on it
            QVERIFY(available.contains(placed.topLeft()));
        }
    } else {
        QCOMPARE(widget->geometry(), ToQRect(arranged[static_cast<std::size_t>(control)]));
    }
    QVERIFY(widget->isVisible());

    QString shown;
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        shown = button->text();
    else if (auto* box = qobject_cast<QGroupBox*>(widget))
        shown = box->title();
    else if (widget->isWindow())
        shown = widget->windowTitle();
    QCOMPARE(shown, FromUtf8(row.Caption));
}

void MainUnitTest::resizing_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("wider and taller") << QSize(700, 500);
    QTest::newRow("taller only") << QSize(442, 400);
    QTest::newRow("wider only") << QSize(900, 228);
}

void MainUnitTest::resizing()
{
    QFETCH(QSize, size);
    TMainForm& form = OpenWindow();
    form.resize(size);
    const auto arranged = layout::Arrange(size.width(), size.height());
    QTRY_COMPARE(form.Panel1->geometry(), ToQRect(arranged[layout::IndexOf("Panel1")]));
    for (std::size_t i = 1; i < layout::kControls.size(); ++i) {
        const QString name = FromUtf8(layout::kControls[i].Name);
        QCOMPARE(Named(name)->geometry(), ToQRect(arranged[i]));
    }
}

// However far the window is shrunk, Go, Stop and every range stay whole.
void MainUnitTest::minimumSizeKeepsControlsReachable()
{
    TMainForm& form = OpenWindow();
    form.resize(1, 1);
    QTRY_COMPARE(form.size(), form.minimumSize());
    QVERIFY(form.width() > form.Panel1->width());
    const QRect inside = form.rect();
    for (QWidget* control : std::initializer_list<QWidget*> {form.GoButton, form.StopButton, form.DeviceCombo}) {
        const QRect placed(control->mapTo(&form, QPoint(0, 0)), control->size());
        QVERIFY2(inside.contains(placed), qPrintable(control->objectName()));
    }
    for (QRadioButton* radio : form.RangeRadios->findChildren<QRadioButton*>()) {
        QVERIFY(form.RangeRadios->rect().contains(radio->geometry()));
        QVERIFY(radio->height() >= radio->fontMetrics().height());
    }

    // Every channel line shows whole, the longest a range gives included,
    // and none is hidden below the list's edge.
    fake::Board().Repeat.Volts.fill(-10.0);
    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_COMPARE(form.VoltsList->count(), 16);
    QWidget* viewport = form.VoltsList->viewport();
    const int margin = form.VoltsList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, form.VoltsList) + 1;
    const QFontMetricsF metrics(form.VoltsList->font());
    QCOMPARE(form.VoltsList->item(15)->text(), QStringLiteral("Ch 15: -10.0000000 V"));
    for (int line = 0; line < form.VoltsList->count(); ++line) {
        const QString text = form.VoltsList->item(line)->text();
        QVERIFY2(margin + metrics.horizontalAdvance(text) <= viewport->width() - margin,
            qPrintable(QStringLiteral("%1 in %2").arg(metrics.horizontalAdvance(text)).arg(viewport->width())));
        QVERIFY(viewport->rect().contains(form.VoltsList->visualItemRect(form.VoltsList->item(line))));
    }
}

// The window shows the icon the package installs, in each of its sizes.
void MainUnitTest::ownIcon()
{
    TMainForm& form = OpenWindow();
    const QIcon icon = form.windowIcon();
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QImage expected(QStringLiteral(PELLOMIR_ICONS "/%1.png").arg(size));
        QVERIFY(!expected.isNull());
        const QImage shown = icon.pixmap(QSize(size, size), 1.0).toImage();
        constexpr QImage::Format kFormat = QImage::Format_ARGB32_Premultiplied;
        QCOMPARE(shown.convertToFormat(kFormat), expected.convertToFormat(kFormat));
    }
}

void MainUnitTest::rangeChoiceAndTimer()
{
    TMainForm& form = OpenWindow();
    const QStringList captions {QString::fromUtf8("\u00b112V"), QString::fromUtf8("\u00b15V"),
        QString::fromUtf8("\u00b12.5V"), QString::fromUtf8("\u00b11.25V"), QString::fromUtf8("\u00b10.625V"),
        QString::fromUtf8("\u00b10.3125"), QString::fromUtf8("\u00b110V")};
    const QList<QRadioButton*> radios = form.RangeRadios->findChildren<QRadioButton*>();
    QCOMPARE(radios.size(), captions.size());
    QStringList shown;
    for (QRadioButton* radio : radios) {
        shown << radio->text();
        // Every item is inside the group and none is cut at its bottom.
        QVERIFY(form.RangeRadios->rect().contains(radio->geometry()));
        const int indicator = radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, radio);
        QVERIFY(radio->height() >= std::max(indicator, radio->fontMetrics().height()));
        QVERIFY(radio->width() >= radio->sizeHint().width());
    }
    QCOMPARE(shown, captions);
    QCOMPARE(form.RangePosition(), 1);
    QVERIFY(radios[1]->isChecked());
    QVERIFY(!form.PollTime->isActive());
}

// Tab walks the controls that take the focus in the table's order, a radio
// group entered at its chosen item, and comes round to the first again.
void MainUnitTest::tabOrder()
{
    TMainForm& form = OpenWindow();
    QList<QWidget*> expected;
    for (const std::size_t control : layout::TabSequence()) {
        if (!keys::TakesFocus(layout::kControls[control].Type))
            continue;
        expected << (layout::kControls[control].Type == layout::Kind::RadioGroup
                ? form.RangeRadios->findChild<QRadioButton*>("RangeRadio1")
                : Named(FromUtf8(layout::kControls[control].Name)));
    }
    QCOMPARE(expected.front(), form.GoButton);
    QTRY_COMPARE(QApplication::focusWidget(), expected.front());
    expected << expected.takeFirst();
    for (QWidget* next : expected) {
        Type(Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
}

void MainUnitTest::channelListIsFixedPitch()
{
    TMainForm& form = OpenWindow();
    const QFont font = form.VoltsList->font();
    QCOMPARE(font.pixelSize(), 11);
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char('0'));
    QVERIFY(advance > 0);
    for (const QChar glyph : QStringLiteral("iWm1 .,:-CVh"))
        QCOMPARE(metrics.horizontalAdvance(glyph), advance);

    // The window's own font stays proportional.
    const QFontMetricsF windowMetrics(form.font());
    QVERIFY(windowMetrics.horizontalAdvance(QLatin1Char('i')) < windowMetrics.horizontalAdvance(QLatin1Char('W')));

    // Sixteen lines fit the list without a scroll bar, none cut.
    fake::Board().Repeat.Volts[0] = -10.0;
    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_COMPARE(form.VoltsList->count(), 16);
    const QRect last = form.VoltsList->visualItemRect(form.VoltsList->item(15));
    QVERIFY(form.VoltsList->viewport()->rect().contains(last));
    QVERIFY(last.height() >= QFontMetrics(font).height());
}

void MainUnitTest::keys_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("stops");

    // Every key of the shared table, with the focus on every control Tab
    // reaches; Enter also from the keypad.
    for (const keys::Binding& binding : keys::kBindings) {
        for (const std::size_t control : layout::TabSequence()) {
            if (!keys::TakesFocus(layout::kControls[control].Type))
                continue;
            const std::string_view name = layout::kControls[control].Name;
            const QString focus = layout::kControls[control].Type == layout::Kind::RadioGroup
                ? QStringLiteral("RangeRadio3")
                : FromUtf8(name);
            const bool stops = keys::Clicks(binding, name) == "StopButton";
            const std::string row = std::string(binding.Name) + " on " + std::string(name);
            switch (binding.Pressed) {
            case keys::Key::Enter:
                QTest::newRow(row.c_str()) << focus << int(Qt::Key_Return) << int(Qt::NoModifier) << stops;
                QTest::newRow((row + ", keypad").c_str())
                    << focus << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << stops;
                break;
            case keys::Key::Escape:
                QTest::newRow(row.c_str()) << focus << int(Qt::Key_Escape) << int(Qt::NoModifier) << stops;
                break;
            case keys::Key::Alt:
                QTest::newRow(row.c_str())
                    << focus << int(Qt::Key_A + (binding.Letter - 'A')) << int(Qt::AltModifier) << stops;
                break;
            }
        }
    }
}

void MainUnitTest::keys()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, stops);

    TMainForm& form = OpenWindow();
    if (stops) {
        form.GoButtonClick();
        QVERIFY(form.PollTime->isActive());
    }
    QWidget* target = Named(focus);
    QVERIFY(target);
    target->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);

    Type(Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // At once: a key's click is not put off.
    QCOMPARE(form.PollTime->isActive(), !stops);
    QCOMPARE(form.LogOpen(), !stops);
    QVERIFY(VisibleBoxes().isEmpty());
}

// Go and Stop as fast as keys come, with an error box up: each takes effect,
// in order. The box never takes the keyboard, so Esc while it shows stops.
void MainUnitTest::quickGoAndStopPairsEachTakeEffectInOrder()
{
    TMainForm& form = OpenWindow();
    Type(Qt::Key_Return);
    QVERIFY(form.LogOpen());
    Type(Qt::Key_Return); // refused: this run holds the log
    QVERIFY(form.Reporter().Box());
    // On a desktop the box shows without taking the keyboard
    // (ErrorReporterTest); the offscreen platform activates every window it
    // shows, so the key goes to the window as it would there.
    QTest::keyClick(form.windowHandle(), Qt::Key_Escape);
    QVERIFY2(!form.LogOpen(), "Esc did not stop the run behind the box");
    form.activateWindow();
    QTRY_COMPARE(QApplication::activeWindow(), &form);

    constexpr int kPairs = 10;
    const std::size_t resets = fake::Board().CallsTo("BRD_Reset").size();
    for (int pair = 0; pair < kPairs; ++pair) {
        Type(pair % 2 == 0 ? Qt::Key_Return : Qt::Key_G, pair % 2 == 0 ? Qt::NoModifier : Qt::AltModifier);
        QVERIFY2(form.LogOpen(), qPrintable(QStringLiteral("Go %1").arg(pair)));
        Type(pair % 2 == 0 ? Qt::Key_S : Qt::Key_Escape, pair % 2 == 0 ? Qt::AltModifier : Qt::NoModifier);
        QVERIFY2(!form.LogOpen(), qPrintable(QStringLiteral("Stop %1").arg(pair)));
    }
    QCOMPARE(fake::Board().CallsTo("BRD_Reset").size(), resets + kPairs);
    QVERIFY2(!form.Reporter().Box(), "a new run closes the box of the refusal");

    // Alt+S leaves the focus where it was: the next Enter is Go's.
    Type(Qt::Key_Return);
    Type(Qt::Key_S, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), form.GoButton);
    Type(Qt::Key_Return);
    QVERIFY2(form.LogOpen(), "Enter after Alt+S clicked Stop");
}

void MainUnitTest::openDropDownKeepsEnterAndEsc()
{
    TMainForm& form = OpenWindow();
    form.DeviceCombo->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), form.DeviceCombo);

    // Enter picks the highlighted board and closes the list; Go is not clicked.
    Type(Qt::Key_F4);
    QTRY_VERIFY(QApplication::activePopupWidget());
    Type(Qt::Key_Down);
    Type(Qt::Key_Return);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(form.DeviceCombo->currentIndex(), 1);
    QVERIFY(!form.PollTime->isActive());
    QVERIFY(!form.LogOpen());

    // Esc closes the list and leaves a running run alone.
    form.GoButtonClick();
    Type(Qt::Key_F4);
    QTRY_VERIFY(QApplication::activePopupWidget());
    Type(Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(form.PollTime->isActive());
    QVERIFY(form.LogOpen());

    // Closed again, the list passes both keys on to the window.
    Type(Qt::Key_Escape);
    QTRY_VERIFY(!form.PollTime->isActive());
}

void MainUnitTest::goUsesTheChoice_data()
{
    QTest::addColumn<int>("highestIndex");
    QTest::addColumn<int>("devicePosition");
    QTest::addColumn<int>("rangePosition");
    QTest::addColumn<qint64>("deviceIndex");
    QTest::addColumn<quint32>("rangeCode");

    QTest::newRow("first board, default range") << 1 << -2 << -1 << qint64(0) << quint32(0x3031E142);
    QTest::newRow("second board, 10 V range last") << 1 << 1 << 6 << qint64(1) << quint32(0x3032E142);
    QTest::newRow("first range") << 0 << 0 << 0 << qint64(0) << quint32(0x3432E142);
    QTest::newRow("no boards") << -1 << -2 << 4 << qint64(-1) << quint32(0xBC31E142);
}

void MainUnitTest::goUsesTheChoice()
{
    QFETCH(int, highestIndex);
    QFETCH(int, devicePosition);
    QFETCH(int, rangePosition);
    QFETCH(qint64, deviceIndex);
    QFETCH(quint32, rangeCode);

    fake::Board().HighestIndex = highestIndex;
    TMainForm& form = OpenWindow();
    QCOMPARE(form.DeviceCombo->count(), highestIndex + 1);
    if (devicePosition != -2)
        form.DeviceCombo->setCurrentIndex(devicePosition);
    if (rangePosition != -1)
        form.SetRangePosition(rangePosition);

    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_VERIFY(ScanCount() >= 1);
    const auto resets = fake::Board().CallsTo("BRD_Reset");
    QCOMPARE(resets.size(), std::size_t(1));
    QCOMPARE(resets[0].DeviceIndex, deviceIndex);
    const auto scan = fake::Board().CallsTo("ADC_GetImmediateScanV").front();
    QCOMPARE(scan.DeviceIndex, deviceIndex);
    QCOMPARE(scan.RangeCode, rangeCode);

    // A choice changed while running waits for the next start.
    form.SetRangePosition(rangePosition == 0 ? 2 : 0);
    const std::size_t scansBefore = ScanCount();
    QTRY_VERIFY(ScanCount() > scansBefore);
    QCOMPARE(fake::Board().CallsTo("ADC_GetImmediateScanV").back().RangeCode, rangeCode);
}

void MainUnitTest::goShowsLinesAndLogsRows()
{
    fake::Board().Names = {{0, "abc", std::nullopt}, {5, "", std::nullopt}};
    fake::Board().Repeat.Volts[0] = -10.0;
    fake::Board().Repeat.Volts[3] = 1.5;
    fake::Board().Repeat.Volts[15] = 1.23456;
    TMainForm& form = OpenWindow();
    QCOMPARE(form.DeviceCombo->count(), 2);
    QCOMPARE(form.DeviceCombo->itemText(0), QStringLiteral("[0] abc"));
    QCOMPARE(form.DeviceCombo->itemText(1), QStringLiteral("[1] <Error 5 from BRD_GetName>"));
    QCOMPARE(form.DeviceCombo->currentIndex(), 0);

    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_COMPARE(form.VoltsList->count(), 16);
    QCOMPARE(form.VoltsList->item(0)->text(), QStringLiteral("Ch  0: -10.0000000 V"));
    QCOMPARE(form.VoltsList->item(3)->text(), QStringLiteral("Ch  3:  1.5000000 V"));
    QCOMPARE(form.VoltsList->item(15)->text(), QStringLiteral("Ch 15:  1.2345600 V"));

    // A selected line stays selected while the lines are rewritten.
    form.VoltsList->setCurrentRow(3);
    QTRY_VERIFY(LineCount(Folder->Read()) >= 4);
    QCOMPARE(form.VoltsList->count(), 16);
    QCOMPARE(form.VoltsList->currentRow(), 3);
    QVERIFY(form.VoltsList->item(3)->isSelected());

    form.StopButtonClick();
    const std::string log = Folder->Read();
    QVERIFY(log.starts_with("\"Row#\",\"Ch0\""));
    const std::string firstRow = log.substr(kHeaderBytes, log.find("\r\n", kHeaderBytes) + 2 - kHeaderBytes);
    QCOMPARE(QString::fromStdString(firstRow),
        QStringLiteral("0, -10.0000, 0.0000, 0.0000, 1.5000, 0.0000, 0.0000, "
                       "0.0000, 0.0000, 0.0000, 0.0000, 0.0000, 0.0000, "
                       "0.0000, 0.0000, 0.0000, 1.2346\r\n"));
    QCOMPARE(static_cast<std::size_t>(LineCount(log) - 1), ScanCount());
}

void MainUnitTest::changedCellsRepaintAsAWhole_data()
{
    QTest::addColumn<QList<double>>("values"); // channel 0 in successive scans
    QTest::addColumn<int>("selected");         // the current line, -1 for none
    QTest::addColumn<bool>("narrow");          // the ticks repaint less than half a line
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("last digit") << QList<double> {1.234567, 1.2345671, 1.2345672} << -1 << true;
    QTest::newRow("every digit") << QList<double> {1.2345678, -8.7654321, 0.0} << -1 << false;
    QTest::newRow("length changes") << QList<double> {1.5, -10.0, 1.5, -10.0} << -1 << false;
    QTest::newRow("selected line") << QList<double> {1.234567, 1.9, -10.0} << 0 << false;
    QTest::newRow("not a number") << QList<double> {nan, 1.0, inf, -inf, 2.0} << -1 << false;
}

// A tick repaints only the cells of the characters that changed; what is on
// screen then is what a whole new paint of the list gives.
void MainUnitTest::changedCellsRepaintAsAWhole()
{
    QFETCH(QList<double>, values);
    QFETCH(int, selected);
    QFETCH(bool, narrow);
    for (qsizetype scan = 0; scan < values.size(); ++scan) {
        fake::ScanAnswer answer;
        answer.Volts[0] = values[scan];
        for (std::size_t channel = 1; channel < answer.Volts.size(); ++channel)
            answer.Volts[channel] = 0.1 * static_cast<double>(channel) + 1e-7 * static_cast<double>(scan % 2);
        fake::Board().Scans.push_back(answer);
    }
    fake::Board().Repeat = fake::Board().Scans.back();
    TMainForm& form = OpenWindow();
    QWidget* viewport = form.VoltsList->viewport();
    QList<QRect> painted;
    struct PaintRecorder : QObject {
        QList<QRect>* Regions = nullptr;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                Regions->append(static_cast<QPaintEvent*>(event)->region().boundingRect());
            return false;
        }
    } recorder;
    recorder.Regions = &painted;
    viewport->installEventFilter(&recorder);

    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_COMPARE(form.VoltsList->count(), 16);
    if (selected >= 0)
        form.VoltsList->setCurrentRow(selected);
    QTRY_VERIFY(ScanCount() > static_cast<std::size_t>(values.size()) + 1);
    form.StopButtonClick();
    QCoreApplication::processEvents(); // paints still posted
    viewport->removeEventFilter(&recorder);

    // Unscaled: the offscreen platform grabs a window's logical size only
    // (the window manager test compares on a scaled X server).
    const QPoint at = viewport->mapTo(&form, QPoint(0, 0));
    const QImage shown = form.screen()
                             ->grabWindow(form.winId(), at.x(), at.y(), viewport->width(), viewport->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage whole = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.size(), whole.size());
    QCOMPARE(shown, whole);
    if (narrow) {
        // After the first scan, only the last digits of each line.
        const int lineWidth = form.VoltsList->visualItemRect(form.VoltsList->item(0)).width();
        QVERIFY(painted.size() > 2);
        const QRect lastTick = painted.back();
        QVERIFY2(lastTick.width() < lineWidth / 2,
            qPrintable(QStringLiteral("%1 of %2").arg(lastTick.width()).arg(lineWidth)));
    }
}

void MainUnitTest::failingScanShowsErrorAndHalts_data()
{
    QTest::addColumn<quint32>("status");
    QTest::addColumn<QString>("line");
    QTest::newRow("small status") << quint32(7) << "Error 7.";
    QTest::newRow("top bit set, never negative") << quint32(0x80000000u) << "Error 2147483648.";
    QTest::newRow("all bits set") << quint32(0xFFFFFFFFu) << "Error 4294967295.";
}

void MainUnitTest::failingScanShowsErrorAndHalts()
{
    QFETCH(quint32, status);
    QFETCH(QString, line);

    fake::Board().Scans = {fake::ScanAnswer {}, Failure(status)};
    TMainForm& form = OpenWindow();
    Type(Qt::Key_Return);
    QTRY_COMPARE(form.VoltsList->count(), 1);
    QCOMPARE(form.VoltsList->item(0)->text(), line);
    QVERIFY(!form.PollTime->isActive());
    QCOMPARE(ScanCount(), std::size_t(2));
    QVERIFY(form.LogOpen());
    QCOMPARE(LineCount(Folder->Read()), 2);
    QVERIFY(VisibleBoxes().isEmpty());

    // Stop, then Go: the list grows back to sixteen lines.
    Type(Qt::Key_Escape);
    QVERIFY(!form.LogOpen());
    Type(Qt::Key_Return);
    QTRY_COMPARE(form.VoltsList->count(), 16);
    QVERIFY(form.RunState().RowNum >= 1);
}

void MainUnitTest::stopKeepsLinesAndClosesLog()
{
    TMainForm& form = OpenWindow();
    form.StopButtonClick(); // before any start: nothing to do
    QVERIFY(!form.LogOpen());

    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_COMPARE(form.VoltsList->count(), 16);
    QTest::mouseClick(form.StopButton, Qt::LeftButton);
    QVERIFY(!form.PollTime->isActive());
    QVERIFY(!form.LogOpen());
    const std::size_t scans = ScanCount();
    QCOMPARE(form.VoltsList->count(), 16);

    // Closed means a new run may take the file.
    LogFile other = LogFile::OpenForRun();
    QCOMPARE(ScanCount(), scans);
    QVERIFY(VisibleBoxes().isEmpty());
}

void MainUnitTest::fileErrorShowsOnePlainBox()
{
    // A folder name that would be markup if the box took rich text.
    const std::filesystem::path folder = Folder->Path() / "<b>x<i>";
    std::filesystem::create_directory(folder);
    std::filesystem::current_path(folder);
    LogFile heldElsewhere = LogFile::OpenForRun();

    TMainForm& form = OpenWindow();
    QTest::mouseClick(form.GoButton, Qt::LeftButton);

    const QList<QMessageBox*> boxes = VisibleBoxes();
    QCOMPARE(boxes.size(), 1);
    QMessageBox* box = boxes.front();
    QCOMPARE(box, form.Reporter().Box());
    QCOMPARE(box->icon(), QMessageBox::Critical);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(box->windowTitle(), QStringLiteral("Mainunittest"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    const QString expected
        = QStringLiteral("Cannot create file \"%1\". ").arg(QString::fromLocal8Bit((folder / "Log.csv").string()));
    QVERIFY2(box->text().startsWith(expected), qPrintable(box->text()));
    QVERIFY(box->text().endsWith(QLatin1Char('.')));
    QVERIFY(!box->text().endsWith(QStringLiteral("..")));
    QVERIFY(!box->isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // The failed start started nothing, and the held log kept its bytes.
    QVERIFY(!form.PollTime->isActive());
    QVERIFY(!form.LogOpen());
    QCOMPARE(static_cast<rlim_t>(std::filesystem::file_size(folder / "Log.csv")), kHeaderBytes);

    // OK closes it; the next error opens a box again.
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_VERIFY(VisibleBoxes().isEmpty());
    form.GoButtonClick();
    QCOMPARE(VisibleBoxes().size(), 1);
    std::filesystem::current_path(Folder->Path());
}

void MainUnitTest::errorOnEveryTickKeepsOneBoxAndStopWorks()
{
    // The header fits and every row after it fails, as on a disk that has filled up.
    const ScopedFileSizeLimit fullDisk(kHeaderBytes);
    QVERIFY(fullDisk.Applied());
    TMainForm& form = OpenWindow();
    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QVERIFY(form.PollTime->isActive());

    // Two seconds of failing writes: the ticks go on, one box shows the error.
    QTRY_VERIFY_WITH_TIMEOUT(ScanCount() >= 20, 20000);
    QCOMPARE(VisibleBoxes().size(), 1);
    QCOMPARE(form.findChildren<QMessageBox*>().size(), 1);
    QCOMPARE(VisibleBoxes().front()->text(), QStringLiteral("Stream write error."));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QCOMPARE(form.VoltsList->count(), 16);
    QVERIFY(form.PollTime->isActive());
    QCOMPARE(form.RunState().RowNum, static_cast<std::int32_t>(ScanCount()));

    // Another error while it is shown takes over the same box.
    form.GoButtonClick();
    QCOMPARE(VisibleBoxes().size(), 1);
    QVERIFY(VisibleBoxes().front()->text().startsWith(QStringLiteral("Cannot create file")));

    // Stop is still reachable behind the box.
    QTest::mouseClick(form.StopButton, Qt::LeftButton);
    QVERIFY(!form.PollTime->isActive());
    QVERIFY(!form.LogOpen());
    QCOMPARE(VisibleBoxes().size(), 1);
    QCOMPARE(static_cast<rlim_t>(std::filesystem::file_size(Folder->Path() / "Log.csv")), kHeaderBytes);
}

// Once rows are written again, the box of the failure that stopped them
// closes by itself instead of covering the window over a healthy run.
void MainUnitTest::boxClosesWhenRowsAreWrittenAgain()
{
    std::optional<ScopedFileSizeLimit> fullDisk(std::in_place, kHeaderBytes);
    QVERIFY(fullDisk->Applied());
    TMainForm& form = OpenWindow();
    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_VERIFY(form.Reporter().Box());
    QCOMPARE(form.Reporter().Box()->text(), QStringLiteral("Stream write error."));

    fullDisk.reset(); // room again
    QTRY_VERIFY(!form.Reporter().Box());
    QVERIFY(VisibleBoxes().isEmpty());
    QVERIFY(form.PollTime->isActive());
    QVERIFY(LineCount(Folder->Read()) >= 2);
}

// A board slower than the period: every scan is on screen before the next
// one starts, the scans follow each other without a wait, and Esc pressed
// during a scan stops the run at that scan's end.
void MainUnitTest::slowBoardDrawsEveryScanAndStopsAtItsEnd()
{
    constexpr int kScans = 4;
    for (int scan = 0; scan < 8; ++scan) {
        fake::ScanAnswer answer;
        answer.Volts[0] = scan; // every scan changes a line
        fake::Board().Scans.push_back(answer);
    }
    TMainForm& form = OpenWindow();
    int paints = 0;
    PaintCounter counter(form.VoltsList->viewport(), paints);
    std::vector<int> paintsAtScan;
    fake::Board().DuringScan = [&] {
        paintsAtScan.push_back(paints);
        QTest::qSleep(150);
        if (paintsAtScan.size() == kScans)
            QCoreApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    };

    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.LogOpen(), 10000);
    fake::Board().DuringScan = nullptr;
    // No timer is left to scan again.
    QVERIFY(!form.PollTime->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(ScanCount(), std::size_t(kScans));
    QCOMPARE(LineCount(Folder->Read()), 1 + kScans);
    for (std::size_t scan = 1; scan < paintsAtScan.size(); ++scan)
        QVERIFY2(paintsAtScan[scan] > paintsAtScan[scan - 1], qPrintable(QString::number(scan)));
    QCOMPARE(form.VoltsList->item(0)->text(), QStringLiteral("Ch  0:  3.0000000 V"));
}

// Closing the window during a slow scan: the scan ends, its row is in the
// log, and no scan follows.
void MainUnitTest::closingDuringASlowScanEndsTheRun()
{
    TMainForm& form = OpenWindow();
    fake::Board().DuringScan = [&] {
        QTest::qSleep(150);
        if (ScanCount() == 2)
            QMetaObject::invokeMethod(&form, &QWidget::close, Qt::QueuedConnection);
    };
    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 10000);
    fake::Board().DuringScan = nullptr;
    QVERIFY(!form.PollTime->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(ScanCount(), std::size_t(2));
    QCOMPARE(LineCount(Folder->Read()), 3);
    QCOMPARE(form.RunState().RowNum, 2);
}

// In a Latin-1 locale with a decimal comma, names decode from Latin-1 and the
// numbers take the comma; a locale change reaches the next tick.
void MainUnitTest::latin1LocaleNamesAndComma()
{
    QTemporaryDir locales;
    QVERIFY(locales.isValid());
    const QString latin1 = QStringLiteral("de_DE.ISO-8859-1");
    QProcess::execute(QStringLiteral("localedef"),
        {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("ISO-8859-1"),
            locales.filePath(latin1)});
    if (!QFileInfo(locales.filePath(latin1)).isDir())
        QSKIP("needs a Latin-1 locale: localedef and the de_DE sources (Debian: locales) to build one");
    qputenv("LOCPATH", locales.path().toLocal8Bit());
    const std::string before = std::setlocale(LC_ALL, nullptr);
    QVERIFY(std::setlocale(LC_ALL, latin1.toLatin1().constData()));

    fake::Board().Names = {{0, "Me\xDFkarte \xE9", std::nullopt}};
    fake::Board().Repeat.Volts[3] = 1.5;
    TMainForm& form = OpenWindow();
    const QString name = form.DeviceCombo->itemText(0);
    QTest::mouseClick(form.GoButton, Qt::LeftButton);
    QTRY_VERIFY(LineCount(Folder->Read()) >= 2);
    const QString line = form.VoltsList->item(3)->text();
    const std::string log = Folder->Read();

    std::setlocale(LC_ALL, "C.UTF-8");
    QEvent changed(QEvent::LocaleChange);
    QCoreApplication::sendEvent(&form, &changed);
    const std::size_t scans = ScanCount();
    QTRY_VERIFY(ScanCount() > scans + 1);
    const QString lineAfterChange = form.VoltsList->item(3)->text();
    form.StopButtonClick();

    std::setlocale(LC_ALL, before.c_str());
    qunsetenv("LOCPATH");
    QCOMPARE(name, QString::fromUtf8("[0] Me\u00DFkarte \u00E9"));
    QCOMPARE(line, QStringLiteral("Ch  3:  1,5000000 V"));
    QVERIFY2(log.find(", 1,5000, ") != std::string::npos, log.c_str());
    QCOMPARE(lineAfterChange, QStringLiteral("Ch  3:  1.5000000 V"));
}

// A name whose reported length runs past its text shows up to its first NUL;
// a very long name keeps the drop-down within the screen.
void MainUnitTest::namesAsNativeControlsShowThem()
{
    fake::Board().Names = {{0, std::string("abc\0\0\0\0\0", 8), 260u}, {0, std::string(259, 'W'), std::nullopt},
        {0, "tab\tline\nend\x1b[1m\a", std::nullopt}};
    fake::Board().HighestIndex = 2;
    TMainForm& form = OpenWindow();
    const QSize opened = form.size();
    QCOMPARE(form.DeviceCombo->itemText(0), QStringLiteral("[0] abc"));
    QCOMPARE(form.DeviceCombo->itemText(1), QStringLiteral("[1] ") + QString(259, u'W'));
    // Control characters would split a line or push the name off its edge.
    QCOMPARE(form.DeviceCombo->itemText(2), QString::fromUtf8("[2] tab\uFFFDline\uFFFDend\uFFFD[1m\uFFFD"));

    form.DeviceCombo->showPopup();
    QWidget* popup = form.DeviceCombo->view()->window();
    QTRY_VERIFY(popup->isVisible());
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY2(screen.contains(popup->frameGeometry()),
        qPrintable(QStringLiteral("%1 %2").arg(popup->width()).arg(screen.width())));
    QVERIFY(popup->width() <= std::max(form.DeviceCombo->width(), screen.width() / 2));
    form.DeviceCombo->hidePopup();
    QCOMPARE(form.size(), opened);
}
QTEST_MAIN(MainUnitTest)
#include "MainUnitTest.moc"
