#pragma once

namespace pellomir {

// Which of descriptors 0, 1 and 2 were closed when the program started.
struct ClosedAtStart {
    bool Input = false;
    bool Output = false;
    bool Error = false;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Without
// it the next file opened (a log, the display's socket) takes the number, and
// whatever is written to standard error lands in it. Call first thing in main,
// before any thread exists. Without /dev/null it leaves the gap as it is. The
// answer tells which were closed, for a program that was asked to write to
// one of them and must not write into /dev/null instead.
ClosedAtStart FillClosedStandardDescriptors() noexcept;

} // namespace pellomir
