#pragma once

// A file size limit stands in for a full disk: a write past it fails with
// EFBIG once SIGXFSZ is ignored, as the log file does. POSIX only; the limit
// is process-wide, so tests set it in a child process or undo it at once.
#include <cstdint>

#include <sys/resource.h>

// Sets this process's file size limit, at most to the hard limit;
// RLIM_INFINITY lifts it as far as allowed. False when the system refused.
bool SetFileSizeLimit(rlim_t bytes);

// Limits the file size for the life of the object, then puts back the limit
// there was before.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    // Whether the limit took effect.
    bool Applied() const { return Set; }

private:
    rlimit Saved {};
    bool Set = false;
};
