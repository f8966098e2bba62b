/*
 * Holds the parts of the log file that do not depend on the platform: the wording of every file
 * message, the error types built on that wording, the test seams that the platform code consults,
 * and starting a run, moving and destroying a LogFile. Each platform file supplies the opening,
 * appending, syncing and Close that these parts call.
 */
#include "acquisition/LogFile.h"

#include "acquisition/LogFileSeam.h"
#include "acquisition/Text.h"

#include <atomic>
#include <functional>
#include <utility>

namespace pellomir {

std::string TrimSystemMessage(std::string text)
{
    // For example, "No space left on device.\r\n" becomes "No space left on device", and text made
    // only of these characters becomes empty.
    const std::size_t last = text.find_last_not_of(" \t\r\n.");
    text.erase(last == std::string::npos ? 0 : last + 1);
    return text;
}

namespace {

// "Cannot <what> file "<path>". <why>": every message about a named file.
std::string CannotMessage(std::string_view what, std::string_view fullPath, std::string_view systemText)
{
    std::string message = "Cannot ";
    message += what;
    message += " file \"";
    message += fullPath;
    message += "\". ";
    message += systemText;
    return message;
}

} // namespace

std::string CannotCreateMessage(std::string_view fullPath, std::string_view systemText)
{
    return CannotMessage("create", fullPath, systemText);
}

std::string CannotOpenMessage(std::string_view fullPath, std::string_view systemText)
{
    return CannotMessage("open", fullPath, systemText);
}

std::string CannotWriteMessage(std::string_view fullPath, std::string_view systemText)
{
    return CannotMessage("write", fullPath, systemText);
}

std::string CannotWriteOutputMessage(std::string_view systemText)
{
    return "Cannot write to " + std::string(kStandardOutputPath) + ". " + std::string(systemText);
}

// what() is always kStreamWriteError. Named() uses the standard-output wording when the path
// equals kStandardOutputPath, and the file wording otherwise.
WriteError::WriteError(std::string fullPath, std::string systemText)
    : FileError(std::string(kStreamWriteError),
        fullPath == kStandardOutputPath ? CannotWriteOutputMessage(systemText)
                                        : CannotWriteMessage(fullPath, systemText))
    , Path(std::move(fullPath))
    , Reason(std::move(systemText))
{
}

LogExistsError::LogExistsError(std::string fullPath)
    : FileError("The log file \"" + fullPath + "\" is not empty")
    , Path(std::move(fullPath))
{
}

OutputBusyError::OutputBusyError()
    : FileError("Standard output takes nothing at the moment")
{
}

std::string RemovedMessage(std::string_view fullPath)
{
    std::string message = "The log file \"";
    message += fullPath;
    message += "\" was removed; rows are no longer saved";
    return message;
}

namespace {
std::atomic<int> reopenFailure {0};
std::function<int()> syncHook;
} // namespace

void FailNextReopenForTest(int systemError) noexcept
{
    reopenFailure = systemError;
}

int TakeReopenFailureForTest() noexcept
{
    // Exchanging with 0 makes a set failure apply to a single reopen only.
    return reopenFailure.exchange(0);
}

void SetSyncHookForTest(std::function<int()> hook)
{
    syncHook = std::move(hook);
}

int RunSyncHookForTest()
{
    return syncHook ? syncHook() : 0;
}

LogFile LogFile::StartRun(const std::string& fullPath, bool created, FailedStart failed,
    const std::function<std::intptr_t()>& open, const std::function<void()>& remove)
{
    try {
        // If Append throws, `log` is destroyed as the try block unwinds, so its handle is closed
        // before remove() runs. A failing open() leaves no handle at all. Only a FileError,
        // WriteError included, can lead to removal; any other exception passes through with the
        // file left in place.
        LogFile log(open(), fullPath);
        log.Append(LogHeader());
        return log;
    } catch (const FileError&) {
        // A full disk must not leave an empty file without even its header
        // behind; one that was there before stays, empty.
        if (created && failed == FailedStart::RemoveCreated)
            remove();
        throw;
    }
}

LogFile::LogFile(LogFile&& other) noexcept
    : Handle(other.Handle)
    , Path(std::move(other.Path))
    , Unsent(std::move(other.Unsent))
    , WithoutWaiting(other.WithoutWaiting)
{
    // A Handle of -1 marks the moved-from log as holding nothing, so its Close does nothing.
    other.Handle = -1;
}

LogFile& LogFile::operator=(LogFile&& other) noexcept
{
    if (this != &other) {
        // This log's own handle is released first; otherwise it would be lost when overwritten.
        Close();
        Handle = other.Handle;
        Path = std::move(other.Path);
        Unsent = std::move(other.Unsent);
        WithoutWaiting = other.WithoutWaiting;
        other.Handle = -1;
    }
    return *this;
}

LogFile::~LogFile()
{
    Close();
}

} // namespace pellomir
