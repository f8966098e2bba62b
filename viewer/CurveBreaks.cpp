#include "CurveBreaks.h"

#include <algorithm>

namespace pellomir::view {

bool RowsBreak(std::int64_t before, std::int64_t after)
{
    return after != before + 1;
}

bool TimesBreak(const RowTime& before, const RowTime& after, double usualStepMs)
{
    const std::int64_t step = after.UtcMs - before.UtcMs;
    return RowsBreak(before.RowNumber, after.RowNumber) || step < 0
        || (usualStepMs > 0 && static_cast<double>(step) > kGapFactor * usualStepMs);
}

double UsualStep(std::vector<std::int64_t> steps)
{
    if (steps.empty())
        return 0;
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>((steps.size() - 1) / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return static_cast<double>(*middle);
}

void CurveBreaks::ClearTimes()
{
    TimeBreaks.clear();
    Steps.clear();
    Usual = 0;
}

void CurveBreaks::AddTimes(const std::vector<std::int64_t>& rows, const std::vector<std::int64_t>& ms, std::size_t from)
{
    const std::size_t sampled = Steps.size();
    for (std::size_t i = std::max<std::size_t>(from, 1); i < rows.size() && Steps.size() < kUsualSteps; ++i) {
        // Only steps between neighbours that moved on tell the pace.
        if (rows[i] == rows[i - 1] + 1 && ms[i] > ms[i - 1])
            Steps.push_back(ms[i] - ms[i - 1]);
    }
    const double usual = Steps.size() == sampled ? Usual : UsualStep(Steps);
    if (usual != Usual) {
        // A new pace moves the gaps: all are found again, over the few times
        // of a run's start or once for a file read whole.
        Usual = usual;
        TimeBreaks.clear();
        FindTimeBreaks(rows, ms, 1);
    } else {
        FindTimeBreaks(rows, ms, std::max<std::size_t>(from, 1));
    }
}

void CurveBreaks::FindTimeBreaks(
    const std::vector<std::int64_t>& rows, const std::vector<std::int64_t>& ms, std::size_t from)
{
    for (std::size_t i = from; i < rows.size(); ++i) {
        if (TimesBreak({rows[i - 1], ms[i - 1]}, {rows[i], ms[i]}, Usual))
            TimeBreaks.push_back(rows[i]);
    }
}

} // namespace pellomir::view
