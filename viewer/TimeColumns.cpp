#include "viewer/TimeColumns.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <mutex>
#include <span>
#include <utility>

namespace pellomir::view {

namespace {

constexpr std::size_t kBlockBytes = CompactColumn::kChunkValues * sizeof(std::int32_t);
// Both columns whole.
constexpr std::size_t kMostBlocksAChunk = 4;
// Chunks read again at once on a walk through the times, where the next ones
// were let go of too: the source reads on from a point before the first, so
// it costs less in runs. Elsewhere, one at a time, not to let go of others for
// nothing.
constexpr std::size_t kReadAhead = 4;
constexpr std::uint32_t kNoChunk = std::numeric_limits<std::uint32_t>::max();

// Whether `value - base` fits 32 bits, without overflowing on the way.
bool FitsOffset(std::int64_t value, std::int64_t base)
{
    const auto v = static_cast<std::uint64_t>(value);
    const auto b = static_cast<std::uint64_t>(base);
    constexpr std::uint64_t up = std::numeric_limits<std::int32_t>::max();
    return value >= base ? v - b <= up : b - v <= up + 1;
}

std::int32_t Offset(std::int64_t value, std::int64_t base)
{
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(base));
}

std::int32_t LowHalf(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value)));
}

std::int32_t HighHalf(std::int64_t value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32));
}

} // namespace

// The chunks of a run's times held within a budget: which are held, in the
// order they were last used, the memory of those let go of, and reading them
// again from the source. Chunk c of the elapsed column comes and goes with
// chunk c of the milliseconds: the source gives both at once.
class TimeChunks {
public:
    TimeSource* Source = nullptr;
    std::size_t BudgetBlocks = TimeColumns::kDefaultBudget / kBlockBytes;
    const RowNumberRuns* Rows = nullptr;
    CompactColumn* Ms = nullptr;
    CompactColumn* Elapsed = nullptr;
    mutable std::mutex Lock;
    TimeColumns::Residency Counts;

    void Reset()
    {
        Slots.clear();
        Head = Tail = kNoChunk;
        Free.clear();
        Counts = {};
        Buffer = {};
        WalkedTo = kNoChunk;
    }
    // Before the first value of a new chunk: the last one until now may be
    // let go of from here on.
    void StartChunk()
    {
        if (!Slots.empty())
            LinkLast(static_cast<std::uint32_t>(Slots.size() - 1));
        Slots.emplace_back();
    }
    std::unique_ptr<std::int32_t[]> TakeBlock()
    {
        if (Free.empty() && Source != nullptr && Counts.Bytes / kBlockBytes >= BudgetBlocks)
            LetGoOfOne();
        if (!Free.empty()) {
            std::unique_ptr<std::int32_t[]> block = std::move(Free.back());
            Free.pop_back();
            return block;
        }
        // Beyond the budget only where nothing can be let go of.
        Counts.Bytes += kBlockBytes;
        Counts.PeakBytes = std::max(Counts.PeakBytes, Counts.Bytes);
        return std::unique_ptr<std::int32_t[]>(new std::int32_t[CompactColumn::kChunkValues]);
    }
    void GiveBack(std::unique_ptr<std::int32_t[]> block)
    {
        if (!block)
            return;
        if (Source != nullptr) {
            Free.push_back(std::move(block));
        } else {
            Counts.Bytes -= kBlockBytes;
        }
    }
    // Down to the budget, once it or the source changed.
    void Shrink()
    {
        if (Source == nullptr)
            return;
        while (Counts.Bytes > BudgetBlocks * kBlockBytes) {
            if (!Free.empty()) {
                Free.pop_back();
                Counts.Bytes -= kBlockBytes;
            } else if (!LetGoOfOne()) {
                break;
            }
        }
    }

    // The value at `index` of `column`, read again if need be; only with a
    // source, and under the lock.
    std::optional<std::int64_t> ReadLocked(const CompactColumn& column, std::size_t index)
    {
        const std::size_t chunk = index / CompactColumn::kChunkValues;
        if (Hold(chunk, column, index))
            return CompactColumn::HeldAt(column.Chunks[chunk], index % CompactColumn::kChunkValues);
        return Slots[chunk].Lost ? std::nullopt : column.KeptAt(index);
    }
    // Whether the chunk's values are held, read again unless the kept values
    // answer for `index`.
    bool Hold(std::size_t chunk, const CompactColumn& column, std::size_t index)
    {
        Slot& slot = Slots[chunk];
        if (slot.Held) {
            if (slot.Listed && Tail != chunk) {
                Unlink(static_cast<std::uint32_t>(chunk));
                LinkLast(static_cast<std::uint32_t>(chunk));
            }
            return true;
        }
        if (slot.Lost || column.KeptAt(index))
            return false;
        return ReadAgain(chunk);
    }

private:
    struct Slot {
        std::uint32_t Previous = kNoChunk;
        std::uint32_t Next = kNoChunk;
        bool Held = true;
        bool Listed = false; // among those that may be let go of
        bool Lost = false;   // the source could not give it again
    };

    void LinkLast(std::uint32_t chunk)
    {
        Slot& slot = Slots[chunk];
        slot.Previous = Tail;
        slot.Next = kNoChunk;
        (Tail == kNoChunk ? Head : Slots[Tail].Next) = chunk;
        Tail = chunk;
        slot.Listed = true;
    }
    void Unlink(std::uint32_t chunk)
    {
        Slot& slot = Slots[chunk];
        (slot.Previous == kNoChunk ? Head : Slots[slot.Previous].Next) = slot.Next;
        (slot.Next == kNoChunk ? Tail : Slots[slot.Next].Previous) = slot.Previous;
        slot.Previous = slot.Next = kNoChunk;
        slot.Listed = false;
    }

    // The least recently used chunk's memory to the free blocks, but not of
    // those being read again now.
    bool LetGoOfOne()
    {
        for (std::uint32_t chunk = Head; chunk != kNoChunk; chunk = Slots[chunk].Next) {
            if (chunk >= PinnedFrom && chunk < PinnedTo)
                continue;
            Unlink(chunk);
            Slots[chunk].Held = false;
            for (CompactColumn* column : {Ms, Elapsed}) {
                if (chunk < column->Chunks.size()) {
                    CompactColumn::Chunk& held = column->Chunks[chunk];
                    Free.push_back(std::move(held.Low));
                    if (held.High)
                        Free.push_back(std::move(held.High));
                }
            }
            return true;
        }
        return false;
    }

    bool ReadAgain(std::size_t chunk)
    {
        // The last chunk is always held, so those let go of are full.
        const std::size_t last = Ms->Chunks.size() - 1;
        const bool walking = chunk == WalkedTo;
        const std::size_t ahead
            = walking ? std::clamp<std::size_t>(BudgetBlocks / (4 * kMostBlocksAChunk), 1, kReadAhead) : 1;
        std::size_t count = 1;
        while (count < ahead && chunk + count < last && !Slots[chunk + count].Held && !Slots[chunk + count].Lost)
            ++count;
        // A run of them may reach past the end of a file cut short; the one
        // asked for alone may still be there.
        if (!ReadAgain(chunk, count) && count > 1)
            ReadAgain(chunk, count = 1);
        WalkedTo = chunk + count;
        Slot& slot = Slots[chunk];
        if (!slot.Held && !slot.Lost) {
            slot.Lost = true;
            ++Counts.Lost;
        }
        return slot.Held;
    }

    bool ReadAgain(std::size_t chunk, std::size_t count)
    {
        constexpr std::size_t n = CompactColumn::kChunkValues;
        Buffer.assign(count * n, RowTime {});
        ++Counts.Rereads;
        bool read = false;
        try {
            read = Source->Reread(chunk * n, std::span<RowTime>(Buffer));
        } catch (const std::exception&) {
            // As a file that cannot be read: those times are lost, the run is not.
        }
        if (!read)
            return false;
        PinnedFrom = chunk;
        PinnedTo = chunk + count;
        for (std::size_t i = 0; i < count; ++i) {
            const std::span<const RowTime> times(Buffer.data() + i * n, n);
            if (Matches(chunk + i, times)) {
                Fill(chunk + i, times);
            } else {
                Slots[chunk + i].Lost = true;
                ++Counts.Lost;
            }
        }
        PinnedFrom = PinnedTo = 0;
        return true;
    }

    // Whether the times read again are those first taken, as far as the kept
    // row numbers and values tell.
    bool Matches(std::size_t chunk, std::span<const RowTime> times) const
    {
        const std::size_t first = chunk * CompactColumn::kChunkValues;
        for (std::size_t i = 0; i < times.size(); ++i) {
            if (times[i].RowNumber != Rows->At(first + i))
                return false;
        }
        const auto same = [&](const CompactColumn::Chunk& kept, auto valueOf) {
            const std::int64_t base = valueOf(times.front());
            std::int64_t least = base, greatest = base;
            bool whole = false;
            for (const RowTime& time : times) {
                const std::int64_t value = valueOf(time);
                least = std::min(least, value);
                greatest = std::max(greatest, value);
                whole = whole || !FitsOffset(value, base);
            }
            return base == kept.First && valueOf(times.back()) == kept.Last && least == kept.Least
                && greatest == kept.Greatest && whole == kept.Whole;
        };
        if (!same(Ms->Chunks[chunk], [](const RowTime& time) { return time.UtcMs; }))
            return false;
        if (chunk >= Elapsed->Chunks.size())
            return true;
        return std::ranges::all_of(times, [](const RowTime& time) { return time.ElapsedUs.has_value(); })
            && same(Elapsed->Chunks[chunk], [](const RowTime& time) { return *time.ElapsedUs; });
    }

    void Fill(std::size_t chunk, std::span<const RowTime> times)
    {
        const auto fill = [&](CompactColumn::Chunk& into, auto valueOf) {
            into.Low = TakeBlock();
            if (into.Whole) {
                into.High = TakeBlock();
                for (std::size_t i = 0; i < times.size(); ++i) {
                    into.Low[i] = LowHalf(valueOf(times[i]));
                    into.High[i] = HighHalf(valueOf(times[i]));
                }
            } else {
                for (std::size_t i = 0; i < times.size(); ++i)
                    into.Low[i] = Offset(valueOf(times[i]), into.First);
            }
        };
        fill(Ms->Chunks[chunk], [](const RowTime& time) { return time.UtcMs; });
        if (chunk < Elapsed->Chunks.size())
            fill(Elapsed->Chunks[chunk], [](const RowTime& time) { return *time.ElapsedUs; });
        Slots[chunk].Held = true;
        LinkLast(static_cast<std::uint32_t>(chunk));
        ++Counts.ReadBack;
    }

    // By chunk of the milliseconds, in the order they came.
    std::vector<Slot> Slots;
    // Those that may be let go of, least recently used first.
    std::uint32_t Head = kNoChunk;
    std::uint32_t Tail = kNoChunk;
    std::vector<std::unique_ptr<std::int32_t[]>> Free;
    std::vector<RowTime> Buffer;
    std::size_t PinnedFrom = 0;
    std::size_t PinnedTo = 0;
    // The chunk after the last run read again: asked for next, the times
    // are being walked through.
    std::size_t WalkedTo = kNoChunk;
};

void CompactColumn::Clear()
{
    if (Owner != nullptr) {
        for (Chunk& chunk : Chunks) {
            Owner->GiveBack(std::move(chunk.Low));
            Owner->GiveBack(std::move(chunk.High));
        }
    }
    Chunks.clear();
    Count = 0;
}

std::unique_ptr<std::int32_t[]> CompactColumn::TakeBlock()
{
    if (Owner != nullptr)
        return Owner->TakeBlock();
    // Uninitialised: a page costs memory once written.
    return std::unique_ptr<std::int32_t[]>(new std::int32_t[kChunkValues]);
}

void CompactColumn::Append(std::int64_t value)
{
    const std::size_t at = Count % kChunkValues;
    if (at == 0) {
        Chunks.emplace_back();
        Chunk& chunk = Chunks.back();
        chunk.First = chunk.Least = chunk.Greatest = value;
        chunk.Low = TakeBlock();
    }
    Chunk& chunk = Chunks.back();
    if (!chunk.Whole && !FitsOffset(value, chunk.First)) {
        chunk.High = TakeBlock();
        for (std::size_t i = 0; i < at; ++i) {
            const std::int64_t held = chunk.First + chunk.Low[i];
            chunk.Low[i] = LowHalf(held);
            chunk.High[i] = HighHalf(held);
        }
        chunk.Whole = true;
    }
    if (chunk.Whole) {
        chunk.Low[at] = LowHalf(value);
        chunk.High[at] = HighHalf(value);
    } else {
        chunk.Low[at] = Offset(value, chunk.First);
    }
    chunk.Last = value;
    chunk.Least = std::min(chunk.Least, value);
    chunk.Greatest = std::max(chunk.Greatest, value);
    ++Count;
}

std::optional<std::int64_t> CompactColumn::KeptAt(std::size_t index) const
{
    const Chunk& chunk = Chunks[index / kChunkValues];
    const std::size_t at = index % kChunkValues;
    if (at == 0)
        return chunk.First;
    if (at == kChunkValues - 1 || index == Count - 1)
        return chunk.Last;
    if (chunk.Least == chunk.Greatest)
        return chunk.Least;
    return std::nullopt;
}

std::optional<std::int64_t> CompactColumn::Known(std::size_t index) const
{
    const Chunk& chunk = Chunks[index / kChunkValues];
    if (Owner == nullptr || Owner->Source == nullptr) {
        // Nothing is let go of, nor read again: no lock.
        if (chunk.Low)
            return HeldAt(chunk, index % kChunkValues);
        return KeptAt(index);
    }
    const std::lock_guard lock(Owner->Lock);
    return Owner->ReadLocked(*this, index);
}

std::int64_t CompactColumn::At(std::size_t index) const
{
    return Known(index).value_or(Chunks[index / kChunkValues].First);
}

std::size_t CompactColumn::LowerBound(double value) const
{
    if (Owner == nullptr || Owner->Source == nullptr)
        return LowerBoundHeld(value);
    const std::lock_guard lock(Owner->Lock);
    return LowerBoundHeld(value);
}

std::size_t CompactColumn::LowerBoundHeld(double value) const
{
    if (std::isnan(value))
        return 0; // below nothing, as the plain list's halving finds
    const bool reads = Owner != nullptr && Owner->Source != nullptr;
    const auto below = [&](std::size_t index) {
        const std::size_t number = index / kChunkValues;
        const Chunk& chunk = Chunks[number];
        if (static_cast<double>(chunk.Least) >= value)
            return false;
        if (static_cast<double>(chunk.Greatest) < value)
            return true;
        if (const std::optional<std::int64_t> kept = KeptAt(index))
            return static_cast<double>(*kept) < value;
        if (reads ? Owner->Hold(number, *this, index) : chunk.Low != nullptr)
            return static_cast<double>(HeldAt(chunk, index % kChunkValues)) < value;
        return static_cast<double>(chunk.First) < value; // lost: a guess within the chunk
    };
    // std::lower_bound's halving, probe for probe.
    std::size_t first = 0;
    std::size_t count = Count;
    while (count > 0) {
        const std::size_t half = count / 2;
        const std::size_t middle = first + half;
        if (below(middle)) {
            first = middle + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

TimeColumns::TimeColumns()
    : Chunks(std::make_unique<TimeChunks>())
{
    Attach();
}

TimeColumns::~TimeColumns() = default;

TimeColumns::TimeColumns(TimeColumns&& other)
    : Rows(std::move(other.Rows))
    , Ms(std::move(other.Ms))
    , Elapsed(std::move(other.Elapsed))
    , EveryElapsed(other.EveryElapsed)
    , Chunks(std::move(other.Chunks))
{
    Attach();
    other.Chunks = std::make_unique<TimeChunks>();
    other.Attach();
    other.Clear();
}

TimeColumns& TimeColumns::operator=(TimeColumns&& other)
{
    if (this != &other) {
        Rows = std::move(other.Rows);
        Ms = std::move(other.Ms);
        Elapsed = std::move(other.Elapsed);
        EveryElapsed = other.EveryElapsed;
        Chunks = std::move(other.Chunks);
        Attach();
        other.Chunks = std::make_unique<TimeChunks>();
        other.Attach();
        other.Clear();
    }
    return *this;
}

void TimeColumns::Attach()
{
    Chunks->Rows = &Rows;
    Chunks->Ms = &Ms;
    Chunks->Elapsed = &Elapsed;
    Ms.Owner = Chunks.get();
    Elapsed.Owner = Chunks.get();
}

void TimeColumns::Clear()
{
    Rows.Clear();
    Ms.Clear();
    Elapsed.Clear();
    EveryElapsed = true;
    Chunks->Reset();
}

void TimeColumns::SetSource(TimeSource* source)
{
    Chunks->Source = source;
    Chunks->Shrink();
}

void TimeColumns::SetResidentBudget(std::size_t bytes)
{
    Chunks->BudgetBlocks = bytes / kBlockBytes;
    Chunks->Shrink();
}

TimeColumns::Residency TimeColumns::Held() const
{
    const std::lock_guard lock(Chunks->Lock);
    return Chunks->Counts;
}

bool TimeColumns::Append(const RowTime& time)
{
    if (!Empty() && time.RowNumber <= LastRow())
        return false;
    Rows.Append(time.RowNumber);
    if (Ms.Size() % CompactColumn::kChunkValues == 0)
        Chunks->StartChunk();
    if (EveryElapsed && !time.ElapsedUs)
        Elapsed.Clear(); // never asked for again until the times start over
    EveryElapsed = EveryElapsed && time.ElapsedUs;
    if (EveryElapsed)
        Elapsed.Append(*time.ElapsedUs);
    Ms.Append(time.UtcMs);
    return true;
}

std::optional<std::size_t> TimeColumns::Find(std::int64_t row) const
{
    const std::size_t at = IndexAtOrAfterRow(row);
    if (at == Size() || Row(at) != row)
        return std::nullopt;
    return at;
}

} // namespace pellomir::view
