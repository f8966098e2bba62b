/*
 * Writes rows of a RunData out as log text, with an optional side file of times, and saves files
 * so that none replaces its old version until all are complete. ExportedRows picks rows by their x
 * under a RowScale and ExportedRowRange picks them by index; both pass each row to AppendRow,
 * which reads values through one RowsInOrder that keeps the held chunk across consecutive rows.
 * NamePlot names a saved plot, and WriteWholeFile is WriteWholeFiles given a single file.
 */
#include "viewer/SpanExport.h"

#include "acquisition/RowTimes.h"
#include "acquisition/Text.h"

#include <QFileInfo>
#include <QSaveFile>

#include <chrono>
#include <memory>

#include <cmath>
#include <limits>

namespace pellomir::view {

namespace {

// Row `index` of `data` as the core writes it, and its time beside it where
// `withTimes`; false for a number no log's row can have.
// The chunk of rows last read from, held while the rows are written in
// order so that each is read back at most once.
class RowsInOrder {
public:
    explicit RowsInOrder(const RunData& data)
        : Data(data)
    {
    }
    // The held rows are kept while `index` lies in [First(), End()); otherwise they are released
    // and a new hold is taken from `index`, with `readAheadTo` as the end of the rows still to be
    // written.
    const RunData::HeldRows& At(std::size_t index, std::size_t readAheadTo)
    {
        if (!Held || index < Held->First() || index >= Held->End()) {
            Held.reset();
            Held.emplace(Data.Hold(index, readAheadTo));
        }
        return *Held;
    }

private:
    const RunData& Data;
    std::optional<RunData::HeldRows> Held;
};

bool AppendRow(const RunData& data, RowsInOrder& rows, std::size_t index, std::size_t end, bool withTimes,
    std::string_view decimalSeparator, ExportedText& exported)
{
    const std::int64_t number = data.RowNumber(index);
    // Outside [0, INT32_MAX] the row cannot be written as a log row, and the whole export gives
    // nothing.
    if (number < 0 || number > std::numeric_limits<std::int32_t>::max())
        return false;
    // The values as read: below 1024 V, far beyond any range, four
    // decimals survive their float exactly.
    ScanBuffer volts {};
    const RunData::HeldRows& held = rows.At(index, end);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel)
        volts[channel] = held.Value(channel, index);
    exported.Text += LogRow(static_cast<std::int32_t>(number), volts, decimalSeparator);
    ++exported.Rows;
    if (!withTimes)
        return true;
    using namespace std::chrono;
    std::optional<nanoseconds> elapsed;
    // Elapsed time comes from the steady clock in ms, turned into ns: 1.5 ms gives 1,500,000 ns. A
    // row with no UTC time writes no times line, even when its elapsed time is known.
    if (const std::optional<double> ms = data.TimeMsAt(index, true))
        elapsed = nanoseconds(std::llround(*ms * 1e6));
    if (const std::optional<std::int64_t> utc = data.TimeAt(index))
        exported.Times += TimesLine(number, system_clock::time_point(milliseconds(*utc)), elapsed);
    return true;
}

} // namespace

std::optional<ExportedText> ExportedRows(
    const RunData& data, const RowScale& scale, double left, double right, std::string_view decimalSeparator)
{
    ExportedText exported;
    exported.Text = LogHeader();
    if (scale.ByTime)
        exported.Times = TimesHeader();
    // Against time the rows need not rise with x (a clock set back): all are
    // looked at.
    RowsInOrder rows(data);
    std::size_t first = 0;
    // By row number, x rises with the index, so the search starts at ceil(left): a `left` of 899.2
    // starts at row 900. A `left` at or below -INT64_MAX, -infinity included, starts at index 0,
    // which keeps the cast in range.
    if (!scale.ByTime && left > -static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        first = data.IndexAtOrAfter(static_cast<std::int64_t>(std::ceil(left)));
    for (std::size_t index = first; index < data.Size(); ++index) {
        double x = static_cast<double>(data.RowNumber(index));
        if (scale.ByTime) {
            const std::optional<double> ms = data.TimeMsAt(index, scale.Steady);
            if (!ms)
                continue;
            // Rows with no time are skipped, and x is measured in the scale's units from its
            // origin.
            x = (*ms - scale.OriginMs) / scale.MsPerUnit;
        } else if (x > right) {
            // Later rows have higher numbers, so none of them can be in the span.
            break;
        }
        if (x < left || x > right)
            continue;
        if (!AppendRow(data, rows, index, data.Size(), scale.ByTime, decimalSeparator, exported))
            return std::nullopt;
    }
    return exported;
}

std::optional<ExportedText> ExportedRowRange(
    const RunData& data, std::size_t first, std::size_t last, bool withTimes, std::string_view decimalSeparator)
{
    ExportedText exported;
    exported.Text = LogHeader();
    if (withTimes)
        exported.Times = TimesHeader();
    RowsInOrder rows(data);
    // `last` is inclusive and is clamped to the data, so first 5 and last 9 write 5 rows. When
    // `first` is past `end`, only the header is written.
    const std::size_t end = last < data.Size() ? last + 1 : data.Size();
    for (std::size_t index = first; index < end; ++index) {
        if (!AppendRow(data, rows, index, end, withTimes, decimalSeparator, exported))
            return std::nullopt;
    }
    return exported;
}

PlotNaming NamePlot(
    const QString& logPath, std::optional<std::pair<std::int64_t, std::int64_t>> rows, const QString& against)
{
    const QFileInfo log(logPath);
    PlotNaming naming;
    if (!rows) {
        naming.FileName = QStringLiteral("%1.png").arg(log.completeBaseName());
        naming.Description = QStringLiteral("No rows yet of %1").arg(log.absoluteFilePath());
        return naming;
    }
    const auto [first, last] = *rows;
    // A log named "night.csv" with rows 900 to 999 gives "night-rows-900-999.png".
    naming.FileName = QStringLiteral("%1-rows-%2-%3.png").arg(log.completeBaseName()).arg(first).arg(last);
    naming.Description = QStringLiteral("Rows %1\u2013%2 of %3, against %4")
                             .arg(QString::number(first), QString::number(last), log.absoluteFilePath(), against);
    return naming;
}

QString WriteWholeFile(const QString& path, std::string_view bytes)
{
    if (const std::optional<WriteFailure> failure = WriteWholeFiles({{path, bytes}}))
        return failure->Problem;
    return {};
}

std::optional<WriteFailure> WriteWholeFiles(const std::vector<std::pair<QString, std::string_view>>& files)
{
    std::vector<std::unique_ptr<QSaveFile>> written;
    // Cancels every file opened so far, the failing one included, so none of their temporary files
    // replaces a target.
    const auto failed = [&](std::size_t file, QString problem) {
        for (const auto& each : written)
            each->cancelWriting();
        return WriteFailure {file, std::move(problem)};
    };
    for (std::size_t at = 0; at < files.size(); ++at) {
        // Every path is checked before any file is opened, so a folder among them leaves nothing
        // written.
        if (QFileInfo(files[at].first).isDir())
            return WriteFailure {at, QStringLiteral("it is a folder")};
    }
    for (std::size_t at = 0; at < files.size(); ++at) {
        const auto& [path, bytes] = files[at];
        // Each QSaveFile is held by pointer, so it stays at the same address while the vector
        // grows.
        auto& file = *written.emplace_back(std::make_unique<QSaveFile>(path));
        if (!file.open(QIODevice::WriteOnly))
            return failed(at, file.errorString());
        if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())
            || !file.flush())
            return failed(at, file.errorString());
    }
    // The first is what the rest go with: put in place last, once they are.
    for (std::size_t at = written.size(); at-- > 0;) {
        if (!written[at]->commit()) {
            const QString problem = written[at]->errorString();
            // Files after `at` are already committed and the commit at `at` failed, so only the
            // earlier, uncommitted files are left to cancel.
            written.resize(at);
            return failed(at, problem);
        }
    }
    return std::nullopt;
}

} // namespace pellomir::view
