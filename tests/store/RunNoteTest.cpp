// The note beside a log that names its runs in the store: what a resend
// reads back must be what the logger wrote, and a damaged note must never
// name a run.
#include "store/RunNote.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using pellomir::store::NoteText;
using pellomir::store::ParseNote;
using pellomir::store::ReadRunNote;
using pellomir::store::RunEntry;
using pellomir::store::RunNote;
using pellomir::store::WriteRunNote;

// kRun is the run id the tests expect back in the lowercase form the note is written in; kSplit is
// a second, different id used as the split run and as a rival run.
constexpr const char* kRun = "0f8c2b1e-3a4d-4c5e-9f60-7a8b9c0d1e2f";
constexpr const char* kSplit = "11111111-2222-4333-8444-555555555555";

// The facts put a line break, a backslash and a non-ASCII sign into values, so the round trip
// below shows that a line-based note carries them back unchanged.
RunNote LoggerNote()
{
    RunEntry facts;
    facts.Rig = "bench 7\nsecond line \\ with a backslash";
    facts.Host = "lab-pc";
    facts.Board = "[0] sim (/dev/comedi0)";
    facts.Range = "\u00b15V";
    facts.PeriodSeconds = 0.02;
    facts.StartedMs = 1797500000123;
    facts.SplitRun = kSplit;
    facts.SplitPart = 3;
    // Facts is set, which makes this the note of a logger run rather than of a window log.
    return RunNote {{kRun}, facts};
}

TEST(RunNote, ALoggersNoteReadsBackWhole)
{
    const RunNote written = LoggerNote();
    const std::optional<RunNote> read = ParseNote(NoteText(written));
    ASSERT_TRUE(read);
    ASSERT_TRUE(read->Facts);
    EXPECT_EQ(read->RunIds, written.RunIds);
    EXPECT_EQ(read->Facts->Rig, written.Facts->Rig);
    EXPECT_EQ(read->Facts->Board, written.Facts->Board);
    EXPECT_EQ(read->Facts->Range, written.Facts->Range);
    // The period passes through text, so it is compared to within a few units in the last place
    // rather than exactly.
    EXPECT_DOUBLE_EQ(read->Facts->PeriodSeconds, 0.02);
    EXPECT_EQ(read->Facts->StartedMs, written.Facts->StartedMs);
    EXPECT_EQ(read->Facts->SplitRun, written.Facts->SplitRun);
    EXPECT_EQ(read->Facts->SplitPart, 3);
}

TEST(RunNote, AWindowLogsNoteHasRunsAndNoFacts)
{
    // A note may name several runs; without facts, the read-back note must also have none.
    const RunNote written {{kRun, kSplit}, std::nullopt};
    const std::optional<RunNote> read = ParseNote(NoteText(written));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->RunIds, written.RunIds);
    EXPECT_FALSE(read->Facts);
}

TEST(RunNote, ADamagedNoteNamesNoRun)
{
    const std::string good = NoteText(LoggerNote());
    const std::string first = "pellomir-log store note\n";
    // Every text below must parse to nothing: empty, cut short, a foreign first line, no run id,
    // an id in capitals or too short, a negative period, a split part that is no number, and a
    // line without "=".
    for (const std::string& text : {
             std::string(),
             good.substr(0, good.size() - 1),                     // cut inside its last line
             "a note of another program\nrun_id=" + std::string(kRun) + "\n", // not ours
             first,                                                // no run
             first + "run_id=0F8C2B1E-3A4D-4C5E-9F60-7A8B9C0D1E2F\n", // not as we write them
             first + "run_id=0f8c2b1e-3a4d-4c5e-9f60\n",
             first + "run_id=" + kRun + "\nperiod_s=-1\n",
             first + "run_id=" + kRun + "\nsplit_part=x\n",
             first + "run_id=" + kRun + "\nno equals sign\n",
         })
        EXPECT_FALSE(ParseNote(text)) << text;
    // A later version's keys are passed over.
    EXPECT_TRUE(ParseNote(first + "run_id=" + kRun + "\nsomething_new=1\n"));
}

class RunNoteFile : public ::testing::Test {
protected:
    // Each test gets its own folder under the temp directory, named from the run's random seed and
    // the test name, and emptied first so files left by an earlier run do not count.
    void SetUp() override
    {
        Folder = std::filesystem::temp_directory_path()
            / ("pellomir-note-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(Folder);
        std::filesystem::create_directories(Folder);
        // The note is kept beside this path, in Log + ".store", as the damaged-note test writes
        // it.
        Log = (Folder / "Log.csv").string();
    }
    void TearDown() override { std::filesystem::remove_all(Folder); }

    std::filesystem::path Folder;
    std::string Log;
};

TEST_F(RunNoteFile, TheFirstNoteWinsWhenAskedToKeepOne)
{
    RunNote first {{kRun}, std::nullopt};
    // true asks WriteRunNote to keep a note that already exists; an empty result means it
    // succeeded.
    ASSERT_EQ(WriteRunNote(Log, first, true), "");
    RunNote second {{kSplit}, std::nullopt};
    ASSERT_EQ(WriteRunNote(Log, second, true), "");
    // When keeping, WriteRunNote rewrites the caller's note to the runs already on disk, so the
    // second writer learns which run it joins.
    EXPECT_EQ(second.RunIds, std::vector<std::string> {kRun}) << "the second resend takes the first one's run";
    ASSERT_TRUE(ReadRunNote(Log).Note);
    EXPECT_EQ(ReadRunNote(Log).Note->RunIds, std::vector<std::string> {kRun});
    // A new run of the logger replaces it.
    RunNote fresh = LoggerNote();
    fresh.RunIds = {kSplit};
    // false replaces the existing note outright.
    ASSERT_EQ(WriteRunNote(Log, fresh, false), "");
    EXPECT_EQ(ReadRunNote(Log).Note->RunIds, std::vector<std::string> {kSplit});
    // Nothing but the note is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder), {}), 1);
}

TEST_F(RunNoteFile, NoNoteIsNoErrorButADamagedOneIs)
{
    // A missing note is not an error: neither a note nor a message comes back.
    const auto none = ReadRunNote(Log);
    EXPECT_FALSE(none.Note);
    EXPECT_EQ(none.Error, "");
    // The first line is right but the run id is not in the written form, so reading must fail and
    // say why.
    std::ofstream(Log + ".store") << "pellomir-log store note\nrun_id=nonsense\n";
    const auto damaged = ReadRunNote(Log);
    EXPECT_FALSE(damaged.Note);
    EXPECT_NE(damaged.Error.find("is no note of pellomir-log's"), std::string::npos) << damaged.Error;
}

TEST_F(RunNoteFile, ANoteThatCannotBeWrittenSaysWhy)
{
    RunNote note {{kRun}, std::nullopt};
    // The folder of this path does not exist, so the note beside it cannot be created, and the
    // message must carry the system's reason text.
    const std::string missing = (Folder / "no-such-folder" / "Log.csv").string();
    const std::string failed = WriteRunNote(missing, note, true);
    EXPECT_NE(failed.find("cannot write"), std::string::npos) << failed;
    EXPECT_NE(failed.find("No such file or directory"), std::string::npos) << failed;
}

} // namespace
