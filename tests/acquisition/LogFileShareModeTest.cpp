// Share modes exist only on Windows; the POSIX form's
// locking is covered by LogFileTest.
#ifdef _WIN32
#include "acquisition/LogFile.h"
#include "acquisition/Text.h"

#include "tests/support/FileErrorOf.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <windows.h>

using namespace pellomir;

namespace {

// The header LogFile writes when it opens, so whole file contents can be compared byte for byte.
const std::string kHeader(LogHeader());
// Written with a raw CR LF, so ReadAll shows whether any text-mode translation added or dropped
// bytes.
const std::string kRow = "0, 1.2346, -0.2500\r\n";

// A handle another program would hold, closed when it goes.
class OtherOpener {
public:
    // Opens Log.csv relative to the working folder with the given access and sharing; the error is
    // taken straight after CreateFileA, before another call can change GetLastError.
    OtherOpener(DWORD access, DWORD share, DWORD disposition = OPEN_EXISTING)
        : File(::CreateFileA("Log.csv", access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr))
        , Error(File == INVALID_HANDLE_VALUE ? ::GetLastError() : ERROR_SUCCESS)
    {
    }
    ~OtherOpener()
    {
        if (File != INVALID_HANDLE_VALUE)
            ::CloseHandle(File);
    }
    OtherOpener(const OtherOpener&) = delete;
    OtherOpener& operator=(const OtherOpener&) = delete;

    bool Opened() const { return File != INVALID_HANDLE_VALUE; }

    // Reads up to 4096 bytes from the start, room for the header and a few rows; a failed read
    // returns a marker that no expected content equals.
    std::string ReadAll() const
    {
        std::string bytes(4096, '\0');
        DWORD n = 0;
        ::SetFilePointer(File, 0, nullptr, FILE_BEGIN);
        if (!::ReadFile(File, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr))
            return "<read failed>";
        bytes.resize(n);
        return bytes;
    }

    // Seeks to the end first so the text is appended, and succeeds only when every byte was
    // written.
    bool AppendText(const std::string& text) const
    {
        DWORD n = 0;
        ::SetFilePointer(File, 0, nullptr, FILE_END);
        return ::WriteFile(File, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) && n == text.size();
    }

    HANDLE File;
    DWORD Error;
};

// The system's own message for the code, trimmed by TrimSystemMessage as LogFile's messages are
// expected to carry it.
std::string SystemTextOf(DWORD error)
{
    char text[512] = {};
    // No arguments are passed, so inserts such as %1 are left as they are rather than read.
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text, nullptr);
    return TrimSystemMessage(std::string(text, length));
}

class LogFileShareModeTest : public testing::Test {
protected:
    TempWorkingFolder Folder;
    std::string FullPath() const { return (Folder.Path() / "Log.csv").string(); }
};

struct OpenerCase {
    const char* Name;
    DWORD Access;
    DWORD Share;
    bool Opens; // while the run holds the log
};

class HeldLogOpeners : public LogFileShareModeTest, public testing::WithParamInterface<OpenerCase> { };

// Openers sharing both read and write get in beside the run's handle; an opener that denies read
// or write sharing clashes with the run's own access and gets ERROR_SHARING_VIOLATION.
TEST_P(HeldLogOpeners, OthersThatShareReadAndWriteGetInOthersAreRefused)
{
    const OpenerCase& c = GetParam();
    LogFile log = LogFile::OpenForRun();
    log.Append(kRow);

    const OtherOpener other(c.Access, c.Share);
    ASSERT_EQ(other.Opened(), c.Opens) << "error " << other.Error;
    if (!c.Opens) {
        EXPECT_EQ(other.Error, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        return;
    }
    if (c.Access & GENERIC_READ) {
        EXPECT_EQ(other.ReadAll(), kHeader + kRow) << "CR LF reaches the file untranslated";
    }
    // The run keeps its own file position, so its next row lands over the note rather than after
    // it: header, row, row.
    if (c.Access & GENERIC_WRITE) {
        ASSERT_TRUE(other.AppendText("note\r\n"));
        EXPECT_EQ(Folder.Read(), kHeader + kRow + "note\r\n");
        log.Append(kRow);
        EXPECT_EQ(Folder.Read(), kHeader + kRow + kRow) << "the run writes at its own position, over what others added";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HeldLogOpeners,
    testing::Values(OpenerCase {"ViewerSharingAll", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        OpenerCase {"WriterSharingAll", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        OpenerCase {"EditorSharingAll", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
        OpenerCase {"ReaderDenyingWrite", GENERIC_READ, FILE_SHARE_READ, false},
        OpenerCase {"ReaderDenyingAll", GENERIC_READ, 0, false},
        OpenerCase {"WriterDenyingRead", GENERIC_WRITE, FILE_SHARE_WRITE, false}),
    [](const testing::TestParamInfo<OpenerCase>& info) { return info.param.Name; });

struct HolderCase {
    const char* Name;
    DWORD Access;
    DWORD Share;
};

class ForeignHolder : public LogFileShareModeTest, public testing::WithParamInterface<HolderCase> { };

// Each holder has read or write access that the new run's open will not share, so OpenForRun fails
// before truncating; FILE_SHARE_DELETE in the first case does not help.
TEST_P(ForeignHolder, AnyHandleWithReadOrWriteAccessStopsANewRunWithTheSystemsSharingText)
{
    const HolderCase& c = GetParam();
    Folder.Write("Log.csv", "earlier run\r\n");
    const OtherOpener holder(c.Access, c.Share);
    ASSERT_TRUE(holder.Opened()) << "error " << holder.Error;

    // FileErrorOf gives the text of the error thrown by the call, and the assertion requires one.
    const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, CannotCreateMessage(FullPath(), SystemTextOf(ERROR_SHARING_VIOLATION)));
    // The system's trailing full stop must be gone from the message.
    EXPECT_NE(message->back(), '.') << "the message box adds the full stop";
    EXPECT_EQ(Folder.Read(), "earlier run\r\n") << "a refused run truncates nothing";
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignHolder,
    testing::Values(
        HolderCase {"ViewerSharingAll", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE},
        HolderCase {"WriterSharingAll", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
        HolderCase {"SpreadsheetDenyingWrite", GENERIC_READ, FILE_SHARE_READ},
        HolderCase {"OwnRunsHandle", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE}),
    [](const testing::TestParamInfo<HolderCase>& info) { return info.param.Name; });

// A second run in the same process is refused like a foreign holder, with the same sharing text.
TEST_F(LogFileShareModeTest, RefusedOwnRunNamesTheSharingViolation)
{
    LogFile log = LogFile::OpenForRun();
    const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, CannotCreateMessage(FullPath(), SystemTextOf(ERROR_SHARING_VIOLATION)));
}

TEST_F(LogFileShareModeTest, FolderInPlaceOfTheLogGivesCannotCreateWithTheSystemsText)
{
    // A folder where the file should be cannot be opened as a file; the system reports access
    // denied, and the message carries that text.
    ASSERT_TRUE(::CreateDirectoryA("Log.csv", nullptr));
    const auto message = FileErrorOf([] { LogFile::OpenForRun(); });
    ASSERT_TRUE(message);
    EXPECT_EQ(*message, CannotCreateMessage(FullPath(), SystemTextOf(ERROR_ACCESS_DENIED)));
}

} // namespace
#endif
