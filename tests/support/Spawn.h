#pragma once

// Starting another program as a child: its standard descriptors, its working
// folder and environment, reading what it writes, waiting for it with a
// deadline, and killing it when the test is done with it. POSIX only.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include "tests/support/WaitUntil.h"

// What is waiting in `fd` now, without waiting for more.
std::string ReadAvailable(int fd);

// Where one of the child's standard descriptors leads.
struct Stream {
    enum class Kind {
        Inherited,  // this process's own
        Null,       // /dev/null
        File,       // `Path`, created or emptied, relative to the child's folder
        Descriptor, // `Fd`, a descriptor of this process
        Closed,     // no descriptor of that number at all
        ReaderGone, // a pipe whose reading end is already closed
        Pipe,       // a pipe back to this process (standard output only), of `Capacity` bytes when not 0
    };
    Kind How = Kind::Inherited;
    std::string Path;
    int Fd = -1;
    std::size_t Capacity = 0;

    static Stream Inherited() { return {}; }
    static Stream Null() { return Of(Kind::Null); }
    static Stream File(std::string path)
    {
        Stream stream = Of(Kind::File);
        stream.Path = std::move(path);
        return stream;
    }
    static Stream Descriptor(int fd)
    {
        Stream stream = Of(Kind::Descriptor);
        stream.Fd = fd;
        return stream;
    }
    static Stream Closed() { return Of(Kind::Closed); }
    static Stream ReaderGone() { return Of(Kind::ReaderGone); }
    static Stream Pipe(std::size_t capacity = 0)
    {
        Stream stream = Of(Kind::Pipe);
        stream.Capacity = capacity;
        return stream;
    }

private:
    static Stream Of(Kind how)
    {
        Stream stream;
        stream.How = how;
        return stream;
    }
};

struct SpawnOptions {
    // The child's working folder; empty: this process's.
    std::string Folder;
    // Set in the child's environment, over this process's own.
    std::vector<std::pair<std::string, std::string>> Environment;
    // Prefixes of this process's variables that the child does not get
    // ("TARVIX_SIM_", "LD_LIBRARY_PATH=").
    std::vector<std::string> Dropped;
    Stream Input = Stream::Inherited();
    Stream Output = Stream::Pipe();
    Stream Error = Stream::Inherited();
};

// A program of ours as a user starts it, on the stand-in alone: none of the
// test's own simulator settings or library paths, nothing on its input, its
// output and errors in stdout.txt and stderr.txt of its folder.
SpawnOptions AsAUserStartsIt();

class Spawned {
public:
    Spawned(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options);
    // Starts `program` in `folder` with `environment` added, its standard
    // output back through ReadLine.
    Spawned(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
        const std::vector<std::pair<std::string, std::string>>& environment = {});
    // A child still running is killed and reaped.
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // Whether the program was started at all.
    bool Started() const { return Pid > 0; }

    // The next line of a piped output without its line break, or nothing when
    // the output ended or the time ran out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // The first line starting with `prefix`, with the prefix and a blank taken off.
    std::optional<std::string> WaitFor(const std::string& prefix, std::chrono::milliseconds timeout);
    // What the piped output holds now, without waiting for more.
    std::string Available();
    // This end of the piped output, -1 without one.
    int OutputDescriptor() const { return Output; }

    void Kill(int signal);
    // Whether it has ended, reaping it if so; never waits.
    bool Ended();
    // The exit status once it ended by itself; nothing while it runs or when
    // a signal ended it.
    std::optional<int> ExitStatus() const;
    // The exit status, or nothing when it did not end by itself in time.
    std::optional<int> WaitExit(std::chrono::milliseconds timeout = kHangLimit);
    // Waits as long as it takes; the wait status (an exit with 127 for a
    // program that could not be started).
    int Wait();

private:
    pid_t Pid = -1;
    int Output = -1;
    std::string Pending;
    std::optional<int> Status;
};

// A pseudo-terminal for a child's output: the child writes to `Side`, the
// test reads and types at `Controller`.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    bool Opened() const { return Controller != -1; }
    int Controller = -1;
    int Side = -1;
};
