#include "viewer/LogFollower.h"

#include "acquisition/LogFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pellomir::view {

namespace {

constexpr std::size_t kTailBytes = 64;

bool ReadAt(int fd, char* buffer, std::size_t size, off_t at, std::size_t& got)
{
    got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, buffer + got, size - got, at + static_cast<off_t>(got));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            continue;
        }
        if (n == -1 && errno == EINTR)
            continue;
        return n == 0; // end of file: the file shrank while we read
    }
    return true;
}

} // namespace

AppendedBytes::AppendedBytes(std::string path)
    : Name(std::move(path))
{
}

AppendedBytes::~AppendedBytes()
{
    CloseFile();
}

void AppendedBytes::CloseFile() noexcept
{
    if (Fd != -1) {
        ::close(Fd);
        Fd = -1;
    }
}

void AppendedBytes::Fail(const std::string& why)
{
    CloseFile();
    Current = State::Unreadable;
    Why = why;
    Unread = 0;
}

void AppendedBytes::StartOver(Sink& sink)
{
    Offset = 0;
    Tail.clear();
    sink.StartOver();
}

bool AppendedBytes::OpenFile(Sink& sink)
{
    // Without O_NONBLOCK a named pipe in the log's place would hang the open
    // until some program wrote to it.
    int fd;
    do {
        fd = ::open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        if (errno == ENOENT || errno == ENOTDIR) {
            Current = EverRead ? State::Removed : State::Waiting;
            return false;
        }
        Fail(std::strerror(errno));
        return false;
    }
    struct stat info { };
    if (::fstat(fd, &info) == -1) {
        const int error = errno;
        ::close(fd);
        Fail(std::strerror(error));
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        Fail(S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : std::string(kNotRegularFile));
        return false;
    }
    Fd = fd;
    Device = info.st_dev;
    Inode = info.st_ino;
    StartOver(sink);
    return true;
}

bool AppendedBytes::StillTheSameBytes()
{
    if (Tail.empty())
        return true;
    std::string now(Tail.size(), '\0');
    std::size_t got = 0;
    return ReadAt(Fd, now.data(), now.size(), Offset - static_cast<off_t>(Tail.size()), got) && got == now.size()
        && now == Tail;
}

void AppendedBytes::Poll(std::size_t maxBytes, Sink& sink)
{
    Unread = 0;

    struct stat named { };
    if (::stat(Name.c_str(), &named) == -1) {
        if (errno != ENOENT && errno != ENOTDIR) {
            Fail(std::strerror(errno));
            return;
        }
        // The open descriptor would still read the removed file; what the
        // user asked for is the name.
        CloseFile();
        Current = EverRead ? State::Removed : State::Waiting;
        return;
    }
    if (Fd != -1 && (named.st_dev != Device || named.st_ino != Inode))
        CloseFile(); // replaced by another file of that name
    const bool opened = Fd == -1;
    if (opened && !OpenFile(sink))
        return;
    Current = State::Following;

    // The name still leads to the open file, so its status is the file's;
    // a file just opened may be another than the one looked at.
    struct stat info = named;
    if (opened && ::fstat(Fd, &info) == -1) {
        Fail(std::strerror(errno));
        return;
    }
    const std::int64_t modified = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    // Neither longer nor changed since the last poll: nothing to read, and
    // no need to look at its bytes, which is most polls. Times in whole
    // seconds (FAT, some network shares) could hide a quick rewrite.
    if (!opened && info.st_size == Offset && modified == Modified && info.st_mtim.tv_nsec != 0)
        return;
    Modified = modified;
    if (info.st_size < Offset || !StillTheSameBytes())
        StartOver(sink);

    const off_t end = std::min<off_t>(info.st_size, Offset + static_cast<off_t>(maxBytes));
    const std::size_t slice = sink.SliceBytes();
    // Kept from poll to poll while a long file is read: fresh pages each
    // slice would cost a fault each, and the buffer needs no zeroing.
    if (SliceSize < slice) {
        Slice = std::make_unique_for_overwrite<char[]>(slice);
        SliceSize = slice;
    }
    bool wholeSlice = false;
    while (Offset < end) {
        const std::size_t want = std::min<std::size_t>(slice, static_cast<std::size_t>(end - Offset));
        std::size_t got = 0;
        if (!ReadAt(Fd, Slice.get(), want, Offset, got)) {
            Fail(std::strerror(errno));
            return;
        }
        if (got == 0)
            break;
        wholeSlice = wholeSlice || got == slice;
        const std::string_view chunk(Slice.get(), got);
        Offset += static_cast<off_t>(got);
        EverRead = true;

        sink.Take(chunk);

        Tail += chunk.substr(chunk.size() > kTailBytes ? chunk.size() - kTailBytes : 0);
        if (Tail.size() > kTailBytes)
            Tail.erase(0, Tail.size() - kTailBytes);
    }
    // Caught up: the few rows a poll finds from now on need no large buffer.
    if (!wholeSlice && SliceSize > kSliceBytes) {
        Slice.reset();
        SliceSize = 0;
    }
    Unread = info.st_size > Offset ? info.st_size - Offset : 0;
}

template <typename Format>
RecordFollower<Format>::RecordFollower(std::string path)
    : File(std::move(path))
{
}

template <typename Format> typename RecordFollower<Format>::Update RecordFollower<Format>::Poll(std::size_t maxBytes)
{
    struct Collect final : Sink {
        Update Got;
        void NewRun() override
        {
            Got.Restarted = true;
            Got.Records.clear();
        }
        void Take(const Record& record) override { Got.Records.push_back(record); }
    } collect;
    Poll(collect, maxBytes);
    return std::move(collect.Got);
}

template <typename Format> void RecordFollower<Format>::Poll(Sink& sink, std::size_t maxBytes)
{
    Out = &sink;
    if constexpr (std::is_same_v<Format, LogRowFormat>)
        OutColumns = dynamic_cast<ColumnSink*>(&sink);
    File.Poll(maxBytes, *this);
    Out = nullptr;
    OutColumns = nullptr;
    if (!File.MoreToRead())
        Spreader.Release();
}

template <typename Format> void RecordFollower<Format>::StartOver()
{
    Reader.Reset();
    // The first open of the file makes nothing stale.
    if (TookBytes)
        Out->NewRun();
}

template <typename Format> bool RecordFollower<Format>::ReadsSpread() const noexcept
{
    // The side file is a tenth of the log's work and read alone.
    return std::is_same_v<Format, LogRowFormat> && Spread.Threads > 1;
}

template <typename Format> std::size_t RecordFollower<Format>::SliceBytes() const
{
    return ReadsSpread() ? std::max(Spread.SliceBytes, AppendedBytes::kSliceBytes) : AppendedBytes::kSliceBytes;
}

template <typename Format> void RecordFollower<Format>::Take(std::string_view bytes)
{
    TookBytes = true;
    // The slice was the last bytes read.
    std::uint64_t begin = File.BytesRead() - bytes.size();
    if constexpr (std::is_same_v<Format, LogRowFormat>) {
        if (ReadsSpread() && bytes.size() > Spread.ChunkBytes) {
            // The line left open by the last slice is finished here first, and
            // the one this slice leaves open is kept for the next.
            if (Reader.MidLine()) {
                const std::size_t end = bytes.find('\n');
                if (end == std::string_view::npos) {
                    Feed(bytes, begin);
                    return;
                }
                Feed(bytes.substr(0, end + 1), begin);
                bytes.remove_prefix(end + 1);
                begin += end + 1;
            }
            const std::size_t last = bytes.rfind('\n');
            const std::size_t whole = last == std::string_view::npos ? 0 : last + 1;
            std::size_t told = 0;
            const auto pieceDone = [&](std::size_t end) {
                Tell(bytes.substr(told, end - told), begin + told, true);
                told = end;
            };
            Spreader.Read(bytes.substr(0, whole), Reader, *Out, Spread, OutColumns,
                Places ? WholeLinesReader::PieceDone(pieceDone) : WholeLinesReader::PieceDone());
            Feed(bytes.substr(whole), begin + whole);
            return;
        }
    }
    Feed(bytes, begin);
}

template <typename Format> void RecordFollower<Format>::Feed(std::string_view bytes, std::uint64_t begin)
{
    // Fed a piece at a time while told where it stands, so that places can
    // be close enough together.
    const std::size_t most = Places ? ReadPlaces<Format>::kMostBytes : bytes.size();
    while (!bytes.empty()) {
        const std::string_view piece = bytes.substr(0, most);
        Reader.Append(piece, *Out);
        // A line being dropped as too long has no start to read from.
        Tell(piece, begin, !Reader.MidLine() || Reader.PendingBytes() > 0);
        bytes.remove_prefix(piece.size());
        begin += piece.size();
    }
}

template <typename Format>
void RecordFollower<Format>::Tell(std::string_view bytes, std::uint64_t begin, bool betweenLines)
{
    if (!Places || bytes.empty())
        return;
    std::optional<std::uint64_t> lineStart;
    if (betweenLines)
        lineStart = begin + bytes.size() - Reader.PendingBytes();
    Places->Read({File.Path(), File.Identity(), begin, bytes, lineStart, Reader.Syntax()});
}

template class RecordFollower<LogRowFormat>;
template class RecordFollower<RowTimesFormat>;

} // namespace pellomir::view
