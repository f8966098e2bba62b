#pragma once

#include "viewer/LogFollower.h"

#include <QLocale>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>

// The texts of the live plot's status bar and readout.
namespace pellomir::view {

struct FollowedLog {
    AppendedBytes::State State = AppendedBytes::State::Waiting;
    QString Path;         // in full, as the user is shown it
    QString Problem;      // why it cannot be read
    bool Reading = false; // a long file is still being read
    std::size_t Rows = 0;
    QString TimesName;      // the side file's name without its folder, when its times are used
    bool TimeAsked = false; // the x axis was asked to be against time
    // The first and last row numbers on show while the view is held where the
    // user zoomed or panned; First > Last when it lies between those rows.
    struct RowSpan {
        std::int64_t First = 0, Last = 0;
    };
    std::optional<RowSpan> Zoomed;
    // How long the log has not grown, once that is long enough to tell, and
    // whether a run still holds it (nothing for cannot tell).
    std::optional<std::int64_t> SilentMs;
    std::optional<bool> HeldByRun;
    // While the end of a long log is on show before the whole of it is read:
    // how much of it is read, in percent.
    std::optional<int> EndShownRead;
};

// "Following <path>: <n> rows", or the rows of a held view, and what stands
// in the way of following; a log that stopped growing says so, and whether
// a run still holds it or the run has ended.
QString StateText(const FollowedLog& log);

// Lines skipped in the log and in the side file; empty when none were.
QString MalformedText(std::size_t inLog, std::size_t inTimes, const QString& timesName);

// A readout value with four decimals in the user's locale, or NaN, Inf, -Inf.
QString VoltText(float value, const QLocale& locale = QLocale());

} // namespace pellomir::view
