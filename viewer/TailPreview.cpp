#include "viewer/TailPreview.h"

#include "viewer/VisibleSpan.h"
#include "viewer/WholeLinesRead.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellomir::view {

namespace {

// Enough of the end to tell a rewritten file from the one read.
constexpr std::size_t kEndBytes = 64;

// A regular file opened for reading, never waited on: a FIFO without a
// writer would hang a plain open. Its status in `info`; -1 for anything else.
int OpenRegular(const std::string& path, struct stat& info)
{
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1)
        return -1;
    if (::fstat(fd, &info) == -1 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::int64_t ModifiedNs(const struct stat& info)
{
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// The bytes [at, at + size), fewer where the file ends sooner.
std::string ReadAt(int fd, std::uint64_t at, std::size_t size)
{
    std::string bytes(size, '\0');
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(at + got));
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (!(n == -1 && errno == EINTR))
            break;
    }
    bytes.resize(got);
    return bytes;
}

// The whole lines of a file's last `tailBytes` bytes (up to `size`): from the
// first line start at or after size - tailBytes to the last line feed. A line
// still being written is left to the whole read.
struct Tail {
    std::string Bytes;
    std::string_view Lines;
};
Tail ReadTail(int fd, std::uint64_t size, std::size_t tailBytes)
{
    // One byte more, to know whether the tail begins on a line start.
    const std::uint64_t from = size > tailBytes ? size - tailBytes - 1 : 0;
    Tail tail;
    tail.Bytes = ReadAt(fd, from, static_cast<std::size_t>(size - from));
    std::string_view lines = tail.Bytes;
    if (from > 0) {
        const std::size_t start = lines.find('\n');
        lines.remove_prefix(start == std::string_view::npos ? lines.size() : start + 1);
    }
    const std::size_t last = lines.rfind('\n');
    tail.Lines = last == std::string_view::npos ? std::string_view() : lines.substr(0, last + 1);
    return tail;
}

// The rows of the last run in the lines read, as LiveRun takes them.
struct IntoColumns final : ColumnSink {
    RunData& Data;
    explicit IntoColumns(RunData& data)
        : Data(data)
    {
    }
    void NewRun() override { Data.Clear(); }
    void Take(const LogSample& row) override { Data.Append(row); }
    void TakeColumns(std::span<const std::int64_t> numbers, const Columns& volts) override
    {
        Data.Append(numbers, volts);
    }
};

} // namespace

TailSizes& TailSizesInUse()
{
    static TailSizes sizes;
    return sizes;
}

std::unique_ptr<TailPreview> TailPreview::Read(
    const std::string& logPath, const std::string& timesPath, const TailSizes& sizes)
{
    struct stat info { };
    const int fd = OpenRegular(logPath, info);
    if (fd == -1)
        return nullptr;
    std::unique_ptr<TailPreview> preview(new TailPreview);
    preview->Fd = fd;
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size <= sizes.LeastLogBytes)
        return nullptr;
    preview->Device = info.st_dev;
    preview->Inode = info.st_ino;

    const Tail tail = ReadTail(fd, size, sizes.LogTailBytes);
    // A file cut short meanwhile ends where the read did.
    const std::uint64_t from = size > sizes.LogTailBytes ? size - sizes.LogTailBytes - 1 : 0;
    preview->Bytes = from + tail.Bytes.size();
    const std::string_view bytes = tail.Bytes;
    preview->EndBytes.assign(bytes.substr(bytes.size() - std::min(bytes.size(), kEndBytes)));

    LogReader reader;
    IntoColumns rows(preview->Kept);
    ReadWholeLines(tail.Lines, reader, rows, ReadSpread::ForThisMachine(), &rows);
    if (preview->Kept.Size() == 0)
        return nullptr;
    preview->ReadTimes(timesPath, sizes.TimesTailBytes, ModifiedNs(info));
    return preview;
}

void TailPreview::ReadTimes(const std::string& timesPath, std::size_t tailBytes, std::int64_t logModifiedNs)
{
    struct stat info { };
    const int fd = OpenRegular(timesPath, info);
    if (fd == -1)
        return;
    const Tail tail = ReadTail(fd, static_cast<std::uint64_t>(info.st_size), tailBytes);
    ::close(fd);
    // The times after the side file's last header: its last run's.
    TimesReader reader;
    const std::vector<RowTime> times = reader.Append(tail.Lines).Records;
    if (times.empty())
        return;
    const std::int64_t first = Kept.RowNumber(0);
    std::vector<RowTime> ours;
    for (const RowTime& time : times)
        if (time.RowNumber >= first)
            ours.push_back(time);
    Kept.AppendTimes(ours);

    TimesAndLog files;
    files.TimesCount = Kept.TimesCount();
    files.LogModifiedNs = logModifiedNs;
    files.TimesModifiedNs = ModifiedNs(info);
    files.LogLastRow = Kept.RowNumber(Kept.Size() - 1);
    files.TimesLastRow = times.back().RowNumber;
    Usable = TimesBelongToLog(files);
}

TailPreview::~TailPreview()
{
    if (Fd != -1)
        ::close(Fd);
}

bool TailPreview::StillOf(const std::string& logPath) const
{
    struct stat named { };
    if (::stat(logPath.c_str(), &named) == -1 || named.st_dev != Device || named.st_ino != Inode
        || static_cast<std::uint64_t>(named.st_size) < Bytes)
        return false;
    return ReadAt(Fd, Bytes - EndBytes.size(), EndBytes.size()) == EndBytes;
}

} // namespace pellomir::view
