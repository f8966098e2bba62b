/*
 * Lowers the soft RLIMIT_FSIZE, capped at the hard limit; the scoped class saves the previous
 * limit first and restores it only when its own setting succeeded.
 */
#include "tests/support/FileSizeLimit.h"

#include <algorithm>

bool SetFileSizeLimit(rlim_t bytes)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return false;
    limit.rlim_cur = std::min(bytes, limit.rlim_max);
    return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes)
{
    if (::getrlimit(RLIMIT_FSIZE, &Saved) != 0)
        return;
    Set = SetFileSizeLimit(static_cast<rlim_t>(bytes));
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    if (Set)
        ::setrlimit(RLIMIT_FSIZE, &Saved);
}
