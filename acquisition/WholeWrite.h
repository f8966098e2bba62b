#pragma once

#include <cstddef>
#include <string_view>

namespace pellomir {

// Writes all of `bytes` at the file's position. On failure the file is cut
// back to where the bytes began and the position put there, so a reader only
// ever finds whole lines and the next write starts where this one did.
#ifdef _WIN32
// Returns 0, or GetLastError()'s code (ERROR_DISK_FULL for a write that took
// nothing). A handle without a position (a pipe, a console) is not cut back.
unsigned long WriteWholeOrNothing(void* file, std::string_view bytes) noexcept;
#else
// Returns 0, or the error: errno, or ENOSPC for a write that took nothing.
int WriteWholeOrNothing(int fd, std::string_view bytes) noexcept;

struct WriteOutcome {
    std::size_t Written = 0;
    int Error = 0; // errno; EAGAIN when the rest would have to wait
};

// For a descriptor that does not wait (O_NONBLOCK) and cannot be cut back, a
// pipe or a terminal: writes what it takes at once. A pipe takes up to
// PIPE_BUF bytes whole or not at all; a terminal may take a part.
WriteOutcome WriteWithoutWaiting(int fd, std::string_view bytes) noexcept;

// A description of this process's standard output or error (`fd`) that is
// its own and does not wait, so that writing it without waiting leaves the
// shell's description (and every other program's on the same terminal) as
// it was; -1 when there is none to be had (Linux: through /proc).
int OwnDescriptionWithoutWaiting(int fd) noexcept;
#endif

} // namespace pellomir
