// Windows form of the log file, with real share modes: creating asks for no
// sharing, so it fails while any handle holds the log, this program's own
// included, before anything is truncated; the run's own handle shares read and
// write, so viewers and editors work on the file meanwhile.
#include "LogFile.h"

#include "LogFileSeam.h"
#include "Text.h"

#include <algorithm>
#include <limits>
#include <string>

#include <windows.h>

namespace pellomir {

namespace {

HANDLE AsHandle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

std::string SystemText(DWORD error)
{
    char* text = nullptr;
    const DWORD length
        = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message;
    if (length != 0 && text != nullptr)
        message.assign(text, length);
    if (text != nullptr)
        ::LocalFree(text);
    message = TrimSystemMessage(std::move(message));
    // An error the system has no text for still tells the user which one it was.
    if (message.empty())
        message = "System error " + std::to_string(error);
    return message;
}

std::string FullPath(const std::string& name)
{
    std::string path(MAX_PATH, '\0');
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD length = ::GetFullPathNameA(name.c_str(), static_cast<DWORD>(path.size()), path.data(), nullptr);
        if (length == 0)
            return name; // the open fails and says why
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length); // too small: length is the size needed, with its terminator
    }
    return name;
}

// `created`: whether the name was new, so a failed start can take it back.
void CreateEmpty(const std::string& name, const std::string& fullPath, ExistingLog existing, bool& created)
{
    // No sharing: any handle on the log, a run's included, refuses this
    // before a byte is looked at or cut.
    const HANDLE file = ::CreateFileA(
        name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw FileError(CannotCreateMessage(fullPath, SystemText(::GetLastError())));
    created = ::GetLastError() != ERROR_ALREADY_EXISTS;
    LARGE_INTEGER size {};
    if (existing == ExistingLog::Refuse && ::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        ::CloseHandle(file);
        throw LogExistsError(fullPath);
    }
    const bool emptied = ::SetEndOfFile(file) != 0;
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!emptied)
        throw FileError(CannotCreateMessage(fullPath, SystemText(error)));
}

HANDLE OpenShared(const std::string& name, const std::string& fullPath)
{
    if (const int failure = TakeReopenFailureForTest())
        throw FileError(CannotOpenMessage(fullPath, SystemText(static_cast<DWORD>(failure))));
    // No FILE_SHARE_DELETE: the log and its folder cannot be removed while a
    // run holds it, so unlike on POSIX a run never writes into a nameless file.
    const HANDLE file = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw FileError(CannotOpenMessage(fullPath, SystemText(::GetLastError())));
    return file;
}

} // namespace

LogFile LogFile::OpenForRun(const std::string& name, ExistingLog existing, FailedStart failed)
{
    const std::string fullPath = FullPath(name);
    bool created = false;
    CreateEmpty(name, fullPath, existing, created);
    try {
        LogFile log(reinterpret_cast<std::intptr_t>(OpenShared(name, fullPath)), fullPath);
        log.Append(LogHeader());
        return log;
    } catch (const FileError&) {
        // A full disk must not leave an empty file without even its header
        // behind; one that was there before stays, empty.
        if (created && failed == FailedStart::RemoveCreated)
            ::DeleteFileA(name.c_str());
        throw;
    }
}

LogFile LogFile::OverStandardOutput()
{
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), ::GetStdHandle(STD_OUTPUT_HANDLE), ::GetCurrentProcess(), &copy, 0,
            FALSE, DUPLICATE_SAME_ACCESS))
        throw FileError(CannotWriteOutputMessage(SystemText(::GetLastError())));
    LogFile log(reinterpret_cast<std::intptr_t>(copy), std::string(kStandardOutputPath));
    log.Append(LogHeader());
    return log;
}

void LogFile::Append(std::string_view text)
{
    const HANDLE file = AsHandle(Handle);
    LARGE_INTEGER start {};
    const bool haveStart = ::SetFilePointerEx(file, LARGE_INTEGER {}, &start, FILE_CURRENT) != 0;
    std::size_t written = 0;
    while (written < text.size()) {
        const std::size_t rest = text.size() - written;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest, std::numeric_limits<DWORD>::max()));
        DWORD n = 0;
        const bool wrote = ::WriteFile(file, text.data() + written, chunk, &n, nullptr) != 0;
        if (wrote && n > 0) {
            written += n;
            continue;
        }
        // A write that took nothing without an error is a full disk.
        const DWORD error = wrote ? static_cast<DWORD>(ERROR_DISK_FULL) : ::GetLastError();
        // Leave only whole rows behind: the next row starts where this one did.
        if (haveStart && written > 0) {
            ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
            ::SetEndOfFile(file);
        }
        throw WriteError(Path, SystemText(error));
    }
}

void LogFile::Sync()
{
    if (const int failure = RunSyncHookForTest())
        throw FileError(CannotWriteMessage(Path, SystemText(static_cast<DWORD>(failure))));
    if (!::FlushFileBuffers(AsHandle(Handle))) {
        const DWORD error = ::GetLastError();
        // A console or a pipe keeps nothing to hand over.
        if (error == ERROR_INVALID_HANDLE || error == ERROR_INVALID_FUNCTION)
            return;
        throw FileError(CannotWriteMessage(Path, SystemText(error)));
    }
}

void LogFile::Close() noexcept
{
    if (Handle != -1) {
        ::CloseHandle(AsHandle(Handle));
        Handle = -1;
    }
}

} // namespace pellomir
