#pragma once

// Starting another program as a child, reading its report lines, killing it.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

class Spawned {
public:
    // Starts `program` with `args` in `folder`, with `environment` added to
    // this process's own. Its standard output comes back through ReadLine.
    Spawned(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
        const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~Spawned();
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    // The next line without its line break, or nothing when the output ended
    // or the time ran out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // The first line starting with `prefix`, with the prefix and a blank taken off.
    std::optional<std::string> WaitFor(const std::string& prefix, std::chrono::milliseconds timeout);

    void Kill(int signal);
    // The wait status.
    int Wait();

private:
    pid_t Pid = -1;
    int Output = -1;
    std::string Pending;
    bool Reaped = false;
    int Status = 0;
};
