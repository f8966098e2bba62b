// The program's own window, on the simulated boards, killed at random moments
// while it logs, and started a second time while a first copy logs.
#include "tests/drills/DrillSupport.h"

#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <thread>

#include <sys/wait.h>

namespace {

using namespace std::chrono_literals;

// Starting the window takes long under the sanitizers, longer on a loaded
// machine; this only says when a start counts as hung.
constexpr auto kStartTimeout = 120s;

const std::vector<std::pair<std::string, std::string>> kEnvironment {
    {"QT_QPA_PLATFORM", "offscreen"}, {"LC_ALL", "C.UTF-8"}, {"TARVIX_SIM_CONFIG", ""}, {"TARVIX_SIM_TRACE", ""}};

// Waits until the log is longer than `size` bytes: the run has written on.
bool WaitForLogBeyond(const TempWorkingFolder& folder, std::size_t size)
{
    const auto until = std::chrono::steady_clock::now() + kStartTimeout;
    while (folder.Read().size() <= size) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::string CheckLog(const TempWorkingFolder& folder, std::size_t& rows)
{
    std::vector<std::int64_t> rowNumbers;
    std::string problem = drills::CheckWholeLog(folder.Read(), ".", rowNumbers);
    if (problem.empty())
        problem = drills::CheckNumberedFromZero(rowNumbers);
    rows = rowNumbers.size();
    return problem;
}

TEST(KillDrill, EveryLogHoldsTheHeaderAndWholeRowsFromZero)
{
    const std::uint64_t kills = drills::FromEnvironment("PELLOMIR_DRILL_KILLS", 6);
    const std::uint64_t seed = drills::FromEnvironment("PELLOMIR_DRILL_SEED", 20261215);
    std::mt19937_64 dice(seed);
    std::size_t totalRows = 0;
    for (std::uint64_t kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(kill));
        TempWorkingFolder folder;
        Spawned program(PELLOMIR_DRIVE, {"log", "0"}, folder.Path().string(), kEnvironment);
        ASSERT_TRUE(program.WaitFor("going", kStartTimeout)) << "the run did not start";
        // From at once to a couple of seconds of logging; the last kill once
        // a row is in, so at least one finds rows however slow the machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(dice() % 2000));
        if (kill + 1 == kills) {
            ASSERT_TRUE(WaitForLogBeyond(folder, std::string(pellomir::LogHeader()).size())) << "no row was written";
        }
        program.Kill(SIGKILL);
        const int status = program.Wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the program ended by itself";

        std::size_t rows = 0;
        ASSERT_EQ(CheckLog(folder, rows), "");
        totalRows += rows;
    }
    EXPECT_GT(totalRows, 0u) << "no kill found a row in the log";
}

TEST(KillDrill, SecondCopyLeavesTheHeldLogAlone)
{
    TempWorkingFolder folder;
    Spawned first(PELLOMIR_DRIVE, {"log", "0"}, folder.Path().string(), kEnvironment);
    ASSERT_TRUE(first.WaitFor("going", kStartTimeout));
    const std::string expectedBox = "box Cannot create file \"" + (folder.Path() / "Log.csv").string() + "\". ";
    std::size_t seen = 0;
    for (int repetition = 0; repetition < 3; ++repetition) {
        // The first copy logs on between the second copies.
        ASSERT_TRUE(WaitForLogBeyond(folder, seen)) << "repetition " << repetition;
        const std::string before = folder.Read();
        seen = before.size();
        {
            Spawned second(PELLOMIR_DRIVE, {"second"}, folder.Path().string(), kEnvironment);
            ASSERT_TRUE(second.WaitFor("shown", kStartTimeout));
            const std::optional<std::string> box = second.ReadLine(kStartTimeout);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->rfind(expectedBox, 0), 0u) << *box;
            EXPECT_EQ(second.ReadLine(kStartTimeout), "boxes 1");
            const int status = second.Wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::string after = folder.Read();
        ASSERT_GE(after.size(), before.size()) << "repetition " << repetition;
        ASSERT_EQ(after.substr(0, before.size()), before) << "repetition " << repetition;
    }
    first.Kill(SIGKILL);
    first.Wait();
    std::size_t rows = 0;
    ASSERT_EQ(CheckLog(folder, rows), "");
    EXPECT_GT(rows, 0u);
}

// A full disk under the window: one box however many writes fail, the
// window lives on, and once there is room the rows go on in the same file.
TEST(WindowWriteFailureDrill, OneBoxThenRowsResume)
{
    TempWorkingFolder folder;
    Spawned program(PELLOMIR_DRIVE, {"refuse", "50"}, folder.Path().string(), kEnvironment);
    ASSERT_TRUE(program.WaitFor("shown", kStartTimeout));
    EXPECT_EQ(program.WaitFor("box", kStartTimeout), "Stream write error.");
    EXPECT_EQ(program.ReadLine(kStartTimeout), "boxes 1");
    EXPECT_TRUE(program.WaitFor("done", kStartTimeout));
    const int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::vector<std::int64_t> rowNumbers;
    ASSERT_EQ(drills::CheckWholeLog(folder.Read(), ".", rowNumbers), "");
    std::vector<std::int64_t> expected;
    for (std::int64_t row = 0; row < 10; ++row)
        expected.push_back(row);
    for (std::int64_t row = 60; row < 70; ++row)
        expected.push_back(row);
    EXPECT_EQ(rowNumbers, expected);
}

} // namespace
