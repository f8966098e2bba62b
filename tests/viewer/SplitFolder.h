// A split run written into a folder of its own as the logger writes one: a
// file a period named by its start, rows numbered from 0 in each, and side
// files whose elapsed time counts from the run's first scan.
#pragma once

#include "viewer/SplitRun.h"

#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <QTemporaryDir>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace pellomir::view::fixture {

class SplitFolder {
public:
    // 2026-12-17T04:45:00Z, parts 10 s apart, a row a second.
    static constexpr std::int64_t kStartS = 1'797'482'700;
    static constexpr std::int64_t kPeriodS = 10;

    bool Valid() const { return Folder.isValid(); }
    std::string Path(const std::string& name) const
    {
        return Folder.filePath(QString::fromStdString(name)).toStdString();
    }
    // The name the run was logged as, which the logger never writes.
    std::string Stem() const { return Path("night.csv"); }
    // The part of period `index` of a run begun at `runStartS`.
    std::string Part(int index, std::int64_t runStartS = kStartS) const
    {
        const auto start = std::chrono::system_clock::time_point(std::chrono::seconds(runStartS + index * kPeriodS));
        return Path("night-" + UtcStamp(start, UtcForm::Basic) + ".csv");
    }

    // Rows [first, first + count) of period `index`, channel 0 at
    // index + row / 100 volts, with their times unless `withTimes` is false.
    void Write(int index, int first, int count, bool withTimes = true, std::int64_t runStartS = kStartS) const
    {
        const std::string log = Part(index, runStartS);
        std::ofstream rows(log, std::ios::binary | std::ios::app);
        std::ofstream times;
        if (withTimes)
            times.open(TimesFileName(log), std::ios::binary | std::ios::app);
        if (first == 0) {
            rows << LogHeader();
            if (withTimes)
                times << TimesHeader();
        }
        for (int row = first; row < first + count; ++row) {
            ScanBuffer volts {};
            volts[0] = index + row / 100.0;
            rows << LogRow(row, volts, ".");
            const std::int64_t sinceRunS = index * kPeriodS + row;
            if (withTimes)
                times << TimesLine(row,
                    std::chrono::system_clock::time_point(std::chrono::seconds(runStartS + sinceRunS)),
                    std::chrono::seconds(sinceRunS));
        }
    }
    // A part's header alone, as the logger opens the next part ahead.
    void Begin(int index, bool withTimes = true) const { Write(index, 0, 0, withTimes); }
    void Remove(int index) const
    {
        std::filesystem::remove(Part(index));
        std::filesystem::remove(TimesFileName(Part(index)));
    }

    QTemporaryDir Folder;
};

} // namespace pellomir::view::fixture
