// Every program linked with the driver library binds all four functions when
// it starts, so one missing from the library stops it at once, as a missing
// library does, and not at the first scan in the middle of a run.
#include "tests/support/Spawn.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

// When a program that prints nothing more counts as hung, however busy the machine.
constexpr std::chrono::seconds kQuiet {120};

struct Program {
    const char* Name;
    std::string Path;
    std::vector<std::string> Args;
};

std::vector<Program> Programs()
{
    std::vector<Program> programs {{"driver probe", DRIVER_PROBE, {}}};
    if (*PELLOMIR_PROGRAM)
        programs.push_back({"window", PELLOMIR_PROGRAM, {}});
    if (*PELLOMIR_LOGGER)
        programs.push_back({"command-line logger", PELLOMIR_LOGGER, {"--help"}});
    return programs;
}

// Starts `program` with the loader looking first in `libraryFolder`; the
// window is told to give up at once (no display) should it get past the loader.
int ExitStatus(const Program& program, const std::string& libraryFolder, const std::filesystem::path& folder)
{
    Spawned started(program.Path, program.Args, folder.string(),
        {{"LD_LIBRARY_PATH", libraryFolder}, {"LD_BIND_NOW", ""}, {"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ""},
            {"WAYLAND_DISPLAY", ""}});
    while (started.ReadLine(kQuiet)) { }
    const int status = started.Wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Loader, ProbeRunsOnTheWholeLibrary)
{
    TempWorkingFolder folder;
    Spawned probe(DRIVER_PROBE, {"scan"}, folder.Path().string(), {{"LD_LIBRARY_PATH", REAL_LIBRARY_FOLDER}});
    EXPECT_EQ(probe.ReadLine(kQuiet), "highest 1");
    EXPECT_EQ(probe.ReadLine(kQuiet), "scan 0");
    EXPECT_EQ(probe.Wait(), 0);
}

// The dynamic loader's own status for a program it cannot start.
constexpr int kLoaderRefused = 127;

// The programs of the build tree also find the library by their run path,
// behind the folder named here; only the probe, built without one, can be
// left with no library at all.
TEST(Loader, RefusesEveryProgramWhenTheLibraryLacksTheScan)
{
    TempWorkingFolder folder;
    for (const Program& program : Programs())
        EXPECT_EQ(ExitStatus(program, LACKING_LIBRARY_FOLDER, folder.Path()), kLoaderRefused) << program.Name;
}

TEST(Loader, RefusesTheProbeWhenTheLibraryIsMissing)
{
    TempWorkingFolder folder;
    const std::filesystem::path empty = folder.Path() / "no-library";
    std::filesystem::create_directory(empty);
    EXPECT_EQ(ExitStatus(Programs().front(), empty.string(), folder.Path()), kLoaderRefused);
}

} // namespace
