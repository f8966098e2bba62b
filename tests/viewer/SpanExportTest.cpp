/*
 * Checks the viewer's span export against logs built in memory. A Fixture writes rows with LogRow,
 * parses each line back into a RunData and keeps the exact line, so the expected text can be
 * rebuilt by row number and compared byte for byte. ExportedRows selects by axis value (row
 * number, or time through a RowScale), and ExportedRowRange selects by index. WriteWholeFile and
 * WriteWholeFiles must leave earlier contents in place when a write fails, including under a
 * file-size limit set with setrlimit. A RunData paged under a resident budget must export the same
 * text as one held whole.
 */
#include "viewer/SpanExport.h"

#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "FakeRowSource.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <limits>

#include <sys/resource.h>

using namespace pellomir;
using namespace pellomir::view;

namespace {

// These edge values must still be written and read back. They cycle through every channel of every
// row in the Fixture.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rows 0..29 but 20..24, as the core writes them, with edge values, and their
// lines; rows 0..9 and 25..29 have times, 100 ms apart.
struct Fixture {
    // Holds 25 parsed rows and 15 row times: rows 20 to 24 are absent, and only rows 0 to 9 and 25
    // to 29 are timed.
    RunData Data;
    std::vector<std::string> Lines; // by row number, empty for rows missing

    explicit Fixture(std::string_view separator)
        : Lines(30)
    {
        // Channel c of row n takes edges[(n + c) % 10], so each row starts the cycle at a
        // different value; row 3, channel 0, for example, gets -10.0.
        const double edges[] = {kNaN, kInf, -kInf, -10.0, 9.9999, 0.0001, -0.0001, -0.0, 1000.5, -999.9999};
        std::vector<LogSample> rows;
        std::vector<RowTime> times;
        for (std::int32_t number = 0; number < 30; ++number) {
            if (number >= 20 && number < 25)
                continue;
            ScanBuffer volts {};
            for (std::size_t channel = 0; channel < kChannelCount; ++channel)
                volts[channel] = edges[(static_cast<std::size_t>(number) + channel) % std::size(edges)];
            // The line LogRow writes is kept verbatim as this row's expected export text.
            Lines[static_cast<std::size_t>(number)] = LogRow(number, volts, separator);
            const std::string& line = Lines[static_cast<std::size_t>(number)];
            std::string fileSeparator;
            // The last two characters, the line end, are cut before parsing. The RunData thus
            // holds what the parser reads back from the line, not the volts array itself.
            const std::optional<LogSample> row = ParseLogRow(line.substr(0, line.size() - 2), &fileSeparator);
            EXPECT_TRUE(row) << line;
            rows.push_back(*row);
            // Rows 10 to 19 get no time, so the elapsed case can show untimed rows being left out.
            if (number < 10 || number >= 25)
                times.push_back({number, 50'000 + 100 * number, {}});
        }
        Data.Append(rows);
        Data.AppendTimes(times);
    }

    // Spans are inclusive row numbers, and the text is the header followed by each stored line in
    // order. An empty list gives the header alone, as the "none" case expects.
    std::string Expected(std::initializer_list<std::pair<int, int>> spans) const
    {
        std::string text(LogHeader());
        for (const auto& [from, to] : spans) {
            for (int number = from; number <= to; ++number)
                text += Lines[static_cast<std::size_t>(number)];
        }
        return text;
    }
};

// The rows come out as the log held them, byte for byte, in either notation.
TEST(SpanExport, RowsWithinTheSpanInTheLogsOwnFormat)
{
    // Point, comma and a multi-byte UTF-8 separator; the export must reproduce each one exactly.
    for (const std::string_view separator : {".", ",", "\u066b"}) {
        SCOPED_TRACE(separator);
        const Fixture log(separator);
        struct Case {
            const char* Name;
            RowScale Scale;
            double Left, Right;
            std::string Expected;
            std::size_t Rows;
        };
        // Times are 50 000 + 100 × row, taken from origin 50 000 at 1000 per unit. Row 5 (50 500)
        // maps to 0.5 and row 26 (52 600) to 2.6, so 0.5 to 2.6 takes rows 5 to 9 and 25 to 26, 7
        // in all, while untimed rows 10 to 19 fall out.
        const RowScale elapsed {true, 50'000, 1000};
        // With the default scale, the bounds are inclusive row numbers: 2.5 to 12.5 still takes
        // rows 3 to 12, 18 to 27 skips the absent 20 to 24 and counts 5 rows, and 21 to 24 holds
        // no row yet still yields the header text.
        for (const Case& c : {
                 Case {"rows", {}, 3, 12, log.Expected({{3, 12}}), 10},
                 Case {"between rows", {}, 2.5, 12.5, log.Expected({{3, 12}}), 10},
                 Case {"across the missing", {}, 18, 27, log.Expected({{18, 19}, {25, 27}}), 5},
                 Case {"beyond both ends", {}, -100, 1e9, log.Expected({{0, 19}, {25, 29}}), 25},
                 Case {"none", {}, 21, 24, log.Expected({}), 0},
                 Case {"elapsed, rows without times left out", elapsed, 0.5, 2.6, log.Expected({{5, 9}, {25, 26}}), 7},
             }) {
            SCOPED_TRACE(c.Name);
            // An empty selection still returns a value, with the header and a row count of zero.
            const std::optional<ExportedText> exported = ExportedRows(log.Data, c.Scale, c.Left, c.Right, separator);
            ASSERT_TRUE(exported);
            EXPECT_EQ(exported->Text, c.Expected);
            EXPECT_EQ(exported->Rows, c.Rows);
        }
    }
}

// A range of rows by index, whatever the axis: the rows as the log held them,
// and the times of those that have one.
TEST(SpanExport, ARangeOfRowsWithTheirTimes)
{
    const Fixture log(",");
    // Indices 0..19 hold rows 0..19, 20..24 rows 25..29.
    const std::optional<ExportedText> exported = ExportedRowRange(log.Data, 8, 21, true, ",");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->Text, log.Expected({{8, 19}, {25, 26}}));
    EXPECT_EQ(exported->Rows, 14u);
    using namespace std::chrono;
    // The expected side text is built with the same TimesHeader and TimesLine, from the fixture's
    // millisecond times.
    std::string times(TimesHeader());
    for (const std::int64_t row : {8, 9, 25, 26})
        times += TimesLine(row, system_clock::time_point(milliseconds(50'000 + 100 * row)));
    EXPECT_EQ(exported->Times, times);

    // When times are not asked for, Times stays empty and carries no header either.
    const std::optional<ExportedText> untimed = ExportedRowRange(log.Data, 3, 3, false, ",");
    ASSERT_TRUE(untimed);
    EXPECT_EQ(untimed->Text, log.Expected({{3, 3}}));
    EXPECT_EQ(untimed->Times, "");
}

// The plot keeps values as floats; four decimals come back from them as
// they were, over every range a board has and well beyond.
TEST(SpanExport, FourDecimalsSurviveTheFloat)
{
    // Steps of 7 ten-thousandths from -1000 to +1000, about 2.86 million values. Each is
    // formatted, read back as a double, narrowed to float and formatted again, and the two texts
    // must match.
    for (std::int64_t tenThousandths = -10'000'000; tenThousandths <= 10'000'000; tenThousandths += 7) {
        const std::string text = FormatFixed(static_cast<double>(tenThousandths) / 10'000, 4, ".");
        const double read = std::stod(text);
        ASSERT_EQ(FormatFixed(static_cast<float>(read), 4, "."), text);
    }
}

TEST(SpanExport, RowNumbersBeyondALogsAreRefused)
{
    RunData data;
    LogSample row;
    // Row number 2^31 is one past the largest 32-bit signed value; the export is refused even
    // though the span covers the row.
    row.RowNumber = std::int64_t {1} << 31;
    data.Append({row});
    EXPECT_FALSE(ExportedRows(data, {}, 0, 1e12, "."));
}

// Returns a marker text on open failure, so an unreadable file shows up as its own value in a
// failed comparison.
std::string Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(unreadable)");
}

// A failure leaves no half file and whatever stood under the name before.
TEST(SpanExport, WrittenWholeOrNotAtAll)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("rows.csv"));
    // WriteWholeFile returns an empty QString on success and a description of the problem
    // otherwise.
    EXPECT_EQ(WriteWholeFile(path, "old\r\n"), QString());
    EXPECT_EQ(Read(path), "old\r\n");

    // A missing parent folder makes the write fail, and the folder is not created.
    EXPECT_NE(WriteWholeFile(folder.filePath(QStringLiteral("none/rows.csv")), "x"), QString());
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("none"))));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("taken")));
    // A folder standing under the target name makes the write fail and is left as a folder.
    EXPECT_NE(WriteWholeFile(folder.filePath(QStringLiteral("taken")), "x"), QString());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("taken"))).isDir());

    // The disk fills up part way: a file may grow to 64 KiB only.
    const std::string big(1 << 20, 'x');
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // SIGXFSZ is ignored so that exceeding RLIMIT_FSIZE makes the write return an error rather
    // than end the process. Both settings are restored right after the one write, so the later
    // write runs without the limit.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString problem = WriteWholeFile(path, big);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(problem, QString());
    EXPECT_EQ(Read(path), "old\r\n");
    // Only rows.csv remains in the folder; no partial file is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList {QStringLiteral("rows.csv")});

    // Once the limit is lifted, the same 1 MiB text replaces the old contents.
    EXPECT_EQ(WriteWholeFile(path, big), QString());
    EXPECT_EQ(Read(path), big);
}

// A log and its times go together: neither is put in place unless both are
// written.
TEST(SpanExport, ALogAndItsTimesWrittenTogetherOrNotAtAll)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString log = folder.filePath(QStringLiteral("rows.csv"));
    const QString times = folder.filePath(QStringLiteral("rows.csv.times"));
    // WriteWholeFiles returns nothing on success and otherwise a WriteFailure, whose File is the
    // index of the failing entry.
    ASSERT_FALSE(WriteWholeFiles({{log, "old log"}, {times, "old times"}}));
    const auto unchanged = [&] {
        EXPECT_EQ(Read(log), "old log");
        EXPECT_EQ(Read(times), "old times");
        // Hidden files are counted as well, so any extra file left behind would raise the count
        // above 2.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    };

    // The times' name taken by a folder, or the log's.
    const QString taken = folder.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("taken")));
    // Only the second entry fails, yet the first entry, though writable, must not replace the old
    // log.
    std::optional<WriteFailure> failure = WriteWholeFiles({{log, "new log"}, {taken, "new times"}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->File, 1u);
    EXPECT_FALSE(failure->Problem.isEmpty());
    unchanged();
    // When the first entry is the one that cannot be written, File is 0.
    failure = WriteWholeFiles({{taken, "new log"}, {times, "new times"}});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->File, 0u);
    unchanged();

    // The disk fills up part way through the times.
    const std::string big(1 << 20, 'x');
    rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The small log fits under the 64 KiB limit and only the 1 MiB times fail, yet the old log
    // must stay in place.
    failure = WriteWholeFiles({{log, "new log"}, {times, big}});
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->File, 1u);
    unchanged();

    // With the limit lifted, both files are replaced together.
    EXPECT_FALSE(WriteWholeFiles({{log, "new log"}, {times, big}}));
    EXPECT_EQ(Read(log), "new log");
    EXPECT_EQ(Read(times), big);
}

// Rows of a run held within a budget are exported as those of the run held
// whole, each chunk read back once, in order.
TEST(SpanExport, ARunHeldWithinABudgetExportsAsHeldWhole)
{
    constexpr std::size_t kChunk = RunData::kChunkRows;
    fake::FakeRowSource source;
    source.FirstNumber = 3;
    RunData held;
    RunData paged;
    paged.SetSource(&source);
    // The paged RunData reads rows back through source and may keep only two chunks resident at a
    // time.
    paged.SetResidentBudget(fake::ChunksBudget(2));
    fake::AppendMadeUp(held, source, 9 * kChunk + 50, true);
    fake::AppendMadeUp(paged, source, 9 * kChunk + 50, true);
    // ReadBack is sampled after appending, so only read-backs done during the export are counted.
    const std::size_t before = paged.Paging().ReadBack;
    // first lies in chunk 1 and last in chunk 6, so the range spans chunks 1 through 6.
    const std::size_t first = kChunk + 10, last = 6 * kChunk + 99;
    const std::optional<ExportedText> whole = ExportedRowRange(held, first, last, false, ".");
    const std::optional<ExportedText> exported = ExportedRowRange(paged, first, last, false, ".");
    ASSERT_TRUE(whole && exported);
    EXPECT_EQ(exported->Rows, last - first + 1);
    EXPECT_TRUE(exported->Text == whole->Text);
    EXPECT_EQ(paged.Paging().ReadBack - before, 6U) << "chunks 1 to 6, once each";
    // With FirstNumber at 3, row numbers run 3 ahead of indices, so first + 3 to last + 3 by row
    // number names the same rows as the index range.
    const std::optional<ExportedText> byRow
        = ExportedRows(paged, RowScale {}, static_cast<double>(first + 3), static_cast<double>(last + 3), ".");
    ASSERT_TRUE(byRow);
    EXPECT_TRUE(byRow->Text == whole->Text);
}

} // namespace
