#pragma once

#include "Channels.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Reads the log the window writes, for programs that follow it. Qt-free and
// locale-free: the decimal separator is whatever stands between a value's
// integer and fraction digits, so logs from any regional setting read alike.
namespace pellomir {

struct LogSample {
    std::int64_t RowNumber = 0;
    ScanBuffer Volts {};
};

// One row without its line break: the row number, then ", " and a value per
// channel. Values are decimals with any separator that holds no digit, blank
// or sign ("1.2346", "1,2346", "-0\u066b5000"), or "NaN", "Inf", "-Inf".
// Anything else, including a wrong count of values, gives nothing.
std::optional<LogSample> ParseLogRow(std::string_view line);

// Turns the log's bytes, fed as they are appended, into rows. A line counts
// once its line feed has arrived; until then it is kept, so a row caught
// half-written is read whole on a later feed. The header or a malformed line
// yields no row; a header after rows is a new run in the same file.
class LogReader {
public:
    struct Feed {
        std::vector<LogSample> Rows;
        // The header came again after rows: Rows belong to a new run and
        // everything read before it is stale.
        bool NewRun = false;
    };

    Feed Append(std::string_view bytes);

    // Forgets everything, for a file that is read again from its start.
    void Reset();

    bool HeaderSeen() const noexcept { return SawHeader; }
    std::size_t MalformedLines() const noexcept { return Malformed; }
    // Bytes held back because their line has not ended yet.
    std::size_t PendingBytes() const noexcept { return Partial.size(); }
    std::int64_t LinesRead() const noexcept { return Lines; }

private:
    void TakeLine(std::string_view line, Feed& feed);
    void HoldBack(std::string_view bytes);

    // Longer than any row, even of the largest values.
    static constexpr std::size_t kLongestLine = 64 * 1024;

    std::string Partial;
    bool SawHeader = false;
    bool SawRow = false;
    bool SkippingLongLine = false;
    std::size_t Malformed = 0;
    std::int64_t Lines = 0;
};

} // namespace pellomir
