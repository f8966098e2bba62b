// POSIX form of the log file. Share modes become open-file-description locks:
// the run holds a shared lock while the log is open, and creating takes an
// exclusive one before anything is truncated, so a second start, from this
// process or another, fails without touching a held log. Programs that take no
// lock (a viewer, an editor) read and write the file as they please. Locks die
// with their descriptors, so a killed run leaves nothing stale behind.
#include "acquisition/LogFile.h"

#include "acquisition/LogFileSeam.h"
#include "acquisition/Text.h"
#include "acquisition/WholeWrite.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellomir {

namespace {

std::string SystemText(int error)
{
    return TrimSystemMessage(std::strerror(error));
}

std::string WorkingFolder()
{
    // Allocated by the system, so a folder deeper than PATH_MAX is named too.
    if (char* folder = ::getcwd(nullptr, 0)) {
        std::string path(folder);
        std::free(folder);
        return path;
    }
#ifdef __linux__
    // The working folder was removed; the kernel still knows what it was
    // and marks it "(deleted)", which tells the user what went wrong.
    for (std::size_t size = PATH_MAX;; size *= 2) {
        std::string link(size, '\0');
        const ssize_t length = ::readlink("/proc/self/cwd", link.data(), link.size());
        if (length <= 0)
            return {};
        if (static_cast<std::size_t>(length) < link.size()) {
            link.resize(static_cast<std::size_t>(length));
            return link;
        }
    }
#else
    return {};
#endif
}

std::string FullPath(const std::string& name)
{
    if (!name.empty() && name.front() == '/')
        return name;
    std::string path = WorkingFolder();
    if (path.empty())
        return name;
    if (path.back() != '/')
        path += '/';
    return path + name;
}

// Without this a file size limit would kill the process at the write
// instead of failing that write.
void IgnoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

bool LockWholeFile(int fd, short type)
{
    struct flock lock { };
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    while (::fcntl(fd, F_OFD_SETLK, &lock) == -1) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool IsLockConflict(int error)
{
    return error == EAGAIN || error == EACCES;
}

// Closes the descriptor on every path until it is released.
class Descriptor {
public:
    explicit Descriptor(int fd) noexcept
        : Fd(fd)
    {
    }
    Descriptor(Descriptor&& other) noexcept
        : Fd(other.Release())
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (Fd != -1)
            ::close(Fd);
        Fd = other.Release();
        return *this;
    }
    ~Descriptor()
    {
        if (Fd != -1)
            ::close(Fd);
    }

    int Get() const noexcept { return Fd; }
    int Release() noexcept { return std::exchange(Fd, -1); }

private:
    int Fd;
};

int OpenRetrying(const std::string& name, int flags)
{
    int fd;
    do {
        // Without blocking: a FIFO or a device must be refused, not waited on.
        fd = ::open(name.c_str(), flags | O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    } while (fd == -1 && errno == EINTR);
    return fd;
}

// The system's text for what is wrong with a log that is not a plain file,
// or empty when it is one.
std::string NotAPlainFile(const struct stat& info)
{
    if (S_ISREG(info.st_mode))
        return {};
    if (S_ISDIR(info.st_mode))
        return SystemText(EISDIR);
    return std::string(kNotRegularFile);
}

// Creates or empties the file and leaves it locked, shared by then, so that
// no other start can slip in before the reopened log holds its own lock.
// `created`: whether the name was new, so a failed start can take it back.
Descriptor CreateEmpty(const std::string& name, const std::string& fullPath, ExistingLog existing, bool& created)
{
    // A FIFO or a device in the log's place is not even opened: opening some
    // devices does something of its own.
    struct stat info { };
    if (::stat(name.c_str(), &info) == 0) {
        if (const std::string wrong = NotAPlainFile(info); !wrong.empty())
            throw FileError(CannotCreateMessage(fullPath, wrong));
    }
    Descriptor file(OpenRetrying(name, O_CREAT | O_EXCL));
    created = file.Get() != -1;
    if (!created && errno == EEXIST)
        file = Descriptor(OpenRetrying(name, O_CREAT));
    if (file.Get() == -1)
        throw FileError(CannotCreateMessage(fullPath, SystemText(errno)));
    if (::fstat(file.Get(), &info) == -1)
        throw FileError(CannotCreateMessage(fullPath, SystemText(errno)));
    if (const std::string wrong = NotAPlainFile(info); !wrong.empty())
        throw FileError(CannotCreateMessage(fullPath, wrong));
    // Lock before truncating: a log held by a run must not lose a byte.
    if (!LockWholeFile(file.Get(), F_WRLCK)) {
        // Someone holds the log for a run; say "busy", not "try again".
        throw FileError(CannotCreateMessage(fullPath, SystemText(IsLockConflict(errno) ? EBUSY : errno)));
    }
    // Asked under the lock, so no start of ours can fill it in between.
    if (existing == ExistingLog::Refuse && ::fstat(file.Get(), &info) == 0 && info.st_size > 0)
        throw LogExistsError(fullPath);
    if (::ftruncate(file.Get(), 0) == -1 || !LockWholeFile(file.Get(), F_RDLCK))
        throw FileError(CannotCreateMessage(fullPath, SystemText(errno)));
    return file;
}

Descriptor OpenShared(const std::string& name, const std::string& fullPath)
{
    if (const int failure = TakeReopenFailureForTest())
        throw FileError(CannotOpenMessage(fullPath, SystemText(failure)));
    Descriptor file(OpenRetrying(name, 0));
    if (file.Get() == -1)
        throw FileError(CannotOpenMessage(fullPath, SystemText(errno)));
    // Something else may have taken the name since it was created.
    struct stat info { };
    if (::fstat(file.Get(), &info) == -1)
        throw FileError(CannotOpenMessage(fullPath, SystemText(errno)));
    if (const std::string wrong = NotAPlainFile(info); !wrong.empty())
        throw FileError(CannotOpenMessage(fullPath, wrong));
    // Rows are written whole, waiting for the disk as any file's writes do.
    const int flags = ::fcntl(file.Get(), F_GETFL);
    if (flags == -1 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) == -1)
        throw FileError(CannotOpenMessage(fullPath, SystemText(errno)));
    if (!LockWholeFile(file.Get(), F_RDLCK))
        throw FileError(CannotOpenMessage(fullPath, SystemText(IsLockConflict(errno) ? EBUSY : errno)));
    return file;
}

} // namespace

LogFile LogFile::OpenForRun(const std::string& name, ExistingLog existing, FailedStart failed)
{
    IgnoreFileSizeSignal();
    const std::string fullPath = FullPath(name);
    bool created = false;
    const Descriptor held = CreateEmpty(name, fullPath, existing, created);
    return StartRun(
        fullPath, created, failed, [&] { return std::intptr_t {OpenShared(name, fullPath).Release()}; },
        [&] { ::unlink(name.c_str()); });
}

namespace {

// A pipe or a terminal gets a description of its own that does not wait;
// anything else is written as it is: a file or /dev/null never makes a row
// wait.
int OwnOutputDescription()
{
    struct stat info { };
    if (::fstat(STDOUT_FILENO, &info) == -1)
        return -1;
    if (!S_ISFIFO(info.st_mode) && !(S_ISCHR(info.st_mode) && ::isatty(STDOUT_FILENO) == 1))
        return -1;
    return OwnDescriptionWithoutWaiting(STDOUT_FILENO);
}

} // namespace

LogFile LogFile::OverStandardOutput()
{
    // The header waits as any start does; only rows must never wait.
    const int fd = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd == -1)
        throw FileError(CannotWriteOutputMessage(SystemText(errno)));
    LogFile log(fd, std::string(kStandardOutputPath));
    if (const int error = WriteWholeOrNothing(fd, LogHeader()); error != 0)
        throw WriteError(std::string(kStandardOutputPath), SystemText(error));
    if (const int own = OwnOutputDescription(); own != -1) {
        ::close(fd);
        log.Handle = own;
        log.WithoutWaiting = true;
    }
    return log;
}

void LogFile::Append(std::string_view text)
{
    const int fd = static_cast<int>(Handle);
    if (WithoutWaiting) {
        const auto failed = [](int error) { return WriteError(std::string(kStandardOutputPath), SystemText(error)); };
        // The rest of a row the terminal took in part goes first, or nothing.
        if (!Unsent.empty()) {
            const WriteOutcome rest = WriteWithoutWaiting(fd, Unsent);
            Unsent.erase(0, rest.Written);
            if (rest.Error != 0 && rest.Error != EAGAIN)
                throw failed(rest.Error);
            if (!Unsent.empty())
                throw OutputBusyError();
        }
        const WriteOutcome outcome = WriteWithoutWaiting(fd, text);
        if (outcome.Error == EAGAIN && outcome.Written == 0)
            throw OutputBusyError();
        if (outcome.Error == EAGAIN)
            Unsent.assign(text.substr(outcome.Written));
        else if (outcome.Error != 0)
            throw failed(outcome.Error);
        return;
    }
    if (Path == kStandardOutputPath) {
        // A reader that went away (SIGPIPE is ignored) or a full disk.
        if (const int error = WriteWholeOrNothing(fd, text); error != 0)
            throw WriteError(Path, SystemText(error));
        return;
    }
    // Removing the file, or its folder with it, leaves the run writing into a
    // file without a name, gone at Stop. Rows are refused instead, like any
    // row that cannot be saved, and the message says why.
    struct stat info { };
    if (::fstat(fd, &info) == 0 && info.st_nlink == 0)
        throw FileError(RemovedMessage(Path));
    if (const int error = WriteWholeOrNothing(fd, text); error != 0)
        throw WriteError(Path, SystemText(error));
}

void LogFile::Sync()
{
    if (const int failure = RunSyncHookForTest())
        throw FileError(CannotWriteMessage(Path, SystemText(failure)));
    const int fd = static_cast<int>(Handle);
    while (::fdatasync(fd) == -1) {
        if (errno == EINTR)
            continue;
        // A pipe, a terminal or a socket keeps nothing to hand over.
        if (errno == EINVAL || errno == EROFS)
            return;
        throw FileError(CannotWriteMessage(Path, SystemText(errno)));
    }
}

void LogFile::Close() noexcept
{
    if (Handle != -1) {
        ::close(static_cast<int>(Handle));
        Handle = -1;
    }
}

} // namespace pellomir
