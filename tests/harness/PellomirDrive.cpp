// Drives the program's own window with no one at the keyboard, for the kill
// drill and the benchmarks: the program takes no command line, so this stands
// in for the person who presses Go. Every report is one line on stdout.
//
//   shown            show the window, report when it is on screen, end
//   log <seconds>    press Go and log; 0 logs until killed; then press Stop
//   idle <seconds>   show the window and do nothing
//   second           press Go once, report the error boxes shown, end
//   fast <ticks>     press Go, then run that many ticks back to back
//   refuse <ticks>   as fast, with every write of that many ticks refused by
//                    a file size limit in the middle of a row, then room again
#include "app/qt/MainUnit.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/MonotonicNs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

double CpuSeconds()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

long PeakRssKb()
{
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long RssKb()
{
    long pages = 0;
    long resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void Report(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void ReportBoxes()
{
    int boxes = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            ++boxes;
            Report("box " + box->text().toStdString());
        }
    }
    Report("boxes " + std::to_string(boxes));
}

QPushButton* Button(QWidget& form, const char* name)
{
    auto* button = form.findChild<QPushButton*>(name);
    if (button == nullptr) {
        Report(std::string("error no button ") + name);
        std::exit(2);
    }
    return button;
}

void WaitUntilShown(QWidget& form)
{
    form.show();
    while (form.windowHandle() == nullptr || !form.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    Report("shown " + std::to_string(MonotonicNs()));
}

// The window's own tick timer, once the harness ticks in its place.
QTimer* HeldTimer = nullptr;

// Ticks from here, back to back, not from the timer.
void TakeOverTicks(QWidget& form)
{
    Button(form, "GoButton")->click();
    HeldTimer = form.findChild<QTimer*>("PollTime");
    if (HeldTimer == nullptr) {
        Report("error no tick timer");
        std::exit(2);
    }
    HeldTimer->stop();
}

// Each tick arms the timer for the next; stopped before the events run, so a
// tick slower than the period (a busy machine) adds no tick of the timer's.
void Tick(pellomir::TMainForm& form)
{
    form.PollTimeTimer();
    if (HeldTimer != nullptr)
        HeldTimer->stop();
    QCoreApplication::processEvents();
}

int Usage()
{
    Report("error usage: shown | log <seconds> | idle <seconds> | second | fast <ticks> | refuse <ticks>");
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    const std::string& mode = args[0];
    const long count = args.size() > 1 ? std::strtol(args[1].c_str(), nullptr, 10) : 0;

    pellomir::TMainForm form;
    pellomir::MainForm = &form;
    WaitUntilShown(form);
    if (mode == "shown")
        return 0;

    if (mode == "second") {
        Button(form, "GoButton")->click();
        QCoreApplication::processEvents();
        ReportBoxes();
        return 0;
    }

    if (mode == "idle" || mode == "log") {
        const bool logging = mode == "log";
        if (logging)
            Button(form, "GoButton")->click();
        const std::int64_t startNs = MonotonicNs();
        const double startCpu = CpuSeconds();
        Report(std::string(logging ? "going " : "idle ") + std::to_string(startNs));
        Report("rss_kb_start " + std::to_string(RssKb()));
        // Fonts, list lines and file buffers settle in the first seconds.
        QTimer::singleShot(std::chrono::seconds(std::min(count, 10L) / 2), Qt::PreciseTimer,
            [] { Report("rss_kb_warm " + std::to_string(RssKb())); });
        if (count > 0) {
            QTimer::singleShot(std::chrono::seconds(count), Qt::PreciseTimer, [&] {
                if (logging)
                    Button(form, "StopButton")->click();
                const double wall = static_cast<double>(MonotonicNs() - startNs) * 1e-9;
                Report("wall_s " + std::to_string(wall));
                Report("cpu_s " + std::to_string(CpuSeconds() - startCpu));
                Report("rss_kb_end " + std::to_string(RssKb()));
                Report("peak_rss_kb " + std::to_string(PeakRssKb()));
                ReportBoxes();
                QCoreApplication::quit();
            });
        }
        return QApplication::exec();
    }

    if (mode == "refuse" && count > 0) {
        constexpr int kGoodTicks = 10;
        TakeOverTicks(form);
        for (int tick = 0; tick < kGoodTicks; ++tick)
            Tick(form);
        struct stat info { };
        if (::stat("Log.csv", &info) != 0 || !SetFileSizeLimit(static_cast<rlim_t>(info.st_size) + 40)) {
            Report("error cannot limit the file size");
            return 2;
        }
        Tick(form);
        const long rssRefusing = RssKb();
        for (long tick = 1; tick < count; ++tick)
            Tick(form);
        Report("rss_kb_refusing_start " + std::to_string(rssRefusing));
        Report("rss_kb_refusing_end " + std::to_string(RssKb()));
        ReportBoxes();
        SetFileSizeLimit(RLIM_INFINITY);
        for (int tick = 0; tick < kGoodTicks; ++tick)
            Tick(form);
        Button(form, "StopButton")->click();
        Report("done");
        return 0;
    }

    if (mode == "fast" && count > 0) {
        TakeOverTicks(form);
        // Filled in advance, so that its pages do not count as growth.
        std::vector<double> micros(static_cast<std::size_t>(count), 0.0);
        long rssWarm = 0;
        for (long tick = 0; tick < count; ++tick) {
            const std::int64_t begin = MonotonicNs();
            Tick(form);
            micros[static_cast<std::size_t>(tick)] = static_cast<double>(MonotonicNs() - begin) * 1e-3;
            if (tick == std::min(count - 1, 999L))
                rssWarm = RssKb();
        }
        std::sort(micros.begin(), micros.end());
        const auto at = [&](double share) {
            return micros[std::min(
                micros.size() - 1, static_cast<std::size_t>(share * static_cast<double>(micros.size())))];
        };
        Report("ticks " + std::to_string(count));
        Report("tick_us_p50 " + std::to_string(at(0.5)));
        Report("tick_us_p99 " + std::to_string(at(0.99)));
        Report("tick_us_max " + std::to_string(micros.back()));
        Report("rss_kb_after_1000 " + std::to_string(rssWarm));
        Report("rss_kb_end " + std::to_string(RssKb()));
        Report("peak_rss_kb " + std::to_string(PeakRssKb()));
        Button(form, "StopButton")->click();
        ReportBoxes();
        return 0;
    }
    return Usage();
}
