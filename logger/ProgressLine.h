#pragma once

// The progress line's words and how often it is drawn again, the same on a
// terminal and on a console; each platform only puts it on its screen.
#include "logger/Run.h"

#include <cstdint>
#include <string>

namespace pellomir::logger {

class ProgressLine {
public:
    explicit ProgressLine(Clock::time_point started)
        : Started(started)
    {
    }

    // After each row: true when the line is due to be drawn (the first time,
    // then at most four times a second).
    bool Update(std::int64_t rows, std::int64_t missed, Clock::time_point now);
    // "1234 rows  00:02:03  10.03 rows/s  0 missed", taken as drawn at `now`.
    std::string Draw(Clock::time_point now);
    bool Shown() const { return WasShown; }
    // After the line's last form: the next run of lines starts afresh.
    void Ended() { WasShown = false; }

private:
    Clock::time_point Started;
    Clock::time_point LastDrawn {};
    std::int64_t Rows = 0;
    std::int64_t Missed = 0;
    bool WasShown = false;
};

} // namespace pellomir::logger
