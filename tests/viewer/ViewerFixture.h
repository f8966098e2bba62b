// What the window's tests share: a log in a folder of its own, rows and row
// times written into it as a logger writes them, a clock that stands still
// until the test moves it, and how long a condition is waited for.
#pragma once

#include "viewer/TailPreview.h"
#include "viewer/ViewerWindow.h"

#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

namespace pellomir::view::fixture {

// 2026-01-01T10:00:00Z
inline constexpr qint64 kStartMs = 1'767'261'600'000;

// A wait for what the timer or the file watcher brings: passes as soon as it
// holds, and allows a machine busy many times over.
inline constexpr int kWaitMs = 30'000;

// A logger's line for row `number`, taken `ms` after the start.
inline std::string TimesText(int number, qint64 ms)
{
    return std::to_string(number) + ","
        + QDateTime::fromMSecsSinceEpoch(kStartMs + ms, Qt::UTC)
              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
              .toStdString()
        + "\r\n";
}

// Row `number`, channel c at `volts + c * channelStep`.
inline std::string RowText(int number, double volts, double channelStep)
{
    ScanBuffer values {};
    for (std::size_t channel = 0; channel < values.size(); ++channel)
        values[channel] = volts + static_cast<double>(channel) * channelStep;
    return LogRow(number, values, ",");
}

// The steady clock the run is measured on, moved by the test alone: how fast
// the machine polls changes nothing drawn.
class TestClock {
public:
    LiveRun::Clock Get() const
    {
        return [ms = Ms] { return *ms; };
    }
    void Advance(std::int64_t ms) { *Ms += ms; }

private:
    std::shared_ptr<std::int64_t> Ms = std::make_shared<std::int64_t>(0);
};

// Sizes that make a log of a few thousand rows a long one, its end read
// first and the whole of it in polls of `pollBytes`; the sizes before are
// back once it goes.
class SmallTails {
public:
    explicit SmallTails(std::size_t tailBytes = 16 * 1024, std::size_t pollBytes = 32 * 1024)
        : Kept(TailSizesInUse())
    {
        TailSizesInUse() = {4 * tailBytes, tailBytes, tailBytes / 2, pollBytes};
    }
    ~SmallTails() { TailSizesInUse() = Kept; }
    SmallTails(const SmallTails&) = delete;
    SmallTails& operator=(const SmallTails&) = delete;

private:
    TailSizes Kept;
};

// A log and its side file in a folder of their own, and the window on it.
class FollowedFolder {
public:
    FollowedFolder()
        : Log(Folder.filePath(QStringLiteral("Log.csv")).toStdString())
        , Times(TimesFileName(Log))
    {
    }
    bool Valid() const { return Folder.isValid(); }
    void Write(const std::string& bytes, std::ios::openmode mode = std::ios::app) const
    {
        std::ofstream(Log, std::ios::binary | std::ios::out | mode) << bytes;
    }
    void WriteTimes(const std::string& bytes, std::ios::openmode mode = std::ios::app) const
    {
        std::ofstream(Times, std::ios::binary | std::ios::out | mode) << bytes;
    }
    // The side file last changed when the log did, as a logger writing both
    // leaves them: however long the test took between the two writes.
    bool TimesChangedWithLog() const
    {
        struct stat log { };
        if (::stat(Log.c_str(), &log) != 0)
            return false;
        const timespec both[2] = {log.st_atim, log.st_mtim};
        return ::utimensat(AT_FDCWD, Times.c_str(), both, 0) == 0;
    }
    std::unique_ptr<ViewerWindow> Open(const TestClock& clock) const
    {
        auto window = std::make_unique<ViewerWindow>(QString::fromStdString(Log), clock.Get());
        // The width the tests' clicks are planned for.
        window->resize(1000, 620);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }

    QTemporaryDir Folder;
    const std::string Log;
    const std::string Times;
};

} // namespace pellomir::view::fixture
