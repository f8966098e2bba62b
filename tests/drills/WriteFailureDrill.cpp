// The log's file system refuses writes for a while, then has room again. The
// refusal comes from a file size limit, set in a child process since it
// binds the whole process, and placed at a row's start, inside it and at its
// last byte.
#include "tests/drills/DrillSupport.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"

#include "tests/support/FakeDriver.h"
#include "acquisition/LogFile.h"
#include "acquisition/RunControl.h"
#include "tests/support/TempFolder.h"
#include "acquisition/Text.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace pellomir;

constexpr int kGoodTicks = 5;
constexpr int kRefusedTicks = 7;

off_t LogSize()
{
    struct stat info { };
    return ::stat(std::string(kLogFileName).c_str(), &info) == 0 ? info.st_size : -1;
}

struct LimitCase {
    const char* Name;
    off_t IntoRow; // bytes of the next row that still fit; negative counts from its end
};

void PrintTo(const LimitCase& limit, std::ostream* out)
{
    *out << limit.Name;
}

class WriteFailureDrill : public ::testing::TestWithParam<LimitCase> {
protected:
    void SetUp() override { fake::ResetBoard(); }
    TempWorkingFolder Folder;
};

TEST_P(WriteFailureDrill, RowsResumeWholeInTheSameFile)
{
    const off_t intoRow = GetParam().IntoRow;
    const std::string report = RunInChild([intoRow]() -> std::string {
        fake::Board().Repeat.Volts = {
            -12.0, -1.5, -0.00005, 0.0, 0.00005, 1e-300, 3.14159, 9.99995, 10.0, 11.5, -3.3, 2.5, 0.1, -0.1, 7.0, 12.0};
        drills::RecordingView view;
        RunControl run(view);
        run.Start(0, 1);
        // Two spells of refusal, so a second one finds the file as the first left it.
        for (int spell = 0; spell < 2; ++spell) {
            for (int tick = 0; tick < kGoodTicks; ++tick)
                run.Tick(".");
            const off_t whole = LogSize();
            const auto nextRow
                = static_cast<off_t>(LogRow(run.Current().RowNum, fake::Board().Repeat.Volts, ".").size());
            const off_t room = intoRow >= 0 ? intoRow : nextRow + intoRow;
            if (!SetFileSizeLimit(static_cast<rlim_t>(whole + room)))
                return "cannot set the file size limit";
            for (int tick = 0; tick < kRefusedTicks; ++tick) {
                try {
                    run.Tick(".");
                    return "a write past the file size limit did not fail";
                } catch (const FileError& error) {
                    if (error.what() != kStreamWriteError)
                        return std::string("unexpected message: ") + error.what();
                }
                if (LogSize() != whole)
                    return "a refused row left " + std::to_string(LogSize() - whole) + " bytes behind";
                if (!run.Current().Polling)
                    return "polling stopped after a refused write";
            }
            if (!SetFileSizeLimit(RLIM_INFINITY))
                return "cannot lift the file size limit";
        }
        for (int tick = 0; tick < kGoodTicks; ++tick)
            run.Tick(".");
        if (view.ChannelShows != 3 * kGoodTicks + 2 * kRefusedTicks)
            return "the window was not shown every scan";
        run.Stop();
        return "";
    });
    ASSERT_EQ(report, "");

    std::vector<std::int64_t> rowNumbers;
    ASSERT_EQ(drills::CheckWholeLog(Folder.Read(), ".", rowNumbers), "");
    // Refused rows keep their numbers, so the gaps show how many were lost.
    std::vector<std::int64_t> expected;
    std::int64_t number = 0;
    for (int spell = 0; spell < 3; ++spell) {
        for (int tick = 0; tick < kGoodTicks; ++tick)
            expected.push_back(number++);
        number += kRefusedTicks;
    }
    EXPECT_EQ(rowNumbers, expected);
}

INSTANTIATE_TEST_SUITE_P(Limits, WriteFailureDrill,
    ::testing::Values(LimitCase {"AtRowStart", 0}, LimitCase {"OneByteIn", 1}, LimitCase {"MidRow", 60},
        LimitCase {"AllButLastByte", -1}),
    [](const auto& info) { return std::string(info.param.Name); });

// A limit too small for the header: the start fails and nothing is kept open.
TEST(WriteFailureAtStart, HeaderThatDoesNotFitFailsTheStart)
{
    TempWorkingFolder folder;
    fake::ResetBoard();
    const std::string report = RunInChild([]() -> std::string {
        if (!SetFileSizeLimit(50))
            return "cannot set the file size limit";
        drills::RecordingView view;
        RunControl run(view);
        try {
            run.Start(0, 1);
            return "the start succeeded with no room for the header";
        } catch (const FileError& error) {
            if (error.what() != kStreamWriteError)
                return std::string("unexpected message: ") + error.what();
        }
        if (run.Current().Polling)
            return "polling started without a log";
        if (LogSize() != 0)
            return "a torn header of " + std::to_string(LogSize()) + " bytes was left";
        return "";
    });
    EXPECT_EQ(report, "");
}

} // namespace
