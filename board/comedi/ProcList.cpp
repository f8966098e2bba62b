/*
 * Parses the kernel's comedi device list into attached devices, each with a minor number and a
 * board name. ReadDeviceList reads the whole file and passes the text to ParseDeviceList.
 * ParseDeviceList splits the text into lines and keeps each one that ParseDeviceLine accepts,
 * silently dropping any line it rejects.
 */
#include "board/comedi/ProcList.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

namespace pellomir::comedi {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// "%2d: %-20s %-20s %4d": minor, driver, board, number of subdevices. A board
// name may hold blanks, so it is what lies between the driver's name and the
// final number.
bool ParseDeviceLine(std::string_view line, AttachedDevice& device)
{
    // Trimming first lets a one-digit minor padded by "%2d" pass, because from_chars accepts no
    // leading blank or sign. Text before the colon that is not purely a number, such as a driver
    // list entry, fails here.
    line = Trimmed(line);
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return false;
    unsigned minor = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + colon, minor);
    if (error != std::errc {} || end != line.data() + colon)
        return false;
    std::string_view rest = Trimmed(line.substr(colon + 1));
    const auto driverEnd = rest.find_first_of(" \t");
    if (rest.empty() || driverEnd == std::string_view::npos)
        return false;
    rest = Trimmed(rest.substr(driverEnd));
    // An empty board name leaves the number alone.
    const auto lastBlank = rest.find_last_of(" \t");
    // Example: "3: drv brd x 4" leaves "brd x 4" after the driver; the last blank gives count "4"
    // and board "brd x". For "3: drv 4" there is no blank, so countStart is 0 and the board name
    // is empty.
    const auto countStart = lastBlank == std::string_view::npos ? 0 : lastBlank + 1;
    const std::string_view count = rest.substr(countStart);
    if (count.empty()
        || !std::all_of(count.begin(), count.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    device.Minor = minor;
    device.BoardName = std::string(Trimmed(rest.substr(0, countStart)));
    return true;
}

} // namespace

std::vector<AttachedDevice> ParseDeviceList(std::string_view text)
{
    std::vector<AttachedDevice> devices;
    while (!text.empty()) {
        const auto lineEnd = text.find('\n');
        const std::string_view line = text.substr(0, lineEnd);
        // A last line without '\n' is still parsed, and a trailing '\n' ends the loop without an
        // extra empty line.
        text = lineEnd == std::string_view::npos ? std::string_view {} : text.substr(lineEnd + 1);
        AttachedDevice device;
        if (ParseDeviceLine(line, device))
            devices.push_back(std::move(device));
    }
    return devices;
}

std::vector<AttachedDevice> ReadDeviceList(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    // An unreadable file yields an empty list, the same result as a list naming no devices.
    if (!file)
        return {};
    std::ostringstream text;
    text << file.rdbuf();
    return ParseDeviceList(text.str());
}

} // namespace pellomir::comedi
