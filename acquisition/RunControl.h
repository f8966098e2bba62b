#pragma once

#include "acquisition/Channels.h"
#include "acquisition/LogFile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellomir {

// What a run needs from the window.
class RunView {
public:
    virtual ~RunView() = default;

    // After a good scan: the list grows to 16 lines if it has fewer, then
    // each line is replaced in place, so a selected line stays selected.
    virtual void ShowChannelLines(const std::array<std::string, kChannelCount>& lines) = 0;
    // After a failed scan: the list holds this line alone.
    virtual void ShowErrorLine(const std::string& line) = 0;
};

// What one tick did.
struct TickResult {
    enum class Kind {
        Stopped,    // no run is polling: nothing was done
        RowWritten, // a good scan: its lines are shown and its row is in the log
        ScanFailed, // the scan failed: ErrorLine is shown and polling has stopped
    };
    Kind What = Kind::Stopped;
    std::string ErrorLine;
};

// Start, tick and stop of a logging run. File failures leave as FileError.
// Whether the run polls is held here alone: a face's timer runs while
// Current().Polling says so.
class RunControl {
public:
    explicit RunControl(RunView& view)
        : View(view)
    {
    }

    // devicePosition is the device list's selection, -1 for none. Throws
    // std::invalid_argument for a range position outside the table. The
    // window always logs to Log.csv; a companion program may name its log,
    // or kStandardOutputName for standard output.
    // Starting a run that polls already keeps its rhythm.
    void Start(std::int32_t devicePosition, std::ptrdiff_t rangePosition,
        const std::string& logName = std::string(kLogFileName));
    // The same with a log the caller opened, as it chose to.
    void Start(std::int32_t devicePosition, std::ptrdiff_t rangePosition, LogFile log);
    // decimalSeparator is the user's, as 8-bit text; the face keeps it
    // current, so the tick need not ask the system each time. A row that
    // cannot be written leaves as FileError, and polling goes on. A row that
    // standard output could not take at once (OutputBusyError) keeps its
    // number for the next row.
    TickResult Tick(std::string_view decimalSeparator);
    void Stop();
    // Goes on in a new log, numbered from 0 with its own header, on the same
    // board and range without a reset. The new log is held before the old one
    // is closed, so the lock passes without a gap. Throws FileError, and the
    // run goes on in the old log as before.
    void SwitchLog(const std::string& logName);
    // The same with a log the caller opened ahead; returns the old one, which
    // stays open (and locked) as long as the caller keeps it.
    std::optional<LogFile> SwitchLog(LogFile next);
    // Hands the rows written so far to the disk, if a log is open; throws
    // FileError. The window leaves that to the system; an unattended logger
    // may not.
    void SyncLog();

    struct State {
        std::int64_t DeviceIndex = 0; // the board the scans address, sign-widened
        std::uint32_t RangeCode = 0;  // the range the scans use
        std::int32_t RowNum = 0;      // number of the next log row
        bool Polling = false;         // whether ticks scan: from a good start to Stop or a failed scan
    };

    const State& Current() const { return RunState; }
    bool LogOpen() const { return LogFil.has_value(); }

private:
    RunView& View;
    State RunState;
    std::optional<LogFile> LogFil;
};

} // namespace pellomir
