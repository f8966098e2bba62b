#include "app/win32/MainUnit.h"
#include "app/win32/MessageLoop.h"

#include <exception>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show)
{
    // The program takes no command line; the shell's show state is the
    // system's, applied by the first ShowWindow.
    INITCOMMONCONTROLSEX controls {sizeof controls, ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);
    try {
        pellomir::win32::TMainForm form;
        pellomir::win32::MainForm = &form;
        ::ShowWindow(form.Handle(), show);
        ::UpdateWindow(form.Handle());
        return pellomir::win32::RunMessageLoop(form);
    } catch (const std::exception&) {
        // No window could be made (no desktop to show it on): nothing to report it in.
        return 1;
    }
}
