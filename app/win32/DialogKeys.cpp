#include "app/win32/DialogKeys.h"

#include "app/Keys.h"

namespace pellomir::win32 {

namespace {

HWND EnterButton(const TControls& controls, HWND focused)
{
    return controls.Named(keys::Clicks(*keys::Find(keys::Key::Enter), controls.NameOf(focused)));
}

} // namespace

LRESULT EnterButtonAnswer(const TControls& controls, HWND focused)
{
    return MAKELRESULT(::GetDlgCtrlID(EnterButton(controls, focused)), DC_HASDEFID);
}

void FollowFocusWithDefault(const TControls& controls, HWND focused)
{
    const HWND enterClicks = EnterButton(controls, focused);
    for (const keys::Binding& binding : keys::kBindings) {
        const HWND button = controls.Named(binding.Clicks);
        const bool isDefault = button == enterClicks;
        const bool drawnDefault = (::SendMessageW(button, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) != 0;
        if (drawnDefault != isDefault)
            ::SendMessageW(button, BM_SETSTYLE, isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

bool HandleDialogKeys(const TControls& controls, ErrorReporter* box, MSG& message)
{
    if (box != nullptr && box->HandleDialogMessage(message))
        return true;
    const HWND form = controls[0];
    if (form == nullptr)
        return false;
    // The dialog manager clicks a mnemonic's button as a mouse would, which
    // moves the focus to it: after Alt+S, Enter would click Stop again. The
    // table's Alt keys click their button and leave the focus where it was.
    if (message.message == WM_SYSCHAR && (message.hwnd == form || ::IsChild(form, message.hwnd))
        && message.wParam < 0x80) {
        if (const keys::Binding* binding = keys::Find(keys::Key::Alt, static_cast<char>(message.wParam))) {
            const HWND button = controls.Named(binding->Clicks);
            if (::IsWindowEnabled(button))
                ::SendMessageW(
                    form, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
            return true;
        }
    }
    if (!::IsDialogMessageW(form, &message))
        return false;
    // Moving the focus with Tab takes the default look from every button and
    // gives it back only to a direct child; Go and Stop sit in a panel.
    if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN || message.message == WM_SYSCHAR)
        FollowFocusWithDefault(controls, ::GetFocus());
    return true;
}

} // namespace pellomir::win32
