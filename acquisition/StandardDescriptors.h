#pragma once

namespace pellomir {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Without
// it the next file opened (a log, the display's socket) takes the number, and
// whatever is written to standard error lands in it. Call first thing in main,
// before any thread exists. Without /dev/null it leaves the gap as it is.
void FillClosedStandardDescriptors() noexcept;

} // namespace pellomir
