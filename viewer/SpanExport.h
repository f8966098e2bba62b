#pragma once

#include "viewer/RunData.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The rows on show written out as a log of their own, in the log's format, so
// that every program that reads a log reads them.
namespace pellomir::view {

struct ExportedText {
    std::string Text;
    // Against time, the rows' times as a side file of the export: the
    // header, then a line per row exported.
    std::string Times;
    std::size_t Rows = 0;
};

// The log's header, then each row of `data` whose x under `scale` lies
// within [left, right], as the core writes rows (its number, four decimals
// per channel in `decimalSeparator`, CR LF). Nothing when a row's number is
// beyond what a log's rows can be numbered. Against time, the rows' times
// come too, as a logger writes them beside its log.
std::optional<ExportedText> ExportedRows(
    const RunData& data, const RowScale& scale, double left, double right, std::string_view decimalSeparator);

// The rows [first, last] of `data` (indices) as ExportedRows writes them,
// with the times of those that have one where `withTimes`. Nothing when a
// row's number is beyond what a log's rows can be numbered.
std::optional<ExportedText> ExportedRowRange(
    const RunData& data, std::size_t first, std::size_t last, bool withTimes, std::string_view decimalSeparator);

// What a saved plot is named by: the log's name and the rows on show, as
// "Log-rows-900-999.png", and a line for the image's description.
struct PlotNaming {
    QString FileName;
    QString Description;
};
PlotNaming NamePlot(
    const QString& logPath, std::optional<std::pair<std::int64_t, std::int64_t>> rows, const QString& against);

// Writes `bytes` as the file `path`: into a new file beside it, put in its
// place only once whole, so a failure leaves no half file and whatever was
// there before. Gives the reason when it fails, empty when it does not.
QString WriteWholeFile(const QString& path, std::string_view bytes);

// Writes each of `files` (a path and its bytes) so, all
// of them whole before any is put in its place, and the first last: a failure
// to write, or a name taken by a folder, leaves every file as it was. Gives
// the file that failed and why, nothing when all were written.
struct WriteFailure {
    std::size_t File = 0;
    QString Problem;
};
std::optional<WriteFailure> WriteWholeFiles(const std::vector<std::pair<QString, std::string_view>>& files);

} // namespace pellomir::view
