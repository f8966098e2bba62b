#pragma once

// The command line of the command-line logger, read by the companions'
// option table (OptionTable.h). Nothing is printed.
#include "acquisition/TickSchedule.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellomir::logger {

inline constexpr std::chrono::milliseconds kDefaultPeriod = kPollInterval; // the window's
inline constexpr std::chrono::milliseconds kShortestPeriod {10};
inline constexpr std::chrono::hours kLongestPeriod {1};
inline constexpr std::chrono::hours kLongestDuration {24 * 3660};
// Rows reach the disk at least this often unless --sync says otherwise.
inline constexpr std::chrono::seconds kDefaultSync {1};
inline constexpr std::chrono::hours kLongestSync {1};
inline constexpr std::chrono::seconds kDefaultStoreEvery {1};
inline constexpr std::chrono::seconds kDefaultStoreWait {10};
inline constexpr std::chrono::seconds kShortestSplit {1};
// Row numbers 0 to 2^31 - 1: the log's row number is a 32-bit signed number.
inline constexpr std::int64_t kMostRows = std::int64_t {1} << 31;

enum class Action { Run, List, Help, Version, StoreInit, Resend };

// Exit statuses; the loader itself answers 127 when the driver library is missing.
enum ExitStatus : int {
    kExitDone = 0,         // the run ended as asked, or a listing, help or version
    kExitStartRefused = 1, // the log or its time file could not be opened
    kExitUsage = 2,        // a wrong command line
    kExitScanFailed = 3,   // a scan returned a non-zero status
    kExitWriteFailed = 4,  // a row could not be written
    kExitStoreRefused = 5, // the store refused the run at its start, or --store-init failed
    kExitStoreLacking = 6, // the run ended with rows the store lacks (they are in the log)
};

struct Options {
    Action What = Action::Run;
    // A position in the list, a board's name or the device part of it (see
    // ChooseBoard); none: the first board, as the window selects it.
    std::optional<std::string> Board;
    std::size_t RangePosition = 0; // set to the window's default by ParseOptions
    std::string Output = "Log.csv";
    std::optional<std::chrono::nanoseconds> Duration;
    std::optional<std::int64_t> Rows;
    std::chrono::nanoseconds Period = kDefaultPeriod;
    bool Times = false; // a side file "<Output>.times" with each row's UTC time
    // How often written rows are handed to the disk; none: left to the system.
    std::optional<std::chrono::nanoseconds> Sync = kDefaultSync;
    // A new log each such period from the start, named by SplitLogName.
    std::optional<std::chrono::nanoseconds> Split;
    bool Quiet = false;     // no progress line and no closing summary; errors still said
    bool Overwrite = false; // an existing log that holds something is replaced, not refused
    // A database the rows also go to, as libpq takes it; none: the log alone.
    std::optional<std::string> Store;
    std::optional<std::string> Rig; // none: the host's name
    // A finished log whose rows the store lacks are sent, instead of a run.
    std::optional<std::string> Resend;
    std::chrono::nanoseconds StoreEvery = kDefaultStoreEvery;
    std::chrono::nanoseconds StoreWait = kDefaultStoreWait;
    // The run ends by itself after this many rows, before its numbers would
    // wrap; no command line sets it.
    std::int64_t MostRows = kMostRows;
};

struct ParseResult {
    Options Parsed;
    std::string Error; // empty when the command line is good
};

ParseResult ParseOptions(const std::vector<std::string_view>& arguments);

// The range table position whose caption `text` names, forgiving a missing or
// spelled-out sign ("+-", "+/-") and a missing or lower-case unit.
std::optional<std::size_t> RangeByCaption(std::string_view text);

// The log of a split run whose period began at `start`: the output's name
// with the UTC time before its extension, "run.csv" giving
// "run-20261217T044500Z.csv" (UtcForm::Basic).
std::string SplitLogName(const std::string& output, std::chrono::system_clock::time_point start);

std::string UsageText();
std::string VersionText();

} // namespace pellomir::logger
