/*
 * Turns the simulator's configuration text into a SimConfig of boards, each with a name, fault
 * settings and per-channel signals. LoadConfigFile reads the file through ReadConfigText, which
 * accepts only a regular file of at most kMaxConfigBytes, and then hands the text to ParseConfig.
 * ParseConfig works in two passes: the first checks every "key = value" line, rejects repeated
 * keys and takes the "boards" count; the second builds that many default boards and applies each
 * "board.<i>.<field>" entry on top of them. Parse errors travel as a thrown Fail and come back as
 * a ConfigError carrying a line number. LoadConfigFile prints either kind of failure to stderr and
 * returns an empty configuration.
 */
#include "board/sim/Config.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pellomir::sim {

namespace {

// kMaxBoards also limits the index that SplitIndexed accepts, so a "board.<i>." key with an index
// of 256 or more fails as out of range rather than as unknown.
constexpr std::uint64_t kMaxBoards = 256;
// ParseUnsigned rejects larger values, which caps the delay at one minute and the time per scan at
// one hour.
constexpr std::uint64_t kMaxScanDelayMs = 60000;
constexpr std::uint64_t kMaxTimePerScanMs = 3600000;

// One recognisable signal per channel; later boards take the table shifted and faster, so that
// the same channel differs from board to board.
constexpr std::array<ChannelSignal, kChannelCount> kDefaultChannels {{
    {WaveKind::Sine, 1.0, 0.5, 0.0, 0.0},
    {WaveKind::Sine, 2.0, 0.2, 0.0, 0.0},
    {WaveKind::Sine, 4.0, 1.0, 0.0, 0.0},
    {WaveKind::Sine, 0.5, 2.0, 0.0, 0.0},
    {WaveKind::Triangle, 3.0, 0.25, 0.0, 0.0},
    {WaveKind::Square, 2.0, 0.5, 0.0, 0.0},
    {WaveKind::Ramp, 4.0, 0.1, 0.0, 0.0},
    {WaveKind::Dc, 0.0, 0.0, 1.0, 0.0},
    {WaveKind::Dc, 0.0, 0.0, -2.5, 0.0},
    {WaveKind::Dc, 0.0, 0.0, 0.0, 0.0},
    {WaveKind::Sine, 1.0, 0.5, 0.0, 0.05},
    {WaveKind::Dc, 0.0, 0.0, 0.0, 0.2},
    {WaveKind::Sine, 8.0, 0.05, 0.0, 0.0},
    {WaveKind::Triangle, 1.0, 1.0, 1.0, 0.0},
    {WaveKind::Square, 0.25, 2.0, -0.5, 0.0},
    {WaveKind::Dc, 0.0, 0.0, 4.75, 0.0},
}};

// Board index shifts the default table by five rows and multiplies the frequency by index + 1. For
// example, board 1's channel 0 takes row 5 at twice the frequency, and board 2's channel 0 takes
// row 10 at three times.
BoardConfig DefaultBoard(std::uint32_t index)
{
    BoardConfig board;
    board.Name = "Simulated board " + std::to_string(index);
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        ChannelSignal signal = kDefaultChannels[(channel + 5 * index) % kChannelCount];
        signal.Frequency *= 1.0 + index;
        board.Channels[channel] = signal;
    }
    return board;
}

std::string_view Trim(std::string_view text)
{
    // Stripping '\r' as well lets files with CRLF line ends parse the same as files with LF.
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// For messages: control bytes are shown as escapes so the message stays on one line.
std::string Quoted(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Example: a tab, byte 0x09, gives high nibble 0 and low nibble 9, so it appears as \x09.
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            quoted += "\\x";
            quoted += kHex[byte >> 4];
            quoted += kHex[byte & 15];
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// An empty Message means the key was not recognised. ParseConfig turns it into "unknown key"
// followed by the whole quoted key.
struct Fail {
    std::string Message;
};

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // A return of -1 marks a non-hex character, which the \x escape in ParseValue rejects.
    return -1;
}

// The text right of '=': a double-quoted string with escapes, or bare text up to a comment.
std::string ParseValue(std::string_view text)
{
    text = Trim(text);
    if (text.empty() || text.front() != '"') {
        // In a bare value, '#' always starts a comment, so a value that contains '#' must be
        // quoted.
        const std::size_t hash = text.find('#');
        const std::string_view bare = Trim(text.substr(0, hash));
        if (bare.empty())
            throw Fail {"missing value"};
        return std::string(bare);
    }
    std::string value;
    // Index 1 skips the opening quote.
    std::size_t at = 1;
    for (;;) {
        if (at >= text.size())
            throw Fail {"missing closing quote"};
        const char c = text[at++];
        if (c == '"')
            break;
        if (c != '\\') {
            value += c;
            continue;
        }
        // A backslash as the last character leaves the string unclosed.
        if (at >= text.size())
            throw Fail {"missing closing quote"};
        const char e = text[at++];
        switch (e) {
        case '\\':
        case '"':
            value += e;
            break;
        case '0':
            value += '\0';
            break;
        case 'n':
            value += '\n';
            break;
        case 'r':
            value += '\r';
            break;
        case 't':
            value += '\t';
            break;
        case 'x': {
            // Example: \x41 gives high 4 and low 1, so the byte is 4 * 16 + 1 = 65.
            const int high = at < text.size() ? HexDigit(text[at]) : -1;
            const int low = at + 1 < text.size() ? HexDigit(text[at + 1]) : -1;
            if (high < 0 || low < 0)
                throw Fail {"\\x needs two hex digits"};
            value += static_cast<char>(high * 16 + low);
            at += 2;
            break;
        }
        default:
            throw Fail {std::string("unknown escape \\") + e};
        }
    }
    // After the closing quote, only blanks or a '#' comment may follow.
    const std::string_view rest = Trim(text.substr(at));
    if (!rest.empty() && rest.front() != '#')
        throw Fail {"text after the closing quote"};
    return value;
}

std::uint64_t ParseUnsigned(const std::string& value, std::uint64_t max)
{
    std::string_view digits = value;
    int base = 10;
    // Example: "0x1F" switches to base 16 and gives 31. A bare "0x" keeps base 10 and fails,
    // because from_chars stops at the 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.remove_prefix(2);
        base = 16;
    }
    std::uint64_t number = 0;
    // from_chars accepts no sign or blank, so "+5" and " 5" fail. An empty quoted value fails as
    // well.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number, base);
    if (error != std::errc {} || end != digits.data() + digits.size() || digits.empty())
        throw Fail {"bad value " + Quoted(value) + ": expected a whole number from 0 to " + std::to_string(max)};
    if (number > max)
        throw Fail {"bad value " + Quoted(value) + ": more than " + std::to_string(max)};
    return number;
}

std::uint32_t ParseStatus(const std::string& value)
{
    // A failure status must fit in 32 bits and may not be 0.
    const std::uint64_t status = ParseUnsigned(value, std::numeric_limits<std::uint32_t>::max());
    if (status == 0)
        throw Fail {"bad value " + Quoted(value) + ": a failure status must not be 0"};
    return static_cast<std::uint32_t>(status);
}

double ParseVolts(const std::string& value, bool allowNegative)
{
    double number = 0.0;
    const char* first = value.data();
    const char* last = value.data() + value.size();
    // from_chars reads "inf" and "nan" as numbers, so the isfinite check is what rejects them.
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc {} || end != last || !std::isfinite(number))
        throw Fail {"bad value " + Quoted(value) + ": expected a finite number"};
    if (!allowNegative && number < 0.0)
        throw Fail {"bad value " + Quoted(value) + ": must not be negative"};
    return number;
}

WaveKind ParseKind(const std::string& value)
{
    static constexpr std::array<std::pair<std::string_view, WaveKind>, 5> kKinds {{
        {"dc", WaveKind::Dc},
        {"sine", WaveKind::Sine},
        {"triangle", WaveKind::Triangle},
        {"square", WaveKind::Square},
        {"ramp", WaveKind::Ramp},
    }};
    // Names are matched exactly, so "Sine" is rejected.
    for (const auto& [name, kind] : kKinds)
        if (name == value)
            return kind;
    throw Fail {"bad value " + Quoted(value) + ": expected dc, sine, triangle, square or ramp"};
}

// Splits "board.<i>.<rest>" into the index and the rest; nothing if the key has another form.
std::optional<std::pair<std::uint64_t, std::string_view>> SplitIndexed(
    std::string_view key, std::string_view prefix, std::uint64_t limit)
{
    // Example: "board.3.name" with prefix "board." gives (3, "name"), and "channel.2.kind" gives
    // (2, "kind"). A key like "board.x.name" gives nothing and ends up reported as unknown, while
    // an index at or above limit throws.
    if (key.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    key.remove_prefix(prefix.size());
    const std::size_t dot = key.find('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::uint64_t index = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + dot, index);
    if (error != std::errc {} || end != key.data() + dot)
        return std::nullopt;
    if (index >= limit)
        throw Fail {"index " + std::to_string(index) + " is out of range 0 to " + std::to_string(limit - 1)};
    return std::pair {index, key.substr(dot + 1)};
}

void ApplyChannelKey(ChannelSignal& signal, std::string_view field, const std::string& value)
{
    if (field == "kind")
        signal.Kind = ParseKind(value);
    else if (field == "amplitude")
        signal.Amplitude = ParseVolts(value, false);
    else if (field == "frequency")
        signal.Frequency = ParseVolts(value, false);
    else if (field == "offset")
        signal.Offset = ParseVolts(value, true);
    else if (field == "noise")
        signal.Noise = ParseVolts(value, false);
    else
        throw Fail {};
}

void ApplyBoardKey(BoardConfig& board, std::string_view field, const std::string& value)
{
    if (field == "name")
        board.Name = value;
    else if (field == "name_status")
        board.NameStatus = ParseStatus(value);
    else if (field == "name_length")
        board.ReportedNameLength
            = static_cast<std::uint32_t>(ParseUnsigned(value, std::numeric_limits<std::uint32_t>::max()));
    else if (field == "scan_fail_from")
        board.ScanFailFrom = ParseUnsigned(value, std::numeric_limits<std::uint64_t>::max());
    else if (field == "scan_fail_count")
        board.ScanFailCount = ParseUnsigned(value, std::numeric_limits<std::uint64_t>::max());
    else if (field == "scan_fail_status")
        board.ScanFailStatus = ParseStatus(value);
    else if (field == "scan_delay_ms")
        board.ScanDelayMs = static_cast<std::uint32_t>(ParseUnsigned(value, kMaxScanDelayMs));
    else if (field == "time_per_scan_ms")
        board.TimePerScanMs = static_cast<std::uint32_t>(ParseUnsigned(value, kMaxTimePerScanMs));
    else if (const auto channel = SplitIndexed(field, "channel.", kChannelCount))
        ApplyChannelKey(board.Channels[channel->first], channel->second, value);
    else
        throw Fail {};
}

// A configuration is a few kilobytes; more is a file named by mistake.
constexpr std::uintmax_t kMaxConfigBytes = 1024 * 1024;

std::string TooLarge()
{
    return "larger than " + std::to_string(kMaxConfigBytes) + " bytes";
}

// Reads a regular file of at most kMaxConfigBytes into `text`; returns what
// went wrong, or nothing. A FIFO, a device or a folder is refused before a
// read could block for ever or run on without end.
std::string ReadConfigText(const char* path, std::string& text)
{
#if defined(_WIN32)
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (error)
        return error.message();
    if (!std::filesystem::is_regular_file(status))
        return "not a regular file";
    // On this path the type is checked by name before opening, and fread returning 0 without
    // ferror means end of file.
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return std::strerror(errno);
    const auto close = [file] { std::fclose(file); };
    const auto readChunk = [file](char* into, std::size_t size) -> long long {
        const std::size_t got = std::fread(into, 1, size, file);
        return got == 0 && std::ferror(file) ? -1 : static_cast<long long>(got);
    };
#else
    int fd;
    do {
        // O_NONBLOCK makes opening a FIFO with no writer return at once instead of waiting, so
        // fstat can then refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
        // An open interrupted by a signal is retried.
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd == -1 && errno == EINTR);
    if (fd == -1)
        return std::strerror(errno);
    const auto close = [fd] { ::close(fd); };
    struct stat info { };
    // fstat checks the descriptor already opened, so the file whose type was tested is the one
    // that gets read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        return "not a regular file";
    }
    // st_size rejects an oversized file before any read. The loop below still counts the bytes
    // actually read.
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxConfigBytes) {
        close();
        return TooLarge();
    }
    const auto readChunk = [fd](char* into, std::size_t size) -> long long {
        ssize_t got;
        do {
            got = ::read(fd, into, size);
        } while (got == -1 && errno == EINTR);
        return got;
    };
#endif
    // The size is checked again as the file is read, since it may grow meanwhile.
    std::array<char, 4096> chunk;
    for (;;) {
        const long long got = readChunk(chunk.data(), chunk.size());
        if (got < 0) {
            // errno is captured before close, which may overwrite it.
            const std::string problem = std::strerror(errno);
            close();
            return problem;
        }
        if (got == 0)
            break;
        text.append(chunk.data(), static_cast<std::size_t>(got));
        if (text.size() > kMaxConfigBytes) {
            close();
            return TooLarge();
        }
    }
    close();
    return {};
}

struct Entry {
    // The line is kept so that an error in the second pass still names the line the entry came
    // from.
    std::size_t Line;
    std::string Key;
    std::string Value;
};

} // namespace

SimConfig DefaultConfig()
{
    SimConfig config;
    // Two boards, the same count ParseConfig uses when no "boards" key is given.
    for (std::uint32_t index = 0; index < 2; ++index)
        config.Boards.push_back(DefaultBoard(index));
    return config;
}

std::variant<SimConfig, ConfigError> ParseConfig(std::string_view text)
{
    std::vector<Entry> entries;
    // Maps each key to the line that first set it, so a repeat can name that line. The comparator
    // std::less<> lets a lookup run without building another string.
    std::map<std::string, std::size_t, std::less<>> firstLine;
    std::size_t lineNumber = 0;
    std::uint64_t boardCount = 2;
    // Editors on Windows like to begin a UTF-8 file with a byte order mark.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    try {
        while (!text.empty()) {
            ++lineNumber;
            const std::size_t newline = text.find('\n');
            const std::string_view line = Trim(text.substr(0, newline));
            text = newline == std::string_view::npos ? std::string_view {} : text.substr(newline + 1);
            // Only whole lines starting with '#' are skipped here. A comment after a value is
            // handled by ParseValue.
            if (line.empty() || line.front() == '#')
                continue;
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos)
                throw Fail {"expected key = value"};
            const std::string key(Trim(line.substr(0, equals)));
            if (key.empty())
                throw Fail {"missing key before ="};
            // A repeated "boards" key is refused like any other repeated key.
            if (const auto earlier = firstLine.find(key); earlier != firstLine.end())
                throw Fail {"key " + Quoted(key) + " already set on line " + std::to_string(earlier->second)};
            firstLine.emplace(key, lineNumber);
            std::string value = ParseValue(line.substr(equals + 1));
            // Taking the count in the first pass makes board keys independent of file order:
            // "board.2.name" above "boards = 3" still applies.
            if (key == "boards")
                boardCount = ParseUnsigned(value, kMaxBoards);
            else
                entries.push_back({lineNumber, key, std::move(value)});
        }

        SimConfig config;
        // "boards = 0" produces no boards at all, and every board key then fails as beyond the
        // count.
        for (std::uint32_t index = 0; index < boardCount; ++index)
            config.Boards.push_back(DefaultBoard(index));
        for (const Entry& entry : entries) {
            // Resetting lineNumber makes the outer catch report the line of the entry that failed.
            lineNumber = entry.Line;
            try {
                const auto board = SplitIndexed(entry.Key, "board.", kMaxBoards);
                if (!board)
                    throw Fail {};
                // Example: with boards = 2, "board.2.name" fails with "for a board beyond boards =
                // 2", since indices run 0 to 1.
                if (board->first >= boardCount)
                    throw Fail {"for a board beyond boards = " + std::to_string(boardCount)};
                ApplyBoardKey(config.Boards[board->first], board->second, entry.Value);
            } catch (const Fail& fail) {
                // Example: "board.0.foo" gives an empty Fail and becomes: unknown key
                // "board.0.foo".
                throw Fail {fail.Message.empty() ? "unknown key " + Quoted(entry.Key)
                                                 : "key " + Quoted(entry.Key) + ": " + fail.Message};
            }
        }
        return config;
    } catch (const Fail& fail) {
        return ConfigError {lineNumber, fail.Message};
    }
}

SimConfig LoadConfigFile(const char* path)
{
    std::string text;
    const std::string problem = ReadConfigText(path, text);
    if (!problem.empty()) {
        // The empty SimConfig returned here holds no boards. Every call then sees device indices
        // beyond the list.
        std::fprintf(stderr, "TARVIX simulator: %s: cannot read the configuration: %s; serving no boards\n", path,
            problem.c_str());
        return {};
    }
    auto parsed = ParseConfig(text);
    if (const ConfigError* failure = std::get_if<ConfigError>(&parsed)) {
        const std::string message = "TARVIX simulator: " + std::string(path) + ":" + std::to_string(failure->Line)
            + ": " + failure->Message + "; serving no boards\n";
        std::fputs(message.c_str(), stderr);
        return {};
    }
    return std::get<SimConfig>(std::move(parsed));
}

} // namespace pellomir::sim
