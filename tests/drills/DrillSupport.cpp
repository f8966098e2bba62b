/*
 * Helpers for the drills: reading numeric settings from the environment, and checking that a
 * printed channel line has its label, a value right-aligned in ten characters and the " V" unit,
 * with the number itself checked by CheckFixed. An empty string means the line passed.
 */
#include "tests/drills/DrillSupport.h"

#include "acquisition/Text.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace drills {

std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback)
{
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    // Base 0 accepts decimal, 0x hex and 0-prefixed octal; text that is not a number gives 0, not
    // the fallback.
    return std::strtoull(text, nullptr, 0);
}

std::string CheckChannelLine(std::string_view line, int channel, double volts, std::string_view separator)
{
    // Channel 3 gives "Ch  3: " and channel 15 gives "Ch 15: ".
    const std::string label = (channel < 10 ? "Ch  " : "Ch ") + std::to_string(channel) + ": ";
    const std::string shown = "line \"" + std::string(line) + "\"";
    if (line.substr(0, label.size()) != label)
        return "bad start of " + shown;
    if (line.size() < label.size() + 2 || line.substr(line.size() - 2) != " V")
        return "bad end of " + shown;
    std::string_view field = line.substr(label.size(), line.size() - label.size() - 2);
    const std::size_t blanks = field.find_first_not_of(' ');
    if (blanks == std::string_view::npos)
        return "no number in " + shown;
    const std::string_view number = field.substr(blanks);
    std::size_t width = number.size();
    if (number.find(separator) != std::string_view::npos)
        width -= separator.size() - 1;
    // " 1.5000000" has width 9 and one blank; "-10.0000000" is 11 wide and needs none.
    const std::size_t expectedBlanks = width < 10 ? 10 - width : 0;
    if (blanks != expectedBlanks)
        return "not right-aligned in 10 characters: " + shown;
    const std::string problem = CheckFixed(number, volts, 7, separator);
    return problem.empty() ? "" : problem + " in " + shown;
}

} // namespace drills
