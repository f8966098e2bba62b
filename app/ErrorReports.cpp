#include "app/ErrorReports.h"

#include <exception>

namespace pellomir {

void ErrorReports::Report(const std::string& message, ErrorOrigin origin)
{
    Apply(Rules.Report(message, origin));
}

void ErrorReports::ReportCurrentException(ErrorOrigin origin) noexcept
{
    try {
        try {
            throw;
        } catch (const std::exception& error) {
            Report(error.what(), origin);
        } catch (...) {
            Report("Unknown error", origin);
        }
    } catch (...) {
        // Not even the report could be made (out of memory): the loop goes on.
    }
}

void ErrorReports::Apply(BoxChange change)
{
    if (change != BoxChange::None)
        Box.ChangeBox(change, Rules.Message());
}

} // namespace pellomir
