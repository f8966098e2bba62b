#pragma once

#include "viewer/LogFollower.h"
#include "viewer/RunData.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

namespace pellomir::view {

// How much of a long log is read ahead of the rest, and when.
struct TailSizes {
    // A log of at most this many bytes is read whole at once, as one poll
    // reads it: it needs no preview.
    std::uint64_t LeastLogBytes = LogFollower::kDefaultPollBytes;
    // How much of the log's end, and of its side file's, is read first:
    // an hour or two of rows at the window's pace, in a few milliseconds.
    std::size_t LogTailBytes = 8 * 1024 * 1024;
    std::size_t TimesTailBytes = 3 * 1024 * 1024;
    // What each poll of the whole read reads.
    std::size_t PollBytes = LogFollower::kDefaultPollBytes;
};

// The sizes LiveRun reads with; tests make them small, so that a log of a
// few hundred rows counts as long.
TailSizes& TailSizesInUse();

// The end of a long log and of its side file, read before the whole log is:
// the rows of its last run that stand in its last few MiB, from a line
// start, and the times of those rows that the side file's end holds. The
// window shows these while the whole log is read from its start, and the
// whole run in their place once it is read.
class TailPreview {
public:
    // Nothing where the log needs no preview or has none to give: it is not
    // a regular file (a folder, a FIFO, a device: never read here, nor waited
    // for), holds at most sizes.LeastLogBytes, or its end holds no row.
    static std::unique_ptr<TailPreview> Read(
        const std::string& logPath, const std::string& timesPath, const TailSizes& sizes);

    ~TailPreview();
    TailPreview(const TailPreview&) = delete;
    TailPreview& operator=(const TailPreview&) = delete;

    const RunData& Rows() const noexcept { return Kept; }
    // The log's length when its end was read.
    std::uint64_t LogBytes() const noexcept { return Bytes; }
    // Whether the times read are this run's, by the rules the whole run is
    // held to (see TimesBelongToLog), as far as the files' ends tell.
    bool TimesUsable() const noexcept { return Usable; }
    // Whether `logPath` still names the file read, as long as it was, with
    // the bytes read still at its end: false once it was replaced, cut
    // short or rewritten, and the preview is of a log that is gone.
    bool StillOf(const std::string& logPath) const;

private:
    TailPreview() = default;
    void ReadTimes(const std::string& timesPath, std::size_t tailBytes, std::int64_t logModifiedNs);

    RunData Kept;
    int Fd = -1; // the log, to look at its end again
    dev_t Device = 0;
    ino_t Inode = 0;
    std::uint64_t Bytes = 0;
    std::string EndBytes; // the last bytes read
    bool Usable = false;
};

} // namespace pellomir::view
