#include "viewer/LogRows.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellomir::view {

namespace {

// What a reread reads at once: little at first, for a few rows, then more,
// and never much past the last row wanted.
constexpr std::size_t kFirstReadBytes = 16 * 1024;
constexpr std::size_t kReadBytes = 256 * 1024;
// Fed to the reader at once.
constexpr std::size_t kBiteBytes = 4 * 1024;

// Where the run begun by a header just read starts: after the last header
// wholly in `bytes`; without one, the header was the line `bytes` finished,
// or the file was read again from its start.
std::uint64_t RunStart(std::uint64_t begin, std::string_view bytes, bool (*isHeader)(std::string_view))
{
    std::size_t end = bytes.rfind('\n');
    while (end != std::string_view::npos) {
        const std::size_t before = end == 0 ? std::string_view::npos : bytes.rfind('\n', end - 1);
        const std::size_t start = before == std::string_view::npos ? 0 : before + 1;
        std::string_view line = bytes.substr(start, end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty() && line.front() == '"' && isHeader(line))
            return begin + end + 1;
        end = before;
    }
    if (begin == 0)
        return 0;
    const std::size_t first = bytes.find('\n');
    return begin + (first == std::string_view::npos ? bytes.size() : first + 1);
}

} // namespace

FilePlaces::~FilePlaces()
{
    CloseFile();
}

void FilePlaces::Clear()
{
    const std::lock_guard lock(Guard);
    Places.clear();
    Files.clear();
    ++Generation;
    RunBegins = true;
    CountSeen = 0;
    LastRowSeen.reset();
}

std::size_t FilePlaces::PlaceCount() const
{
    const std::lock_guard lock(Guard);
    return Places.size();
}

void FilePlaces::Note(const std::string& path, FileIdentity identity, std::uint64_t begin, std::string_view bytes,
    std::optional<std::uint64_t> lineStart, std::string_view separator, const RecordsTaken& taken,
    bool (*isHeader)(std::string_view))
{
    const std::lock_guard lock(Guard);
    const bool newFile = RunBegins || Files.empty() || Files.back().Path != path || Files.back().Identity != identity
        || Files.back().NumberOffset != taken.NumberOffset;
    if (newFile) {
        Place start;
        if (RunBegins) {
            // The holder was cleared: its records are this run's from 0.
            start.Offset = RunStart(begin, bytes, isHeader);
        } else {
            // The next part of a split run, read from its start.
            start.Offset = begin;
            start.Index = CountSeen;
            start.HasLastRow = LastRowSeen.has_value();
            start.LastRow = LastRowSeen.value_or(0);
        }
        start.File = static_cast<std::uint32_t>(Files.size());
        Files.push_back({path, identity, taken.NumberOffset, start.Index, Places.size()});
        Places.push_back(start);
        RunBegins = false;
    }
    if (lineStart && *lineStart >= Places.back().Offset + PlaceBytes && separator.size() <= Place {}.Separator.size()) {
        Place place;
        place.Offset = *lineStart;
        place.Index = taken.Count;
        place.HasLastRow = taken.LastRow.has_value();
        place.LastRow = taken.LastRow.value_or(0);
        place.File = static_cast<std::uint32_t>(Files.size() - 1);
        place.SeparatorSize = static_cast<std::uint8_t>(separator.size());
        std::copy(separator.begin(), separator.end(), place.Separator.begin());
        Places.push_back(place);
    }
    CountSeen = taken.Count;
    LastRowSeen = taken.LastRow;
}

bool FilePlaces::StartFor(std::size_t index, Start& start) const
{
    const std::lock_guard lock(Guard);
    // The last place at or before the record: a file that holds none ends
    // where the next begins, at the same index.
    const auto after = std::upper_bound(
        Places.begin(), Places.end(), index, [](std::size_t at, const Place& place) { return at < place.Index; });
    if (after == Places.begin())
        return false;
    start.At = *std::prev(after);
    start.In = Files[start.At.File];
    start.NextFirst.reset();
    if (start.At.File + 1 < Files.size())
        start.NextFirst = Files[start.At.File + 1].First;
    start.Generation = Generation;
    return true;
}

bool FilePlaces::NextFile(Start& start) const
{
    const std::lock_guard lock(Guard);
    const std::size_t next = start.At.File + 1;
    if (Generation != start.Generation || next >= Files.size())
        return false;
    start.In = Files[next];
    start.At = Places[start.In.FirstPlace];
    start.NextFirst.reset();
    if (next + 1 < Files.size())
        start.NextFirst = Files[next + 1].First;
    return true;
}

bool FilePlaces::StillCurrent(std::size_t generation) const
{
    const std::lock_guard lock(Guard);
    return Generation == generation;
}

void FilePlaces::CloseFile() noexcept
{
    if (Fd != -1) {
        ::close(Fd);
        Fd = -1;
    }
    FdPath.clear();
}

bool FilePlaces::OpenFile(const File& file)
{
    // The name, not a descriptor kept open, says which file the log is now:
    // one put in its place holds other rows.
    struct stat named { };
    if (::stat(file.Path.c_str(), &named) == -1
        || FileIdentity {static_cast<std::uint64_t>(named.st_dev), static_cast<std::uint64_t>(named.st_ino)}
            != file.Identity)
        return false;
    if (Fd != -1 && FdPath == file.Path && FdIdentity == file.Identity)
        return true;
    CloseFile();
    int fd;
    do {
        fd = ::open(file.Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1)
        return false;
    struct stat info { };
    if (::fstat(fd, &info) == -1 || !S_ISREG(info.st_mode)
        || FileIdentity {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)}
            != file.Identity) {
        ::close(fd);
        return false;
    }
    Fd = fd;
    FdPath = file.Path;
    FdIdentity = file.Identity;
    return true;
}

bool FilePlaces::ReadAt(std::uint64_t offset, char* buffer, std::size_t size, std::size_t& got) const
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(Fd, buffer + got, size - got, static_cast<off_t>(offset + got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        return n == 0;
    }
    return true;
}

template <typename Format, typename Fill> bool FilePlaces::ReadRecords(std::size_t first, std::size_t count, Fill& fill)
{
    using Record = typename Format::Record;
    if (count == 0)
        return true;
    const std::lock_guard lock(Reading);
    Start start;
    if (!StartFor(first, start))
        return false;
    // Stretches read one after another, as an export reads them, go on from
    // where the last one ended.
    if (Resume && Resume->Generation == start.Generation && Resume->At.File == start.At.File
        && Resume->At.Index <= first && Resume->At.Index > start.At.Index)
        start.At = Resume->At;
    if (!Buffer)
        Buffer = std::make_unique_for_overwrite<char[]>(kReadBytes);
    const std::size_t end = first + count;

    // Counts the records the holder took from the place on, and hands over
    // those wanted.
    struct Counted final : RecordSink<Record> {
        Fill& Out;
        std::size_t First;
        std::size_t At = 0;
        std::size_t Stop = 0;
        bool Broken = false;   // a new run began before the last record wanted
        bool RunEnded = false; // after it
        Counted(Fill& out, std::size_t first)
            : Out(out)
            , First(first)
        {
        }
        void NewRun() override
        {
            // A header the run was read on past (within a split run's part
            // read again) reads as one here, and what follows as not the
            // run's: nothing rather than rows that may not be the holder's.
            if (At < Stop)
                Broken = true;
            RunEnded = true;
        }
        void Take(const Record& record) override
        {
            if (Broken || RunEnded || !Out.Takes(record))
                return;
            if (At >= First && At < Stop)
                Out.Put(At - First, record);
            ++At;
        }
    } counted(fill, first);

    for (;;) {
        if (!OpenFile(start.In))
            return false;
        RecordReader<Format> reader;
        if constexpr (std::is_same_v<Format, LogRowFormat>) {
            LogRowFormat learnt;
            learnt.Learn(start.At.SeparatorText());
            reader.TakeSyntax(learnt);
        }
        // A header after the run's first records begins another run.
        if (start.At.Index > start.In.First)
            reader.TakeRecordsGiven(1);
        fill.StartFile(start.In.NumberOffset, start.At.HasLastRow ? std::optional(start.At.LastRow) : std::nullopt);
        counted.At = start.At.Index;
        counted.Stop = std::min(end, start.NextFirst.value_or(std::numeric_limits<std::size_t>::max()));
        counted.RunEnded = false;
        const std::size_t stop = counted.Stop;
        std::size_t want = kFirstReadBytes;
        for (std::uint64_t offset = start.At.Offset; counted.At < stop; want = std::min(2 * want, kReadBytes)) {
            std::size_t got = 0;
            if (!ReadAt(offset, Buffer.get(), want, got) || got == 0)
                return false; // cut short, or unreadable
            // A bite at a time, so as to stop soon after the last record
            // wanted, and to know a place near it to go on from.
            for (std::size_t bite = 0; bite < got && counted.At < stop; bite += kBiteBytes) {
                const std::size_t size = std::min(kBiteBytes, got - bite);
                reader.Append(std::string_view(Buffer.get() + bite, size), counted);
                if (counted.Broken)
                    return false;
                if (counted.At <= end && !counted.RunEnded && (!reader.MidLine() || reader.PendingBytes() > 0)) {
                    Place& next = Resume.emplace(Resumed {start.At, start.Generation}).At;
                    next.Offset = offset + bite + size - reader.PendingBytes();
                    next.Index = counted.At;
                    const std::optional<std::int64_t> last = fill.LastRow();
                    next.HasLastRow = last.has_value();
                    next.LastRow = last.value_or(0);
                    if constexpr (std::is_same_v<Format, LogRowFormat>) {
                        const std::string_view separator = reader.Syntax().DecimalSeparator();
                        if (separator.size() > next.Separator.size())
                            Resume.reset();
                        else {
                            next.SeparatorSize = static_cast<std::uint8_t>(separator.size());
                            std::copy(separator.begin(), separator.end(), next.Separator.begin());
                        }
                    }
                }
            }
            offset += got;
        }
        if (stop == end)
            break;
        if (!NextFile(start))
            return false;
    }
    return StillCurrent(start.Generation);
}

LogRows::LogRows(std::function<RecordsTaken()> taken, std::uint64_t placeBytes)
    : FilePlaces(placeBytes)
    , Taken(std::move(taken))
{
}

LogRows::~LogRows() = default;

void LogRows::Read(const ReadPlaces<LogRowFormat>::Fed& fed)
{
    Note(fed.Path, fed.File, fed.Begin, fed.Bytes, fed.LineStart, fed.Syntax.DecimalSeparator(), Taken(),
        &LogRowFormat::IsHeader);
}

bool LogRows::Reread(std::size_t first, std::span<std::int64_t> numbers, const std::array<float*, kChannelCount>& volts)
{
    struct Fill {
        std::span<std::int64_t> Numbers;
        const std::array<float*, kChannelCount>& Volts;
        std::int64_t Offset = 0;
        void StartFile(std::int64_t offset, std::optional<std::int64_t>) { Offset = offset; }
        static std::optional<std::int64_t> LastRow() { return std::nullopt; }
        static bool Takes(const LogSample&) { return true; }
        void Put(std::size_t i, const LogSample& row)
        {
            Numbers[i] = row.RowNumber + Offset;
            // As the holder keeps them.
            for (std::size_t channel = 0; channel < kChannelCount; ++channel)
                Volts[channel][i] = static_cast<float>(row.Volts[channel]);
        }
    } fill {numbers, volts};
    return ReadRecords<LogRowFormat>(first, numbers.size(), fill);
}

LogTimes::LogTimes(std::function<RecordsTaken()> taken, std::uint64_t placeBytes)
    : FilePlaces(placeBytes)
    , Taken(std::move(taken))
{
}

LogTimes::~LogTimes() = default;

void LogTimes::Read(const ReadPlaces<RowTimesFormat>::Fed& fed)
{
    Note(fed.Path, fed.File, fed.Begin, fed.Bytes, fed.LineStart, {}, Taken(), &RowTimesFormat::IsHeader);
}

bool LogTimes::Reread(std::size_t first, std::span<RowTime> times)
{
    struct Fill {
        std::span<RowTime> Times;
        std::int64_t Offset = 0;
        std::optional<std::int64_t> Last = std::nullopt;
        void StartFile(std::int64_t offset, std::optional<std::int64_t> last)
        {
            Offset = offset;
            Last = last;
        }
        std::optional<std::int64_t> LastRow() const { return Last; }
        // As the holder took them: only a row above the last one's.
        bool Takes(const RowTime& time)
        {
            const std::int64_t row = time.RowNumber + Offset;
            if (Last && row <= *Last)
                return false;
            Last = row;
            return true;
        }
        void Put(std::size_t i, const RowTime& time)
        {
            Times[i] = time;
            Times[i].RowNumber += Offset;
        }
    } fill {times};
    return ReadRecords<RowTimesFormat>(first, times.size(), fill);
}

} // namespace pellomir::view
