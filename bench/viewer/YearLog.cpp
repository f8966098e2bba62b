// Logs of a day, a week, four weeks and a year at 10 rows a second, with
// their side files of row times, every byte computed from its offset, so a
// year-long log (315,360,000 rows, 45 GB) needs no disk. The rows' values
// come from a block of rows that repeats; row numbers and times run on.
//
//   bench_viewer_year serve MOUNTPOINT [--cached]  a read-only file system of
//       day.csv, week.csv, four-weeks.csv, year.csv and their .times files,
//       in the foreground until unmounted; each read computed as it comes
//       (with --cached the kernel may keep what was read, as for any file)
//       A file .served in it tells, per file, the bytes read from it so
//       far and, of the descriptors open on it now, how far the furthest
//       has read through from the start (a read counts that begins less
//       than 64 MiB past that point: a reader's requests may come out of
//       order, and a look at the end is no read through).
//   bench_viewer_year write NAME PATH     the same log and side file on disk
//   bench_viewer_year check               the lines against the logger's own
//       writing of them, and the offsets of lines across every change of
//       digit count, block edge and piece of a read
//   bench_viewer_year rows NAME BYTES     rows wholly within the first BYTES
//   bench_viewer_year offset NAME ROW     where row ROW's line begins in the log
//   bench_viewer_year size NAME           the log's and the side file's size
//   bench_viewer_year can-serve           exit status 0 if built with FUSE
#include "acquisition/Channels.h"
#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#if PELLOMIR_BENCH_FUSE
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

constexpr std::int64_t kRowsPerDay = 864'000;
constexpr std::int64_t kBlockRows = 65'536;
// 2026-01-01T00:00:00Z, the row times' start.
constexpr std::int64_t kStartMs = 1'767'225'600'000;
// More than any line: 9 digits of row number and 16 values of 9 characters.
constexpr std::size_t kLongestLine = 256;

struct Span {
    const char* Name;
    std::int64_t Rows;
};
constexpr std::array<Span, 4> kSpans {{
    {"day", kRowsPerDay},
    {"week", 7 * kRowsPerDay},
    {"four-weeks", 28 * kRowsPerDay},
    {"year", 365 * kRowsPerDay},
}};

int Digits(std::int64_t n)
{
    int digits = 1;
    for (; n >= 10; n /= 10)
        ++digits;
    return digits;
}

std::int64_t Power10(int exponent)
{
    std::int64_t p = 1;
    while (exponent-- > 0)
        p *= 10;
    return p;
}

// The rows' values: waves whose periods divide the block, so the block's
// repeats join without a step.
class ValueBlock {
public:
    ValueBlock()
    {
        Offsets.reserve(kBlockRows + 1);
        Volts.resize(kBlockRows);
        for (std::int64_t j = 0; j < kBlockRows; ++j) {
            for (std::size_t c = 0; c < pellomir::kChannelCount; ++c)
                Volts[j][c] = 5.0
                    * std::sin(2.0 * std::numbers::pi * static_cast<double>(j) * 10.0 * static_cast<double>(c + 1)
                        / static_cast<double>(kBlockRows));
            // The logger's own line, less its row number.
            Offsets.push_back(Text.size());
            Text += pellomir::LogRow(0, Volts[j], ".").substr(1);
        }
        Offsets.push_back(Text.size());
    }

    std::string_view Tail(std::int64_t j) const
    {
        return std::string_view(Text).substr(Offsets[j], Offsets[j + 1] - Offsets[j]);
    }
    // Bytes of the tails of rows [0, r), the block repeating.
    std::int64_t Before(std::int64_t r) const
    {
        return r / kBlockRows * static_cast<std::int64_t>(Text.size())
            + static_cast<std::int64_t>(Offsets[r % kBlockRows]);
    }

    std::vector<pellomir::ScanBuffer> Volts;

private:
    std::string Text;
    std::vector<std::size_t> Offsets;
};

const ValueBlock& Block()
{
    static const ValueBlock block;
    return block;
}

// One file of lines: a header, then rows 0 to Rows - 1, whose lengths depend
// on the digits of their number (and, for the log, on their place in the
// block), which turns an offset into a row by arithmetic.
class LineFile {
public:
    LineFile(std::int64_t rows, bool times) : Rows(rows), Times(times)
    {
        Header = times ? pellomir::TimesHeader() : pellomir::LogHeader();
        std::int64_t at = static_cast<std::int64_t>(Header.size());
        for (int d = 1; Power10(d - 1) < rows || d == 1; ++d) {
            const std::int64_t first = d == 1 ? 0 : Power10(d - 1);
            const std::int64_t end = std::min(rows, Power10(d));
            Segments.push_back({first, end, at});
            at += Between(first, end);
        }
        Size = at;
    }

    std::int64_t Bytes() const { return Size; }
    std::int64_t RowCount() const { return Rows; }

    // Where row r's line begins; r == Rows gives the end of the file.
    std::int64_t OffsetOf(std::int64_t r) const
    {
        if (r >= Rows)
            return Size;
        const Segment& s = SegmentOf(r);
        return s.Offset + Between(s.First, r);
    }

    // The row whose line holds the byte at `offset` (past the header).
    std::int64_t RowAt(std::int64_t offset) const
    {
        auto s = std::upper_bound(Segments.begin(), Segments.end(), offset,
                     [](std::int64_t o, const Segment& seg) { return o < seg.Offset; })
            - 1;
        std::int64_t low = s->First, high = s->End - 1;
        while (low < high) {
            const std::int64_t mid = low + (high - low + 1) / 2;
            if (s->Offset + Between(s->First, mid) <= offset)
                low = mid;
            else
                high = mid - 1;
        }
        return low;
    }

    // Row r's line, appended to `out`.
    void AppendLine(std::int64_t r, std::string& out) const
    {
        char line[kLongestLine];
        out.append(line, WriteLine(r, line));
    }

    // Row r's line into `out`, which has room for kLongestLine bytes; its length.
    std::size_t WriteLine(std::int64_t r, char* out) const
    {
        char* at = std::to_chars(out, out + 24, r).ptr;
        if (!Times) {
            const std::string_view tail = Block().Tail(r % kBlockRows);
            std::memcpy(at, tail.data(), tail.size());
            return static_cast<std::size_t>(at - out) + tail.size();
        }
        // As a logger's -t writes them: a row every 100 ms, the steady
        // clock a few microseconds off the grid.
        const std::int64_t ms = kStartMs + 100 * r;
        const std::int64_t day = ms / 86'400'000, inDay = ms % 86'400'000;
        if (day != CachedDay) {
            const std::chrono::year_month_day date {std::chrono::sys_days {std::chrono::days {day}}};
            std::snprintf(DatePrefix, sizeof DatePrefix, ",%04d-%02u-%02uT", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
            CachedDay = day;
        }
        std::memcpy(at, DatePrefix, 12);
        at += 12;
        const auto two = [](char* to, std::int64_t v) {
            to[0] = static_cast<char>('0' + v / 10);
            to[1] = static_cast<char>('0' + v % 10);
        };
        two(at, inDay / 3'600'000);
        at[2] = ':';
        two(at + 3, inDay / 60'000 % 60);
        at[5] = ':';
        two(at + 6, inDay / 1000 % 60);
        at[8] = '.';
        at[9] = static_cast<char>('0' + inDay % 1000 / 100);
        at[10] = static_cast<char>('0' + inDay % 100 / 10);
        at[11] = static_cast<char>('0' + inDay % 10);
        at[12] = 'Z';
        at[13] = ',';
        at += 14;
        const std::int64_t micros = ElapsedUs(r);
        at = std::to_chars(at, at + 24, micros / 1'000'000).ptr;
        at[0] = '.';
        for (int i = 6, v = static_cast<int>(micros % 1'000'000); i >= 1; --i, v /= 10)
            at[i] = static_cast<char>('0' + v % 10);
        at[7] = '\r';
        at[8] = '\n';
        return static_cast<std::size_t>(at + 9 - out);
    }

    static std::int64_t ElapsedUs(std::int64_t r) { return 100'000 * r + r % 37; }

    // `size` bytes from `offset` into `out`; fewer at the end of the file.
    std::size_t Read(std::int64_t offset, char* out, std::size_t size) const
    {
        std::size_t done = 0;
        if (offset < static_cast<std::int64_t>(Header.size())) {
            const std::size_t n = std::min(size, Header.size() - static_cast<std::size_t>(offset));
            std::memcpy(out, Header.data() + offset, n);
            done = n;
            offset += static_cast<std::int64_t>(n);
        }
        if (done == size || offset >= Size)
            return done;
        std::int64_t r = RowAt(offset);
        std::size_t skip = static_cast<std::size_t>(offset - OffsetOf(r));
        char line[kLongestLine];
        while (done < size && r < Rows) {
            // Whole lines straight into the reader's buffer; the first and
            // last, which a read may cut, by way of a line of its own.
            if (skip == 0 && size - done >= kLongestLine) {
                done += WriteLine(r++, out + done);
                continue;
            }
            const std::size_t length = WriteLine(r++, line);
            const std::size_t n = std::min(size - done, length - skip);
            std::memcpy(out + done, line + skip, n);
            done += n;
            skip = 0;
        }
        return done;
    }

private:
    struct Segment {
        std::int64_t First, End, Offset;
    };

    const Segment& SegmentOf(std::int64_t r) const
    {
        return Segments[static_cast<std::size_t>(Digits(r) - 1)];
    }

    // Bytes of the lines of rows [first, end), all of one digit count.
    std::int64_t Between(std::int64_t first, std::int64_t end) const
    {
        const int d = Digits(first);
        if (!Times)
            return d * (end - first) + Block().Before(end) - Block().Before(first);
        // "r," + 24 of stamp + "," + whole seconds (floor(r / 10)) + ".uuuuuu\r\n"
        return (d + 1 + 24 + 1 + std::max(1, d - 1) + 9) * (end - first);
    }

    std::int64_t Rows;
    bool Times;
    std::string_view Header;
    std::vector<Segment> Segments;
    std::int64_t Size = 0;
    mutable std::int64_t CachedDay = -1;
    mutable char DatePrefix[24] {};
};

const Span* SpanNamed(std::string_view name)
{
    for (const Span& span : kSpans) {
        if (name == span.Name)
            return &span;
    }
    std::fprintf(stderr, "no log named %.*s: day, week, four-weeks or year\n", static_cast<int>(name.size()),
        name.data());
    return nullptr;
}

int Write(const Span& span, const std::string& path)
{
    for (const bool times : {false, true}) {
        const LineFile file(span.Rows, times);
        std::ofstream out(times ? pellomir::TimesFileName(path) : path, std::ios::binary);
        out << (times ? pellomir::TimesHeader() : pellomir::LogHeader());
        std::string text;
        for (std::int64_t r = 0; r < span.Rows; ++r) {
            file.AppendLine(r, text);
            if (text.size() > (1 << 20)) {
                out << text;
                text.clear();
            }
        }
        out << text;
        if (!out.flush()) {
            std::fprintf(stderr, "could not write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

int Check()
{
    int faults = 0;
    const auto fault = [&faults](const char* what, std::int64_t rows, std::int64_t r) {
        if (++faults <= 20)
            std::fprintf(stderr, "%s: %lld rows, row %lld\n", what, static_cast<long long>(rows),
                static_cast<long long>(r));
    };
    std::mt19937_64 random(7);
    for (const Span& span : kSpans) {
        for (const bool times : {false, true}) {
            const LineFile file(span.Rows, times);
            std::vector<std::int64_t> rows;
            for (std::int64_t p = 1; p <= span.Rows; p *= 10) {
                for (std::int64_t r = std::max<std::int64_t>(0, p - 3); r < std::min(span.Rows, p + 3); ++r)
                    rows.push_back(r);
            }
            for (std::int64_t b = kBlockRows; b < span.Rows && b < 8 * kBlockRows; b += kBlockRows) {
                for (std::int64_t r = b - 2; r < b + 2; ++r)
                    rows.push_back(r);
            }
            for (int i = 0; i < 2000; ++i)
                rows.push_back(static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(span.Rows)));
            rows.push_back(span.Rows - 1);
            for (const std::int64_t r : rows) {
                std::string line;
                file.AppendLine(r, line);
                const std::int64_t elapsed = LineFile::ElapsedUs(r);
                const std::string logged = times
                    ? pellomir::TimesLine(r,
                          std::chrono::system_clock::time_point {std::chrono::milliseconds(kStartMs)}
                              + std::chrono::microseconds(elapsed),
                          std::chrono::microseconds(elapsed))
                    : pellomir::LogRow(static_cast<std::int32_t>(r), Block().Volts[r % kBlockRows], ".");
                if (line != logged)
                    fault("line differs from the logger's", span.Rows, r);
                const std::int64_t at = file.OffsetOf(r);
                if (file.OffsetOf(r + 1) - at != static_cast<std::int64_t>(line.size()))
                    fault("offset of the next line", span.Rows, r);
                if (file.RowAt(at) != r || file.RowAt(at + static_cast<std::int64_t>(line.size()) - 1) != r)
                    fault("row at an offset", span.Rows, r);
                // A read from inside the line before it to inside the next.
                const std::int64_t from = std::max<std::int64_t>(0, at - 5);
                std::string piece(line.size() + 10, '\0');
                const std::size_t got = file.Read(from, piece.data(), piece.size());
                piece.resize(got);
                std::string expected;
                if (r > 0)
                    file.AppendLine(r - 1, expected);
                else
                    expected = times ? pellomir::TimesHeader() : pellomir::LogHeader();
                expected = expected.substr(expected.size() - static_cast<std::size_t>(at - from));
                expected += line;
                if (r + 1 < span.Rows)
                    file.AppendLine(r + 1, expected);
                if (piece != expected.substr(0, piece.size())
                    || (got < line.size() + 10 && from + static_cast<std::int64_t>(got) != file.Bytes()))
                    fault("read across lines", span.Rows, r);
            }
        }
    }
    // The first rows read whole in pieces of every awkward size join to the
    // file written line by line.
    const LineFile file(3 * kBlockRows, false);
    std::string whole(pellomir::LogHeader());
    for (std::int64_t r = 0; r < file.RowCount(); ++r)
        file.AppendLine(r, whole);
    if (static_cast<std::int64_t>(whole.size()) != file.Bytes())
        fault("size of a whole file", file.RowCount(), 0);
    for (const std::size_t piece : {std::size_t {1}, std::size_t {7}, std::size_t {4096}, std::size_t {131072}}) {
        std::string joined;
        std::vector<char> buffer(piece);
        for (std::int64_t at = 0; at < file.Bytes() && (piece > 1 || at < 100'000);) {
            const std::size_t got = file.Read(at, buffer.data(), piece);
            joined.append(buffer.data(), got);
            at += static_cast<std::int64_t>(got);
        }
        if (joined != whole.substr(0, joined.size()))
            fault("pieces joined", file.RowCount(), static_cast<std::int64_t>(piece));
    }
    std::printf("%s\n", faults ? "faults found" : "every line as the logger writes it, every offset in place");
    return faults ? 1 : 0;
}

#if PELLOMIR_BENCH_FUSE
struct Served {
    std::string Path;
    LineFile File;
    std::atomic<std::int64_t> Bytes {0};
};

std::deque<Served>& ServedFiles()
{
    static std::deque<Served> files = [] {
        std::deque<Served> made;
        for (const Span& span : kSpans) {
            const std::string name = std::string("/") + span.Name + ".csv";
            made.emplace_back(name, LineFile(span.Rows, false));
            made.emplace_back(pellomir::TimesFileName(name), LineFile(span.Rows, true));
        }
        return made;
    }();
    return files;
}

// One open descriptor of a served file.
struct Opened {
    const Served* File;
    std::atomic<std::int64_t> Reached {0};
};
std::mutex OpenedLock;
std::vector<Opened*> OpenedNow;

std::int64_t ReachedNow(const Served& served)
{
    const std::lock_guard lock(OpenedLock);
    std::int64_t reached = 0;
    for (const Opened* opened : OpenedNow) {
        if (opened->File == &served)
            reached = std::max(reached, opened->Reached.load());
    }
    return reached;
}

constexpr const char* kServedPath = "/.served";
constexpr std::size_t kServedBytes = 4096;

// "NAME BYTES-READ REACHED" a line, padded with spaces to its fixed size.
std::string ServedText()
{
    std::string text;
    for (const Served& served : ServedFiles())
        text += served.Path.substr(1) + " " + std::to_string(served.Bytes.load()) + " "
            + std::to_string(ReachedNow(served)) + "\n";
    text.resize(kServedBytes, ' ');
    return text;
}

std::size_t IndexOf(const Served& served)
{
    std::size_t index = 0;
    for (const Served& s : ServedFiles()) {
        if (&s == &served)
            return index;
        ++index;
    }
    return index;
}

bool Cached = false;
// A fixed time: the files never change, so no reader sees them grow.
constexpr time_t kFilesTime = 1'798'761'600; // 2027-01-01T00:00:00Z

const Served* Find(const char* path)
{
    for (const Served& served : ServedFiles()) {
        if (served.Path == path)
            return &served;
    }
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info*)
{
    std::memset(st, 0, sizeof *st);
    st->st_mtime = st->st_ctime = st->st_atime = kFilesTime;
    if (std::strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0555;
        st->st_nlink = 2;
        st->st_ino = 1;
        return 0;
    }
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    if (std::strcmp(path, kServedPath) == 0) {
        st->st_ino = 2;
        st->st_size = kServedBytes;
        return 0;
    }
    const Served* served = Find(path);
    if (!served)
        return -ENOENT;
    st->st_ino = 3 + static_cast<ino_t>(IndexOf(*served));
    st->st_size = served->File.Bytes();
    st->st_blksize = 1 << 20;
    st->st_blocks = (st->st_size + 511) / 512;
    return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags {});
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags {});
    fill(buffer, kServedPath + 1, nullptr, 0, fuse_fill_dir_flags {});
    for (const Served& served : ServedFiles())
        fill(buffer, served.Path.c_str() + 1, nullptr, 0, fuse_fill_dir_flags {});
    return 0;
}

int Open(const char* path, fuse_file_info* fi)
{
    const bool served = std::strcmp(path, kServedPath) == 0;
    const Served* file = Find(path);
    if (!served && !file)
        return -ENOENT;
    if ((fi->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    if (file) {
        auto* opened = new Opened {file};
        const std::lock_guard lock(OpenedLock);
        OpenedNow.push_back(opened);
        fi->fh = reinterpret_cast<std::uint64_t>(opened);
    }
    fi->direct_io = Cached && !served ? 0 : 1;
    fi->keep_cache = Cached ? 1 : 0;
    return 0;
}

int Release(const char*, fuse_file_info* fi)
{
    auto* opened = reinterpret_cast<Opened*>(fi->fh);
    if (!opened)
        return 0;
    {
        const std::lock_guard lock(OpenedLock);
        std::erase(OpenedNow, opened);
    }
    delete opened;
    return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    if (offset < 0)
        return -EINVAL;
    if (std::strcmp(path, kServedPath) == 0) {
        const std::string text = ServedText();
        const std::size_t from = std::min(text.size(), static_cast<std::size_t>(offset));
        const std::size_t n = std::min(size, text.size() - from);
        std::memcpy(buffer, text.data() + from, n);
        return static_cast<int>(n);
    }
    Served* served = const_cast<Served*>(Find(path));
    if (!served)
        return -ENOENT;
    // Each thread of the server its own copy: the date it last wrote is kept
    // between lines.
    thread_local std::vector<LineFile> files;
    if (files.empty()) {
        for (const Served& s : ServedFiles())
            files.push_back(s.File);
    }
    const std::size_t got = files[IndexOf(*served)].Read(offset, buffer, size);
    served->Bytes += static_cast<std::int64_t>(got);
    const std::int64_t end = offset + static_cast<std::int64_t>(got);
    auto* opened = reinterpret_cast<Opened*>(fi->fh);
    for (std::int64_t reached = opened->Reached.load();
         offset <= reached + (std::int64_t {64} << 20) && end > reached
         && !opened->Reached.compare_exchange_weak(reached, end);) {
    }
    return static_cast<int>(got);
}

void* Init(fuse_conn_info* conn, fuse_config* config)
{
    config->use_ino = 1;
    config->entry_timeout = config->attr_timeout = 3600;
    config->kernel_cache = Cached ? 1 : 0;
    conn->max_readahead = 1 << 20;
    return nullptr;
}

int Serve(int argc, char** argv)
{
    std::vector<char*> args {argv[0]};
    std::string mountpoint;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--cached") == 0)
            Cached = true;
        else
            mountpoint = argv[i];
    }
    if (mountpoint.empty()) {
        std::fprintf(stderr, "serve MOUNTPOINT [--cached]\n");
        return 2;
    }
    Block();
    ServedFiles();
    static std::string options = "ro,fsname=pellomir-bench-logs,subtype=pellomir";
    static const char* foreground = "-f";
    static const char* option = "-o";
    args.push_back(const_cast<char*>(foreground));
    args.push_back(const_cast<char*>(option));
    args.push_back(options.data());
    args.push_back(mountpoint.data());
    fuse_operations operations {};
    operations.getattr = GetAttr;
    operations.readdir = ReadDir;
    operations.open = Open;
    operations.read = Read;
    operations.release = Release;
    operations.init = Init;
    return fuse_main(static_cast<int>(args.size()), args.data(), &operations, nullptr);
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "check")
        return Check();
    if (mode == "write" && argc == 4) {
        const Span* span = SpanNamed(argv[2]);
        return span ? Write(*span, argv[3]) : 2;
    }
    if ((mode == "rows" && argc == 4) || (mode == "offset" && argc == 4) || (mode == "size" && argc == 3)) {
        const Span* span = SpanNamed(argv[2]);
        if (!span)
            return 2;
        const LineFile log(span->Rows, false), times(span->Rows, true);
        if (mode == "size") {
            std::printf("%lld %lld\n", static_cast<long long>(log.Bytes()), static_cast<long long>(times.Bytes()));
            return 0;
        }
        if (mode == "offset") {
            const std::int64_t row = std::clamp<std::int64_t>(std::atoll(argv[3]), 0, log.RowCount());
            std::printf("%lld\n", static_cast<long long>(log.OffsetOf(row)));
            return 0;
        }
        const std::int64_t bytes = std::atoll(argv[3]);
        const std::int64_t rows = bytes >= log.Bytes() ? log.RowCount()
            : bytes <= log.OffsetOf(0)                  ? 0
                                                        : log.RowAt(bytes);
        std::printf("%lld\n", static_cast<long long>(rows));
        return 0;
    }
#if PELLOMIR_BENCH_FUSE
    if (mode == "can-serve")
        return 0;
    if (mode == "serve")
        return Serve(argc, argv);
#else
    if (mode == "can-serve" || mode == "serve") {
        std::fprintf(stderr, "built without libfuse3: nothing to serve with\n");
        return 1;
    }
#endif
    std::fprintf(stderr,
        "bench_viewer_year serve MOUNTPOINT [--cached] | write NAME PATH | check | rows NAME BYTES |"
        " offset NAME ROW | size NAME |"
        " can-serve\n");
    return 2;
}
