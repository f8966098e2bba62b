#include "Discovery.h"

#include <TARVIX.h>

#include <windows.h>

namespace pellomir {

std::string DriverLibraryPath()
{
    HMODULE module = nullptr;
    // Any of the four functions lies in the DLL the loader bound.
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCWSTR>(&BRD_GetHighestBoardIndex), &module))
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
