#include "StandardDescriptors.h"

namespace pellomir {

// Windows never hands a missing standard handle's place to the next file
// opened: a program started without one finds it null, and writes to it fail.
void FillClosedStandardDescriptors() noexcept
{
}

} // namespace pellomir
