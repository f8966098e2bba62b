#pragma once

#include "viewer/RunData.h"

#include <QString>

#include <optional>
#include <string>
#include <string_view>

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

} // namespace pellomir::view
