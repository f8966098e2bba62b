#include "logger/PosixPlatform.h"

#include "acquisition/LogFile.h"
#include "acquisition/RowTimes.h"
#include "acquisition/WholeWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellomir::logger {

namespace {

using namespace std::chrono_literals;

// A terminal needs the elapsed time to move even when rows are far apart,
// but not redrawn at every row of a fast run.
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

// The terminal of standard error, written without waiting: a terminal
// nobody reads (a suspended ssh client, Ctrl+S) then drops a progress update
// instead of holding up the rows.
int OwnTerminalDescription()
{
    return ::isatty(STDERR_FILENO) == 1 ? OwnDescriptionWithoutWaiting(STDERR_FILENO) : -1;
}

} // namespace

PosixPlatform::PosixPlatform()
    : ProgressFd(OwnTerminalDescription())
    , OnTerminal(ProgressFd != -1)
    , Progress(Clock::now())
{
    sigemptyset(&StopSignals);
    // A closed terminal or ssh session ends the run as Ctrl+C does.
    for (const int stop : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&StopSignals, stop);
    sigprocmask(SIG_BLOCK, &StopSignals, nullptr);
    // Taken in the same wait as the grid point and the output.
    SignalFd = ::signalfd(-1, &StopSignals, SFD_NONBLOCK | SFD_CLOEXEC);
    // A reader of standard error that went away fails that write, and the
    // exit status stays the run's own.
    std::signal(SIGPIPE, SIG_IGN);
    // A split run holds each file it wrote until it ends, one descriptor each.
    struct rlimit files { };
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

PosixPlatform::~PosixPlatform()
{
    FinishBackground();
    {
        const std::lock_guard<std::mutex> lock(JobsLock);
        Closing = true;
    }
    JobsChanged.notify_all();
    if (Worker.joinable())
        Worker.join();
    if (SignalFd != -1)
        ::close(SignalFd);
    if (ProgressFd != -1)
        ::close(ProgressFd);
}

Clock::time_point PosixPlatform::Now()
{
    return Clock::now();
}

std::chrono::system_clock::time_point PosixPlatform::WallClock()
{
    return std::chrono::system_clock::now();
}

bool PosixPlatform::TakeStopSignal()
{
    if (Stopping)
        return true;
    if (SignalFd != -1) {
        signalfd_siginfo info {};
        ssize_t n;
        do {
            n = ::read(SignalFd, &info, sizeof info);
        } while (n == -1 && errno == EINTR);
        if (n == static_cast<ssize_t>(sizeof info)) {
            Stopping = true;
            StopSignal = static_cast<int>(info.ssi_signo);
        }
        return Stopping;
    }
    const timespec none {};
    for (;;) {
        if (const int signal = ::sigtimedwait(&StopSignals, nullptr, &none); signal > 0) {
            Stopping = true;
            StopSignal = signal;
            return true;
        }
        if (errno != EINTR)
            return false;
    }
}

bool PosixPlatform::Wait(Clock::time_point deadline, bool forOutput)
{
    // The signals stay blocked and are taken here, so one that arrives
    // between the check and the wait is not lost until the next row.
    for (;;) {
        if (TakeStopSignal())
            return false;
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return true;
        Clock::time_point wake = deadline;
        if (OnTerminal)
            wake = std::min(wake, now + kIdleRedraw);
        pollfd watched[2] = {{SignalFd, POLLIN, 0}, {STDOUT_FILENO, POLLOUT, 0}};
        const nfds_t count = forOutput ? 2 : 1;
        const timespec timeout = ToTimespec(wake - now);
        const int ready = ::ppoll(watched, count, &timeout, nullptr);
        if (ready == -1 && errno != EINTR)
            return !forOutput; // no wait to be had: the write says what is wrong
        // A reader gone or an error: the write says so.
        if (forOutput && (watched[1].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0)
            return true;
        if (ready == 0 && OnTerminal)
            DrawProgress(Clock::now());
    }
}

bool PosixPlatform::WaitUntil(Clock::time_point deadline)
{
    return Wait(deadline, false);
}

bool PosixPlatform::WaitForOutput(Clock::time_point until)
{
    if (TakeStopSignal())
        return false;
    pollfd output {STDOUT_FILENO, POLLOUT, 0};
    if (::poll(&output, 1, 0) == 1)
        return true;
    if (!Wait(until, true))
        return false;
    // Woken by the output, not by the end.
    output.revents = 0;
    return ::poll(&output, 1, 0) == 1 || Clock::now() < until;
}

bool PosixPlatform::StopRequested()
{
    return TakeStopSignal();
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
    const Clock::time_point now = Clock::now();
    if (Progress.Update(rows, missed, now) && OnTerminal)
        DrawProgress(now);
}

void PosixPlatform::EndProgress()
{
    if (Progress.Shown())
        DrawProgress(Clock::now(), true);
    Progress.Ended();
    // The log is closed by now. Should standard error not take the closing
    // lines (a terminal nobody reads), a further stop signal ends the
    // program there; one that came before is already answered.
    if (SignalFd != -1) {
        signalfd_siginfo info {};
        while (::read(SignalFd, &info, sizeof info) > 0 || errno == EINTR) { }
    }
    sigprocmask(SIG_UNBLOCK, &StopSignals, nullptr);
}

// The progress line is erased; the next row draws it again below the message.
void PosixPlatform::BeforeMessage()
{
    if (Progress.Shown())
        static_cast<void>(WriteWithoutWaiting(ProgressFd, "\r\x1b[K"));
    Progress.Ended();
}

void PosixPlatform::DrawProgress(Clock::time_point now, bool last)
{
    // Carriage return and erase to the end of the line: one line, in place.
    const std::string line = "\r" + Progress.Draw(now) + "\x1b[K" + (last ? "\n" : "");
    // One write that never waits: an update the terminal cannot take now is
    // dropped, and the next one draws the whole line again.
    static_cast<void>(WriteWithoutWaiting(ProgressFd, line));
}

void PosixPlatform::InBackground(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> lock(JobsLock);
        Jobs.push_back(std::move(job));
    }
    // Started by the run's thread, so it keeps the stop signals blocked.
    if (!Worker.joinable())
        Worker = std::thread([this] { Work(); });
    JobsChanged.notify_all();
}

void PosixPlatform::FinishBackground()
{
    std::unique_lock<std::mutex> lock(JobsLock);
    JobsChanged.wait(lock, [this] { return Jobs.empty() && !JobRunning; });
}

void PosixPlatform::Work()
{
    std::unique_lock<std::mutex> lock(JobsLock);
    for (;;) {
        JobsChanged.wait(lock, [this] { return Closing || !Jobs.empty(); });
        if (Jobs.empty())
            return;
        std::function<void()> job = std::move(Jobs.front());
        Jobs.pop_front();
        JobRunning = true;
        lock.unlock();
        job();
        lock.lock();
        JobRunning = false;
        JobsChanged.notify_all();
    }
}

} // namespace pellomir::logger
