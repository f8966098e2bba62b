#include "tests/support/Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

Spawned::Spawned(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
    const std::vector<std::pair<std::string, std::string>>& environment)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    std::vector<std::string> words {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    Pid = ::fork();
    if (Pid == -1)
        throw std::runtime_error("cannot fork");
    if (Pid == 0) {
        ::dup2(channel[1], STDOUT_FILENO);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(channel[1]);
    Output = channel[0];
}

Spawned::~Spawned()
{
    if (!Reaped) {
        Kill(SIGKILL);
        Wait();
    }
    if (Output != -1)
        ::close(Output);
}

std::optional<std::string> Spawned::ReadLine(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const std::size_t end = Pending.find('\n'); end != std::string::npos) {
            std::string line = Pending.substr(0, end);
            Pending.erase(0, end + 1);
            return line;
        }
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        struct pollfd ready {
            Output, POLLIN, 0
        };
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled == -1 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        char chunk[4096];
        const ssize_t n = ::read(Output, chunk, sizeof chunk);
        if (n == -1 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        Pending.append(chunk, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> Spawned::WaitFor(const std::string& prefix, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const std::optional<std::string> line = ReadLine(left);
        if (!line)
            return std::nullopt;
        if (line->rfind(prefix, 0) == 0)
            return line->size() > prefix.size() ? line->substr(prefix.size() + 1) : std::string();
    }
}

void Spawned::Kill(int signal)
{
    if (!Reaped && Pid > 0)
        ::kill(Pid, signal);
}

int Spawned::Wait()
{
    if (!Reaped) {
        while (::waitpid(Pid, &Status, 0) == -1 && errno == EINTR) { }
        Reaped = true;
    }
    return Status;
}
