#include "LogFile.h"
#include "Text.h"

#include "FileErrorOf.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#ifndef _WIN32
#include "ChildProcess.h"

#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif

using namespace pellomir;

namespace {

const std::string kHeader(LogHeader());
const std::string kRow = "0, 1.0000\r\n";

class LogFileTest : public testing::Test {
protected:
    TempWorkingFolder Folder;
    std::string FullPath() const { return (Folder.Path() / "Log.csv").string(); }
};

TEST_F(LogFileTest, OpenWritesTheHeaderAndReplacesAnOldLog)
{
    Folder.Write("Log.csv", std::string(5000, 'x'));
    {
        LogFile log = LogFile::OpenForRun();
        EXPECT_EQ(Folder.Read(), kHeader);
        log.Append("0, 1.0000\r\n");
        log.Append("1, 2.0000\r\n");
        EXPECT_EQ(Folder.Read(), kHeader + "0, 1.0000\r\n1, 2.0000\r\n") << "rows reach the file before close";
    }
    EXPECT_EQ(Folder.Read(), kHeader + "0, 1.0000\r\n1, 2.0000\r\n");
}

TEST_F(LogFileTest, HeldLogRefusesASecondOpenAndKeepsEveryByte)
{
    std::optional<LogFile> log(LogFile::OpenForRun());
    log->Append(kRow);
    const std::string held = Folder.Read();

    const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("Cannot create file \"" + FullPath() + "\". ", 0), 0u) << *message;
#ifndef _WIN32
    EXPECT_EQ(*message, CannotCreateMessage(FullPath(), std::strerror(EBUSY)));
#endif
    EXPECT_EQ(Folder.Read(), held);

    log->Append(kRow);
    EXPECT_EQ(Folder.Read(), held + kRow) << "the held log goes on where it was";

    log.reset();
    EXPECT_NO_THROW(LogFile::OpenForRun()) << "closing releases the log";
}

TEST_F(LogFileTest, OtherProgramsReadAndWriteWhileALogIsHeld)
{
    LogFile log = LogFile::OpenForRun();
    {
        std::ofstream other(Folder.Path() / "Log.csv", std::ios::binary | std::ios::app);
        ASSERT_TRUE(other);
        other << "note\r\n";
    }
    EXPECT_EQ(Folder.Read(), kHeader + "note\r\n");
}

TEST_F(LogFileTest, MovedLogKeepsTheFileOpenOnce)
{
    LogFile first = LogFile::OpenForRun();
    LogFile second = std::move(first);
    second.Append(kRow);
    EXPECT_TRUE(FileErrorOf([] { LogFile::OpenForRun(); })) << "still held after the move";
    first = std::move(second);
    first.Append(kRow);
    EXPECT_EQ(Folder.Read(), kHeader + kRow + kRow);
}

#ifndef _WIN32
// Another process: the lock must hold across processes, not only within one. fork is POSIX.
TEST_F(LogFileTest, AnotherProcessCannotStartOnAHeldLog)
{
    LogFile log = LogFile::OpenForRun();
    log.Append(kRow);
    const std::string held = Folder.Read();
    const std::string report = RunInChild([] {
        const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
        return message && message->rfind("Cannot create file", 0) == 0 ? std::string() : "second process opened";
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(Folder.Read(), held);
}

// Folders that refuse the log even to root.
TEST_F(LogFileTest, UnusableFolderGivesCannotCreate)
{
    Folder.Write("plain-file", "x");
    std::filesystem::create_directory(Folder.Path() / "Log.csv-as-folder");
    struct Case {
        const char* Name;
        std::string Path;
        std::string ExpectedFullPath;
        int Error;
    };
    const Case cases[] = {
        {"folder under /proc", "/proc/self/Log.csv", "/proc/self/Log.csv", 0},
        {"file where a folder should be", "plain-file/Log.csv",
            FullPath().substr(0, FullPath().size() - 7) + "plain-file/Log.csv", ENOTDIR},
        {"folder where the file should be", "Log.csv-as-folder", FullPath() + "-as-folder", EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto message = FileErrorOf([&] { LogFile::OpenForRun(c.Path); });
        ASSERT_TRUE(message);
        EXPECT_EQ(message->rfind("Cannot create file \"" + c.ExpectedFullPath + "\". ", 0), 0u) << *message;
        if (c.Error != 0) {
            EXPECT_EQ(*message, CannotCreateMessage(c.ExpectedFullPath, std::strerror(c.Error)));
        }
        EXPECT_NE(message->back(), '.') << "the message box adds the full stop";
    }
}

TEST_F(LogFileTest, RemovedWorkingFolderGivesCannotCreate)
{
    const std::filesystem::path gone = Folder.Path() / "gone";
    std::filesystem::create_directory(gone);
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
    std::filesystem::current_path(Folder.Path());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("Cannot create file \"" + gone.string(), 0), 0u)
        << "names the folder that is gone: " << *message;
    EXPECT_NE(message->find(std::strerror(ENOENT)), std::string::npos) << *message;
}

// A file size limit stands in for a full disk; it is set in a child so the
// test process keeps its own.
TEST_F(LogFileTest, FailedWriteLeavesNoPartOfItsRowAndTheNextRowFollowsWholeRows)
{
    const std::string row = "7, 1.2345, 2.3456\r\n";
    const std::string report = RunInChild([&]() -> std::string {
        LogFile log = LogFile::OpenForRun();
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit small {kHeader.size() + row.size() + row.size() / 2, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &small);

        log.Append(row);
        const auto message = FileErrorOf([&] { log.Append(row); });
        if (message != std::string(kStreamWriteError))
            return "expected a write error, got " + message.value_or("none");
        if (TempWorkingFolder::ReadFile("Log.csv") != kHeader + row)
            return "a torn row is left behind";
        if (FileErrorOf([&] { log.Append(row); }) != std::string(kStreamWriteError))
            return "retry did not fail again";

        setrlimit(RLIMIT_FSIZE, &limit);
        log.Append(row);
        if (TempWorkingFolder::ReadFile("Log.csv") != kHeader + row + row)
            return "rows did not resume as whole rows";
        return "";
    });
    EXPECT_EQ(report, "");
}
#endif

TEST(TrimSystemMessage, TakesOffTrailingBlanksLineBreaksAndFullStops)
{
    const std::pair<std::string, std::string> cases[] = {
        {"The process cannot access the file.\r\n", "The process cannot access the file"},
        {"Device or resource busy", "Device or resource busy"},
        {"No such file. . \n\n", "No such file"},
        {"v1.2 failed", "v1.2 failed"},
        {" .\r\n", ""},
        {"", ""},
    };
    for (const auto& [raw, trimmed] : cases)
        EXPECT_EQ(TrimSystemMessage(raw), trimmed) << raw;
}

} // namespace
