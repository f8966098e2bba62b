#include "acquisition/Discovery.h"

#include <TARVIX.h>

#include <filesystem>

#include <dlfcn.h>

namespace pellomir {

std::string DriverLibraryPath()
{
    Dl_info info {};
    // Any of the four functions lies in the library the loader bound.
    if (::dladdr(reinterpret_cast<const void*>(&BRD_GetHighestBoardIndex), &info) == 0 || info.dli_fname == nullptr)
        return {};
    // "bin/../lib/libTARVIX.so" as the run path found it, without the detour.
    return std::filesystem::path(info.dli_fname).lexically_normal().string();
}

} // namespace pellomir
