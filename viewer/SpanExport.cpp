#include "SpanExport.h"

#include <Text.h>

#include <QSaveFile>

#include <cmath>
#include <limits>

namespace pellomir::view {

std::optional<ExportedText> ExportedRows(
    const RunData& data, const RowScale& scale, double left, double right, std::string_view decimalSeparator)
{
    ExportedText exported;
    exported.Text = LogHeader();
    // Against time the rows need not rise with x (a clock set back): all are
    // looked at.
    std::size_t first = 0;
    if (!scale.ByTime && left > -static_cast<double>(std::numeric_limits<std::int64_t>::max()))
        first = data.IndexAtOrAfter(static_cast<std::int64_t>(std::ceil(left)));
    for (std::size_t index = first; index < data.Size(); ++index) {
        double x = static_cast<double>(data.RowNumber(index));
        if (scale.ByTime) {
            const std::optional<double> ms = data.TimeMsAt(index, scale.Steady);
            if (!ms)
                continue;
            x = (*ms - scale.OriginMs) / scale.MsPerUnit;
        } else if (x > right) {
            break;
        }
        if (x < left || x > right)
            continue;
        const std::int64_t number = data.RowNumber(index);
        if (number < 0 || number > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        // The values as read: below 1024 V, far beyond any range, four
        // decimals survive their float exactly.
        ScanBuffer volts {};
        for (std::size_t channel = 0; channel < kChannelCount; ++channel)
            volts[channel] = data.Value(channel, index);
        exported.Text += LogRow(static_cast<std::int32_t>(number), volts, decimalSeparator);
        ++exported.Rows;
    }
    return exported;
}

QString WriteWholeFile(const QString& path, std::string_view bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        const QString problem = file.errorString();
        file.cancelWriting();
        return problem;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace pellomir::view
