#pragma once

#include "viewer/TimeColumns.h"

#include "acquisition/RowTimes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Where the curves of a run break instead of drawing a straight line across
// what is not there: rows missing from the log (their numbers jump, or start
// over), and against time also rows without a time, a time step far longer
// than the run's usual one, and a clock set back.
namespace pellomir::view {

// A step between two rows' times more than this many times the run's usual
// step is a gap: no row was measured then. The logger's late ticks stay well
// below it.
inline constexpr double kGapFactor = 4;
// The usual step is the median of the run's first steps, so a stall early in
// the run does not pass for it.
inline constexpr std::size_t kUsualSteps = 101;

// Whether the curve breaks between two rows of the log, by their numbers.
bool RowsBreak(std::int64_t before, std::int64_t after);

// A row's number and its time by one clock, in any unit.
struct TimedRow {
    std::int64_t Row = 0;
    std::int64_t Time = 0;
};

// Whether the curve breaks between two rows' times against time; a usual step
// of 0 (not known yet) finds no gaps, only a clock set back or a row missing.
bool TimesBreak(TimedRow before, TimedRow after, double usualStep);

// The median of `steps` (the lower of the middle two), 0 for none.
double UsualStep(std::vector<std::int64_t> steps);

// Where the side file gives the steady clock's elapsed time too, a row whose
// wall clock time moved this much more or less than its elapsed time was
// logged across a step of the wall clock (set by hand or by a time service):
// a break against the time of day, marked there, and none against elapsed
// time. The two clocks are read together, so they drift by far less.
inline constexpr std::int64_t kClockStepMs = 100;

// How far the wall clock stepped between two rows, in milliseconds; nothing
// when it kept in step with the steady clock, or a row has no elapsed time.
std::optional<std::int64_t> ClockStepBetween(const RowTime& before, const RowTime& after);

struct ClockStep {
    std::int64_t RowNumber = 0; // the first row after the step
    std::int64_t StepMs = 0;    // forward, or back when below 0
    friend bool operator==(const ClockStep&, const ClockStep&) = default;
};

// The breaks of one run, kept up to date as rows and times arrive.
class CurveBreaks {
public:
    // The log and the side file may each start over alone.
    void ClearRows() { RowBreaks.clear(); }
    void ClearTimes();

    // The row at `index` follows the one numbered `before`.
    void AddRow(std::size_t index, std::int64_t before, std::int64_t row)
    {
        if (RowsBreak(before, row))
            RowBreaks.push_back(index);
    }
    // The times [from, times.Size()) are new. Elapsed times count only while
    // every time has one.
    void AddTimes(const TimeColumns& times, std::size_t from);

    // Indices of rows the curve breaks before, rising.
    const std::vector<std::size_t>& BeforeIndices() const noexcept { return RowBreaks; }
    // Row numbers the curve breaks before against the time of day, rising.
    const std::vector<std::int64_t>& BeforeTimedRows() const noexcept { return TimeBreaks; }
    // Row numbers the curve breaks before against elapsed time, rising.
    const std::vector<std::int64_t>& BeforeElapsedRows() const noexcept { return ElapsedBreaks; }
    const std::vector<ClockStep>& ClockSteps() const noexcept { return Steps; }
    double UsualStepMs() const noexcept { return Usual; }

private:
    void FindTimeBreaks(const TimeColumns& times, std::size_t from);

    std::vector<std::size_t> RowBreaks;
    std::vector<std::int64_t> TimeBreaks;
    std::vector<std::int64_t> ElapsedBreaks;
    std::vector<ClockStep> Steps;
    // The first steps between consecutive rows, by each clock.
    std::vector<std::int64_t> WallSteps;
    std::vector<std::int64_t> SteadySteps;
    double Usual = 0;       // of the wall clock, ms
    double UsualSteady = 0; // of the steady clock, us
};

} // namespace pellomir::view
