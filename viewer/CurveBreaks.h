#pragma once

#include <RowTimes.h>

#include <cstddef>
#include <cstdint>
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

// Whether the curve breaks between two rows' times against time; a usual step
// of 0 (not known yet) finds no gaps, only a clock set back or a row missing.
bool TimesBreak(const RowTime& before, const RowTime& after, double usualStepMs);

// The median of `steps` (the lower of the middle two), 0 for none.
double UsualStep(std::vector<std::int64_t> steps);

// The breaks of one run, kept up to date as rows and times arrive.
class CurveBreaks {
public:
    void Clear()
    {
        RowBreaks.clear();
        ClearTimes();
    }
    void ClearTimes();

    // The row at `index` follows the one numbered `before`.
    void AddRow(std::size_t index, std::int64_t before, std::int64_t row)
    {
        if (RowsBreak(before, row))
            RowBreaks.push_back(index);
    }
    // The times [from, rows.size()) are new; `rows` rise.
    void AddTimes(const std::vector<std::int64_t>& rows, const std::vector<std::int64_t>& ms, std::size_t from);

    // Indices of rows the curve breaks before, rising.
    const std::vector<std::size_t>& BeforeIndices() const noexcept { return RowBreaks; }
    // Row numbers the curve breaks before against time, rising.
    const std::vector<std::int64_t>& BeforeTimedRows() const noexcept { return TimeBreaks; }
    double UsualStepMs() const noexcept { return Usual; }

private:
    void FindTimeBreaks(const std::vector<std::int64_t>& rows, const std::vector<std::int64_t>& ms, std::size_t from);

    std::vector<std::size_t> RowBreaks;
    std::vector<std::int64_t> TimeBreaks;
    std::vector<std::int64_t> Steps; // the first steps between consecutive rows
    double Usual = 0;
};

} // namespace pellomir::view
