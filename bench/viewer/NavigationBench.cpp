// Zoom and pan on a run of six million rows (a week at 10 rows a second):
// what one wheel notch, one arrow key or one step of a drag costs in the
// window, from the event to the curves, axes and readout made anew. A
// harness: the window offscreen in this process, the events sent to the
// plot's viewport as a person's would arrive; painting is left out (the
// offscreen platform paints only when asked), and so is reading the file.
#include "viewer/ViewerWindow.h"

#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int kRows = 6'000'000;
constexpr long long kStartMs = 1'767'225'600'000; // 2026-01-01T00:00:00Z

void WriteRun(const std::string& log)
{
    std::ofstream out(log, std::ios::binary);
    // The two-column side file of earlier loggers: row and UTC time.
    std::ofstream times(pellomir::TimesFileName(log), std::ios::binary);
    out << pellomir::LogHeader();
    times << "\"Row#\",\"UTC\"\r\n";
    const std::chrono::system_clock::time_point start {std::chrono::milliseconds(kStartMs)};
    pellomir::ScanBuffer volts {};
    for (int number = 0; number < kRows; ++number) {
        for (std::size_t channel = 0; channel < volts.size(); ++channel)
            volts[channel] = 5.0 * std::sin(number * 0.001 * static_cast<double>(channel + 1));
        out << pellomir::LogRow(number, volts, ".");
        times << pellomir::TimesLine(number, start + std::chrono::milliseconds(100LL * number));
    }
}

long PeakRssKiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

template <typename Step> double MsPerStep(int steps, Step step)
{
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < steps; ++i)
        step(i);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6 / steps;
}

void Wheel(QWidget* viewport, QPointF at, int eighths)
{
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, eighths), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
}

void Key(QWidget* viewport, Qt::Key key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

void Mouse(QWidget* viewport, QEvent::Type type, QPointF at)
{
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const std::string log = folder.filePath(QStringLiteral("Log.csv")).toStdString();
    WriteRun(log);

    pellomir::view::ViewerWindow window(QString::fromStdString(log));
    window.resize(1280, 800);
    window.show();
    constexpr auto kAll = static_cast<std::size_t>(kRows);
    while (window.Rows().Size() < kAll || !window.TimesAvailable() || window.Rows().TimesCount() < kAll)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::printf("harness: %d rows, window 1280x800 offscreen, painting and reading left out\n", kRows);

    using XMode = pellomir::view::XMode;
    for (const XMode mode : {XMode::Row, XMode::Clock}) {
        window.SetXMode(mode);
        window.ShowWholeRun(true);
        QWidget* viewport = window.PlotViewport();
        const QPointF middle = window.PlotArea().center();
        // In from the whole run to some 86 rows, and out again: every width between.
        constexpr int kNotches = 50; // 0.8^50 of 6 million rows is 86 rows, above the least span
        const double in = MsPerStep(kNotches, [&](int) { Wheel(viewport, middle, 120); });
        const double out = MsPerStep(kNotches, [&](int) { Wheel(viewport, middle, -120); });
        // A tenth of the run wide, panned by keys and by a drag.
        for (int notch = 0; notch < 10; ++notch)
            Wheel(viewport, middle, 120);
        const double keys = MsPerStep(40, [&](int i) { Key(viewport, i < 20 ? Qt::Key_Right : Qt::Key_Left); });
        Mouse(viewport, QEvent::MouseButtonPress, middle);
        const double drag = MsPerStep(200, [&](int i) {
            Mouse(viewport, QEvent::MouseMove, middle + QPointF(i % 100 < 50 ? -(i % 50) * 4 : -(50 - i % 50) * 4, 0));
        });
        Mouse(viewport, QEvent::MouseButtonRelease, middle);
        std::printf("harness: against %-5s wheel in %.2f ms, out %.2f ms per notch; pan %.2f ms per key, %.2f ms per "
                    "drag step\n",
            mode == XMode::Row ? "row" : "clock", in, out, keys, drag);
        window.FollowRun();
    }
    std::printf("harness: peak RSS %.1f MiB for the rows and their times\n", static_cast<double>(PeakRssKiB()) / 1024);
    return 0;
}
