#pragma once

#include <string_view>

namespace pellomir {

// Writes all of `bytes` at the descriptor's position. On failure the file is
// cut back to where the bytes began and the position put there, so a reader
// only ever finds whole lines and the next write starts where this one did.
// Returns 0, or the error: errno, or ENOSPC for a write that took nothing.
int WriteWholeOrNothing(int fd, std::string_view bytes) noexcept;

} // namespace pellomir
