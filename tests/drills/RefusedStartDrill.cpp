// The core on the stand-in library itself, whose boards keep a scan count and
// signals that run from their last reset: a refused Go, from the same window
// or from a second process, must leave the board that is logging as it was.
#include "tests/support/ChildProcess.h"
#include "tests/support/FileErrorOf.h"
#include "tests/support/RecordingView.h"
#include "tests/support/TempFolder.h"

#include "acquisition/RunControl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace pellomir;

// Scan 6 since the last reset fails; channel 0 climbs 0.2 V/s from -10 V for
// 100 s of a time that moves 100 ms a scan, so scan n reads -10 + 0.02 n V
// however fast the machine runs.
constexpr const char* kBoard = "boards = 1\n"
                               "board.0.time_per_scan_ms = 100\n"
                               "board.0.scan_fail_from = 6\n"
                               "board.0.scan_fail_status = 77\n"
                               "board.0.channel.0.kind = ramp\n"
                               "board.0.channel.0.amplitude = 10\n"
                               "board.0.channel.0.frequency = 0.01\n";

// The library reads its environment at its first call, once per process, so
// the whole program shares one configuration and one trace.
class StandInEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        Folder.emplace();
        std::ofstream(Folder->Path() / "board.conf") << kBoard;
        ::setenv("TARVIX_SIM_CONFIG", (Folder->Path() / "board.conf").c_str(), 1);
        ::setenv("TARVIX_SIM_TRACE", (Folder->Path() / "trace.txt").c_str(), 1);
    }
    void TearDown() override { Folder.reset(); }

    static std::optional<TempWorkingFolder> Folder;
};
std::optional<TempWorkingFolder> StandInEnvironment::Folder;
const auto* const environment = testing::AddGlobalTestEnvironment(new StandInEnvironment);

int ResetsInTrace()
{
    std::istringstream trace(StandInEnvironment::Folder->Read("trace.txt"));
    int resets = 0;
    for (std::string line; std::getline(trace, line);)
        resets += line.find(" BRD_Reset ") != std::string::npos;
    return resets;
}

// Channel 0 of each row of the log, in file order.
std::vector<double> ChannelZero(const std::string& log)
{
    std::istringstream rows(log);
    std::vector<double> values;
    std::string line;
    std::getline(rows, line); // the header
    while (std::getline(rows, line)) {
        const std::size_t comma = line.find(", ");
        values.push_back(std::strtod(line.c_str() + comma + 2, nullptr));
    }
    return values;
}

TEST(RefusedStartDrill, RunningBoardKeepsItsScanCountAndSignals)
{
    RecordingView view;
    RunControl run(view);
    run.Start(0, 0);
    run.Tick(".");
    run.Tick(".");

    EXPECT_TRUE(FileErrorOf([&] { run.Start(0, 0); })) << "a second Go in the same window";
    const std::string report = RunInChild([] {
        RecordingView secondView;
        RunControl second(secondView);
        return FileErrorOf([&] { second.Start(0, 0); }) ? std::string() : "the second process started";
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(ResetsInTrace(), 1) << "only the run's own start reset the board";

    // Scans 3 to 5 succeed; scan 6 fails, as it would not if the count had restarted.
    for (int tick = 0; tick < 3; ++tick)
        run.Tick(".");
    EXPECT_EQ(view.ErrorShows, 0);
    run.Tick(".");
    EXPECT_EQ(view.ErrorLine, "Error 77.");
    run.Stop();

    // Row r is scan r + 1 since the one reset: a second reset would have
    // started the ramp over. Within a step of the +-12 V range and the last
    // of four decimals.
    const std::vector<double> values = ChannelZero(StandInEnvironment::Folder->Read());
    ASSERT_EQ(values.size(), 5u);
    for (std::size_t row = 0; row < values.size(); ++row)
        EXPECT_NEAR(values[row], -10.0 + 0.02 * static_cast<double>(row + 1), 24.0 / 65536 + 0.00005) << "row " << row;
}

} // namespace
