#pragma once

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
#endif

} // namespace pellomir
