#pragma once

// Private to the log file's platform code.
namespace pellomir {

// The failure FailNextReopenForTest set, once; 0 when none is set.
int TakeReopenFailureForTest() noexcept;

// The answer of the hook SetSyncHookForTest set; 0 when none is set.
int RunSyncHookForTest();

} // namespace pellomir
