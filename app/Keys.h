#pragma once

// The window's keys for both faces: which button each clicks, wherever the
// focus is. Tab walks layout::TabSequence(). Each face consults this table,
// and both faces' tests loop over it. Free of any toolkit.
#include "app/Layout.h"

#include <array>
#include <string_view>

namespace pellomir::keys {

enum class Key { Enter, Escape, Alt };

struct Binding {
    std::string_view Name; // as the user knows it
    Key Pressed;
    char Letter;             // with Alt: the mnemonic, upper case
    std::string_view Clicks; // the button's name in the layout table
    // Enter clicks the push button that has the focus, whichever it is.
    bool FocusedButtonFirst;
};

// Go is the default button, Stop the cancel button; Alt and the underlined
// letter of a caption click its button.
inline constexpr std::string_view kDefaultButton = "GoButton";
inline constexpr std::string_view kCancelButton = "StopButton";

inline constexpr std::array<Binding, 4> kBindings {{
    {"Enter", Key::Enter, 0, kDefaultButton, true},
    {"Esc", Key::Escape, 0, kCancelButton, false},
    {"Alt+G", Key::Alt, 'G', "GoButton", false},
    {"Alt+S", Key::Alt, 'S', "StopButton", false},
}};

// The letter after the "&" of a caption, upper case; 0 for none.
constexpr char Mnemonic(std::string_view caption)
{
    const std::size_t mark = caption.find('&');
    if (mark == caption.npos || mark + 1 >= caption.size())
        return 0;
    const char letter = caption[mark + 1];
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// The binding of `pressed` (with `letter` for Alt), or null for a key the
// window leaves to its controls.
constexpr const Binding* Find(Key pressed, char letter = 0)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    for (const Binding& binding : kBindings) {
        if (binding.Pressed == pressed && (pressed != Key::Alt || binding.Letter == letter))
            return &binding;
    }
    return nullptr;
}

// The button `binding` clicks while `focused` (a name in the layout table,
// empty for none) has the focus.
constexpr std::string_view Clicks(const Binding& binding, std::string_view focused)
{
    if (binding.FocusedButtonFirst && layout::IndexOf(focused) < layout::kControls.size()
        && layout::kControls[layout::IndexOf(focused)].Type == layout::Kind::PushButton)
        return focused;
    return binding.Clicks;
}

// Whether a control of this kind takes the focus: the ones Tab reaches, in
// layout::TabSequence() order; a radio group by its chosen item.
constexpr bool TakesFocus(layout::Kind kind)
{
    return kind == layout::Kind::PushButton || kind == layout::Kind::RadioGroup || kind == layout::Kind::DropDownList
        || kind == layout::Kind::ListBox;
}

// Each Alt binding is its button's underlined letter.
constexpr bool MnemonicsMatchCaptions()
{
    for (const Binding& binding : kBindings) {
        const std::size_t button = layout::IndexOf(binding.Clicks);
        if (button >= layout::kControls.size() || layout::kControls[button].Type != layout::Kind::PushButton)
            return false;
        if (binding.Pressed == Key::Alt && Mnemonic(layout::kControls[button].Caption) != binding.Letter)
            return false;
    }
    return true;
}
static_assert(MnemonicsMatchCaptions());

} // namespace pellomir::keys
