/*
 * Checks LogFile: opening writes the header over any old log, rows reach the file at once, and a
 * held log refuses a second open from this or another process while others may still read and
 * append. Moving a LogFile keeps a single open file. The POSIX cases check the Cannot create
 * message for places that cannot hold a log, a file or folder removed during a run, a path beyond
 * PATH_MAX, and a write cut short by a file size limit, which must leave no partial row. The
 * reopen seam and TrimSystemMessage are checked too.
 */
#include "acquisition/LogFile.h"
#include "acquisition/Text.h"

#include "tests/support/FileErrorOf.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#else
#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"

#include <cerrno>
#include <climits>

#include <sys/stat.h>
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
    // 5000 old bytes, far more than the header, so a missing truncation would show.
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
    // Held in an optional so the test can close the log midway with reset and then open again.
    std::optional<LogFile> log(LogFile::OpenForRun());
    log->Append(kRow);
    const std::string held = Folder.Read();

    const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
    ASSERT_TRUE(message);
    // rfind at 0 tests a prefix: the quoted full path, a full stop and a blank, then the system's
    // text.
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
        // Another writer in append mode lands after the header: the lock refuses other runs, not
        // other programs.
        std::ofstream other(Folder.Path() / "Log.csv", std::ios::binary | std::ios::app);
        ASSERT_TRUE(other);
        other << "note\r\n";
    }
    EXPECT_EQ(Folder.Read(), kHeader + "note\r\n");
}

// A moved-from LogFile must neither close the file nor release the lock; moving back and appending
// again shows the same open file goes on.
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
    // The child reports by a string, empty when its own open was refused with a Cannot create
    // message.
    const std::string report = RunInChild([] {
        const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
        return message && message->rfind("Cannot create file", 0) == 0 ? std::string() : "second process opened";
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(Folder.Read(), held);
}

// Places that refuse the log even to root.
struct UnusablePlace {
    const char* Name;
    std::string Path;           // as handed to the open
    std::string InFolder;       // the full path is the folder's path and this, when not absolute
    int Error;                  // the system error named, 0 for whichever the system gives
    std::string_view Text = {}; // the text named instead of a system error's
    friend std::ostream& operator<<(std::ostream& out, const UnusablePlace& c) { return out << c.Name; }
};

// FolderUnderProc is absolute, so InFolder is empty and the full path is Path as given; its error
// is left to the system.
const UnusablePlace kUnusablePlaces[] = {
    {"FolderUnderProc", "/proc/self/Log.csv", "", 0},
    {"FileWhereAFolderShouldBe", "plain-file/Log.csv", "plain-file/Log.csv", ENOTDIR},
    {"FolderWhereTheFileShouldBe", "Log.csv-as-folder", "Log.csv-as-folder", EISDIR},
#ifndef _WIN32
    // Neither may block the start, and neither is a file that keeps rows.
    {"Fifo", "Log.csv-as-fifo", "Log.csv-as-fifo", 0, kNotRegularFile},
    {"LinkToADevice", "Log.csv-to-dev-full", "Log.csv-to-dev-full", 0, kNotRegularFile},
#endif
};

class UnusablePlaces : public LogFileTest, public testing::WithParamInterface<UnusablePlace> { };

TEST_P(UnusablePlaces, GiveCannotCreateWithTheFullPath)
{
    const UnusablePlace& place = GetParam();
    Folder.Write("plain-file", "x");
    // Every obstacle is set up for each case, so a case finds its place whichever order the cases
    // run in.
    std::filesystem::create_directory(Folder.Path() / "Log.csv-as-folder");
#ifndef _WIN32
    ASSERT_EQ(::mkfifo((Folder.Path() / "Log.csv-as-fifo").c_str(), 0666), 0);
    std::filesystem::create_symlink("/dev/full", Folder.Path() / "Log.csv-to-dev-full");
#endif
    // A relative Path names a place in the temporary folder, which the message must quote in full.
    const std::string fullPath = place.InFolder.empty() ? place.Path : (Folder.Path() / place.InFolder).string();

    const auto message = FileErrorOf([&] { LogFile::OpenForRun(place.Path); });
    ASSERT_TRUE(message);
    EXPECT_EQ(message->rfind("Cannot create file \"" + fullPath + "\". ", 0), 0u) << *message;
    if (place.Error != 0) {
        EXPECT_EQ(*message, CannotCreateMessage(fullPath, std::strerror(place.Error)));
    }
    if (!place.Text.empty()) {
        EXPECT_EQ(*message, CannotCreateMessage(fullPath, place.Text));
    }
    // The message box adds the full stop, so the message must not end with one.
    EXPECT_NE(message->back(), '.') << "the message box adds the full stop";
}

INSTANTIATE_TEST_SUITE_P(Places, UnusablePlaces, testing::ValuesIn(kUnusablePlaces),
    [](const auto& info) { return std::string(info.param.Name); });

// POSIX lets a held file go; the rows after it must not vanish without a word.
TEST_F(LogFileTest, RemovedLogRefusesEveryFurtherRowAndNamesTheFile)
{
    const struct {
        const char* Removed;
        bool WholeFolder;
    } cases[] = {{"the file", false}, {"the working folder with it", true}};
    // After removal every Append must throw the removed text naming the full path, and no new file
    // may appear in its place.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Removed);
        const std::filesystem::path folder = Folder.Path() / "run";
        std::filesystem::create_directory(folder);
        // The log opens relative to the working folder, so entering run makes the expected path
        // run/Log.csv.
        std::filesystem::current_path(folder);
        LogFile log = LogFile::OpenForRun();
        log.Append(kRow);
        const std::string expected
            = "The log file \"" + (folder / "Log.csv").string() + "\" was removed; rows are no longer saved";
        if (c.WholeFolder)
            std::filesystem::remove_all(folder);
        else
            std::filesystem::remove(folder / "Log.csv");

        EXPECT_EQ(FileErrorOf([&] { log.Append(kRow); }), expected);
        EXPECT_EQ(FileErrorOf([&] { log.Append(kRow); }), expected) << "every row, not only the first";
        EXPECT_FALSE(std::filesystem::exists(folder / "Log.csv")) << "nothing is made anew in its place";
        // Leave run before removing it, so the next case can create and enter it again.
        std::filesystem::current_path(Folder.Path());
        std::filesystem::remove_all(folder);
    }
}

TEST_F(LogFileTest, RemovedWorkingFolderGivesCannotCreate)
{
    // The working folder is removed while current, so the open fails with ENOENT and the message
    // must still name the vanished folder's path.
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

#ifndef _WIN32
// A folder whose path is longer than the system's limit for one path is
// still named in full.
TEST_F(LogFileTest, FolderDeeperThanThePathLimitIsNamed)
{
    const std::string step(200, 'd');
    std::string path = Folder.Path().string();
    int depth = 0;
    // Goes down in 200-character steps until the path exceeds PATH_MAX by more than 200; each
    // mkdir and chdir is relative, so no single call sees more than one step.
    for (; path.size() <= PATH_MAX + 200; ++depth) {
        ASSERT_EQ(::mkdir(step.c_str(), 0777), 0) << std::strerror(errno);
        ASSERT_EQ(::chdir(step.c_str()), 0) << std::strerror(errno);
        path += "/" + step;
    }
    // A folder named Log.csv makes the open fail with EISDIR, and the message must quote the whole
    // long path.
    ASSERT_EQ(::mkdir("Log.csv", 0777), 0);
    const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
    const bool opens = std::ofstream("Log.csv-beside").good();
    // Left the way it was made: a whole path this long is refused.
    ::rmdir("Log.csv");
    ::unlink("Log.csv-beside");
    // Climbs back out one step at a time, removing each folder, since a path this long cannot be
    // removed in one call.
    for (; depth > 0; --depth) {
        ASSERT_EQ(::chdir(".."), 0);
        ASSERT_EQ(::rmdir(step.c_str()), 0);
    }
    EXPECT_TRUE(opens) << "the folder itself is usable";
    EXPECT_EQ(message, CannotCreateMessage(path + "/Log.csv", std::strerror(EISDIR)));
}
#endif

// A file size limit stands in for a full disk; it is set in a child so the
// test process keeps its own.
TEST_F(LogFileTest, FailedWriteLeavesNoPartOfItsRowAndTheNextRowFollowsWholeRows)
{
    // The row is 19 bytes, so the limit admits the header, one row and 9 bytes of the next.
    const std::string row = "7, 1.2345, 2.3456\r\n";
    const std::string report = RunInChild([&]() -> std::string {
        LogFile log = LogFile::OpenForRun();
        std::optional<ScopedFileSizeLimit> full(std::in_place, kHeader.size() + row.size() + row.size() / 2);
        if (!full->Applied())
            return "cannot limit the file size";

        log.Append(row);
        // The second row would cross the limit; the file must still end on the first whole row,
        // and a retry must fail the same way.
        const auto message = FileErrorOf([&] { log.Append(row); });
        if (message != std::string(kStreamWriteError))
            return "expected a write error, got " + message.value_or("none");
        if (TempWorkingFolder::ReadFile("Log.csv") != kHeader + row)
            return "a torn row is left behind";
        if (FileErrorOf([&] { log.Append(row); }) != std::string(kStreamWriteError))
            return "retry did not fail again";

        // Lifting the limit lets the next row follow straight after the last whole row.
        full.reset();
        log.Append(row);
        if (TempWorkingFolder::ReadFile("Log.csv") != kHeader + row + row)
            return "rows did not resume as whole rows";
        return "";
    });
    EXPECT_EQ(report, "");
}
#endif

// The reopen after creating fails only by a fault of the system, so a test
// brings it about through the log file's own seam.
TEST_F(LogFileTest, RefusedReopenGivesCannotOpenAndHoldsNothing)
{
#ifdef _WIN32
    FailNextReopenForTest(ERROR_ACCESS_DENIED);
#else
    FailNextReopenForTest(EACCES);
#endif
    // The reopen is meant to fail once, with the error set above.
    const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
    ASSERT_TRUE(message);
    const std::string prefix = "Cannot open file \"" + FullPath() + "\". ";
    EXPECT_EQ(message->rfind(prefix, 0), 0u) << *message;
#ifdef _WIN32
    EXPECT_GT(message->size(), prefix.size()) << "the system's text follows";
    EXPECT_EQ(message->find("System error"), std::string::npos) << "the system has a text for it: " << *message;
#else
    EXPECT_EQ(*message, prefix + "Permission denied");
#endif
    EXPECT_NE(message->back(), '.') << "the message box adds the full stop";

    // Creation succeeded before the refused reopen, so the file exists but holds no header.
    EXPECT_EQ(Folder.Read(), "") << "created empty, and nothing written after the refusal";
    LogFile log = LogFile::OpenForRun();
    log.Append(kRow);
    EXPECT_EQ(Folder.Read(), kHeader + kRow) << "no lock is left behind, and the fault came once";
}

struct Trimmed {
    const char* Name;
    std::string Raw;
    std::string Text;
    friend std::ostream& operator<<(std::ostream& out, const Trimmed& c) { return out << c.Name; }
};

// Only trailing blanks, line breaks and full stops go; an inner stop, as in v1.2, stays.
const Trimmed kTrimmed[] = {
    {"WindowsText", "The process cannot access the file.\r\n", "The process cannot access the file"},
    {"PosixText", "Device or resource busy", "Device or resource busy"},
    {"SeveralStopsAndBreaks", "No such file. . \n\n", "No such file"},
    {"InnerStopKept", "v1.2 failed", "v1.2 failed"},
    {"NothingButTrim", " .\r\n", ""},
    {"Empty", "", ""},
};

class TrimSystemMessageRows : public testing::TestWithParam<Trimmed> { };

TEST_P(TrimSystemMessageRows, TakesOffTrailingBlanksLineBreaksAndFullStops)
{
    EXPECT_EQ(TrimSystemMessage(GetParam().Raw), GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(Texts, TrimSystemMessageRows, testing::ValuesIn(kTrimmed),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
