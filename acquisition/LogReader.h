#pragma once

#include "acquisition/Channels.h"
#include "acquisition/RowTimes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Reads the log the window writes, and the side file of row times beside it,
// for programs that follow them. Qt-free and locale-free: the decimal
// separator is what stands between a value's integer and fraction digits, the
// same in every row of a file, so logs from any regional setting read alike.
namespace pellomir {

struct LogSample {
    std::int64_t RowNumber = 0;
    ScanBuffer Volts {};
};

// One row without its line break: the row number, then ", " and a value per
// channel. Values are decimals, or "NaN", "Inf", "-Inf". A decimal separator
// is one to four bytes with no digit, letter, blank or sign ("1.2346",
// "1,2346", "-0\u066b5000"; never "1e5" or "12abc34"), and all values of the
// row share it. When `fileSeparator` is given, the row must use that one too,
// or sets it while it is empty. Anything else, including a wrong count of
// values, gives nothing.
std::optional<LogSample> ParseLogRow(std::string_view line, std::string* fileSeparator = nullptr);
// The same into `sample`, which holds anything on false.
bool ParseLogRowInto(std::string_view line, std::string* fileSeparator, LogSample& sample);

// Cuts bytes fed as they are appended into lines. A line counts once its line
// feed has arrived; until then it is kept, so a line caught half-written is
// read whole on a later feed. A line longer than any the files hold is
// dropped rather than kept in memory whole.
class LineSplitter {
public:
    // Calls take(line, tooLong) for each finished line, without CR LF; a
    // dropped line comes as an empty line with tooLong set.
    template <typename Take> void Append(std::string_view bytes, Take&& take);
    void Reset();
    std::size_t PendingBytes() const noexcept { return Partial.size(); }
    // Whether a line begun in an earlier feed is still open.
    bool MidLine() const noexcept { return !Partial.empty() || SkippingLongLine; }

private:
    // false once the line is too long and dropped.
    bool HoldBack(std::string_view bytes);
    static std::string_view Trimmed(std::string_view line)
    {
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        return line;
    }

    // Longer than any row, even of the largest values.
    static constexpr std::size_t kLongestLine = 64 * 1024;

    std::string Partial;
    bool SkippingLongLine = false;
};

template <typename Take> void LineSplitter::Append(std::string_view bytes, Take&& take)
{
    std::size_t start = 0;
    // A line begun in an earlier feed is finished first.
    if (!Partial.empty() || SkippingLongLine) {
        const std::size_t end = bytes.find('\n');
        const bool wasSkipping = SkippingLongLine;
        if (!HoldBack(bytes.substr(0, end)) && !wasSkipping) {
            take(std::string_view(), true);
        }
        if (end == std::string_view::npos)
            return;
        if (SkippingLongLine) {
            SkippingLongLine = false;
        } else {
            const std::string line = std::move(Partial);
            Partial.clear();
            take(Trimmed(line), false);
        }
        start = end + 1;
    }
    for (std::size_t end = bytes.find('\n', start); end != std::string_view::npos; end = bytes.find('\n', start)) {
        take(Trimmed(bytes.substr(start, end - start)), false);
        start = end + 1;
    }
    if (!HoldBack(bytes.substr(start))) {
        take(std::string_view(), true);
    }
}

// The log's rows; all rows of a run share one decimal separator.
class LogRowFormat {
public:
    using Record = LogSample;
    static bool IsHeader(std::string_view line);
    bool Parse(std::string_view line, LogSample& row) { return ParseLogRowInto(line, &Separator, row); }
    void NewRun() { Separator.clear(); } // perhaps in other regional settings
    // A run whose rows showed this separator already.
    void Learn(std::string_view separator) { Separator.assign(separator); }
    // The run's decimal separator; empty until a row showed it.
    std::string_view DecimalSeparator() const noexcept { return Separator; }

private:
    std::string Separator; // of this run's rows, once one showed it
};

// The lines of the side file of row times.
struct RowTimesFormat {
    using Record = RowTime;
    static bool IsHeader(std::string_view line) { return IsTimesHeader(line); }
    bool Parse(std::string_view line, RowTime& time) const
    {
        const std::optional<RowTime> parsed = ParseTimesLine(line);
        if (parsed)
            time = *parsed;
        return parsed.has_value();
    }
    void NewRun() { }
};

// Where a reader's records go as they are read, so that a large file needs
// no list of them: NewRun() when everything given before is stale, then
// Take() for each record.
template <typename Record> class RecordSink {
public:
    virtual void NewRun() = 0;
    virtual void Take(const Record& record) = 0;

protected:
    ~RecordSink() = default;
};

// Turns a file's bytes, fed as they are appended, into records. The header or
// a malformed line yields no record; a header after records is a new run in
// the same file. A Format gives its Record type, IsHeader(line) for a line
// without its line break, and Parse(line, record), which may learn from a
// run's lines (the log's decimal separator) until NewRun() makes it forget.
template <typename Format> class RecordReader {
public:
    using Record = typename Format::Record;
    using Sink = RecordSink<Record>;

    struct Feed {
        std::vector<Record> Records;
        // The header came again after records: Records belong to a new run
        // and everything read before it is stale.
        bool NewRun = false;
    };

    Feed Append(std::string_view bytes)
    {
        struct Collect final : Sink {
            Feed Got;
            void NewRun() override
            {
                Got.Records.clear();
                Got.NewRun = true;
            }
            void Take(const Record& record) override { Got.Records.push_back(record); }
        } collect;
        Append(bytes, collect);
        return std::move(collect.Got);
    }

    // Hands each record to `sink` as its line is read.
    void Append(std::string_view bytes, Sink& sink)
    {
        Lines.Append(bytes, [&](std::string_view line, bool tooLong) { TakeLine(line, tooLong, sink); });
    }

    // Forgets everything, for a file that is read again from its start.
    void Reset() { *this = RecordReader(); }

    bool HeaderSeen() const noexcept { return SawHeader; }
    // What the format learnt from this run's lines.
    const Format& Syntax() const noexcept { return Grammar; }
    std::size_t MalformedLines() const noexcept { return Malformed; }
    // Bytes held back because their line has not ended yet.
    std::size_t PendingBytes() const noexcept { return Lines.PendingBytes(); }
    bool MidLine() const noexcept { return Lines.MidLine(); }

    // Whole lines read apart from the reader (on other threads), taken over
    // in file order as if fed here: what each line came to, then what the
    // format learnt. Only between lines.
    void TakeHeader(Sink& sink)
    {
        if (SawRecord) {
            sink.NewRun();
            SawRecord = false;
            Malformed = 0;
            Grammar.NewRun();
        }
        SawHeader = true;
    }
    void TakeRecord(const Record& record, Sink& sink)
    {
        sink.Take(record);
        SawRecord = true;
    }
    // Records the sink was given as the reader's, in another form.
    void TakeRecordsGiven(std::size_t records) noexcept { SawRecord = SawRecord || records > 0; }
    void TakeMalformed(std::size_t lines) noexcept { Malformed += lines; }
    void TakeSyntax(const Format& learnt) { Grammar = learnt; }

private:
    void TakeLine(std::string_view line, bool tooLong, Sink& sink)
    {
        if (tooLong) {
            ++Malformed;
            return;
        }
        // Rows start with a digit: only a line with a quote is compared.
        if (!line.empty() && line.front() == '"' && Format::IsHeader(line)) {
            TakeHeader(sink);
            return;
        }
        if (Grammar.Parse(line, Scratch)) {
            TakeRecord(Scratch, sink);
            return;
        }
        ++Malformed;
    }

    LineSplitter Lines;
    Format Grammar;
    Record Scratch {}; // the line being read, reused
    bool SawHeader = false;
    bool SawRecord = false;
    std::size_t Malformed = 0;
};

using LogReader = RecordReader<LogRowFormat>;
using TimesReader = RecordReader<RowTimesFormat>;

} // namespace pellomir
