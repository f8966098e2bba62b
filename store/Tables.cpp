/*
 * Builds the SQL text and libpq calls that the store's senders share. These are the schema that
 * creates or upgrades the runs and rows tables, a run's entry insert, lookups of the next row
 * number and of one stored row's channels, and the tab-separated COPY text of one log row. Values
 * go as text parameters through Session::RunWith, and an empty Result marks a failed statement, so
 * each query function tells a failure apart from an empty answer. CopyLine writes volts with four
 * decimals and PostgreSQL's NaN and infinity spellings, ReadVolts reads those spellings back for
 * StoredVolts, and SameVolts compares with room for the real column's rounding.
 */
#include "store/Tables.h"

#include <Version.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include <unistd.h>

namespace pellomir::store {

namespace {

// Tables made by an earlier version lack the split columns and require a
// board, range and start that a window's log cannot give: brought up to date
// in place, nothing of their rows changed.
constexpr std::string_view kSchema = R"(SET client_min_messages = warning;
CREATE TABLE IF NOT EXISTS pellomir_runs (
    run_id uuid PRIMARY KEY,
    rig text NOT NULL,
    host text NOT NULL,
    board text,
    input_range text,
    period_s double precision NOT NULL,
    started timestamptz,
    log_name text NOT NULL,
    version text NOT NULL,
    split_run uuid,
    split_part integer
);
ALTER TABLE pellomir_runs ADD COLUMN IF NOT EXISTS split_run uuid, ADD COLUMN IF NOT EXISTS split_part integer,
    ALTER COLUMN board DROP NOT NULL, ALTER COLUMN input_range DROP NOT NULL, ALTER COLUMN started DROP NOT NULL;
CREATE TABLE IF NOT EXISTS pellomir_rows (
    run_id uuid NOT NULL REFERENCES pellomir_runs,
    row_number bigint NOT NULL,
    utc timestamptz,
    elapsed_s double precision,
    ch0 real, ch1 real, ch2 real, ch3 real, ch4 real, ch5 real, ch6 real, ch7 real,
    ch8 real, ch9 real, ch10 real, ch11 real, ch12 real, ch13 real, ch14 real, ch15 real,
    PRIMARY KEY (run_id, row_number)
);
)";

// The column order must match the field order CopyLine writes: run, row number, utc, elapsed, then
// one field per entry of the sample's volts, which must therefore come to the sixteen channel
// columns named here.
constexpr std::string_view kCopy = "COPY pellomir_rows (run_id, row_number, utc, elapsed_s, ch0, ch1, ch2, ch3, ch4, "
                                   "ch5, ch6, ch7, ch8, ch9, ch10, ch11, ch12, ch13, ch14, ch15) FROM STDIN";

// The log's four decimals, and PostgreSQL's own NaN and infinities.
void AppendVolts(std::string& line, double volts)
{
    // NaN and the infinities get the spellings ReadVolts recognises, so a value that goes into the
    // store this way reads back unchanged.
    if (std::isnan(volts)) {
        line += "NaN";
    } else if (std::isinf(volts)) {
        line += volts > 0 ? "Infinity" : "-Infinity";
    } else {
        char text[64];
        // Four decimals as the log shows them, e.g. 1.23456 goes as 1.2346; SameVolts allows for
        // this rounding when a stored row is compared with the log.
        std::snprintf(text, sizeof text, "%.4f", volts);
        line += text;
    }
}

void AppendUtc(std::string& line, std::int64_t utcMs)
{
    // Floors rather than truncates, so millis stays in 0..999 before the epoch: -1 ms gives
    // seconds (-1 - 999) / 1000 = -1 and millis -1 + 1000 = 999, one millisecond before midnight.
    const std::time_t seconds = static_cast<std::time_t>(utcMs >= 0 ? utcMs / 1000 : (utcMs - 999) / 1000);
    const int millis = static_cast<int>(utcMs - static_cast<std::int64_t>(seconds) * 1000);
    std::tm parts {};
    // gmtime_r fills the caller's own tm, so senders on several threads share no static buffer.
    gmtime_r(&seconds, &parts);
    char text[64];
    // The +00 offset marks the text as UTC, so timestamptz input does not read it in the session's
    // time zone.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d+00", parts.tm_year + 1900, parts.tm_mon + 1,
        parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, millis);
    line += text;
}

// Reads libpq's text form of a real column: the three special spellings first, then strtod, which
// yields 0 for text it cannot read.
double ReadVolts(const char* text)
{
    const std::string_view value(text);
    if (value == "NaN")
        return std::nan("");
    if (value == "Infinity")
        return HUGE_VAL;
    if (value == "-Infinity")
        return -HUGE_VAL;
    return std::strtod(text, nullptr);
}

} // namespace

std::string_view SchemaSql()
{
    return kSchema;
}

std::string_view CopyStatement()
{
    return kCopy;
}

// Takes the low byte of each of sixteen random_device draws, sets the version and variant bits,
// and prints 32 lowercase hex digits with a hyphen before bytes 4, 6, 8 and 10, giving the
// 8-4-4-4-12 layout.
std::string NewRunId()
{
    std::random_device random;
    std::array<unsigned char, 16> bytes {};
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(random());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80); // RFC 4122 variant
    std::string id;
    // Two hex digits and the terminator; a byte is at most 0xff, so %02x never cuts off a digit.
    char hex[3];
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (at == 4 || at == 6 || at == 8 || at == 10)
            id += '-';
        std::snprintf(hex, sizeof hex, "%02x", bytes[at]);
        id += hex;
    }
    return id;
}

std::string HostName()
{
    std::array<char, 256> name {};
    // One byte less than the zero-filled array is offered, so a name cut off without a terminator
    // still ends in a null.
    if (gethostname(name.data(), name.size() - 1) != 0)
        return "unknown";
    return name.data();
}

bool EnterRun(Session& link, const RunEntry& run, Deadline deadline)
{
    char period[64];
    // Nine significant digits, e.g. 0.1 goes as 0.1 and one third as 0.333333333, stored as double
    // precision.
    std::snprintf(period, sizeof period, "%.9g", run.PeriodSeconds);
    // These texts are only passed when the optional holds a value; otherwise orNull hands libpq a
    // null.
    const std::string started = run.StartedMs ? std::to_string(*run.StartedMs) : std::string();
    const std::string part = run.SplitPart ? std::to_string(*run.SplitPart) : std::string();
    // Text parameters, so no name or entry can change the statement; an
    // unknown value goes as null.
    const auto orNull = [](const std::string& text, bool known) { return known ? text.c_str() : nullptr; };
    // Eleven values in the order $1..$11. An empty board or range goes as null, never as an empty
    // text, and StartedMs goes as whole milliseconds that the statement divides by 1000.0 for
    // to_timestamp, e.g. 1500 becomes 1.5 s past the epoch.
    const std::array<const char*, 11> values {run.RunId.c_str(), run.Rig.c_str(), run.Host.c_str(),
        orNull(run.Board, !run.Board.empty()), orNull(run.Range, !run.Range.empty()), period,
        orNull(started, run.StartedMs.has_value()), run.LogName.c_str(), PELLOMIR_VERSION,
        run.SplitRun ? run.SplitRun->c_str() : nullptr, orNull(part, run.SplitPart.has_value())};
    // Entering an existing run_id again succeeds without touching the stored entry, so true means
    // the statement ran, not that a row was added.
    return link.RunWith("INSERT INTO pellomir_runs (run_id, rig, host, board, input_range, period_s, started, "
                        "log_name, version, split_run, split_part) VALUES ($1, $2, $3, $4, $5, $6, "
                        "to_timestamp($7::bigint / 1000.0), $8, $9, $10, $11) ON CONFLICT (run_id) DO NOTHING",
               values, PGRES_COMMAND_OK, deadline)
        != nullptr;
}

std::optional<std::int64_t> NextStoredRow(Session& link, const std::string& runId, Deadline deadline)
{
    // coalesce turns the null max of a run with no rows into 0; a run holding rows 0..41 gives 42.
    const Result next = link.RunWith(
        "SELECT coalesce(max(row_number) + 1, 0) FROM pellomir_rows WHERE run_id = $1", runId, PGRES_TUPLES_OK, deadline);
    if (!next)
        return std::nullopt;
    // An aggregate without GROUP BY returns exactly one row, so row 0, column 0 is always there.
    return std::stoll(PQgetvalue(next.get(), 0, 0));
}

bool StoredVolts(
    Session& link, const std::string& runId, std::int64_t row, Deadline deadline, std::optional<ScanBuffer>& volts)
{
    // Cleared first so both a failed statement and a missing row leave volts empty; the return
    // value tells them apart.
    volts.reset();
    const std::string number = std::to_string(row);
    const std::array<const char*, 2> values {runId.c_str(), number.c_str()};
    const Result stored = link.RunWith("SELECT ch0, ch1, ch2, ch3, ch4, ch5, ch6, ch7, ch8, ch9, ch10, ch11, ch12, "
                                       "ch13, ch14, ch15 FROM pellomir_rows WHERE run_id = $1 AND row_number = $2",
        values, PGRES_TUPLES_OK, deadline);
    if (!stored)
        return false;
    // The primary key on (run_id, row_number) allows at most one match; no match means the store
    // lacks the row, which is a success with volts left empty.
    if (PQntuples(stored.get()) != 1)
        return true;
    volts.emplace();
    // Select columns 0..15 are ch0..ch15 in order; a SQL null reads back as NaN.
    for (std::size_t channel = 0; channel < volts->size(); ++channel)
        (*volts)[channel] = PQgetisnull(stored.get(), 0, static_cast<int>(channel))
            ? std::nan("")
            : ReadVolts(PQgetvalue(stored.get(), 0, static_cast<int>(channel)));
    return true;
}

// COPY's text format: tab between fields, \N for null, a newline at the end. Without a time both
// utc and elapsed are null; with a time but no elapsed value only elapsed is null.
std::string CopyLine(const std::string& runId, const LogSample& sample, const RowTime* time)
{
    std::string line = runId;
    line += '\t';
    line += std::to_string(sample.RowNumber);
    line += '\t';
    if (time)
        AppendUtc(line, time->UtcMs);
    else
        line += "\\N";
    line += '\t';
    if (time && time->ElapsedUs) {
        char text[32];
        // Microseconds to seconds at six decimals, e.g. 100012 gives 0.100012, so no microsecond
        // is lost.
        std::snprintf(text, sizeof text, "%.6f", static_cast<double>(*time->ElapsedUs) / 1e6);
        line += text;
    } else {
        line += "\\N";
    }
    for (const double volts : sample.Volts) {
        line += '\t';
        AppendVolts(line, volts);
    }
    line += '\n';
    return line;
}

bool SameVolts(const ScanBuffer& one, const ScanBuffer& other)
{
    // Both buffers are ScanBuffer, so one.size() bounds the reads of other too.
    for (std::size_t channel = 0; channel < one.size(); ++channel) {
        const double a = one[channel];
        const double b = other[channel];
        // NaN matches only NaN; checking it first keeps it out of the comparisons below, which are
        // all false for NaN.
        if (std::isnan(a) || std::isnan(b)) {
            if (std::isnan(a) != std::isnan(b))
                return false;
        } else if (std::isinf(a) || std::isinf(b)) {
            if (a != b)
                return false;
        } else if (std::fabs(a - b) > 5e-5 + 1e-6 * std::fabs(a)) {
            // real keeps 24 bits: the log's four decimals, rounded once more
            return false;
        }
    }
    return true;
}

} // namespace pellomir::store
