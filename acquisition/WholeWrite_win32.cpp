/*
 * Windows form of the whole-or-nothing write: it notes the file pointer, writes in pieces no
 * larger than a DWORD can count, and on failure moves the pointer back and ends the file there.
 */
#include "acquisition/WholeWrite.h"

#include <algorithm>
#include <cstddef>
#include <limits>

#include <windows.h>

namespace pellomir {

unsigned long WriteWholeOrNothing(void* file, std::string_view bytes) noexcept
{
    LARGE_INTEGER start {};
    // Reading the pointer fails on a handle without a position, and then nothing is cut back.
    const bool haveStart = ::SetFilePointerEx(file, LARGE_INTEGER {}, &start, FILE_CURRENT) != 0;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::size_t rest = bytes.size() - written;
        // WriteFile takes a DWORD count, so text longer than that maximum is written in several
        // calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest, std::numeric_limits<DWORD>::max()));
        DWORD n = 0;
        const bool wrote = ::WriteFile(file, bytes.data() + written, chunk, &n, nullptr) != 0;
        if (wrote && n > 0) {
            written += n;
            continue;
        }
        // A write that took nothing without an error is a full disk.
        const DWORD error = wrote ? ERROR_DISK_FULL : ::GetLastError();
        // Setting the end at the start offset drops the part of the bytes already written.
        if (haveStart && written > 0) {
            ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
            ::SetEndOfFile(file);
        }
        return error;
    }
    return 0;
}

} // namespace pellomir
