#include "acquisition/StandardDescriptors.h"

#include <windows.h>

namespace pellomir {

namespace {

bool Missing(DWORD which)
{
    const HANDLE handle = ::GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

} // namespace

// Windows never hands a missing standard handle's place to the next file
// opened: a program started without one finds it null, and writes to it fail.
// Nothing to fill, only to tell.
ClosedAtStart FillClosedStandardDescriptors() noexcept
{
    return {Missing(STD_INPUT_HANDLE), Missing(STD_OUTPUT_HANDLE), Missing(STD_ERROR_HANDLE)};
}

} // namespace pellomir
