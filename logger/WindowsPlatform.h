#pragma once

// The command-line logger's Windows layer: Ctrl+C, Ctrl+Break and the console
// being closed as stop requests, the progress line on a console, text on a
// console in its own characters, and the side file of row times.
#include "logger/ProgressLine.h"
#include "logger/Run.h"

#include <memory>

namespace pellomir::logger {

class WindowsPlatform : public RunPlatform {
public:
    // Installs the console control handler and puts console text streams in
    // the console's characters; both are undone by the destructor.
    WindowsPlatform();
    ~WindowsPlatform() override;
    WindowsPlatform(const WindowsPlatform&) = delete;
    WindowsPlatform& operator=(const WindowsPlatform&) = delete;

    Clock::time_point Now() override;
    std::chrono::system_clock::time_point WallClock() override;
    bool WaitUntil(Clock::time_point deadline) override;
    bool StopRequested() override;
    std::string StopCause() override;
    std::unique_ptr<TimesFile> OpenTimesFile(const std::string& name) override;
    void ShowProgress(std::int64_t rows, std::int64_t missed, Clock::duration elapsed) override;
    void EndProgress() override;
    // No progress line, even on a console.
    void HideProgress() { OnConsole = false; }

private:
    struct Console;
    void DrawProgress(Clock::time_point now);

    std::unique_ptr<Console> Streams;
    void* Timer = nullptr; // waitable timer for the grid
    bool OnConsole = false;
    std::size_t ProgressWidth = 0;
    ProgressLine Progress;
};

} // namespace pellomir::logger
