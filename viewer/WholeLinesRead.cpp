#include "viewer/WholeLinesRead.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace pellomir::view {

// Rows read as columns, in blocks that fill without being zeroed first:
// small for a chunk's first rows, larger as it goes on.
struct RowBlock {
    static constexpr std::size_t kFewestRows = 64;
    static constexpr std::size_t kMostRows = 1024;

    explicit RowBlock(std::size_t capacity)
        : Capacity(capacity)
        , Numbers(std::make_unique_for_overwrite<std::int64_t[]>(capacity))
        , Volts(std::make_unique_for_overwrite<float[]>(capacity * kChannelCount))
    {
    }
    const float* Channel(std::size_t channel) const noexcept { return Volts.get() + channel * Capacity; }

    std::size_t Count = 0;
    const std::size_t Capacity;
    std::unique_ptr<std::int64_t[]> Numbers;
    std::unique_ptr<float[]> Volts; // a channel after another
};

struct WholeLinesReader::Room {
    std::vector<LogSample> Rows;
    std::vector<std::unique_ptr<RowBlock>> Blocks;
    std::size_t BlocksUsed = 0;

    void Clear() noexcept
    {
        Rows.clear();
        BlocksUsed = 0;
    }
    void Add(const LogSample& row)
    {
        if (BlocksUsed == 0 || Blocks[BlocksUsed - 1]->Count == Blocks[BlocksUsed - 1]->Capacity) {
            if (BlocksUsed == Blocks.size()) {
                const std::size_t capacity = BlocksUsed == 0
                    ? RowBlock::kFewestRows
                    : std::min(RowBlock::kMostRows, 2 * Blocks[BlocksUsed - 1]->Capacity);
                Blocks.push_back(std::make_unique<RowBlock>(capacity));
            }
            Blocks[BlocksUsed++]->Count = 0;
        }
        RowBlock& block = *Blocks[BlocksUsed - 1];
        block.Numbers[block.Count] = row.RowNumber;
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            block.Volts[channel * block.Capacity + block.Count] = static_cast<float>(row.Volts[channel]);
        ++block.Count;
    }
};

// Threads that run one job at a time, each thread the same job, until all
// are done with it.
class WholeLinesReader::Crew {
public:
    explicit Crew(unsigned size)
    {
        Threads.reserve(size);
        for (unsigned i = 0; i < size; ++i)
            Threads.emplace_back([this] { Serve(); });
    }
    ~Crew()
    {
        {
            const std::lock_guard hold(Lock);
            Quit = true;
        }
        Wake.notify_all();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    std::size_t Size() const noexcept { return Threads.size(); }

    // Only once the last job is done (Wait()).
    void Start(std::function<void()> job)
    {
        {
            const std::lock_guard hold(Lock);
            Job = std::move(job);
            Busy = Threads.size();
            ++Generation;
        }
        Wake.notify_all();
    }
    void Wait()
    {
        std::unique_lock hold(Lock);
        Finished.wait(hold, [this] { return Busy == 0; });
    }

private:
    void Serve()
    {
        std::uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock hold(Lock);
                Wake.wait(hold, [&] { return Quit || Generation != seen; });
                if (Quit)
                    return;
                seen = Generation;
            }
            Job(); // not changed until every thread is done with it
            const std::lock_guard hold(Lock);
            if (--Busy == 0)
                Finished.notify_all();
        }
    }

    std::mutex Lock;
    std::condition_variable Wake;
    std::condition_variable Finished;
    std::function<void()> Job;
    std::uint64_t Generation = 0;
    std::size_t Busy = 0;
    bool Quit = false;
    std::vector<std::jthread> Threads; // last: joined before the rest goes
};

namespace {

// More threads than this only wait for memory.
constexpr unsigned kMostThreads = 8;

// Lines up to a header, or to the chunk's end.
struct Piece {
    std::size_t Records = 0;
    std::size_t Malformed = 0;
    bool EndsInHeader = false;
};

// One chunk read on its own, on the guess that the run's decimal separator
// at its start is the one known when the stretch began.
struct Chunk {
    std::string_view Bytes;
    std::string Assumed;
    std::string FirstLearnt; // by the end of its first piece
    std::string Last;        // at its end
    WholeLinesReader::Room* Rows = nullptr;
    bool AsColumns = false;
    std::vector<Piece> Pieces;
    std::exception_ptr Failure; // out of memory, say: thrown where handed over
    std::atomic<bool> Done = false;
};

void ReadChunk(Chunk& chunk)
{
    LogRowFormat grammar;
    grammar.Learn(chunk.Assumed);
    Piece piece;
    bool first = true;
    LogSample row;
    const std::string_view bytes = chunk.Bytes;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
        std::string_view line = bytes.substr(start, end - start);
        start = end + 1;
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '"' && LogRowFormat::IsHeader(line)) {
            piece.EndsInHeader = true;
            chunk.Pieces.push_back(piece);
            piece = {};
            if (first)
                chunk.FirstLearnt = grammar.DecimalSeparator();
            first = false;
            // Whatever came before, a run after a header knows no separator:
            // one is learnt only from a row, which the reader then forgets.
            grammar.NewRun();
            continue;
        }
        if (grammar.Parse(line, row)) {
            if (chunk.AsColumns)
                chunk.Rows->Add(row);
            else
                chunk.Rows->Rows.push_back(row);
            ++piece.Records;
        } else {
            ++piece.Malformed;
        }
    }
    chunk.Pieces.push_back(piece);
    if (first)
        chunk.FirstLearnt = grammar.DecimalSeparator();
    chunk.Last = grammar.DecimalSeparator();
}

// Whether the chunk, read with its guess, read as it would with the
// separator really known at its start. Known or not, a row with none parses
// alike; with none known, a row fails wherever it would fail with one known,
// so the guess only matters once a row showed one.
bool ReadAlike(const Chunk& chunk, std::string_view known)
{
    return chunk.Assumed == known
        || (chunk.Assumed.empty() && (chunk.FirstLearnt.empty() || chunk.FirstLearnt == known));
}

// Hands over the chunk's rows [first, first + count) as columns.
void HandOverColumns(const WholeLinesReader::Room& room, std::size_t first, std::size_t count, ColumnSink& sink)
{
    if (count == 0)
        return; // `first` may be past the last block
    std::size_t block = 0;
    while (first >= room.Blocks[block]->Count) {
        first -= room.Blocks[block]->Count;
        ++block;
    }
    for (; count > 0; ++block, first = 0) {
        const RowBlock& rows = *room.Blocks[block];
        const std::size_t n = std::min(count, rows.Count - first);
        ColumnSink::Columns volts;
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            volts[channel] = rows.Channel(channel) + first;
        sink.TakeColumns(std::span(rows.Numbers.get() + first, n), volts);
        count -= n;
    }
}

void HandOver(const Chunk& chunk, LogReader& reader, LogReader::Sink& sink, ColumnSink* columns)
{
    const std::string known(reader.Syntax().DecimalSeparator());
    if (!ReadAlike(chunk, known)) {
        // A run restarted in other regional settings: read again, knowing.
        reader.Append(chunk.Bytes, sink);
        return;
    }
    std::size_t at = 0;
    for (const Piece& piece : chunk.Pieces) {
        if (chunk.AsColumns) {
            HandOverColumns(*chunk.Rows, at, piece.Records, *columns);
            reader.TakeRecordsGiven(piece.Records);
            at += piece.Records;
        } else {
            for (std::size_t i = 0; i < piece.Records; ++i)
                reader.TakeRecord(chunk.Rows->Rows[at++], sink);
        }
        reader.TakeMalformed(piece.Malformed);
        if (piece.EndsInHeader)
            reader.TakeHeader(sink);
    }
    if (chunk.Pieces.size() > 1 || known.empty()) {
        LogRowFormat learnt;
        learnt.Learn(chunk.Pieces.size() > 1 ? chunk.Last : chunk.FirstLearnt);
        reader.TakeSyntax(learnt);
    }
}

// The cores this process may run on, which a cpuset or taskset may make
// fewer than the machine's.
unsigned UsableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

} // namespace

ReadSpread ReadSpread::ForThisMachine()
{
    ReadSpread spread;
    spread.Threads = std::clamp(UsableCores(), 1u, kMostThreads);
    return spread;
}

WholeLinesReader::WholeLinesReader() = default;
WholeLinesReader::~WholeLinesReader() = default;

void WholeLinesReader::Release() noexcept
{
    Kept.clear();
    Workers.reset();
}

void ReadWholeLines(std::string_view lines, LogReader& reader, LogReader::Sink& sink, const ReadSpread& spread,
    ColumnSink* columns)
{
    WholeLinesReader().Read(lines, reader, sink, spread, columns);
}

void WholeLinesReader::Read(std::string_view lines, LogReader& reader, LogReader::Sink& sink, const ReadSpread& spread,
    ColumnSink* columns, const PieceDone& pieceDone)
{
    if (spread.Threads <= 1 || lines.size() <= spread.ChunkBytes) {
        reader.Append(lines, sink);
        if (pieceDone)
            pieceDone(lines.size());
        return;
    }
    const std::size_t target = std::max<std::size_t>(spread.ChunkBytes, 1);
    const std::size_t count = std::max<std::size_t>((lines.size() + target - 1) / target, spread.Threads);
    const std::size_t step = std::max<std::size_t>(lines.size() / count, 1);
    std::vector<Chunk> chunks(count);
    std::size_t used = 0;
    for (std::size_t begin = 0; begin < lines.size(); ++used) {
        const std::size_t cut = lines.find('\n', std::min(begin + step, lines.size()) - 1);
        const std::size_t end = cut == std::string_view::npos ? lines.size() : cut + 1;
        chunks[used].Bytes = lines.substr(begin, end - begin);
        chunks[used].Assumed = reader.Syntax().DecimalSeparator();
        begin = end;
    }
    while (Kept.size() < used)
        Kept.push_back(std::make_unique<Room>());
    for (std::size_t i = 0; i < used; ++i) {
        Kept[i]->Clear();
        chunks[i].Rows = Kept[i].get();
        chunks[i].AsColumns = columns != nullptr;
    }

    std::atomic<std::size_t> next = 0;
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < used;) {
            try {
                ReadChunk(chunks[i]);
            } catch (...) {
                chunks[i].Failure = std::current_exception();
            }
            chunks[i].Done.store(true, std::memory_order_release);
            chunks[i].Done.notify_one();
        }
    };
    if (!Workers || Workers->Size() != spread.Threads)
        Workers = std::make_unique<Crew>(spread.Threads);
    Workers->Start(work);
    // The chunks must outlive the work on them, also when a hand-over throws.
    struct Join {
        Crew& Workers;
        ~Join() { Workers.Wait(); }
    } join {*Workers};
    // Handed over in order as each is done, while the threads read on.
    for (std::size_t i = 0; i < used; ++i) {
        chunks[i].Done.wait(false, std::memory_order_acquire);
        if (chunks[i].Failure)
            std::rethrow_exception(chunks[i].Failure);
        HandOver(chunks[i], reader, sink, columns);
        if (pieceDone)
            pieceDone(static_cast<std::size_t>(chunks[i].Bytes.data() + chunks[i].Bytes.size() - lines.data()));
    }
}

} // namespace pellomir::view
