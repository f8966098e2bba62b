/*
 * Writes byte strings to POSIX descriptors in two ways: WriteWholeOrNothing loops until every byte
 * is taken and on failure truncates back to the starting offset, while WriteWithoutWaiting stops
 * at the first write that would block and reports how far it got. OwnDescriptionWithoutWaiting
 * reopens a standard descriptor through /proc so that the non-blocking flag sits on a new open
 * file description.
 */
#include "acquisition/WholeWrite.h"

#include <cerrno>
#include <cstddef>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace pellomir {

int WriteWholeOrNothing(int fd, std::string_view bytes) noexcept
{
    // On a descriptor that cannot seek, such as a pipe, the start is -1 and a failed write is left
    // as it is.
    const off_t start = ::lseek(fd, 0, SEEK_CUR);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        // A signal that interrupts the write is retried, not reported.
        if (n == -1 && errno == EINTR)
            continue;
        // A write that returned 0 took nothing without setting errno, and counts as a full disk.
        const int error = n == 0 ? ENOSPC : errno;
        if (start != -1 && written > 0) {
            [[maybe_unused]] const int truncated = ::ftruncate(fd, start);
            ::lseek(fd, start, SEEK_SET);
        }
        return error;
    }
    return 0;
}

WriteOutcome WriteWithoutWaiting(int fd, std::string_view bytes) noexcept
{
    WriteOutcome outcome;
    while (outcome.Written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + outcome.Written, bytes.size() - outcome.Written);
        if (n > 0) {
            outcome.Written += static_cast<std::size_t>(n);
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        // EWOULDBLOCK is folded into EAGAIN, and a write taking nothing counts as having to wait,
        // so callers test for one code.
        outcome.Error = n == 0 ? EAGAIN : (errno == EWOULDBLOCK ? EAGAIN : errno);
        break;
    }
    return outcome;
}

int OwnDescriptionWithoutWaiting(int fd) noexcept
{
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    int own;
    do {
        // Opening the /proc link makes a new description, so the O_NONBLOCK set here leaves the
        // inherited one as it was; EINTR is retried.
        own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (own == -1 && errno == EINTR);
    return own;
}

} // namespace pellomir
