#include "acquisition/Discovery.h"

#include <windows.h>

namespace pellomir {

std::string DriverLibraryPath()
{
    // The program imports the four functions by the DLL's name, so the module
    // of that name is the one the loader bound. (A function's address would
    // name the program itself: without dllimport it is the program's thunk.)
    const HMODULE module = ::GetModuleHandleW(L"TARVIX.dll");
    if (module == nullptr)
        return {};
    wchar_t wide[MAX_PATH] {};
    const DWORD length = ::GetModuleFileNameW(module, wide, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    char narrow[4 * MAX_PATH] {};
    const int bytes = ::WideCharToMultiByte(
        CP_ACP, 0, wide, static_cast<int>(length), narrow, static_cast<int>(sizeof narrow), nullptr, nullptr);
    return bytes > 0 ? std::string(narrow, static_cast<std::size_t>(bytes)) : std::string();
}

} // namespace pellomir
