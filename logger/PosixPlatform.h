#pragma once

// The command-line logger's POSIX layer: SIGINT, SIGTERM and SIGHUP as stop requests,
// the progress line on a terminal, and the side file of row times.
#include "Run.h"

#include <csignal>

namespace pellomir::logger {

class PosixPlatform : public RunPlatform {
public:
    // Blocks SIGINT, SIGTERM and SIGHUP, which then wait to be taken as stop
    // requests, and ignores SIGPIPE; call before any other thread exists.
    PosixPlatform();

    Clock::time_point Now() override;
    std::chrono::system_clock::time_point WallClock() override;
    bool WaitUntil(Clock::time_point deadline) override;
    bool StopRequested() override;
    std::string StopCause() override;
    std::unique_ptr<TimesFile> OpenTimesFile(const std::string& name) override;
    void ShowProgress(std::int64_t rows, std::int64_t missed, Clock::duration elapsed) override;
    void EndProgress() override;
    // No progress line, even on a terminal.
    void HideProgress() { OnTerminal = false; }

private:
    void DrawProgress(Clock::time_point now);

    sigset_t StopSignals {};
    bool Stopping = false;
    int StopSignal = 0;
    bool OnTerminal = false;
    bool ProgressShown = false;
    std::int64_t Rows = 0;
    std::int64_t Missed = 0;
    Clock::time_point Started {};
    Clock::time_point LastDrawn {};
};

} // namespace pellomir::logger
