#pragma once

// The note beside a log that names its runs in the store, "<log>.store", so
// a later --resend sends to the same run and nothing twice. The logger writes
// it when it opens the log, with the run's facts; a resend of a log without
// one (the window's) writes it before its first row goes out. The log and its
// side file stay exactly as their readers know them.
#include "store/Tables.h"

#include <optional>
#include <string>
#include <vector>

namespace pellomir::store {

struct RunNote {
    // The store's run of each run the log holds, in the log's order.
    std::vector<std::string> RunIds;
    // The first run's facts as the logger knew them; none for a window's log.
    std::optional<RunEntry> Facts;
};

std::string RunNoteName(const std::string& logName);

// The note's text; values are on one line each, a line break in them escaped.
std::string NoteText(const RunNote& note);
// Nothing when `text` is no note.
std::optional<RunNote> ParseNote(std::string_view text);

struct NoteRead {
    std::optional<RunNote> Note; // none: there is none, or Error says why not
    std::string Error;
};
NoteRead ReadRunNote(const std::string& logName);

// Writes the note whole through a new file: a crash leaves the old one or the
// new one. With `keepExisting`, a note another process made first is left and
// that one read back into `note`. Empty on success, else the message.
std::string WriteRunNote(const std::string& logName, RunNote& note, bool keepExisting);
// Hands the note and its folder's entry to the disk before any row of its
// run is sent. Empty on success, else the message.
std::string SyncRunNote(const std::string& logName);

} // namespace pellomir::store
