#pragma once

#include <LogReader.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace pellomir::view {

// Follows a log as another program writes it: each poll reads only what was
// appended since the last one. The file is opened for reading alone and never
// locked, so the program writing it notices nothing.
class LogFollower {
public:
    enum class State {
        Waiting, // no such file yet
        Following,
        Removed, // it was there and has gone
        Unreadable,
    };

    struct Update {
        // Rows read before are stale: the file was emptied and rewritten,
        // replaced, or a new run began in it.
        bool Restarted = false;
        std::vector<LogSample> Rows;
    };

    explicit LogFollower(std::string path);
    ~LogFollower();
    LogFollower(const LogFollower&) = delete;
    LogFollower& operator=(const LogFollower&) = delete;

    // Reads at most `maxBytes` of what was appended; MoreToRead() tells
    // whether a further poll has bytes waiting already.
    Update Poll(std::size_t maxBytes = kDefaultPollBytes);

    State CurrentState() const noexcept { return Current; }
    // Why the file cannot be read, for State::Unreadable.
    const std::string& Problem() const noexcept { return Why; }
    const std::string& Path() const noexcept { return Name; }
    std::size_t MalformedLines() const noexcept { return Reader.MalformedLines(); }
    bool MoreToRead() const noexcept { return Unread > 0; }
    std::uint64_t BytesRead() const noexcept { return static_cast<std::uint64_t>(Offset); }

    static constexpr std::size_t kDefaultPollBytes = 32 * 1024 * 1024;

private:
    bool OpenFile(Update& update);
    void CloseFile() noexcept;
    void StartOver(Update& update);
    bool StillTheSameBytes();
    void Fail(const std::string& why);

    std::string Name;
    int Fd = -1;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Offset = 0;
    off_t Unread = 0;
    // The last bytes read, compared on each poll: a file rewritten to at least
    // its old length shows no change of size, but its bytes differ.
    std::string Tail;
    bool EverRead = false;
    State Current = State::Waiting;
    std::string Why;
    LogReader Reader;
};

} // namespace pellomir::view
