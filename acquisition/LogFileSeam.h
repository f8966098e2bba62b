#pragma once

// Private to the log file's platform code.
namespace pellomir {

// The failure FailNextReopenForTest set, once; 0 when none is set.
int TakeReopenFailureForTest() noexcept;

} // namespace pellomir
