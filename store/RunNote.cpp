/*
 * Writes, reads and syncs the small text file kept beside a log under the log's name plus
 * ".store". NoteText lays a RunNote out as a fixed first line followed by key=value lines, and
 * ParseNote reads that layout back, rejecting any text it cannot take whole. WriteRunNote puts the
 * text into a per-process temporary file and then renames or hard-links it into place. ReadRunNote
 * reads the file back, and SyncRunNote then pushes both the file and its folder entry to the disk.
 * Failures come back as message strings, with an empty string meaning success.
 */
#include "store/RunNote.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace pellomir::store {

namespace {

// ParseNote requires this exact text, followed by a line break, at the very start of a note.
constexpr std::string_view kFirstLine = "pellomir-log store note";

// Only the backslash, line feed and carriage return are changed, so every value stays on one line.
// For example, a rig named "a\b" becomes "a\\b".
std::string Escaped(std::string_view value)
{
    std::string text;
    for (const char c : value) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\n')
            text += "\\n";
        else if (c == '\r')
            text += "\\r";
        else
            text += c;
    }
    return text;
}

std::string Unescaped(std::string_view value)
{
    std::string text;
    for (std::size_t at = 0; at < value.size(); ++at) {
        // A lone backslash at the end of the value is kept as it is. A backslash followed by any
        // character other than n or r yields that character, so "\\" gives one backslash back.
        if (value[at] != '\\' || at + 1 == value.size()) {
            text += value[at];
            continue;
        }
        const char next = value[++at];
        text += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return text;
}

// The check accepts only the lowercase form: 36 characters, with dashes at 8, 13, 18 and 23 and
// lowercase hex digits everywhere else. An uppercase ID is rejected, and so is the whole note that
// holds it.
bool IsUuid(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool dash = at == 8 || at == 13 || at == 18 || at == 23;
        const char c = text[at];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// The whole text must be consumed. "12x", an empty text and a leading "+" all fail, because
// from_chars stops early or reads nothing.
template <typename Number> bool ReadNumber(std::string_view text, Number& into)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), into);
    return ec == std::errc {} && end == text.data() + text.size();
}

std::string SystemReason(int error)
{
    return std::strerror(error);
}

bool WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool SyncPath(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    int done = 0;
    while ((done = ::fsync(fd)) == -1 && errno == EINTR) {
    }
    // The errno from fsync, or from open when it failed, is restored after close, so the caller's
    // strerror(errno) reports the step that actually failed.
    const int error = errno;
    ::close(fd);
    errno = error;
    return done == 0;
}

} // namespace

std::string RunNoteName(const std::string& logName)
{
    return logName + ".store";
}

std::string NoteText(const RunNote& note)
{
    std::string text(kFirstLine);
    text += '\n';
    for (const std::string& id : note.RunIds)
        text += "run_id=" + id + '\n';
    if (const auto& facts = note.Facts) {
        char period[64];
        // "%.9g" keeps nine significant digits, so 0.001 is written as "0.001" and 1e-7 as
        // "1e-07". ParseNote reads both forms back with strtod.
        std::snprintf(period, sizeof period, "%.9g", facts->PeriodSeconds);
        text += "rig=" + Escaped(facts->Rig) + '\n';
        text += "host=" + Escaped(facts->Host) + '\n';
        text += "board=" + Escaped(facts->Board) + '\n';
        text += "input_range=" + Escaped(facts->Range) + '\n';
        text += std::string("period_s=") + period + '\n';
        if (facts->StartedMs)
            text += "started_ms=" + std::to_string(*facts->StartedMs) + '\n';
        if (facts->SplitRun)
            text += "split_run=" + *facts->SplitRun + '\n';
        if (facts->SplitPart)
            text += "split_part=" + std::to_string(*facts->SplitPart) + '\n';
    }
    return text;
}

std::optional<RunNote> ParseNote(std::string_view text)
{
    // Requiring a final line break guarantees that every line ends with '\n', so the find below
    // never returns npos.
    if (!text.starts_with(kFirstLine) || !text.ends_with('\n'))
        return std::nullopt;
    text.remove_prefix(kFirstLine.size());
    if (text.empty() || text.front() != '\n')
        return std::nullopt;
    text.remove_prefix(1);
    RunNote note;
    RunEntry facts;
    // The facts are kept only when a rig line was seen. A note without one, such as one a resend
    // wrote, has RunIds and no Facts.
    bool logger = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            return std::nullopt;
        const std::string_view key = line.substr(0, equals);
        const std::string_view value = line.substr(equals + 1);
        bool good = true;
        // run_id lines are appended in file order and may repeat. The other keys simply overwrite,
        // so the last occurrence of a key wins.
        if (key == "run_id") {
            good = IsUuid(value);
            note.RunIds.emplace_back(value);
        } else if (key == "rig") {
            facts.Rig = Unescaped(value);
            logger = true;
        } else if (key == "host") {
            facts.Host = Unescaped(value);
        } else if (key == "board") {
            facts.Board = Unescaped(value);
        } else if (key == "input_range") {
            facts.Range = Unescaped(value);
        } else if (key == "period_s") {
            const std::string number(value);
            char* end = nullptr;
            // The value must be fully numeric and greater than zero. An empty value, "0" or "5s"
            // each make the whole note unreadable.
            facts.PeriodSeconds = std::strtod(number.c_str(), &end);
            good = !number.empty() && *end == '\0' && facts.PeriodSeconds > 0;
        } else if (key == "started_ms") {
            facts.StartedMs.emplace();
            good = ReadNumber(value, *facts.StartedMs);
        } else if (key == "split_run") {
            good = IsUuid(value);
            facts.SplitRun = std::string(value);
        } else if (key == "split_part") {
            facts.SplitPart.emplace();
            good = ReadNumber(value, *facts.SplitPart) && *facts.SplitPart >= 0;
        }
        // Keys of a later version are passed over.
        if (!good)
            return std::nullopt;
    }
    // A note that names no run is treated as no note at all.
    if (note.RunIds.empty())
        return std::nullopt;
    if (logger)
        note.Facts = facts;
    return note;
}

NoteRead ReadRunNote(const std::string& logName)
{
    NoteRead read;
    const std::string name = RunNoteName(logName);
    // A missing file is not an error: Note and Error both stay empty, which tells the caller that
    // the log has no note yet.
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            read.Error = "cannot read \"" + name + "\": " + SystemReason(errno);
        return read;
    }
    // Reading stops once 64 KiB have been gathered, and the text collected so far then goes to
    // ParseNote. An oversized file is refused there rather than read in full.
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    // A note is a few lines; a large file there is no note of ours.
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0 && text.size() < 64 * 1024)
        text.append(buffer, static_cast<std::size_t>(got));
    const int error = errno;
    ::close(fd);
    if (got < 0) {
        read.Error = "cannot read \"" + name + "\": " + SystemReason(error);
        return read;
    }
    read.Note = ParseNote(text);
    if (!read.Note)
        read.Error = "\"" + name + "\" is no note of pellomir-log's; move it away and the log is sent as a run of "
                     "its own";
    return read;
}

std::string WriteRunNote(const std::string& logName, RunNote& note, bool keepExisting)
{
    const std::string name = RunNoteName(logName);
    // Including the process ID in the temporary name keeps two processes writing the same note
    // from sharing one temporary file.
    const std::string fresh = name + ".new-" + std::to_string(::getpid());
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return "cannot write \"" + name + "\": " + SystemReason(errno);
    const bool written = WriteAll(fd, NoteText(note));
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(fresh.c_str());
        // If write stopped without setting errno, the failure is reported as ENOSPC.
        return "cannot write \"" + name + "\": " + SystemReason(error ? error : ENOSPC);
    }
    if (keepExisting) {
        // Two resends of one log at once make one run: the first note stays.
        const int linked = ::link(fresh.c_str(), name.c_str());
        // link fails with EEXIST when the name already exists, so only the first process's note is
        // put in place. The temporary name is removed whether or not the link succeeded.
        const int linkError = errno;
        ::unlink(fresh.c_str());
        if (linked == 0)
            return {};
        if (linkError != EEXIST)
            return "cannot write \"" + name + "\": " + SystemReason(linkError);
        // The note that won is read back into `note`, so this caller sends to the same run IDs as
        // the process that wrote it first.
        NoteRead existing = ReadRunNote(logName);
        if (!existing.Note)
            return existing.Error.empty() ? "\"" + name + "\" went away while it was written" : existing.Error;
        note = std::move(*existing.Note);
        return {};
    }
    // rename replaces any existing note in one step, so readers see either the old text or the new
    // text.
    if (::rename(fresh.c_str(), name.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(fresh.c_str());
        return "cannot write \"" + name + "\": " + SystemReason(renameError);
    }
    return {};
}

std::string SyncRunNote(const std::string& logName)
{
    const std::string name = RunNoteName(logName);
    if (!SyncPath(name, O_RDONLY))
        return "cannot hand \"" + name + "\" to the disk: " + SystemReason(errno);
    // The folder is synced too, so the name created by rename or link survives a crash. A bare
    // file name has an empty parent path and falls back to ".".
    std::filesystem::path folder = std::filesystem::path(name).parent_path();
    if (folder.empty())
        folder = ".";
    if (!SyncPath(folder.string(), O_RDONLY | O_DIRECTORY))
        return "cannot hand the folder of \"" + name + "\" to the disk: " + SystemReason(errno);
    return {};
}

} // namespace pellomir::store
