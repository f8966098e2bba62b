#pragma once

// When the window's one error box shows, what it says and when it goes,
// shared by both faces; each face only shows, re-texts and closes its box.
// Free of any toolkit: a face's text is a string of its own characters.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pellomir {

// The application title: the executable's file name without its folder
// (which ends at the last of `folderEnds`), cut at its first full stop,
// every letter after the first in lower case by the system's own mapping
// `lower`, a function from a string to a string.
template <class Char, class LowerCase>
std::basic_string<Char> ApplicationTitle(
    std::basic_string_view<Char> path, std::basic_string_view<Char> folderEnds, LowerCase lower)
{
    const std::size_t folderEnd = path.find_last_of(folderEnds);
    std::basic_string_view<Char> name = folderEnd == path.npos ? path : path.substr(folderEnd + 1);
    name = name.substr(0, name.find(Char('.')));
    if (name.size() <= 1)
        return std::basic_string<Char>(name);
    return std::basic_string<Char>(name.substr(0, 1)) + lower(std::basic_string<Char>(name.substr(1)));
}

// Ends the message with a full stop when its last character's code is above
// a full stop's. In 8-bit text the last byte decides, as it does for the
// whole character in UTF-8 and in the system code pages alike.
template <class Char> std::basic_string<Char> WithFullStop(std::basic_string<Char> message)
{
    using Code = std::make_unsigned_t<Char>;
    if (!message.empty() && static_cast<Code>(message.back()) > static_cast<Code>('.'))
        message += Char('.');
    return message;
}

// Who met the error: the user's own action always gets its answer; the tick
// repeats itself, so a failure the user has closed the box on stays quiet
// until a row has been written or a run started.
enum class ErrorOrigin { UserAction, Tick };

// What the face is to do with its box.
enum class BoxChange {
    None,   // leave it as it is
    Show,   // open it with Text()
    Retext, // it is open: it now says Text()
    Close,  // it is open and its failure is over: close it
};

// One box at most: a further error replaces its text. A box a run's tick
// opened closes by itself once rows are written again; any box closes when a
// run starts, since what it reported is over.
template <class Char> class ErrorBoxRules {
public:
    using Text = std::basic_string<Char>;

    BoxChange Report(const Text& message, ErrorOrigin origin)
    {
        Text text = WithFullStop(message);
        if (origin == ErrorOrigin::Tick && std::find(Dismissed.begin(), Dismissed.end(), text) != Dismissed.end())
            return BoxChange::None;
        const bool wasOpen = Open;
        Open = true;
        Shown = std::move(text);
        From = origin;
        return wasOpen ? BoxChange::Retext : BoxChange::Show;
    }

    // The user closed the box (OK, Enter, Esc, the close button).
    void Closed()
    {
        if (!Open)
            return;
        Open = false;
        if (std::find(Dismissed.begin(), Dismissed.end(), Shown) == Dismissed.end())
            Dismissed.push_back(Shown);
    }

    // A tick wrote its row.
    BoxChange RowWritten()
    {
        Dismissed.clear();
        return CloseIf(Open && From == ErrorOrigin::Tick);
    }

    // Go started a run.
    BoxChange RunStarted()
    {
        Dismissed.clear();
        return CloseIf(Open);
    }

    bool IsOpen() const { return Open; }
    // What the box says, or last said.
    const Text& Message() const { return Shown; }

private:
    BoxChange CloseIf(bool over)
    {
        if (!over)
            return BoxChange::None;
        Open = false;
        return BoxChange::Close;
    }

    bool Open = false;
    Text Shown;
    ErrorOrigin From = ErrorOrigin::UserAction;
    std::vector<Text> Dismissed; // texts of boxes the user closed since the last success
};

} // namespace pellomir
