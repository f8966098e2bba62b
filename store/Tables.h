#pragma once

// The store's two tables and the statements every sender shares: a run's
// entry, the highest row it holds, and its rows as COPY lines.
#include "store/Session.h"

#include "acquisition/LogReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellomir::store {

// The tables, created where missing and brought up to date where older.
std::string_view SchemaSql();

// COPY ... FROM STDIN of pellomir_rows, the columns in CopyLine's order.
std::string_view CopyStatement();

// What pellomir_runs holds of one run (or one part of a split run). An empty
// board or range, or no start, is unknown: a window's log does not say.
struct RunEntry {
    std::string RunId;
    std::string Rig;
    std::string Host;
    std::string Board;
    std::string Range;
    double PeriodSeconds = 0;
    std::optional<std::int64_t> StartedMs; // UTC, since 1970
    std::string LogName;
    std::optional<std::string> SplitRun; // the id the parts of a split run share
    std::optional<std::int64_t> SplitPart;
};

// A fresh random (version 4) UUID.
std::string NewRunId();
std::string HostName();

// Adds the run's entry unless it is there; false when the statement failed.
bool EnterRun(Session& link, const RunEntry& run, Deadline deadline);
// The row the store expects next of the run: its highest plus one, or 0.
std::optional<std::int64_t> NextStoredRow(Session& link, const std::string& runId, Deadline deadline);
// The channels the store holds of one row of the run into `volts`, none when
// it lacks the row; false when the statement failed.
bool StoredVolts(
    Session& link, const std::string& runId, std::int64_t row, Deadline deadline, std::optional<ScanBuffer>& volts);

// One COPY line: the run, the row's number, its UTC time and elapsed seconds
// (null without a time line), and the channels to the log's four decimals.
std::string CopyLine(const std::string& runId, const LogSample& sample, const RowTime* time);

// Whether two rows' channels agree to the log's four decimals.
bool SameVolts(const ScanBuffer& one, const ScanBuffer& other);

// SQLSTATE of a primary key that refused a row it holds already.
inline constexpr std::string_view kUniqueViolation = "23505";

} // namespace pellomir::store
