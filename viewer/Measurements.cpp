#include "viewer/Measurements.h"

#include "viewer/Cursors.h"
#include "viewer/StatusText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <thread>

namespace pellomir::view {

namespace {

// The rises through the mean along one measure of place (row numbers, or
// milliseconds): how many, the first and last, and the shortest and longest
// period between two.
struct Rises {
    std::size_t Count = 0;
    double First = 0;
    double Last = 0;
    double Shortest = std::numeric_limits<double>::infinity();
    double Longest = 0;
    bool Broken = false; // a rise had no place: no period along this measure

    void Add(std::optional<double> at)
    {
        if (!at) {
            Broken = true;
            return;
        }
        if (Count > 0) {
            Shortest = std::min(Shortest, *at - Last);
            Longest = std::max(Longest, *at - Last);
        } else {
            First = *at;
        }
        Last = *at;
        ++Count;
    }

    std::optional<double> Period() const
    {
        if (Broken || Count < 3)
            return std::nullopt;
        const double average = (Last - First) / static_cast<double>(Count - 1);
        if (!(average > 0) || Longest > average * (1 + kPeriodTolerance) || Shortest < average * (1 - kPeriodTolerance))
            return std::nullopt;
        return average;
    }
};

std::optional<double> TimeMs(const RunData& data, std::size_t index, TimeBasis times)
{
    if (times == TimeBasis::None)
        return std::nullopt;
    return data.TimeMsAt(index, times == TimeBasis::Steady);
}

// Where between the rows `below` (at or under `level`) and `above` (over it)
// the line joining their values crosses `level`.
std::optional<double> CrossingAt(
    std::optional<double> from, std::optional<double> to, double fromValue, double toValue, double level)
{
    if (!from || !to)
        return std::nullopt;
    return *from + (level - fromValue) / (toValue - fromValue) * (*to - *from);
}

// A rise through the mean: the last row at or under it and the first over.
struct Rise {
    std::size_t Under;
    std::size_t Over;
    float UnderValue;
    float OverValue;
};

// What the rows alone give, with no time looked at: the rows may be read
// on any thread, the times only on the run's own.
struct RowFigures {
    ChannelMeasurement Measured;
    double Mean = 0;         // the level the rises were found through
    std::vector<Rise> Rises; // only where times are to place them
};

RowFigures MeasureRows(const RunData& data, std::size_t channel, std::size_t first, std::size_t last, bool keepRises)
{
    RowFigures figures;
    ChannelMeasurement& measured = figures.Measured;
    const RunData::Sums sums = data.SumsOf(channel, first, last + 1);
    measured.Values = sums.Finite;
    measured.Skipped = last - first + 1 - sums.Finite;
    if (measured.Values == 0)
        return figures;
    const RunData::Extent extent = data.ExtentOf(channel, first, last + 1);
    measured.Least = extent.Least;
    measured.Greatest = extent.Greatest;
    const auto count = static_cast<double>(measured.Values);
    // Within the extremes, which rounding of the sums could pass.
    measured.Mean = std::clamp(sums.Sum / count, measured.Least, measured.Greatest);
    measured.Rms = std::sqrt(sums.Squares / count);
    if (!(measured.Greatest > measured.Least))
        return figures;
    // The period needs every row. Rows beyond what is held at once would be
    // read from the log again on each pass, for minutes over a long run.
    if (!data.HeldAtOnce(first, last + 1)) {
        measured.PeriodLeftOut = true;
        return figures;
    }

    const double mean = measured.Mean;
    figures.Mean = mean;
    const double low = mean - kRiseBand * (mean - measured.Least);
    const double high = mean + kRiseBand * (measured.Greatest - mean);
    Rises byRow;
    bool wasLow = false;       // below `low` since the last rise
    std::size_t under = first; // the last row at or under the mean
    float underValue = 0;
    std::size_t over = 0; // the first row over the mean after it, where `overSeen`
    bool overSeen = false;
    float overValue = 0;
    data.ForEachChunk(first, last + 1, [&](std::size_t from, std::size_t to, const RunData::HeldRows& held) {
        const float* const values = held.Column(channel) - held.First();
        for (std::size_t index = from; index < to; ++index) {
            const float value = values[index];
            if (!std::isfinite(value))
                continue;
            if (value <= mean) {
                under = index;
                underValue = value;
                overSeen = false;
                if (value < low)
                    wasLow = true;
                continue;
            }
            if (!overSeen) {
                over = index;
                overSeen = true;
                overValue = value;
            }
            if (value > high && wasLow) {
                wasLow = false;
                byRow.Add(CrossingAt(static_cast<double>(data.RowNumber(under)),
                    static_cast<double>(data.RowNumber(over)), underValue, overValue, mean));
                if (keepRises)
                    figures.Rises.push_back({under, over, underValue, overValue});
            }
        }
    });
    measured.PeriodRows = byRow.Period();
    return figures;
}

// The period in seconds from the rises' times.
void TimeThePeriod(const RunData& data, RowFigures& figures, TimeBasis times)
{
    if (times == TimeBasis::None)
        return;
    Rises byTime;
    for (const Rise& rise : figures.Rises) {
        byTime.Add(CrossingAt(TimeMs(data, rise.Under, times), TimeMs(data, rise.Over, times), rise.UnderValue,
            rise.OverValue, figures.Mean));
    }
    if (const std::optional<double> ms = byTime.Period())
        figures.Measured.PeriodSeconds = *ms / 1000.0;
}

} // namespace

ChannelMeasurement MeasureChannel(
    const RunData& data, std::size_t channel, std::size_t first, std::size_t last, TimeBasis times)
{
    RowFigures figures = MeasureRows(data, channel, first, last, times != TimeBasis::None);
    TimeThePeriod(data, figures, times);
    return figures.Measured;
}

std::optional<double> SecondsBetween(const RunData& data, std::size_t first, std::size_t last, TimeBasis times)
{
    const std::optional<double> from = TimeMs(data, first, times);
    const std::optional<double> to = TimeMs(data, last, times);
    if (!from || !to)
        return std::nullopt;
    return (*to - *from) / 1000.0;
}

const SpanMeasures& MeasurementCache::Measure(
    const RunData& data, std::size_t first, std::size_t last, TimeBasis times, const ChannelSet& shown)
{
    // Times arrive in order of rows: once the last row measured has its
    // time, or one beyond it came, the times of the rows measured are known.
    const bool settled = times == TimeBasis::None || data.TimedEnd() > last;
    const Key key {first, last, data.RowClears(), data.TimeClears(), times, settled ? 0 : data.TimesCount() + 1};
    if (For != key) {
        For = key;
        Made.fill(std::nullopt);
        Kept.Rows = last - first + 1;
        Kept.Seconds = SecondsBetween(data, first, last, times);
    }
    std::vector<std::size_t> due;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (shown[channel] && !Made[channel])
            due.push_back(channel);
    }
    // Each channel's rows lie apart from the others': over a long span the
    // channels are measured side by side, each on a thread of its own, as
    // many at once as the machine has cores.
    const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
    std::size_t next = 0;
    // The threads read rows alone; the times of the rises are looked at here.
    std::array<RowFigures, kChannelCount> rows;
    if (last - first >= kRowsForThreads && due.size() > 1) {
        std::vector<std::thread> threads;
        try {
            while (next < due.size()) {
                threads.clear();
                const std::size_t from = next;
                for (; next < due.size() && next - from < cores; ++next) {
                    threads.emplace_back([&, channel = due[next]] {
                        rows[channel] = MeasureRows(data, channel, first, last, times != TimeBasis::None);
                    });
                }
                for (std::thread& thread : threads)
                    thread.join();
            }
        } catch (const std::system_error&) {
            // No thread to be had: the rest here, one after another.
            for (std::thread& thread : threads) {
                if (thread.joinable())
                    thread.join();
            }
        }
    }
    for (std::size_t at = 0; at < next; ++at) {
        TimeThePeriod(data, rows[due[at]], times);
        Made[due[at]] = std::move(rows[due[at]].Measured);
    }
    for (; next < due.size(); ++next)
        Made[due[next]] = MeasureChannel(data, due[next], first, last, times);
    Count += due.size();
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        Kept.Channels[channel] = shown[channel] ? Made[channel] : std::nullopt;
    return Kept;
}

std::vector<TableLine> MeasurementLines(XMode mode, const SpanMeasures& measures, const QLocale& given)
{
    QLocale locale = given;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    std::vector<TableLine> lines;
    lines.push_back({});
    lines.push_back({QStringLiteral("Between the cursors"), std::nullopt, true});
    lines.push_back({QStringLiteral("Rows  %1").arg(measures.Rows), std::nullopt, false});
    if (measures.Seconds)
        lines.push_back({QStringLiteral("Time  %1").arg(DurationText(*measures.Seconds, locale)), std::nullopt, false});

    bool skipped = false;
    bool seconds = false;
    for (const std::optional<ChannelMeasurement>& channel : measures.Channels) {
        skipped = skipped || (channel && channel->Skipped > 0);
        seconds = seconds || (channel && channel->PeriodSeconds);
    }
    const auto volts = [&](const ChannelMeasurement& measured, double value) {
        return measured.Values > 0 ? VoltText(static_cast<float>(value), locale) : QString();
    };
    const auto number
        = [&](double value, const char* unit) { return locale.toString(value, 'g', 4) + QLatin1String(unit); };
    const bool againstRow = mode == XMode::Row;
    const auto table = [&](std::vector<QString> head, auto cellsOf) {
        std::vector<std::vector<QString>> cells {std::move(head)};
        std::vector<std::size_t> channels;
        for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
            if (!measures.Channels[channel])
                continue;
            std::vector<QString> line {
                QStringLiteral("Ch%1").arg(QString::number(static_cast<int>(channel), 16).toUpper())};
            cellsOf(*measures.Channels[channel], line);
            cells.push_back(std::move(line));
            channels.push_back(channel);
        }
        const QStringList texts = AlignedColumns(cells);
        lines.push_back({texts[0], std::nullopt, true});
        for (qsizetype at = 1; at < texts.size(); ++at)
            lines.push_back({texts[at], channels[static_cast<std::size_t>(at - 1)]});
    };

    std::vector<QString> head {
        QString(), QStringLiteral("Min"), QStringLiteral("Max"), QStringLiteral("P-P"), QStringLiteral("Mean")};
    if (skipped)
        head.push_back(QStringLiteral("Skipped"));
    table(head, [&](const ChannelMeasurement& measured, std::vector<QString>& line) {
        line.push_back(volts(measured, measured.Least));
        line.push_back(volts(measured, measured.Greatest));
        line.push_back(volts(measured, measured.Greatest - measured.Least));
        line.push_back(volts(measured, measured.Mean));
        if (skipped)
            line.push_back(QString::number(measured.Skipped));
    });

    head = {QString(), QStringLiteral("RMS"), QStringLiteral("Period")};
    if (againstRow && seconds)
        head.push_back(QStringLiteral("Period"));
    head.push_back(QStringLiteral("Freq"));
    table(head, [&](const ChannelMeasurement& measured, std::vector<QString>& line) {
        line.push_back(volts(measured, measured.Rms));
        const std::optional<double> rows = measured.PeriodRows;
        const std::optional<double> time = measured.PeriodSeconds;
        if (againstRow) {
            line.push_back(rows ? locale.toString(*rows, 'f', 2) + QStringLiteral(" rows") : QString());
            if (seconds)
                line.push_back(time ? DurationText(*time, locale) : QString());
            line.push_back(time ? number(1 / *time, " Hz") : rows ? number(1 / *rows, " /row") : QString());
        } else {
            line.push_back(time ? DurationText(*time, locale) : QString());
            line.push_back(time ? number(1 / *time, " Hz") : QString());
        }
    });
    if (std::any_of(measures.Channels.begin(), measures.Channels.end(),
            [](const auto& channel) { return channel && channel->PeriodLeftOut; }))
        lines.push_back({QStringLiteral("No period over more rows than are held in memory"), std::nullopt, false});
    return lines;
}

} // namespace pellomir::view
