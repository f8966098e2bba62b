#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace pellomir {

// A file failure, carrying the exact message the user is shown.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // A failure whose message keeps the file and the system's reason back
    // (the window's "Stream write error"), with the words that name both, for
    // a program that says them.
    FileError(const std::string& message, std::string named)
        : std::runtime_error(message)
        , NamedText(std::move(named))
    {
    }
    // "Cannot write file "/data/run.csv". No space left on device", or the
    // message itself where it names them already.
    std::string Named() const { return NamedText.empty() ? std::string(what()) : NamedText; }

private:
    std::string NamedText;
};

// A write the system refused. The window shows what() ("Stream write error");
// a companion program names the file and the system's reason with Named():
// "Cannot write file "/home/ann/Log.csv". No space left on device".
class WriteError : public FileError {
public:
    WriteError(std::string fullPath, std::string systemText);
    const std::string& FullPath() const noexcept { return Path; }
    const std::string& SystemText() const noexcept { return Reason; }

private:
    std::string Path;
    std::string Reason;
};

// An existing log that holds something, refused by a start that must not
// replace it; the file is left as it was.
class LogExistsError : public FileError {
public:
    explicit LogExistsError(std::string fullPath);
    const std::string& FullPath() const noexcept { return Path; }

private:
    std::string Path;
};

// Standard output cannot take a row at once (a pipe nobody reads, a stopped
// terminal): nothing of the row was written, and a later row may be.
class OutputBusyError : public FileError {
public:
    OutputBusyError();
};

// What a start does with a log that already holds something.
enum class ExistingLog {
    Replace, // emptied, as the window does at each Go
    Refuse,  // LogExistsError, the file untouched
};

// What a start that fails leaves of a log it created.
enum class FailedStart {
    LeaveFile,     // the window's: the file stays, empty
    RemoveCreated, // no empty file is left behind (a full disk)
};

inline constexpr std::string_view kLogFileName = "Log.csv";
// The log name a companion program gives for standard output.
inline constexpr std::string_view kStandardOutputName = "-";
inline constexpr std::string_view kStandardOutputPath = "standard output";

// The open log of one run. Other programs may read and write the file while it
// is open; a second open of the same file, from this process or another, fails
// without touching it. Closing happens in the destructor.
class LogFile {
public:
    // Replaces or creates the file, reopens it shared and writes the header.
    // Throws FileError: "Cannot create file ...", "Cannot open file ...",
    // LogExistsError (ExistingLog::Refuse) or WriteError.
    static LogFile OpenForRun(const std::string& name = std::string(kLogFileName),
        ExistingLog existing = ExistingLog::Replace, FailedStart failed = FailedStart::LeaveFile);
    // The rows go to this process's standard output (a pipe, a terminal, a
    // file the shell opened), header first; nothing is locked or emptied.
    // A pipe or a terminal is written without waiting, through a description
    // of its own, so the shell's stays as it was. Throws FileError.
    static LogFile OverStandardOutput();

    LogFile(LogFile&& other) noexcept;
    LogFile& operator=(LogFile&& other) noexcept;
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    ~LogFile();

    // Writes all of `text` at the current position, straight to the operating
    // system. On failure nothing of `text` stays in the file, the position is
    // where the text began, and WriteError ("Stream write error") is thrown.
    // A log whose name was removed while open (POSIX lets a held file go)
    // takes nothing more and throws FileError(RemovedMessage(...)).
    // Standard output never waits: a pipe takes a row whole or, with
    // OutputBusyError, not at all; a terminal that took part of one gets the
    // rest before the next text, which is refused while it cannot.
    void Append(std::string_view text);

    // Hands what was written to the disk and waits for it (fdatasync,
    // FlushFileBuffers), so that a power cut loses none of it. A log that is a
    // pipe or a terminal has nothing to hand over. Throws
    // FileError(CannotWriteMessage(...)).
    void Sync();

private:
    LogFile(std::intptr_t handle, std::string fullPath) noexcept
        : Handle(handle)
        , Path(std::move(fullPath))
    {
    }
    void Close() noexcept;
    // The run's file from `open` once it was made or emptied, with its
    // header; a file that was `created` for it is taken back by `remove` when
    // that fails and `failed` asks for it.
    static LogFile StartRun(const std::string& fullPath, bool created, FailedStart failed,
        const std::function<std::intptr_t()>& open, const std::function<void()>& remove);

    std::intptr_t Handle;        // file descriptor or HANDLE, by platform
    std::string Path;            // full path, as messages name the file
    std::string Unsent;          // the rest of a row a terminal took in part
    bool WithoutWaiting = false; // standard output's own description of a pipe or terminal
};

// Trailing blanks, line breaks and full stops come off system error texts,
// since the message box adds its own full stop.
std::string TrimSystemMessage(std::string text);

std::string CannotCreateMessage(std::string_view fullPath, std::string_view systemText);
std::string CannotOpenMessage(std::string_view fullPath, std::string_view systemText);
std::string CannotWriteMessage(std::string_view fullPath, std::string_view systemText);
std::string RemovedMessage(std::string_view fullPath);
// "Cannot write to standard output. Broken pipe"
std::string CannotWriteOutputMessage(std::string_view systemText);
inline constexpr std::string_view kStreamWriteError = "Stream write error";
// For a FIFO, a device or a socket where a file is wanted; the system has no
// words of its own for it (a folder has: "Is a directory").
inline constexpr std::string_view kNotRegularFile = "Not a regular file";

// For tests only: the next reopen of a freshly created log fails with this
// system error (errno, or a GetLastError() code on Windows), as if the system
// had refused it; 0 clears it. The reopen has no other failure a test can
// bring about on purpose.
void FailNextReopenForTest(int systemError) noexcept;

// For tests only: called at every Sync() before the system is asked; a
// non-zero answer fails that sync with this system error, as if the disk had
// refused it. An empty function removes it.
void SetSyncHookForTest(std::function<int()> hook);

} // namespace pellomir
