/*
 * Builds the closing summary line and runs a logger by handing the options, platform, error stream
 * and optional store to one LoggingRun, whose status becomes the exit status.
 */
#include "logger/Run.h"

#include "logger/LoggingRun.h"

#include "companion/Spans.h"

namespace pellomir::logger {

std::string RunSummary(std::int64_t rows, Clock::duration elapsed, std::int64_t missed, Clock::duration worstLate,
    std::string_view stoppedBy)
{
    // The lateness is truncated to whole milliseconds, so 412.9 ms prints as 412.
    return "pellomir-log: " + companion::CountOf(rows, "row", "rows") + " in " + companion::DurationInWords(elapsed)
        + "; " + companion::CountOf(missed, "grid point", "grid points") + " missed; latest scan "
        + std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(worstLate).count())
        + " ms late at worst; stopped by " + std::string(stoppedBy);
}

int RunLogger(const Options& options, RunPlatform& platform, std::ostream& errors, RowStore* store)
{
    LoggingRun run(options, platform, errors, store);
    return run.Run();
}

} // namespace pellomir::logger
