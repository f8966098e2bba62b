// The window under a real window manager (openbox on Xvfb, started here):
// where focus goes when the error box shows, and where the window is placed.
#include "app/qt/MainUnit.h"

#include "tests/support/FakeDriver.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XvfbServer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <array>
#include <cstdio>
#include <memory>

#include <unistd.h>

using namespace pellomir;

namespace {

constexpr std::uint64_t kHeaderBytes = 104;

// Input as the X server delivers it, so the window manager sees a user.
void XKey(const char* key)
{
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(key)});
}

void XClick(QWidget* widget)
{
    const QPoint centre = widget->mapToGlobal(widget->rect().center()) * widget->devicePixelRatioF();
    QProcess::execute(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()), QStringLiteral("click"),
            QStringLiteral("1")});
}

// Openbox announces what it supports on the root window once it manages the
// screen; xdotool fails to count the desktops until then.
bool WaitForWindowManager(QProcess& manager)
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QProcess count;
        count.setStandardOutputFile(QProcess::nullDevice());
        count.setStandardErrorFile(QProcess::nullDevice());
        count.start(QStringLiteral("xdotool"), {QStringLiteral("get_num_desktops")});
        if (count.waitForFinished(30000) && count.exitStatus() == QProcess::NormalExit && count.exitCode() == 0)
            return true;
        if (manager.waitForFinished(50)) // a pause between tries, unless openbox gave up
            return false;
    }
    return false;
}

// Whether the window manager manages `widget`'s window, as the X server has it
// (openbox sets the frame's extents on every window it frames). Qt's own
// frame geometry may lag behind: it is refreshed only when the window moves.
bool Framed(const QWidget& widget)
{
    QProcess query;
    query.setStandardErrorFile(QProcess::nullDevice());
    query.start(QStringLiteral("xprop"),
        {QStringLiteral("-id"), QString::number(widget.winId()), QStringLiteral("-notype"),
            QStringLiteral("_NET_FRAME_EXTENTS")});
    return query.waitForFinished(30000) && query.exitCode() == 0 && query.readAllStandardOutput().contains(" = ");
}

std::size_t ScanCount()
{
    return fake::Board().CallsTo("ADC_GetImmediateScanV").size();
}

} // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void errorBoxLeavesStopToTheKeyboard();
    void windowStaysOnTheScreen();
    void changedCellsOnScreenAsAWholePaint();

private:
    TMainForm& OpenWindow();

    std::unique_ptr<TempWorkingFolder> Folder;
    std::unique_ptr<TMainForm> Form;
};

void WindowManagerTest::init()
{
    Folder = std::make_unique<TempWorkingFolder>();
    fake::ResetBoard();
    fake::Board().HighestIndex = 0;
}

void WindowManagerTest::cleanup()
{
    Form.reset();
    Folder.reset();
}

TMainForm& WindowManagerTest::OpenWindow()
{
    Form = std::make_unique<TMainForm>();
    Form->show();
    // On a loaded machine openbox may still be starting: until it frames
    // the window it is not deciding the focus the tests are about.
    if (!QTest::qWaitFor([this] { return Framed(*Form); }, 60000))
        qWarning("the window manager did not frame the window");
    Form->activateWindow();
    if (!QTest::qWaitForWindowActive(Form.get(), 10000))
        qWarning("the window did not become active");
    return *Form;
}

// With every row refused, the box shows but the keyboard stays with the
// window; once closed, the box does not come back for the same failure, and
// Esc stops the run.
void WindowManagerTest::errorBoxLeavesStopToTheKeyboard()
{
    TMainForm& form = OpenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &form, 10000);
    const ScopedFileSizeLimit fullDisk(kHeaderBytes);
    QVERIFY(fullDisk.Applied());

    XKey("Return");
    QTRY_VERIFY_WITH_TIMEOUT(form.Reporter().Box(), 5000);
    // The window manager decides on the focus when it maps the box: once the
    // box is framed and exposed, that decision has been made.
    QMessageBox* shown = form.Reporter().Box();
    QTRY_VERIFY_WITH_TIMEOUT(shown->windowHandle() && shown->windowHandle()->isExposed(), 20000);
    QTRY_VERIFY2_WITH_TIMEOUT(Framed(*shown),
        qPrintable(QStringLiteral("the box was not framed; the window is %1")
                       .arg(Framed(form) ? QStringLiteral("framed") : QStringLiteral("not framed"))),
        60000);
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::activeWindow(), &form);

    // The user goes to the box and closes it; refused rows leave it closed.
    QMessageBox* box = form.Reporter().Box();
    XClick(box);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), box, 5000);
    XKey("Escape");
    QTRY_VERIFY(!form.Reporter().Box());
    const std::size_t scans = ScanCount();
    QTRY_VERIFY_WITH_TIMEOUT(ScanCount() >= scans + 5, 5000);
    QVERIFY(!form.Reporter().Box());
    QVERIFY(form.PollTime->isActive() || form.RunState().Polling);

    // Back in the window, Esc stops the run.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &form, 5000);
    XKey("Escape");
    QTRY_VERIFY(!form.LogOpen());
    QVERIFY(!form.RunState().Polling);
}

void WindowManagerTest::windowStaysOnTheScreen()
{
    TMainForm& form = OpenWindow();
    const QRect screen = form.screen()->availableGeometry();
    QTRY_VERIFY_WITH_TIMEOUT(form.frameGeometry() != form.geometry(), 5000); // framed by the window manager
    QVERIFY2(screen.contains(form.frameGeometry()),
        qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                       .arg(form.frameGeometry().x())
                       .arg(form.frameGeometry().y())
                       .arg(form.frameGeometry().width())
                       .arg(form.frameGeometry().height())
                       .arg(screen.width())
                       .arg(screen.height())));
    if (qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
        QCOMPARE(form.frameGeometry().topLeft(), QPoint(304, 80));
}

// What the X server shows after ticks that repaint only the changed cells
// is what a whole new paint of the list gives, on a scaled screen too.
void WindowManagerTest::changedCellsOnScreenAsAWholePaint()
{
    const std::array<double, 5> values {1.234567, 1.2345671, -10.0, 1.5, 1.5000001};
    for (std::size_t scan = 0; scan < values.size(); ++scan) {
        fake::ScanAnswer answer;
        for (std::size_t channel = 0; channel < answer.Volts.size(); ++channel)
            answer.Volts[channel] = values[scan] + 0.1 * static_cast<double>(channel);
        fake::Board().Scans.push_back(answer);
    }
    fake::Board().Repeat = fake::Board().Scans.back();
    TMainForm& form = OpenWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), &form, 10000);
    XKey("Return");
    QTRY_VERIFY_WITH_TIMEOUT(ScanCount() > values.size() + 1, 5000);
    XKey("Escape");
    QTRY_VERIFY(!form.LogOpen());

    QWidget* viewport = form.VoltsList->viewport();
    QImage whole = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    whole.setDevicePixelRatio(1);
    const auto onScreen = [&] {
        const QImage window = form.screen()->grabWindow(form.winId()).toImage();
        const qreal scale = window.devicePixelRatio();
        const QRect at(viewport->mapTo(&form, QPoint(0, 0)) * scale, viewport->size() * scale);
        QImage shown = window.copy(at).convertToFormat(QImage::Format_RGB32);
        shown.setDevicePixelRatio(1);
        return shown;
    };
    // The last frame may still be on its way to the server.
    QTRY_VERIFY_WITH_TIMEOUT(onScreen() == whole, 10000);
    const QImage shown = onScreen();
    QCOMPARE(shown.size(), whole.size());
    QCOMPARE(shown, whole);
}

// Starts Xvfb and openbox for the run; without them there is nothing to test.
int main(int argc, char* argv[])
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || openbox.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xprop")).isEmpty()) {
        std::puts("SKIP: WindowManagerTest needs Xvfb, openbox, xdotool and xprop");
        return 0;
    }
    const XvfbServer server(QStringLiteral("1024x768x24"));
    if (server.Display().isEmpty()) {
        std::puts("FAIL: Xvfb did not start");
        return 1;
    }
    qputenv("DISPLAY", server.Display().toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");

    QProcess manager;
    manager.start(openbox, {QStringLiteral("--sm-disable")});
    if (!WaitForWindowManager(manager)) {
        std::puts("FAIL: openbox did not take over the screen");
        manager.kill();
        manager.waitForFinished(5000);
        return 1;
    }
    int status = 1;
    {
        QApplication application(argc, argv);
        WindowManagerTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    manager.terminate();
    manager.waitForFinished(5000);
    return status;
}

#include "WindowManagerTest.moc"
