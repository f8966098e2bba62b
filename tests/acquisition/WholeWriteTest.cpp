/*
 * Checks that WriteWholeOrNothing either writes a whole line or leaves the file as it was,
 * returning the errno. The work runs in a child through RunInChild, so the size limit it sets does
 * not touch the test process. The child returns "" on success, or a message saying what went
 * wrong.
 */
#include "acquisition/WholeWrite.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <unistd.h>

using namespace pellomir;

namespace {

// A file size limit stands in for a full disk, set in a child so the test
// process keeps its own. The caller's message names the error it returns.
TEST(WriteWholeOrNothing, AFailedWriteLeavesNothingAndSaysWhy)
{
    TempWorkingFolder folder;
    const std::string report = RunInChild([]() -> std::string {
        // Ignoring SIGXFSZ makes a write past the limit fail with EFBIG instead of ending the
        // child.
        std::signal(SIGXFSZ, SIG_IGN);
        const int fd = ::open("lines", O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd == -1)
            return "cannot create the file";
        const std::string line = "12,2026-01-01T10:00:00.100Z\r\n";
        if (WriteWholeOrNothing(fd, line) != 0)
            return "a line that fits was refused";
        {
            // A limit of one and a half lines lets part of a second line fit, so keeping what fit
            // would leave a torn line.
            const ScopedFileSizeLimit full(line.size() + line.size() / 2);
            if (!full.Applied())
                return "cannot limit the file size";
            if (const int error = WriteWholeOrNothing(fd, line); error != EFBIG)
                return "expected EFBIG, got " + std::to_string(error);
            if (TempWorkingFolder::ReadFile("lines") != line)
                return "a torn line is left behind";
        }
        // Once the limit's scope ends, the next line must start exactly where the refused one
        // would have.
        if (WriteWholeOrNothing(fd, line) != 0 || TempWorkingFolder::ReadFile("lines") != line + line)
            return "lines did not resume where the failed one began";
        ::close(fd);

        const int readOnly = ::open("lines", O_RDONLY);
        // A read-only descriptor must give EBADF and leave the file unchanged.
        if (const int error = WriteWholeOrNothing(readOnly, line); error != EBADF)
            return "expected EBADF, got " + std::to_string(error);
        ::close(readOnly);
        return TempWorkingFolder::ReadFile("lines") == line + line ? "" : "a refused write changed the file";
    });
    EXPECT_EQ(report, "");
}

} // namespace
