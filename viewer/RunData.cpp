/*
 * Holds each channel's values in fixed chunks of rows carved from large anonymous mappings, and
 * closes per-block extents and per-1,024-row and per-chunk summaries as rows are appended. With a
 * source set, Room and LetGo keep the chunks held within BudgetChunks by letting go the unpinned
 * chunk used longest ago, and Load reads such chunks back and checks their row numbers. Readers
 * reach rows through Hold, which pins a chunk until its HeldRows dies; Unpin then trims back to
 * the budget. ExtentOf and SumsOf walk OverSummary so that only edge rows touch chunks, and the
 * time lookups map rows to the side file's entries.
 */
#include "viewer/RunData.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pellomir::view {

namespace {

// Infinity, so an extent starting at {kNone, -kNone} keeps Least above Greatest until a finite
// value is taken: that is how an empty extent reads.
constexpr float kNone = std::numeric_limits<float>::infinity();
constexpr std::size_t kLargePage = 2 * 1024 * 1024;
constexpr std::size_t kSmallPage = 4096;
// What one thread writes in at a time.
constexpr std::size_t kChunkBytes = 1024 * 1024;
// The most chunks read back in one call of the source.
constexpr std::size_t kReadRun = 8;

// One chunk's worth of NaN, shared by every HeldRows whose chunk could not be read back, so any
// row of that chunk reads as not a number.
const float* NotNumbers()
{
    static const std::vector<float> rows(RunData::kChunkRows, std::numeric_limits<float>::quiet_NaN());
    return rows.data();
}

} // namespace

RunData::Region::Region(std::size_t bytes, unsigned touchers)
    : Touchers(touchers)
{
    // Rounded up to whole 2 MiB: asking for 3 MiB maps 4 MiB.
    Size = (bytes + kLargePage - 1) / kLargePage * kLargePage;
    // A private anonymous mapping: its pages read as zero and take memory only once written.
    void* const base = ::mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping is reported as a failed new would be.
    if (base == MAP_FAILED)
        throw std::bad_alloc();
    Base = static_cast<char*>(base);
#ifdef MADV_HUGEPAGE
    // Only advice: without large pages the region works as any other.
    ::madvise(Base, Size, MADV_HUGEPAGE);
#endif
}

RunData::Region::~Region()
{
    ::munmap(Base, Size);
}

void RunData::Region::TouchUpTo(std::size_t end)
{
    // A few chunks ahead at a time, so that no more is held than is filled
    // soon: each thread writes in the pages of a chunk.
    end = std::min(Size, std::max(end, Touched + Touchers * kChunkBytes));
    // The jthreads join as this vector is destroyed on return, so every page up to end is written
    // before Carve hands out its chunk.
    std::vector<std::jthread> threads;
    for (std::size_t from = Touched; from < end; from += kChunkBytes) {
        threads.emplace_back([this, from, to = std::min(end, from + kChunkBytes)] {
            for (std::size_t at = from; at < to; at += kSmallPage)
                static_cast<volatile char*>(Base)[at] = 0;
        });
    }
    Touched = end;
}

RunData::Chunk* RunData::Region::Carve()
{
    // sizeof(Chunk) rounded up to its alignment, so each carved chunk starts aligned.
    constexpr std::size_t room = (sizeof(Chunk) + alignof(Chunk) - 1) / alignof(Chunk) * alignof(Chunk);
    // Used grows only by room while room fits, so this never wraps.
    if (Size - Used < room)
        return nullptr;
    // Only regions with several touchers are written in ahead; others fault a page in on first
    // use.
    if (Touchers > 1 && Used + room > Touched)
        TouchUpTo(Used + room);
    Chunk* const chunk = ::new (Base + Used) Chunk; // uninitialised: a page costs memory once written
    Used += room;
    return chunk;
}

namespace {

using Extent = RunData::Extent;

// Merging an empty extent leaves this one unchanged, since its Least is infinity and its Greatest
// minus infinity.
void Widen(Extent& extent, Extent by)
{
    extent.Least = std::min(extent.Least, by.Least);
    extent.Greatest = std::max(extent.Greatest, by.Greatest);
}

// Infinities and NaN are left out of the extent, so an all-NaN stretch stays empty.
void Take(Extent& extent, float value)
{
    if (std::isfinite(value)) {
        extent.Least = std::min(extent.Least, value);
        extent.Greatest = std::max(extent.Greatest, value);
    }
}

} // namespace

namespace {

// The empty summary: no finite values, zero sums.
constexpr BlockFigures kNothing {{kNone, -kNone}, 0, 0, 0};

void Gather(BlockFigures& into, const BlockFigures& block)
{
    Widen(into.Range, block.Range);
    into.Finite += block.Finite;
    into.Sum += block.Sum;
    into.Squares += block.Squares;
}

// What a block gives where some value in it is not finite: value by value.
BlockFigures FiguresOfBlockWithGaps(const float* values)
{
    // Starts empty, so a block of only NaN gives Finite 0 and an empty range.
    BlockFigures figures = kNothing;
    for (std::size_t i = 0; i < RunData::kBlockRows; ++i) {
        const float value = values[i];
        if (!std::isfinite(value))
            continue;
        Take(figures.Range, value);
        ++figures.Finite;
        figures.Sum += value;
        // Squared in double, as in the vector pass, so a float's square cannot overflow.
        figures.Squares += static_cast<double>(value) * value;
    }
    return figures;
}

// One block of kBlockRows values. Nearly every block is all finite: one pass
// without a branch a value finds that out (v - v is not a number for NaN and
// infinity alike), four values at a time where the processor has the
// vectors for it; a block with any other goes again value by value.
BlockFigures FiguresOfBlock(const float* values)
{
#if defined(__SSE2__)
    // Seeded from the block's own first four values, so min and max need no empty start.
    __m128 least = _mm_loadu_ps(values);
    __m128 greatest = least;
    __m128 check = _mm_setzero_ps();
    __m128d sumsLow = _mm_setzero_pd(), sumsHigh = _mm_setzero_pd();
    __m128d squaresLow = _mm_setzero_pd(), squaresHigh = _mm_setzero_pd();
    for (std::size_t i = 0; i < RunData::kBlockRows; i += 4) {
        const __m128 value = _mm_loadu_ps(values + i);
        least = _mm_min_ps(value, least);
        greatest = _mm_max_ps(value, greatest);
        check = _mm_add_ps(check, _mm_sub_ps(value, value));
        // Each four floats widen to two pairs of doubles, lanes 0 and 1 low, 2 and 3 high, so sums
        // and squares gather in double.
        const __m128d low = _mm_cvtps_pd(value);
        const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(value, value));
        sumsLow = _mm_add_pd(sumsLow, low);
        sumsHigh = _mm_add_pd(sumsHigh, high);
        squaresLow = _mm_add_pd(squaresLow, _mm_mul_pd(low, low));
        squaresHigh = _mm_add_pd(squaresHigh, _mm_mul_pd(high, high));
    }
    alignas(16) float lanes[3][4];
    _mm_store_ps(lanes[0], least);
    _mm_store_ps(lanes[1], greatest);
    _mm_store_ps(lanes[2], check);
    // Any NaN lane makes this sum NaN and NaN != 0 holds, so a block with any non-finite value
    // goes to the slow pass; the min and max lanes are only used after this.
    if ((lanes[2][0] + lanes[2][1]) + (lanes[2][2] + lanes[2][3]) != 0)
        return FiguresOfBlockWithGaps(values);
    alignas(16) double sums[2], squares[2];
    _mm_store_pd(sums, _mm_add_pd(sumsLow, sumsHigh));
    _mm_store_pd(squares, _mm_add_pd(squaresLow, squaresHigh));
    // The four lanes reduced to one least and one greatest; every value counted finite.
    return {{std::min(std::min(lanes[0][0], lanes[0][1]), std::min(lanes[0][2], lanes[0][3])),
                std::max(std::max(lanes[1][0], lanes[1][1]), std::max(lanes[1][2], lanes[1][3]))},
        RunData::kBlockRows, sums[0] + sums[1], squares[0] + squares[1]};
#else
    // The same test without vectors: check stays 0 only while every value is finite.
    float least = values[0];
    float greatest = values[0];
    float check = 0;
    double sum = 0;
    double squares = 0;
    for (std::size_t i = 0; i < RunData::kBlockRows; ++i) {
        const float value = values[i];
        least = value < least ? value : least;
        greatest = value > greatest ? value : greatest;
        check += value - value;
        sum += value;
        squares += static_cast<double>(value) * value;
    }
    if (check != 0)
        return FiguresOfBlockWithGaps(values);
    return {{least, greatest}, RunData::kBlockRows, sum, squares};
#endif
}

// Only the range: a chunk read back needs its block extents again, while its summaries were kept
// all along.
Extent ExtentOfBlock(const float* values)
{
    Extent extent {kNone, -kNone};
    for (std::size_t i = 0; i < RunData::kBlockRows; ++i)
        Take(extent, values[i]);
    return extent;
}

} // namespace

// Never fewer than two chunks, as SetResidentBudget also keeps, so Room's BudgetChunks - 1 is at
// least one.
RunData::RunData()
    : BudgetChunks(std::max<std::size_t>(2, kDefaultResidentBytes / sizeof(Chunk)))
    , Lock(std::make_unique<std::mutex>())
{
    // Empty summaries, so the first Gather into them starts from nothing.
    FineSoFar.fill(kNothing);
    CoarseSoFar.fill(kNothing);
}

RunData::~RunData() = default;
RunData::RunData(RunData&&) noexcept = default;
RunData& RunData::operator=(RunData&&) noexcept = default;

void RunData::Level::Clear()
{
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        Extents[channel].clear();
        Sums[channel].clear();
        Finite[channel].clear();
    }
}

void RunData::Level::Push(std::size_t channel, const BlockFigures& figures)
{
    Extents[channel].push_back(figures.Range);
    Sums[channel].push_back({figures.Sum, figures.Squares});
    // A fine line counts at most 1,024 finite values and a coarse one at most 16,384, so both fit
    // 16 bits.
    Finite[channel].push_back(static_cast<std::uint16_t>(figures.Finite));
}

void RunData::SetSource(RowSource* source)
{
    Source = source;
    // Rows let go of while a source was set stay so: not a number.
    Paged = source != nullptr || HeldChunks.size() < Slots.size();
    // A new source at once lets go of what is over the budget.
    if (source != nullptr) {
        const std::lock_guard lock(*Lock);
        LetGo(BudgetChunks);
    }
}

void RunData::SetResidentBudget(std::size_t bytes)
{
    BudgetChunks = std::max<std::size_t>(2, bytes / sizeof(Chunk));
    // Unpaged, nothing is let go; the new budget applies once a source is set.
    if (!Paged)
        return;
    const std::lock_guard lock(*Lock);
    LetGo(BudgetChunks);
}

RunData::PagingCounts RunData::Paging() const
{
    const std::lock_guard lock(*Lock);
    PagingCounts counts = Counts;
    counts.Held = HeldChunks.size();
    return counts;
}

RunData::Chunk* RunData::Room(bool bulk) const
{
    // Makes room before taking one more: BudgetChunks - 1 held plus the new one stays within the
    // budget.
    if (Paged)
        LetGo(BudgetChunks - 1);
    // Memory let go of is reused before any region is carved.
    if (!FreeChunks.empty()) {
        Chunk* const chunk = FreeChunks.back();
        FreeChunks.pop_back();
        return chunk;
    }
    // Only the newest region can have room; older ones were carved full.
    Chunk* chunk = Regions.empty() ? nullptr : Regions.back()->Carve();
    if (chunk == nullptr) {
        // Only once the run is long: a short log read at once never needs
        // its pages written in ahead.
        const bool large = bulk && !Regions.empty();
        // Bulk regions after the first are written in by one to eight threads.
        const unsigned touchers = large ? std::clamp(std::thread::hardware_concurrency(), 1u, 8u) : 1;
        // Never more room than the budget lets be held.
        std::size_t chunks = large ? kChunksABulkRegion : kChunksARegion;
        if (Paged)
            chunks = std::min(chunks, std::max<std::size_t>(1, BudgetChunks));
        // A throw here leaves Slots untouched, as nothing was pushed yet.
        Regions.push_back(std::make_unique<Region>(chunks * sizeof(Chunk), touchers));
        chunk = Regions.back()->Carve();
    }
    return chunk;
}

void RunData::LetGo(std::size_t keep) const
{
    while (HeldChunks.size() > keep) {
        // The last chunk grows, and is never let go of.
        std::size_t oldest = HeldChunks.size();
        // Picks the unpinned chunk with the smallest Used tick, skipping the last slot; oldest
        // stays at HeldChunks.size() when none qualifies.
        for (std::size_t at = 0; at < HeldChunks.size(); ++at) {
            const Slot& slot = Slots[HeldChunks[at]];
            if (slot.Pins == 0 && HeldChunks[at] + 1 != Slots.size()
                && (oldest == HeldChunks.size() || slot.Used < Slots[HeldChunks[oldest]].Used))
                oldest = at;
        }
        if (oldest == HeldChunks.size())
            return; // readers hold every one: until they let go
        Slot& slot = Slots[HeldChunks[oldest]];
        // The memory goes to FreeChunks, not back to the system, for Room to reuse.
        FreeChunks.push_back(slot.Rows);
        slot.Rows = nullptr;
        // Swap-and-pop: HeldChunks has no order to keep.
        HeldChunks[oldest] = HeldChunks.back();
        HeldChunks.pop_back();
    }
}

void RunData::AddChunk(bool bulk)
{
    // Unpaged there is nothing to read back under the lock, so appends take none.
    std::unique_lock<std::mutex> lock;
    if (Paged)
        lock = std::unique_lock(*Lock);
    Chunk* const chunk = Room(bulk);
    // The new chunk counts as just used, unpinned and not lost.
    Slots.push_back({chunk, ++Tick, 0, false});
    HeldChunks.push_back(Slots.size() - 1);
    Counts.PeakHeld = std::max(Counts.PeakHeld, HeldChunks.size());
}

RunData::Chunk* RunData::Load(std::size_t chunk, std::size_t aheadTo) const
{
    Slot& slot = Slots[chunk];
    // Already held: only its Used tick moves, which keeps it from LetGo longest.
    if (slot.Rows != nullptr) {
        slot.Used = ++Tick;
        return slot.Rows;
    }
    // A lost chunk stays lost until Clear; with no source every let-go chunk becomes lost.
    if (slot.Lost || Source == nullptr) {
        slot.Lost = true;
        return nullptr;
    }
    // Those after it that are let go of too, in the same call: the source
    // reads a run of rows for less than each chunk alone.
    const std::size_t endChunk = (std::min(aheadTo, Count) + kChunkRows - 1) / kChunkRows;
    // Half the budget, between one and kReadRun chunks; aheadTo 0 gives endChunk 0 and a run of
    // one.
    const std::size_t most = std::clamp<std::size_t>(BudgetChunks / 2, 1, kReadRun);
    std::size_t run = 1;
    // The run stops at the first chunk that is held or lost.
    while (run < most && chunk + run < endChunk && Slots[chunk + run].Rows == nullptr && !Slots[chunk + run].Lost)
        ++run;
    for (std::size_t at = chunk; at < chunk + run; ++at) {
        Chunk* const room = Room(false);
        // Held by this read until it is done.
        Slots[at] = {room, ++Tick, 1, false};
        HeldChunks.push_back(at);
    }
    Counts.PeakHeld = std::max(Counts.PeakHeld, HeldChunks.size());

    const std::size_t first = chunk * kChunkRows;
    // Count - first caps the rows for a run reaching the end of the run's rows.
    const std::size_t rows = std::min(Count - first, run * kChunkRows);
    ReadNumbers.resize(rows);
    std::vector<float> staging;
    std::array<float*, kChannelCount> volts {};
    // One chunk reads straight into its own columns; a run reads into staging, channel after
    // channel, rows apart.
    if (run == 1) {
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            volts[channel] = Slots[chunk].Rows->Values[channel].data();
    } else {
        staging.resize(kChannelCount * rows);
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            volts[channel] = staging.data() + channel * rows;
    }
    bool read = false;
    try {
        // Reread may fail or throw; either way every chunk of the run is lost.
        read = Source->Reread(first, ReadNumbers, volts);
    } catch (const std::exception&) {
        read = false; // as a file that no longer holds the rows
    }
    ++Counts.Rereads;
    // Rows read from the file are only these rows if their numbers are.
    for (std::size_t i = 0; read && i < rows; ++i)
        read = ReadNumbers[i] == Numbers.At(first + i);
    // Every chunk of the run is unpinned again, read or not.
    for (std::size_t at = chunk; at < chunk + run; ++at) {
        Slot& each = Slots[at];
        each.Pins = 0;
        if (!read) {
            FreeChunks.push_back(each.Rows);
            each.Rows = nullptr;
            each.Lost = true;
            // A lost chunk is no longer held, so its memory goes back to FreeChunks and the peak
            // is left as it was.
            HeldChunks.erase(std::find(HeldChunks.begin(), HeldChunks.end(), at));
            ++Counts.Failed;
            continue;
        }
        const std::size_t from = (at - chunk) * kChunkRows;
        const std::size_t n = std::min(kChunkRows, rows - from);
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            float* const values = each.Rows->Values[channel].data();
            if (run > 1)
                std::copy_n(volts[channel] + from, n, values);
            // Block extents for whole blocks only: n / kBlockRows of them.
            for (std::size_t block = 0; block < n / kBlockRows; ++block)
                each.Rows->Blocks[channel][block] = ExtentOfBlock(values + block * kBlockRows);
        }
        ++Counts.ReadBack;
    }
    // Null when the read failed, as Lost was set above.
    return Slots[chunk].Rows;
}

void RunData::Unpin(std::size_t chunk) const
{
    const std::lock_guard lock(*Lock);
    // A chunk pinned while over the budget is let go of once its readers are done.
    --Slots[chunk].Pins;
    if (HeldChunks.size() > BudgetChunks)
        LetGo(BudgetChunks);
}

float RunData::PagedValue(std::size_t channel, std::size_t index) const
{
    const std::lock_guard lock(*Lock);
    // aheadTo 0 reads back this one chunk only.
    const Chunk* const chunk = Load(index / kChunkRows, 0);
    const float value
        = chunk != nullptr ? chunk->Values[channel][index % kChunkRows] : std::numeric_limits<float>::quiet_NaN();
    // Held beyond the budget while readers held every other chunk: no more.
    LetGo(BudgetChunks);
    return value;
}

// other.Data is nulled so only this one unpins.
RunData::HeldRows::HeldRows(HeldRows&& other) noexcept
    : Data(std::exchange(other.Data, nullptr))
    , Rows(other.Rows)
    , Chunk(other.Chunk)
    , Begin(other.Begin)
    , Count(other.Count)
    , Columns(other.Columns)
{
}

RunData::HeldRows::~HeldRows()
{
    // Null for unpaged holds and failed reads, which pinned nothing.
    if (Data != nullptr)
        Data->Unpin(Chunk);
}

RunData::HeldRows RunData::Hold(std::size_t index, std::size_t readAheadTo) const
{
    HeldRows held;
    held.Chunk = index / kChunkRows;
    held.Begin = held.Chunk * kChunkRows;
    // The last chunk may hold fewer than kChunkRows rows.
    held.Count = std::min(kChunkRows, Count - held.Begin);
    const Chunk* rows = nullptr;
    // Unpaged every chunk stays held and nothing is pinned, so no lock is taken.
    if (!Paged) {
        rows = Slots[held.Chunk].Rows;
    } else {
        const std::lock_guard lock(*Lock);
        rows = Load(held.Chunk, readAheadTo);
        if (rows != nullptr) {
            // Pinned before LetGo below, so the chunk just loaded is kept.
            ++Slots[held.Chunk].Pins;
            held.Data = this;
        }
        LetGo(BudgetChunks);
    }
    held.Rows = rows;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        held.Columns[channel] = rows != nullptr ? rows->Values[channel].data() : NotNumbers();
    return held;
}

bool RunData::HeldAtOnce(std::size_t first, std::size_t last) const noexcept
{
    if (!Paged || last <= first)
        return true;
    // Rows [16000, 16500) span chunks 0 and 1: two chunks, plus the growing last one, need a
    // budget of three.
    const std::size_t chunks = (last - 1) / kChunkRows - first / kChunkRows + 1;
    // Beside the last chunk, which is always held.
    return chunks + 1 <= BudgetChunks;
}

void RunData::Clear()
{
    // Destroying Regions unmaps every chunk, so every pointer in Slots and FreeChunks goes with
    // them.
    Slots.clear();
    HeldChunks.clear();
    FreeChunks.clear();
    Regions.clear();
    Counts = {};
    // Paged again only with a source: no chunk is let go of yet.
    Paged = Source != nullptr;
    Count = 0;
    Fine.Clear();
    Coarse.Clear();
    FineSoFar.fill(kNothing);
    CoarseSoFar.fill(kNothing);
    Numbers.Clear();
    // RowClears changes, so what was found of the rows before is stale.
    ++RowsCleared;
}

void RunData::CloseBlocks(std::size_t from, std::size_t to)
{
    // The blocks that end in (from, to], all in the last chunk.
    const std::size_t firstEnd = (from / kBlockRows + 1) * kBlockRows;
    if (firstEnd > to)
        return;
    // Every block closed lies in the chunk being filled.
    Chunk& chunk = *Slots.back().Rows;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const float* const values = chunk.Values[channel].data();
        for (std::size_t end = firstEnd; end <= to; end += kBlockRows) {
            // Where the block starts within the chunk.
            const std::size_t at = (end - kBlockRows) % kChunkRows;
            const BlockFigures block = FiguresOfBlock(values + at);
            chunk.Blocks[channel][at / kBlockRows] = block.Range;
            Gather(FineSoFar[channel], block);
            // Each 1,024 rows, the fine line is pushed and gathered into the chunk's coarse line.
            if (end % kSummaryRows != 0)
                continue;
            Fine.Push(channel, FineSoFar[channel]);
            Gather(CoarseSoFar[channel], FineSoFar[channel]);
            FineSoFar[channel] = kNothing;
            // Each chunk boundary, the coarse line is pushed.
            if (end % kChunkRows != 0)
                continue;
            Coarse.Push(channel, CoarseSoFar[channel]);
            CoarseSoFar[channel] = kNothing;
        }
    }
}

void RunData::Append(const std::vector<LogSample>& rows)
{
    for (const LogSample& row : rows)
        Append(row);
}

void RunData::Append(const LogSample& row)
{
    // Row 16,384 starts a new chunk at 0.
    const std::size_t at = Count % kChunkRows;
    if (at == 0)
        AddChunk();
    Chunk& chunk = *Slots.back().Rows;
    Numbers.Append(row.RowNumber);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        chunk.Values[channel][at] = static_cast<float>(row.Volts[channel]);
    ++Count;
    // A block closes as its 128th row arrives.
    if (Count % kBlockRows == 0)
        CloseBlocks(Count - 1, Count);
}

void RunData::Append(std::span<const std::int64_t> numbers, const std::array<const float*, kChannelCount>& volts)
{
    for (std::size_t done = 0; done < numbers.size();) {
        const std::size_t at = Count % kChunkRows;
        if (at == 0)
            AddChunk(true); // only a long stretch read at once comes as columns
        Chunk& chunk = *Slots.back().Rows;
        // Split at chunk ends: Count 16,000 with 1,000 rows fills 384 into this chunk, then 616
        // into a new one.
        const std::size_t n = std::min(numbers.size() - done, kChunkRows - at);
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            std::copy_n(volts[channel] + done, n, chunk.Values[channel].data() + at);
        for (std::size_t i = done; i < done + n; ++i)
            Numbers.Append(numbers[i]);
        // Called before Count grows, as CloseBlocks takes (from, to].
        CloseBlocks(Count, Count + n);
        Count += n;
        done += n;
    }
}

std::size_t RunData::NearestIndex(double rowNumber) const
{
    if (Count == 0)
        return 0;
    // Clamped to the first and last numbers, so a number outside them gives an end row.
    const double clamped
        = std::clamp(rowNumber, static_cast<double>(RowNumber(0)), static_cast<double>(RowNumber(Count - 1)));
    const std::size_t after = IndexAtOrAfter(static_cast<std::int64_t>(std::ceil(clamped)));
    if (after >= Count)
        return Count - 1;
    // Ties go to the later row: numbers 10 and 20, 14.9 rounds up to 15, finds 20, and 4.9 < 5.1
    // picks 10.
    if (after > 0
        && clamped - static_cast<double>(RowNumber(after - 1)) < static_cast<double>(RowNumber(after)) - clamped)
        return after - 1;
    return after;
}

void RunData::ExtentInChunk(
    std::size_t channel, const HeldRows& held, std::size_t from, std::size_t to, Extent& extent) const
{
    if (held.Rows == nullptr)
        return; // rows the source no longer had: not a number
    const Chunk& chunk = *static_cast<const Chunk*>(held.Rows);
    const float* const values = chunk.Values[channel].data();
    std::size_t at = from - held.First();
    const std::size_t end = to - held.First();
    // Row by row up to a block boundary, block extents while whole blocks fit, then row by row:
    // offsets 100 to 400 read rows 100 to 127, blocks [128, 384), rows 384 to 399.
    for (; at < end && at % kBlockRows != 0; ++at)
        Take(extent, values[at]);
    for (; at + kBlockRows <= end; at += kBlockRows)
        Widen(extent, chunk.Blocks[channel][at / kBlockRows]);
    for (; at < end; ++at)
        Take(extent, values[at]);
}

template <typename Edge, typename Line>
void RunData::OverSummary(std::size_t first, std::size_t last, Edge edge, Line line) const
{
    constexpr std::size_t perChunk = kChunkRows / kSummaryRows;
    const std::size_t fineFirst = (first + kSummaryRows - 1) / kSummaryRows;
    const std::size_t fineLast = last / kSummaryRows;
    if (fineFirst >= fineLast) {
        edge(first, last);
        return;
    }
    edge(first, fineFirst * kSummaryRows);
    for (std::size_t at = fineFirst; at < fineLast;) {
        if (at % perChunk == 0 && at + perChunk <= fineLast) {
            line(Coarse, at / perChunk);
            at += perChunk;
        } else {
            line(Fine, at);
            ++at;
        }
    }
    edge(fineLast * kSummaryRows, last);
}

RunData::Extent RunData::ExtentOf(std::size_t channel, std::size_t first, std::size_t last) const
{
    Extent extent {kNone, -kNone};
    // Clamped, so only closed lines are read: the lines lie below last, which is at most Count.
    last = std::min(last, Count);
    if (first >= last)
        return extent;
    OverSummary(
        first, last,
        [&](std::size_t from, std::size_t to) {
            ForEachChunk(from, to, [&](std::size_t a, std::size_t b, const HeldRows& held) {
                ExtentInChunk(channel, held, a, b, extent);
            });
        },
        [&](const Level& level, std::size_t at) { Widen(extent, level.Extents[channel][at]); });
    return extent;
}

RunData::Sums RunData::SumsOf(std::size_t channel, std::size_t first, std::size_t last) const
{
    Sums sums;
    last = std::min(last, Count);
    if (first >= last)
        return sums;
    OverSummary(
        first, last,
        [&](std::size_t from, std::size_t to) {
            ForEachChunk(from, to, [&](std::size_t a, std::size_t b, const HeldRows& held) {
                // Lost rows read as NaN and are skipped as not finite.
                const float* const values = held.Column(channel);
                for (std::size_t index = a; index < b; ++index) {
                    const float value = values[index - held.First()];
                    if (!std::isfinite(value))
                        continue;
                    ++sums.Finite;
                    sums.Sum += value;
                    sums.Squares += static_cast<double>(value) * value;
                }
            });
        },
        [&](const Level& level, std::size_t at) {
            // Each line gives its finite count, sum and squares as gathered when closed.
            sums.Finite += level.Finite[channel][at];
            sums.Sum += level.Sums[channel][at].Sum;
            sums.Squares += level.Sums[channel][at].Squares;
        });
    return sums;
}

void RunData::ClearTimes()
{
    Times.Clear();
    ++TimesCleared;
}

void RunData::AppendTimes(const std::vector<RowTime>& times)
{
    for (const RowTime& time : times)
        Times.Append(time);
}

std::optional<std::size_t> RunData::TimeIndexOf(std::size_t index) const
{
    const std::int64_t row = RowNumber(index);
    // Usually the side file holds a line for every row, in step with the log.
    if (index < Times.Size() && Times.Row(index) == row)
        return index;
    // Otherwise the times are searched by row number.
    return Times.Find(row);
}

std::optional<std::int64_t> RunData::TimeAt(std::size_t index) const
{
    const std::optional<std::size_t> at = TimeIndexOf(index);
    return at ? Times.KnownUtcMs(*at) : std::nullopt;
}

std::optional<double> RunData::TimeMsAt(std::size_t index, bool steady) const
{
    if (!steady) {
        const std::optional<std::int64_t> ms = TimeAt(index);
        return ms ? std::optional<double>(static_cast<double>(*ms)) : std::nullopt;
    }
    // Without elapsed times on every entry, no steady time is given.
    if (!HasElapsed())
        return std::nullopt;
    const std::optional<std::size_t> at = TimeIndexOf(index);
    const std::optional<std::int64_t> us = at ? Times.KnownElapsedUs(*at) : std::nullopt;
    // Elapsed times are kept in microseconds.
    return us ? std::optional<double>(static_cast<double>(*us) / 1000.0) : std::nullopt;
}

std::size_t RunData::TimedEnd() const
{
    if (Times.Empty())
        return 0;
    // The first row past the last timed row number.
    return IndexAtOrAfter(Times.LastRow() + 1);
}

std::optional<std::int64_t> RunData::FirstTime() const
{
    if (Times.Empty())
        return std::nullopt;
    const std::size_t end = TimedEnd();
    // Scans timed rows until one has a known time.
    for (std::size_t index = IndexAtOrAfter(Times.FirstRow()); index < end; ++index) {
        if (const std::optional<std::int64_t> ms = TimeAt(index))
            return ms;
    }
    return std::nullopt;
}

std::size_t RunData::IndexAtOrAfterTime(double ms, bool steady) const
{
    // Wall clock times rise unless the clock was set back; then this is
    // merely a row near the time. Steady times always rise.
    const std::size_t j = steady ? Times.IndexAtOrAfterElapsed(ms * 1000.0) : Times.IndexAtOrAfterMs(ms);
    // No time at or after ms: past the last row.
    if (j == Times.Size())
        return Size();
    return IndexAtOrAfter(Times.Row(j));
}

std::size_t RunData::NearestIndexAtTime(double ms, bool steady) const
{
    if (Times.Empty() || Count == 0 || (steady && !HasElapsed()))
        return Size();
    const CompactColumn& times = steady ? Times.ElapsedColumn() : Times.MsColumn();
    const double at = steady ? ms * 1000.0 : ms;
    std::size_t j = times.LowerBound(at);
    // Past the last time takes the last; otherwise the nearer neighbour, ties going to the later
    // one.
    if (j == times.Size()
        || (j > 0 && at - static_cast<double>(times.At(j - 1)) < static_cast<double>(times.At(j)) - at))
        j = j == 0 ? 0 : j - 1;
    // The row nearest the time's row number, as the time file's rows need not all be in the log.
    return NearestIndex(static_cast<double>(Times.Row(j)));
}

} // namespace pellomir::view
