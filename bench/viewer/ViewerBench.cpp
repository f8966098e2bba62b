// The live plot on a day's log: how long the program takes to open it, and
// what following a run costs. The program is started as a user starts it and
// watched from outside through /proc; one figure, the redraw of a whole day,
// comes from a harness and says so.
//
//   bench_viewer          the program on the offscreen platform: its own CPU
//                         alone, no display server to hand the pixels to
//   bench_viewer --x11    the program on an X server of its own (Xvfb), and
//                         the server's CPU beside it
#include "viewer/ViewerWindow.h"

#include "acquisition/Text.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kDayRows = 864'000; // 24 h at 10 rows a second

std::string RowText(int number)
{
    pellomir::ScanBuffer volts {};
    for (std::size_t channel = 0; channel < volts.size(); ++channel)
        volts[channel] = 5.0 * std::sin(number * 0.001 * static_cast<double>(channel + 1));
    return pellomir::LogRow(number, volts, ".");
}

void WriteDay(const std::string& path)
{
    std::ofstream out(path, std::ios::binary);
    out << pellomir::LogHeader();
    for (int number = 0; number < kDayRows; ++number)
        out << RowText(number);
}

// Time a process spent on a CPU, all its threads, in seconds: the scheduler's
// own account, in nanoseconds.
double CpuSeconds(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double total = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream schedstat((tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat")).toStdString());
        double onCpuNs = 0;
        if (schedstat >> onCpuNs)
            total += onCpuNs / 1e9;
    }
    return total;
}

long RssKiB(qint64 pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// Waits until the process has used no CPU for a whole second; gives the time
// from its start to the last moment it was busy.
double SecondsUntilIdle(qint64 pid, const QElapsedTimer& since)
{
    double lastCpu = CpuSeconds(pid);
    double busyUntil = since.elapsed() / 1000.0;
    double quietFor = 0;
    while (quietFor < 1.0 && since.elapsed() < 120'000) {
        QThread::msleep(50);
        const double cpu = CpuSeconds(pid);
        if (cpu - lastCpu > 0.02) {
            busyUntil = since.elapsed() / 1000.0;
            quietFor = 0;
        } else {
            quietFor += 0.05;
        }
        lastCpu = cpu;
    }
    return busyUntil;
}

// CPU share of a process over `seconds`, appending a row every 100 ms when
// `appendTo` is open.
double CpuShare(qint64 pid, double seconds, std::ofstream* appendTo, int& nextRow)
{
    QElapsedTimer clock;
    clock.start();
    const double before = CpuSeconds(pid);
    for (qint64 tick = 1; clock.elapsed() < seconds * 1000; ++tick) {
        if (appendTo) {
            *appendTo << RowText(nextRow++);
            appendTo->flush();
        }
        const qint64 wait = tick * 100 - clock.elapsed();
        if (wait > 0)
            QThread::msleep(static_cast<unsigned long>(wait));
    }
    return (CpuSeconds(pid) - before) / (clock.elapsed() / 1000.0);
}

// An X server of the bench's own; its display name, or empty when it would
// not start.
QString StartServer(QProcess& server)
{
    server.setProgram(QStringLiteral("Xvfb"));
    server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
        QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    server.start();
    if (!server.waitForStarted())
        return {};
    QByteArray number;
    while (!number.endsWith('\n') && server.waitForReadyRead(10'000))
        number += server.readAllStandardOutput();
    number = number.trimmed();
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

} // namespace

int main(int argc, char* argv[])
{
    const bool x11 = argc > 1 && std::string(argv[1]) == "--x11";
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir folder;
    const std::string log = folder.filePath(QStringLiteral("Log.csv")).toStdString();
    WriteDay(log);
    std::printf("log of %d rows, %.1f MB\n", kDayRows,
        static_cast<double>(QFileInfo(QString::fromStdString(log)).size()) / 1e6);

    QProcess server;
    QProcess viewer;
    if (x11) {
        const QString display = StartServer(server);
        if (display.isEmpty()) {
            std::fputs("cannot start Xvfb\n", stderr);
            return 1;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        viewer.setProcessEnvironment(environment);
        std::printf("on Xvfb %s, 1280x800x24\n", qPrintable(display));
    } else {
        std::printf("on the offscreen platform: no display server\n");
    }
    viewer.setProgram(QStringLiteral(PELLOMIR_VIEW));
    viewer.setArguments({QString::fromStdString(log)});
    QElapsedTimer started;
    started.start();
    viewer.start();
    if (!viewer.waitForStarted()) {
        std::fprintf(stderr, "cannot start %s\n", PELLOMIR_VIEW);
        return 1;
    }
    const qint64 pid = viewer.processId();
    const double openSeconds = SecondsUntilIdle(pid, started);
    // The program is busy until the last slice of the log is read and drawn;
    // its first frame comes after the first slice (viewer_bench.py times it).
    std::printf("program: open, whole log read    %6.2f s   (CPU %.2f s, RSS %ld MiB)\n", openSeconds, CpuSeconds(pid),
        RssKiB(pid) / 1024);

    std::ofstream append(log, std::ios::binary | std::ios::app);
    int nextRow = kDayRows;
    const qint64 serverPid = x11 ? server.processId() : 0;
    const double serverBefore = x11 ? CpuSeconds(serverPid) : 0;
    const double idle = CpuShare(pid, 10, nullptr, nextRow);
    const double serverIdle = x11 ? CpuSeconds(serverPid) : 0;
    // Three spans of 10 s: the machine's noise shows as their range.
    std::vector<double> following;
    for (int span = 0; span < 3; ++span)
        following.push_back(CpuShare(pid, 10, &append, nextRow));
    const double serverFollowing = x11 ? CpuSeconds(serverPid) : 0;
    const double idleAfter = CpuShare(pid, 10, nullptr, nextRow);
    std::sort(following.begin(), following.end());
    std::printf("program: idle, nothing appended   %6.2f %% of a core (10 s)\n", 100 * idle);
    std::printf("program: following 10 rows/s      %6.2f %% of a core (median of 3 x 10 s, %.2f-%.2f; last 60 s"
                " shown, RSS %ld MiB)\n",
        100 * following[1], 100 * following.front(), 100 * following.back(), RssKiB(pid) / 1024);
    std::printf("program: idle again after a run   %6.2f %% of a core (10 s)\n", 100 * idleAfter);
    if (x11) {
        // The bench's own clock is the span: near enough for a share.
        std::printf("Xvfb:    idle                     %6.2f %% of a core\n", 100 * (serverIdle - serverBefore) / 10);
        std::printf(
            "Xvfb:    following 10 rows/s      %6.2f %% of a core (30 s)\n", 100 * (serverFollowing - serverIdle) / 30);
    }
    viewer.terminate();
    viewer.waitForFinished();
#ifdef PELLOMIR_FLOOR_LABEL
    if (x11) {
        // A bare window changing one label ten times a second: what any Qt
        // program repainting at the rate of the rows pays on this X server.
        QProcess floor;
        floor.setProcessEnvironment(viewer.processEnvironment());
        floor.setProgram(QStringLiteral(PELLOMIR_FLOOR_LABEL));
        floor.start();
        if (floor.waitForStarted()) {
            QThread::sleep(5);
            const double serverBefore = CpuSeconds(serverPid);
            int none = 0;
            const double share = CpuShare(floor.processId(), 10, nullptr, none);
            std::printf("floor:   one label, 10 repaints/s %6.2f %% of a core (10 s), Xvfb %.2f %%\n", 100 * share,
                100 * (CpuSeconds(serverPid) - serverBefore) / 10);
            floor.terminate();
            floor.waitForFinished();
        }
    }
#endif
    if (x11) {
        server.terminate();
        server.waitForFinished();
        return 0; // the harness figure does not depend on the display
    }

    // Harness: the whole day redrawn, as each new row does in the Whole run
    // view. Painting is left out; the offscreen platform paints on demand.
    pellomir::view::ViewerWindow window(QString::fromStdString(log));
    window.show();
    while (window.Rows().Size() < static_cast<std::size_t>(nextRow))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    window.ShowWholeRun(true);
    QElapsedTimer redraw;
    redraw.start();
    constexpr int kRedraws = 50;
    for (int i = 0; i < kRedraws; ++i)
        window.SetFixedRange(-10.0, 10.0 + 0.001 * (i + 1)); // each change redraws
    std::printf("harness: whole-day redraw         %6.2f ms each (envelope and series, no painting)\n",
        static_cast<double>(redraw.nsecsElapsed()) / 1e6 / kRedraws);
    return 0;
}
