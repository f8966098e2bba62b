#pragma once

#include "acquisition/LogReader.h"

#include <cstddef>
#include <string_view>

namespace pellomir::view {

// How a long stretch of the log is read across threads.
struct ReadSpread {
    // Threads that parse; 1 reads on the calling thread alone.
    unsigned Threads = 1;
    // About how much each piece of work holds; it is cut at a line end.
    std::size_t ChunkBytes = 1024 * 1024;
    // How much of the file is read at once for them to share.
    std::size_t SliceBytes = 32 * 1024 * 1024;

    // What helps on this machine: a thread a core, up to where the memory
    // bus, not the cores, sets the pace.
    static ReadSpread ForThisMachine();
};

// Reads `lines`, whole lines each ending in a line feed, on `spread.Threads`
// threads, each on chunks cut at line ends, and hands `reader` and `sink`
// in file order exactly what reader.Append(lines, sink) would: the same
// records, malformed lines, new runs and learnt separator. The reader must
// be between lines.
void ReadWholeLines(std::string_view lines, LogReader& reader, LogReader::Sink& sink, const ReadSpread& spread);

} // namespace pellomir::view
