/*
 * Fills the file system under a folder with one filler file, trims it to leave a chosen number of
 * bytes free, and deletes it again. Tests call FullDiskFolder, then FillDisk, then FreeDisk to
 * give the room back.
 */
#include "tests/win32-window/FullDisk.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

std::filesystem::path FillerOf(const std::filesystem::path& folder)
{
    return folder / "filler.bin";
}

} // namespace

std::optional<std::filesystem::path> FullDiskFolder()
{
    const char* folder = std::getenv("PELLOMIR_FULL_DISK_FOLDER");
    if (folder == nullptr || *folder == '\0')
        return std::nullopt;
    return std::filesystem::path(folder);
}

void FillDisk(const std::filesystem::path& folder, std::uintmax_t leave)
{
    const std::filesystem::path filler = FillerOf(folder);
    const HANDLE file = ::CreateFileW(
        filler.wstring().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot create the filler");
    const std::vector<char> block(4096, 'f');
    LONGLONG size = 0;
    DWORD written = 0;
    // Writes 4096-byte blocks until a write fails or writes nothing, counting every byte that
    // landed, so a short last write can leave size off a page boundary.
    while (::WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) && written > 0)
        size += written;
    // Whole pages only, less what is to be left free.
    LARGE_INTEGER end {};
    // For example, 10000 bytes written with leave 4096 round down to 8192 and end at 4096; a leave
    // larger than the file clamps the length at 0.
    end.QuadPart = std::max<LONGLONG>(size / 4096 * 4096 - static_cast<LONGLONG>(leave), 0);
    ::SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    ::SetEndOfFile(file);
    ::CloseHandle(file);
}

void FreeDisk(const std::filesystem::path& folder)
{
    std::error_code ignored;
    std::filesystem::remove(FillerOf(folder), ignored);
}
