#pragma once

// The command-line logger's POSIX layer: SIGINT, SIGTERM and SIGHUP as stop requests,
// the progress line on a terminal, standard output that may hold a row up,
// a helper thread for work off the grid's path, and the side file of row times.
#include "logger/ProgressLine.h"
#include "logger/Run.h"

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <thread>

namespace pellomir::logger {

class PosixPlatform : public RunPlatform {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP, which then wait to be taken as stop
    // requests, and ignores SIGPIPE; call before any other thread exists.
    PosixPlatform();
    ~PosixPlatform() override;
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;

    Clock::time_point Now() override;
    std::chrono::system_clock::time_point WallClock() override;
    bool WaitUntil(Clock::time_point deadline) override;
    bool StopRequested() override;
    std::string StopCause() override;
    std::unique_ptr<TimesFile> OpenTimesFile(const std::string& name) override;
    void ShowProgress(std::int64_t rows, std::int64_t missed, Clock::duration elapsed) override;
    void EndProgress() override;
    void BeforeMessage() override;
    bool WaitForOutput(Clock::time_point until) override;
    void InBackground(std::function<void()> job) override;
    void FinishBackground() override;
    // No progress line, even on a terminal.
    void HideProgress() { OnTerminal = false; }

private:
    // Waits for `deadline`, a stop or (with `forOutput`) an output that can
    // take a row: true for the output or the deadline, false for a stop.
    bool Wait(Clock::time_point deadline, bool forOutput);
    bool TakeStopSignal();
    void DrawProgress(Clock::time_point now, bool last = false);
    void Work();

    sigset_t StopSignals {};
    int SignalFd = -1;
    int ProgressFd = -1; // the terminal of standard error, written without waiting
    bool Stopping = false;
    int StopSignal = 0;
    bool OnTerminal = false;
    ProgressLine Progress;

    std::mutex JobsLock;
    std::condition_variable JobsChanged;
    std::deque<std::function<void()>> Jobs;
    bool JobRunning = false;
    bool Closing = false;
    std::thread Worker;
};

} // namespace pellomir::logger
