// The log file's refused writes on a disk that is really full, which a
// Windows program under Wine sees as on Windows: a short write of what fits,
// then ERROR_DISK_FULL.
#include "tests/win32-window/FullDisk.h"

#include "acquisition/LogFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace pellomir;

namespace {

constexpr std::size_t kPage = 4096;

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The log against what it should hold, without printing pages of filler.
::testing::AssertionResult Holds(const std::string& expected)
{
    const std::string actual = ReadAll("Log.csv");
    if (actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the log holds " << actual.size() << " bytes where its whole rows make "
                                         << expected.size();
}

std::string Row(std::size_t length, char fill)
{
    return std::string(length - 2, fill) + "\r\n";
}

class LogFileFullDiskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto folder = FullDiskFolder();
        if (!folder)
            GTEST_SKIP() << "PELLOMIR_FULL_DISK_FOLDER names no small file system";
        Folder = *folder / "log-file";
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        Previous = std::filesystem::current_path();
        std::filesystem::current_path(Folder);
    }
    void TearDown() override
    {
        if (Folder.empty())
            return;
        std::filesystem::current_path(Previous);
        FreeDisk(Folder);
        std::filesystem::remove_all(Folder);
    }

    std::filesystem::path Folder;
    std::filesystem::path Previous;
};

TEST_F(LogFileFullDiskTest, RefusedAndCutShortRowsLeaveOnlyWholeRowsAndTheNextRowIsWholeOnceThereIsRoom)
{
    LogFile log = LogFile::OpenForRun();
    const std::string header = ReadAll("Log.csv");
    // The log's first page, full to its last byte.
    const std::string first = Row(kPage - header.size(), 'a');
    log.Append(first);
    std::string expected = header + first;

    // No page left: the row is refused at its start.
    FillDisk(Folder, 0);
    try {
        log.Append(Row(100, 'b'));
        FAIL() << "a row went onto a full disk";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "Stream write error");
    }
    EXPECT_TRUE(Holds(expected));

    // One page left: the row is cut short by the disk and taken back.
    FreeDisk(Folder);
    FillDisk(Folder, kPage);
    try {
        log.Append(Row(kPage + 500, 'c'));
        FAIL() << "a row larger than the room left went through";
    } catch (const FileError& error) {
        EXPECT_STREQ(error.what(), "Stream write error");
    }
    EXPECT_TRUE(Holds(expected)) << "part of a row stayed in the log";

    // The next row starts where the refused one began.
    const std::string small = Row(300, 'd');
    log.Append(small);
    expected += small;
    EXPECT_TRUE(Holds(expected));

    // Space again: a large row goes whole.
    FreeDisk(Folder);
    const std::string large = Row(3 * kPage, 'e');
    log.Append(large);
    expected += large;
    EXPECT_TRUE(Holds(expected));
}

} // namespace
