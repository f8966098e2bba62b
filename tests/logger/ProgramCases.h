#pragma once

// The logger program's cases that hold on every platform, written once over
// a small fixture each platform's test file gives: how the program is
// started and stopped, its line ends, and the system's words it quotes.
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace loggercases {

using namespace std::chrono_literals;


// The program as a user starts it, in the working folder, its standard
// input empty and its standard output and error in stdout.txt and
// stderr.txt there. A started program still running at the end is killed.
class LoggerProcess {
public:
    // `stoppable`: started so that the platform's stops (Stops()) reach it.
    explicit LoggerProcess(const std::vector<std::string>& args,
        const std::vector<std::pair<std::string, std::string>>& environment = {}, bool stoppable = false);
    ~LoggerProcess();
    LoggerProcess(const LoggerProcess&) = delete;
    LoggerProcess& operator=(const LoggerProcess&) = delete;

    bool Started() const;
    // The exit status, or nothing when it did not end by itself in time.
    std::optional<int> Wait(std::chrono::milliseconds timeout = kHangLimit);
    // Ends the run as a user does (`how` from Stops()); why that could not be
    // done, or "" when it was. May skip the test where the platform cannot.
    std::string Stop(int how);

    struct Platform;

private:
    std::unique_ptr<Platform> Process;
};

// The ways a user ends a run here, each with the cause the summary names.
struct StopCase {
    const char* Name;
    int How;
    const char* Cause;
};
const std::vector<StopCase>& Stops();
void PrintTo(const StopCase& stop, std::ostream* out);

// The end of a line the program writes to its standard streams.
extern const char* const kLineEnd;
// The system's words for a log another run holds.
std::string BusyReason();
// Whether `shown` names the driver library that the program was given.
bool IsTheLibrary(const std::string& shown);

// The exact header, then at least `atLeast` whole rows numbered from 0.
void ExpectWholeRows(const std::string& log, std::size_t atLeast);
// Waits until the file holds `rows` rows.
bool WaitForRows(const TempWorkingFolder& folder, std::size_t rows, const std::string& name = "Log.csv");

// The closing line of a run, taken apart. How long the run took and how late
// its scans were depend on the machine; the counts must agree with the rows.
struct Summary {
    std::int64_t Rows = -1;
    std::int64_t Missed = -1;
    std::string StoppedBy;
    std::int64_t WorstLateMs = -1;
};
// `text` the summary line and nothing else.
std::optional<Summary> ParseSummary(const std::string& text);
// The summary line anywhere in `text`.
std::optional<Summary> FindSummary(const std::string& text);

} // namespace loggercases
