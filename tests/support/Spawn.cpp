/*
 * Starts test programs with posix_spawn, choosing each child's environment, working folder and
 * standard streams, and reads the child's standard output line by line with timeouts. Spawned owns
 * the child and the read end of its output pipe: the destructor kills and reaps a child that is
 * still running and closes that end. Ended and Wait store the wait status in Status once the child
 * is reaped, and ExitStatus and the destructor read it from there, so the child is never waited
 * for twice. PseudoTerminal opens a terminal pair for tests that need one.
 */
#include "tests/support/Spawn.h"

#include <cerrno>
#include <csignal>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// This process's environment less the dropped prefixes and the names the
// child gets anew, then those.
std::vector<std::string> ChildEnvironment(const SpawnOptions& options)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        bool kept = true;
        for (const std::string& prefix : options.Dropped)
            kept = kept && !text.starts_with(prefix);
        for (const auto& [name, value] : options.Environment)
            kept = kept && !(text.starts_with(name) && text.size() > name.size() && text[name.size()] == '=');
        if (kept)
            entries.emplace_back(text);
    }
    // The new values go after the inherited ones, so each name appears only once.
    for (const auto& [name, value] : options.Environment)
        entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into `words`, which must stay alive and unchanged while they are used; the
// final null ends the array as the exec family expects.
std::vector<char*> Pointers(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Sets up descriptor `target` of the child as `stream` says. A pipe's end the
// child gets is left in `childEnd` for this process to close after the start,
// this process's end in `ownEnd`.
bool Arrange(posix_spawn_file_actions_t& actions, int target, const Stream& stream, int& childEnd, int& ownEnd)
{
    // A file stream is created or truncated, with mode 0644 when created.
    const int writing = O_WRONLY | O_CREAT | O_TRUNC;
    switch (stream.How) {
    case Stream::Kind::Inherited:
        return true;
    case Stream::Kind::Null:
        // Standard input is opened for reading, output and error for writing.
        return posix_spawn_file_actions_addopen(&actions, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0)
            == 0;
    case Stream::Kind::File:
        return posix_spawn_file_actions_addopen(&actions, target, stream.Path.c_str(), writing, 0644) == 0;
    case Stream::Kind::Descriptor:
        return posix_spawn_file_actions_adddup2(&actions, stream.Fd, target) == 0;
    case Stream::Kind::Closed:
        return posix_spawn_file_actions_addclose(&actions, target) == 0;
    case Stream::Kind::ReaderGone:
    case Stream::Kind::Pipe: {
        int ends[2];
        // Both ends close at exec; dup2 gives the target a copy without that flag, so the child
        // keeps only the descriptor it is meant to have.
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        // A nonzero Capacity asks the kernel to resize the pipe before the child writes into it.
        if (stream.Capacity != 0)
            ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(stream.Capacity));
        // Closing the read end at once leaves the child writing into a pipe with no reader, so its
        // writes meet SIGPIPE or EPIPE.
        if (stream.How == Stream::Kind::ReaderGone)
            ::close(ends[0]);
        else
            ownEnd = ends[0];
        childEnd = ends[1];
        return posix_spawn_file_actions_adddup2(&actions, ends[1], target) == 0;
    }
    }
    return false;
}

} // namespace

std::string ReadAvailable(int fd)
{
    std::string text;
    char buffer[4096];
    pollfd readable {fd, POLLIN, 0};
    while (::poll(&readable, 1, 0) == 1 && (readable.revents & POLLIN) != 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

SpawnOptions AsAUserStartsIt()
{
    SpawnOptions options;
    // Variables starting with TARVIX_SIM_ and LD_LIBRARY_PATH are left out; the output files have
    // relative names, so they land in the child's working folder.
    options.Dropped = {"TARVIX_SIM_", "LD_LIBRARY_PATH="};
    options.Input = Stream::Null();
    options.Output = Stream::File("stdout.txt");
    options.Error = Stream::File("stderr.txt");
    return options;
}

Spawned::Spawned(const std::string& program, const std::vector<std::string>& args, const SpawnOptions& options)
{
    std::vector<std::string> words {program};
    words.insert(words.end(), args.begin(), args.end());
    // The program path doubles as argv[0].
    std::vector<char*> argv = Pointers(words);
    std::vector<std::string> environment = ChildEnvironment(options);
    std::vector<char*> envp = Pointers(environment);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Into the folder first, so that the child's files are named from there.
    bool arranged = options.Folder.empty()
        || posix_spawn_file_actions_addchdir_np(&actions, options.Folder.c_str()) == 0;
    int childEnds[3] = {-1, -1, -1};
    int ownEnds[3] = {-1, -1, -1};
    const Stream* streams[3] = {&options.Input, &options.Output, &options.Error};
    // Arranging stops at the first stream that fails, and posix_spawn is then not called.
    for (int target = 0; target < 3 && arranged; ++target)
        arranged = Arrange(actions, target, *streams[target], childEnds[target], ownEnds[target]);
    // posix_spawn does not search PATH, so `program` must be a path to the file.
    if (arranged && posix_spawn(&Pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // This process drops the child's pipe ends so that end of file can reach the reader once the
    // child exits; it keeps only standard output's read end, and only for a child that started.
    for (int target = 0; target < 3; ++target) {
        if (childEnds[target] != -1)
            ::close(childEnds[target]);
        // Only standard output is read back.
        if (target == 1 && Pid > 0)
            Output = ownEnds[target];
        else if (ownEnds[target] != -1)
            ::close(ownEnds[target]);
    }
}

Spawned::Spawned(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
    const std::vector<std::pair<std::string, std::string>>& environment)
    : Spawned(program, args, [&] {
        SpawnOptions options;
        options.Folder = folder;
        options.Environment = environment;
        return options;
    }())
{
}

Spawned::~Spawned()
{
    // A child not yet reaped is killed and reaped, so no running child or zombie outlives the
    // object.
    if (Started() && !Status) {
        Kill(SIGKILL);
        Wait();
    }
    if (Output != -1)
        ::close(Output);
}

std::optional<std::string> Spawned::ReadLine(std::chrono::milliseconds timeout)
{
    if (Output == -1)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // A buffered whole line is served before any new read; the '\n' is removed and a '\r'
        // before it stays.
        if (const std::size_t end = Pending.find('\n'); end != std::string::npos) {
            std::string line = Pending.substr(0, end);
            Pending.erase(0, end + 1);
            return line;
        }
        // The time left is recomputed on each turn, so several reads together stay within
        // `timeout`.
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
        // A timeout, a poll error, end of file or a read error all give nullopt, and any partial
        // line stays in Pending for Available.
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
        // Lines without the prefix are discarded. After a match, the one character that follows
        // the prefix is skipped, so the prefix "port" on "port 5000" gives "5000", and "port"
        // alone gives "".
        if (line->rfind(prefix, 0) == 0)
            return line->size() > prefix.size() ? line->substr(prefix.size() + 1) : std::string();
    }
}

std::string Spawned::Available()
{
    // A moved-from string is in an unspecified state, so it is cleared to make Pending empty for
    // certain.
    std::string text = std::move(Pending);
    Pending.clear();
    if (Output != -1)
        text += ReadAvailable(Output);
    return text;
}

void Spawned::Kill(int signal)
{
    if (Started() && !Status)
        ::kill(Pid, signal);
}

bool Spawned::Ended()
{
    if (!Started())
        return true;
    int status = 0;
    // WNOHANG checks without blocking; once reaped, the status is kept so the pid is never waited
    // for again.
    if (!Status && ::waitpid(Pid, &status, WNOHANG) == Pid)
        Status = status;
    return Status.has_value();
}

std::optional<int> Spawned::ExitStatus() const
{
    // A child that never started counts as exit status 127; one still running or ended by a signal
    // gives nullopt.
    if (!Started())
        return 127;
    if (!Status || !WIFEXITED(*Status))
        return std::nullopt;
    return WEXITSTATUS(*Status);
}

std::optional<int> Spawned::WaitExit(std::chrono::milliseconds timeout)
{
    if (!WaitUntil([this] { return Ended(); }, timeout))
        return std::nullopt;
    return ExitStatus();
}

int Spawned::Wait()
{
    // 127 << 8 is a raw wait status that WEXITSTATUS reads as 127, matching ExitStatus for a child
    // that never started.
    if (!Started())
        return 127 << 8;
    // An error other than EINTR ends the loop with Status empty, and the result is then 127 << 8.
    while (!Status) {
        int status = 0;
        const pid_t done = ::waitpid(Pid, &status, 0);
        if (done == Pid)
            Status = status;
        else if (errno != EINTR)
            break;
    }
    return Status.value_or(127 << 8);
}

PseudoTerminal::PseudoTerminal()
{
    // On failure both descriptors are -1, and the destructor then closes nothing.
    if (::openpty(&Controller, &Side, nullptr, nullptr, nullptr) != 0) {
        Controller = Side = -1;
        return;
    }
    ::fcntl(Controller, F_SETFD, FD_CLOEXEC);
    ::fcntl(Side, F_SETFD, FD_CLOEXEC);
}

PseudoTerminal::~PseudoTerminal()
{
    for (const int fd : {Controller, Side})
        if (fd != -1)
            ::close(fd);
}
