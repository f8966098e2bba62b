/*
 * Runs a test body in a forked child and carries the body's report back to the parent over a pipe.
 * The child appends a newline to its report, writes it and leaves with _exit; the parent reads
 * until end of file, reaps the child, and uses that newline to tell a finished report from a child
 * that died partway. An empty result means the body succeeded.
 */
#include "tests/support/ChildProcess.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include <sys/wait.h>
#include <unistd.h>

std::string RunInChild(const std::function<std::string()>& body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return "cannot make a pipe";
    const pid_t child = ::fork();
    if (child == -1)
        return "cannot fork";
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        try {
            // Exceptions are caught here so that a throwing body still sends a report instead of
            // unwinding out of the forked copy of the test program.
            report = body();
        } catch (const std::exception& error) {
            report = std::string("unexpected exception: ") + error.what();
        } catch (...) {
            report = "unexpected exception";
        }
        report += '\n'; // a child that dies before this sends nothing at all
        std::size_t sent = 0;
        while (sent < report.size()) {
            const ssize_t n = ::write(channel[1], report.data() + sent, report.size() - sent);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char chunk[512];
    ssize_t n;
    // End of file comes only once every write end is closed, which happens when the child exits;
    // an interrupted read is retried, and any other error ends the loop with whatever arrived.
    while ((n = ::read(channel[0], chunk, sizeof chunk)) != 0) {
        if (n > 0)
            report.append(chunk, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    // waitpid is retried when a signal interrupts it, so the child is always reaped before its
    // status is read.
    while (::waitpid(child, &status, 0) == -1 && errno == EINTR) { }
    if (WIFSIGNALED(status))
        return report + "child killed by signal " + std::to_string(WTERMSIG(status)) + " ("
            + strsignal(WTERMSIG(status)) + ")";
    if (report.empty() || report.back() != '\n')
        return report + "child ended without reporting";
    // Removes the newline the child added, so a body that returned "" yields exactly "".
    report.pop_back();
    return report;
}
