#pragma once

#include "viewer/RunData.h"
#include "viewer/VisibleSpan.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// Where the go-to entry takes the plot: a row number ("1234", "row 1234",
// "#1234"), a time since the run began ("12.5 s", "90s", "10 min", "1.5 h",
// "250 ms") or a time of day ("14:30", "14:30:05", "14:30:05.250"). A bare
// number counts as the axis on show does: seconds against elapsed time, a
// row number otherwise.
namespace pellomir::view {

struct GoToTarget {
    enum class Kind { Row, Elapsed, Clock };
    Kind What = Kind::Row;
    std::int64_t Row = 0;
    double Seconds = 0;       // since the run began
    std::int64_t MsOfDay = 0; // local time since midnight
};

struct GoToRead {
    std::optional<GoToTarget> Target;
    QString Error; // without a target
};

GoToRead ReadGoTo(const QString& text, XMode shown);

struct GoToRow {
    std::optional<std::size_t> Index; // of the row to centre on
    QString Error;                    // without a row
};

// The row the target names. `elapsed` is how the rows' times stand against
// elapsed time; none while no times of the run are beside the log, so that
// only rows can be gone to.
GoToRow FindGoTo(const RunData& rows, const GoToTarget& target, const std::optional<RowScale>& elapsed);

} // namespace pellomir::view
