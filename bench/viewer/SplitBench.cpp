// A split run against the same rows in one log: a day at 10 rows a second
// read whole as 24 hourly parts and as one file, and what a poll with nothing
// new costs while the last of a year's 365 daily parts is followed (the folder
// looked through for the next part) against a poll of one log. A harness:
// the reading layer alone, the rows counted, not kept; the window, drawing
// and the keeping of rows are left out.
#include "viewer/SplitRun.h"

#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace pellomir;
using namespace pellomir::view;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kStartS = 1'797'465'600; // 2026-12-17T00:00:00Z
constexpr int kRowsAnHour = 36'000;

std::string PartPath(const std::string& folder, std::int64_t startS)
{
    const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(startS));
    return folder + "/night-" + UtcStamp(start, UtcForm::Basic) + ".csv";
}

// Rows [0, rows) of a part begun `sinceRunS` after the run's start.
void WritePart(const std::string& log, int rows, std::int64_t sinceRunS)
{
    std::ofstream out(log, std::ios::binary);
    std::ofstream times(TimesFileName(log), std::ios::binary);
    out << LogHeader();
    times << TimesHeader();
    ScanBuffer volts {};
    for (int number = 0; number < rows; ++number) {
        for (std::size_t channel = 0; channel < volts.size(); ++channel)
            volts[channel] = 5.0 * std::sin(number * 0.001 * static_cast<double>(channel + 1));
        out << LogRow(number, volts, ".");
        const auto ms = std::chrono::milliseconds(sinceRunS * 1000 + 100LL * number);
        times << TimesLine(number, std::chrono::system_clock::time_point(std::chrono::seconds(kStartS)) + ms, ms);
    }
}

struct Counted final : LogFollower::Sink {
    std::size_t Rows = 0;
    void NewRun() override { Rows = 0; }
    void Take(const LogSample&) override { ++Rows; }
};

double Seconds(Clock::duration took)
{
    return std::chrono::duration<double>(took).count();
}

} // namespace

int main()
{
    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const std::string split = folder.filePath(QStringLiteral("split")).toStdString();
    const std::string year = folder.filePath(QStringLiteral("year")).toStdString();
    std::filesystem::create_directories(split);
    std::filesystem::create_directories(year);
    for (int hour = 0; hour < 24; ++hour)
        WritePart(PartPath(split, kStartS + hour * 3600), kRowsAnHour, hour * 3600);
    const std::string whole = folder.filePath(QStringLiteral("day.csv")).toStdString();
    WritePart(whole, 24 * kRowsAnHour, 0);
    for (int day = 0; day < 365; ++day)
        WritePart(PartPath(year, kStartS + day * 86400), 1, day * 86400);

    // Whole reads, hot: each file was just written.
    for (int round = 0; round < 3; ++round) {
        SplitOpening opening = OpenSplitRun({split + "/night.csv"});
        if (!opening.Run)
            return 1;
        const Clock::time_point began = Clock::now();
        SplitRun run(std::move(*opening.Run));
        Counted rows;
        std::size_t times = 0;
        do {
            run.PollRows(rows);
            times += run.PollTimes().Records.size();
        } while (run.MoreToRead());
        const double partsS = Seconds(Clock::now() - began);

        const Clock::time_point oneBegan = Clock::now();
        LogFollower log(whole);
        TimesFollower logTimes(TimesFileName(whole));
        Counted oneRows;
        std::size_t oneTimes = 0;
        do {
            log.Poll(oneRows);
            oneTimes += logTimes.Poll().Records.size();
        } while (log.MoreToRead() || logTimes.MoreToRead());
        const double oneS = Seconds(Clock::now() - oneBegan);
        std::printf("day of %zu rows and %zu times: 24 parts %.3f s, one log %.3f s (%zu, %zu): %.2fx\n", rows.Rows,
            times, partsS, oneS, oneRows.Rows, oneTimes, partsS / oneS);
    }

    // A poll with nothing new, at the last of 365 parts and on one log.
    SplitOpening opening = OpenSplitRun({year + "/night.csv"});
    if (!opening.Run)
        return 1;
    SplitRun run(std::move(*opening.Run));
    Counted rows;
    do {
        run.PollRows(rows);
        run.PollTimes();
    } while (run.MoreToRead());
    LogFollower log(whole);
    TimesFollower logTimes(TimesFileName(whole));
    do {
        log.Poll(rows);
        logTimes.Poll();
    } while (log.MoreToRead() || logTimes.MoreToRead());
    constexpr int kPolls = 2000;
    const Clock::time_point partsBegan = Clock::now();
    for (int poll = 0; poll < kPolls; ++poll) {
        run.PollRows(rows);
        run.PollTimes();
    }
    const double partsUs = Seconds(Clock::now() - partsBegan) * 1e6 / kPolls;
    const Clock::time_point oneBegan = Clock::now();
    for (int poll = 0; poll < kPolls; ++poll) {
        log.Poll(rows);
        logTimes.Poll();
    }
    const double oneUs = Seconds(Clock::now() - oneBegan) * 1e6 / kPolls;
    std::printf("a poll with nothing new: at the last of %zu parts %.1f us, one log %.1f us\n", run.PartList().size(),
        partsUs, oneUs);
    return 0;
}
