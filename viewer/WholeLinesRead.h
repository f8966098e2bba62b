#pragma once

#include "acquisition/Channels.h"
#include "acquisition/LogReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace pellomir::view {

// How a long stretch of the log is read across threads.
struct ReadSpread {
    // Threads that parse; 1 reads on the calling thread alone.
    unsigned Threads = 1;
    // About how much each piece of work holds; it is cut at a line end.
    std::size_t ChunkBytes = 1024 * 1024;
    // How much of the file is read at once for them to share.
    std::size_t SliceBytes = 16 * 1024 * 1024;

    // What helps on this machine: a thread a core, up to where the memory
    // bus, not the cores, sets the pace.
    static ReadSpread ForThisMachine();
};

// A sink that also takes rows as columns of the volts as floats, the form
// it keeps them in: copied a column at a time, not a row at a time.
class ColumnSink : public LogReader::Sink {
public:
    using Columns = std::array<const float*, kChannelCount>;
    // The rows numbered `numbers`, channel c's volts at volts[c][0..].
    virtual void TakeColumns(std::span<const std::int64_t> numbers, const Columns& volts) = 0;

protected:
    ~ColumnSink() = default;
};

// Reads `lines`, whole lines each ending in a line feed, on `spread.Threads`
// threads, each on chunks cut at line ends, and hands `reader` and `sink`
// in file order exactly what reader.Append(lines, sink) would: the same
// records, malformed lines, new runs and learnt separator. The reader must
// be between lines. A ColumnSink is given the records as columns.
class WholeLinesReader {
public:
    WholeLinesReader();
    ~WholeLinesReader();
    WholeLinesReader(const WholeLinesReader&) = delete;
    WholeLinesReader& operator=(const WholeLinesReader&) = delete;

    // Told, as each piece has been handed over, where in `lines` it ends.
    using PieceDone = std::function<void(std::size_t end)>;

    void Read(std::string_view lines, LogReader& reader, LogReader::Sink& sink, const ReadSpread& spread,
        ColumnSink* columns = nullptr, const PieceDone& pieceDone = {});
    // Gives back the room the chunks' rows were kept in, once caught up.
    void Release() noexcept;

    struct Room;
    class Crew;

private:
    // The chunks' rows, kept from one read to the next: fresh pages for each
    // would cost a fault each.
    std::vector<std::unique_ptr<Room>> Kept;
    // The threads, kept likewise: starting them for every slice cost the
    // thread that hands the rows over a tenth of a long read.
    std::unique_ptr<Crew> Workers;
};

// The same, with no room kept.
void ReadWholeLines(std::string_view lines, LogReader& reader, LogReader::Sink& sink, const ReadSpread& spread,
    ColumnSink* columns = nullptr);

} // namespace pellomir::view
