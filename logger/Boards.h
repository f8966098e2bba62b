#pragma once

// The boards as the command-line logger lists them and picks the one to log.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace pellomir::logger {

// Writes the board list, one entry a line in its terminal form
// (EscapedOnOneLine), and on `errors` the driver library that reports them.
int ListBoards(std::ostream& out, std::ostream& errors);

// The board a run logs, from --board (see ChooseBoard), or why the start is
// refused before anything is touched: no boards at all, a position past the
// last, a name that fits none or more than one board (with the candidates).
struct BoardToLog {
    std::int32_t Position = 0;
    std::string Refusal; // the whole message, lines without the last line break
    std::string Entry;   // the list's entry of the board, "[0] name"
};
BoardToLog ChooseBoardToLog(const std::optional<std::string>& wanted);

} // namespace pellomir::logger
