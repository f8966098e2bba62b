/*
 * Lists the boards the driver reports and picks the one a command-line run logs. ListBoards writes
 * every discovered entry escaped onto one line to `out`, and a note naming the driver library to
 * `errors`. ChooseBoardToLog takes the first board when no --board is given; otherwise it asks
 * ChooseBoard. When that gives no position, it builds one refusal message, chosen by whether the
 * wanted text is all digits, fits no name, or fits several.
 */
#include "logger/Boards.h"

#include "logger/Options.h"

#include "acquisition/Discovery.h"
#include "acquisition/Text.h"

#include <vector>

namespace pellomir::logger {

namespace {

// An empty library path leaves the path out of the words.
std::string LibraryWords()
{
    const std::string path = DriverLibraryPath();
    return path.empty() ? std::string("the driver library") : "the driver library " + path;
}

// Each position indexes `boards`, and each entry starts a new indented line, so the text follows a
// message's colon.
std::string EntryLines(const std::vector<DiscoveredBoard>& boards, const std::vector<std::size_t>& positions)
{
    std::string lines;
    for (const std::size_t position : positions)
        lines += "\n  " + EscapedOnOneLine(boards[position].Entry);
    return lines;
}

} // namespace

// The status depends only on `out` after the flush; finding no boards still ends with kExitDone.
int ListBoards(std::ostream& out, std::ostream& errors)
{
    const std::vector<std::string> entries = DiscoverDevices();
    if (entries.empty())
        errors << "pellomir-log: the driver reports no boards (" << LibraryWords() << ")\n";
    else
        errors << "pellomir-log: the boards of " << LibraryWords() << '\n';
    for (const std::string& entry : entries)
        out << EscapedOnOneLine(entry) << '\n';
    out.flush();
    return out ? kExitDone : kExitWriteFailed;
}

BoardToLog ChooseBoardToLog(const std::optional<std::string>& wanted)
{
    // Position stays 0 unless ChooseBoard gives one.
    BoardToLog chosen;
    const std::vector<DiscoveredBoard> boards = DiscoverBoards();
    if (boards.empty()) {
        chosen.Refusal = "pellomir-log: the driver reports no boards (" + LibraryWords() + ")";
        return chosen;
    }
    // As the window does: the first entry unless asked otherwise.
    if (!wanted) {
        chosen.Entry = boards.front().Entry;
        return chosen;
    }
    const BoardChoice choice = ChooseBoard(boards, *wanted);
    if (choice.Position) {
        chosen.Position = static_cast<std::int32_t>(*choice.Position);
        chosen.Entry = boards[*choice.Position].Entry;
        return chosen;
    }
    const std::string count = std::to_string(boards.size()) + (boards.size() == 1 ? " board" : " boards");
    // Every position from 0 to size − 1, so a name that fits no board lists them all.
    std::vector<std::size_t> all(boards.size());
    for (std::size_t position = 0; position < all.size(); ++position)
        all[position] = position;
    // Text of digits alone is taken as a position. An empty --board value also takes this branch,
    // since find_first_not_of then finds nothing.
    if (wanted->find_first_not_of("0123456789") == std::string::npos)
        chosen.Refusal = "pellomir-log: --board: there is no board at position " + *wanted + "; the driver reports "
            + count + " (see --list)";
    else if (choice.Candidates.empty())
        chosen.Refusal = "pellomir-log: --board: no board is named '" + EscapedOnOneLine(*wanted)
            + "'; the driver reports " + count + ":" + EntryLines(boards, all);
    else
        chosen.Refusal = "pellomir-log: --board: '" + EscapedOnOneLine(*wanted)
            + "' names more than one board; give its whole name or its position:"
            + EntryLines(boards, choice.Candidates);
    return chosen;
}

} // namespace pellomir::logger
