#include "PosixPlatform.h"

#include <LogFile.h>
#include <RowTimes.h>
#include <WholeWrite.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellomir::logger {

namespace {

using namespace std::chrono_literals;

// A terminal needs the elapsed time to move even when rows are far apart,
// but not redrawn at every row of a fast run.
constexpr auto kRedrawInterval = 250ms;
constexpr auto kIdleRedraw = 1s;

std::string CannotWriteTimes(const std::string& name, int error)
{
    return CannotWriteMessage(name, TrimSystemMessage(std::strerror(error)));
}

class PosixTimesFile : public TimesFile {
public:
    PosixTimesFile(std::string name, int fd, bool created)
        : Name(std::move(name))
        , Fd(fd)
        , Created(created)
    {
    }
    ~PosixTimesFile() override { ::close(Fd); }
    PosixTimesFile(const PosixTimesFile&) = delete;
    PosixTimesFile& operator=(const PosixTimesFile&) = delete;

    void Begin() override
    {
        if (::ftruncate(Fd, 0) == -1)
            throw FileError(CannotWriteTimes(Name, errno));
        Append(TimesHeader());
    }

    void Append(std::string_view line) override
    {
        if (const int error = WriteWholeOrNothing(Fd, line); error != 0)
            throw FileError(CannotWriteTimes(Name, error));
    }

    void Sync() override
    {
        while (::fdatasync(Fd) == -1) {
            if (errno != EINTR)
                throw FileError(CannotWriteTimes(Name, errno));
        }
    }

    void Abandon() noexcept override
    {
        if (Created)
            ::unlink(Name.c_str());
    }

private:
    std::string Name;
    int Fd;
    bool Created;
};

timespec ToTimespec(Clock::duration span)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(span);
    timespec result {};
    result.tv_sec = static_cast<time_t>(seconds.count());
    result.tv_nsec = static_cast<long>(std::chrono::nanoseconds(span - seconds).count());
    return result;
}

} // namespace

PosixPlatform::PosixPlatform()
    : OnTerminal(::isatty(STDERR_FILENO) == 1)
    , Started(Clock::now())
{
    sigemptyset(&StopSignals);
    // A closed terminal or ssh session ends the run as Ctrl+C does.
    for (const int stop : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&StopSignals, stop);
    sigprocmask(SIG_BLOCK, &StopSignals, nullptr);
    // A reader of standard error that went away fails that write, and the
    // exit status stays the run's own.
    std::signal(SIGPIPE, SIG_IGN);
}

Clock::time_point PosixPlatform::Now()
{
    return Clock::now();
}

std::chrono::system_clock::time_point PosixPlatform::WallClock()
{
    return std::chrono::system_clock::now();
}

bool PosixPlatform::WaitUntil(Clock::time_point deadline)
{
    // The signals stay blocked and are taken here, so one that arrives
    // between the check and the wait is not lost until the next row.
    for (;;) {
        if (Stopping)
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return true;
        Clock::time_point wake = deadline;
        if (OnTerminal)
            wake = std::min(wake, now + kIdleRedraw);
        const timespec timeout = ToTimespec(wake - now);
        if (const int signal = ::sigtimedwait(&StopSignals, nullptr, &timeout); signal > 0) {
            Stopping = true;
            StopSignal = signal;
            return false;
        }
        if (OnTerminal && errno == EAGAIN)
            DrawProgress(Clock::now());
    }
}

bool PosixPlatform::StopRequested()
{
    const timespec none {};
    while (!Stopping) {
        if (const int signal = ::sigtimedwait(&StopSignals, nullptr, &none); signal > 0) {
            Stopping = true;
            StopSignal = signal;
        } else if (errno != EINTR) {
            break;
        }
    }
    return Stopping;
}

std::string PosixPlatform::StopCause()
{
    const char* name = StopSignal > 0 ? ::sigabbrev_np(StopSignal) : nullptr;
    return name != nullptr ? std::string("SIG") + name : "a stop request";
}

std::unique_ptr<TimesFile> PosixPlatform::OpenTimesFile(const std::string& name)
{
    const auto refused = [&name](std::string_view why) { return FileError(CannotCreateMessage(name, why)); };
    // Without blocking: a FIFO with no reader would hold the start, deaf to
    // Ctrl+C, and a device would take the header and rows as a file does not.
    constexpr int kFlags = O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    bool created = false;
    int fd = ::open(name.c_str(), kFlags);
    if (fd == -1 && errno == ENOENT) {
        fd = ::open(name.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
        created = fd != -1;
    }
    if (fd == -1 && errno == ENXIO)
        throw refused(kNotRegularFile);
    if (fd == -1)
        throw refused(TrimSystemMessage(std::strerror(errno)));
    struct stat info { };
    if (::fstat(fd, &info) == -1 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw refused(kNotRegularFile);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return std::make_unique<PosixTimesFile>(name, fd, created);
}

void PosixPlatform::ShowProgress(std::int64_t rows, std::int64_t missed, Clock::duration)
{
    Rows = rows;
    Missed = missed;
    const Clock::time_point now = Clock::now();
    if (OnTerminal && (!ProgressShown || now - LastDrawn >= kRedrawInterval))
        DrawProgress(now);
}

void PosixPlatform::EndProgress()
{
    if (!ProgressShown)
        return;
    DrawProgress(Clock::now());
    std::fputs("\n", stderr);
    std::fflush(stderr);
    ProgressShown = false;
}

void PosixPlatform::DrawProgress(Clock::time_point now)
{
    const double seconds = std::chrono::duration<double>(now - Started).count();
    const auto whole = static_cast<long long>(seconds);
    // A rate over the first few milliseconds says nothing.
    char rate[32] = "-";
    if (seconds >= 1.0)
        std::snprintf(rate, sizeof rate, "%.2f", static_cast<double>(Rows) / seconds);
    // Carriage return and erase to the end of the line: one line, in place.
    std::fprintf(stderr, "\r%lld rows  %02lld:%02lld:%02lld  %s rows/s  %lld missed\x1b[K",
        static_cast<long long>(Rows), whole / 3600, whole / 60 % 60, whole % 60, rate, static_cast<long long>(Missed));
    std::fflush(stderr);
    ProgressShown = true;
    LastDrawn = now;
}

} // namespace pellomir::logger
