// Windows form of the log file, with real share modes: creating asks for no
// sharing, so it fails while any handle holds the log, this program's own
// included, before anything is truncated; the run's own handle shares read and
// write, so viewers and editors work on the file meanwhile.
#include "acquisition/LogFile.h"

#include "acquisition/LogFileSeam.h"
#include "acquisition/SystemText.h"
#include "acquisition/Text.h"
#include "acquisition/WholeWrite.h"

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
    return SystemErrorText(error);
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
    return StartRun(
        fullPath, created, failed, [&] { return reinterpret_cast<std::intptr_t>(OpenShared(name, fullPath)); },
        [&] { ::DeleteFileA(name.c_str()); });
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
    // Leave only whole rows behind: the next row starts where this one did.
    if (const unsigned long error = WriteWholeOrNothing(AsHandle(Handle), text); error != 0)
        throw WriteError(Path, SystemText(static_cast<DWORD>(error)));
}

void LogFile::Sync()
{
    if (const int failure = RunSyncHookForTest())
        throw FileError(CannotWriteMessage(Path, SystemText(static_cast<DWORD>(failure))));
    // A console or a pipe keeps nothing to hand over, and a pipe's flush
    // would wait until its reader had read everything.
    if (::GetFileType(AsHandle(Handle)) != FILE_TYPE_DISK)
        return;
    if (!::FlushFileBuffers(AsHandle(Handle)))
        throw FileError(CannotWriteMessage(Path, SystemText(::GetLastError())));
}

void LogFile::Close() noexcept
{
    if (Handle != -1) {
        ::CloseHandle(AsHandle(Handle));
        Handle = -1;
    }
}

} // namespace pellomir
