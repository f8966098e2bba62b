/*
 * Parses command-line arguments against a table of option specs: long options by exact name or
 * unique prefix, with the value after '=' or in the next argument; short letters, which can be
 * bundled; and '--', which ends the options. ReadCommandLine returns operands and options as table
 * indexes with their values, and it stops at the first error. OptionsUsage formats the same table
 * as a help listing.
 */
#include "companion/OptionTable.h"

#include <Version.h>

#include <algorithm>

namespace pellomir::companion {

namespace {

bool TakesValue(const OptionSpec& option)
{
    // An option takes a value exactly when its spec names one; usage shows that name after '='.
    return !option.Value.empty();
}

std::string Letter(char c)
{
    return "'" + std::string(1, c) + "'";
}

// The option a long name names: itself, or the only one it begins.
std::string FindLong(std::span<const OptionSpec> table, std::string_view name, std::size_t& index)
{
    std::size_t begun = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].Long == name) {
            index = i;
            return {};
        }
        // Each prefix match overwrites index, so when there is a single match it points at that
        // option; an empty name is never taken as a prefix.
        if (!name.empty() && table[i].Long.substr(0, name.size()) == name) {
            index = i;
            ++begun;
        }
    }
    if (begun == 1)
        return {};
    // For example, with --verbose and --version, '--ver' counts two matches and is ambiguous,
    // while '--verb' counts one.
    return "option '--" + std::string(name) + (begun > 1 ? "' is ambiguous" : "' is not known");
}

} // namespace

ReadLine ReadCommandLine(std::span<const OptionSpec> table, const std::vector<std::string_view>& arguments)
{
    ReadLine line;
    bool optionsEnded = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view argument = arguments[at];
        // A lone '-' or any word not starting with '-' is an operand, and so is everything after
        // '--'.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            line.Operands.emplace_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            const std::size_t equals = body.find('=');
            std::size_t index = 0;
            line.Error = FindLong(table, body.substr(0, equals), index);
            if (!line.Error.empty())
                return line;
            const OptionSpec& option = table[index];
            const std::string name = "option '--" + std::string(option.Long) + "'";
            if (!TakesValue(option)) {
                if (equals != std::string_view::npos) {
                    line.Error = name + " takes no value";
                    return line;
                }
                line.Options.push_back({index, {}});
            } else if (equals != std::string_view::npos) {
                line.Options.push_back({index, std::string(body.substr(equals + 1))});
            } else if (at + 1 < arguments.size()) {
                // The next argument is taken as the value even when it starts with '-'.
                line.Options.push_back({index, std::string(arguments[++at])});
            } else {
                line.Error = name + " needs a value";
                return line;
            }
            continue;
        }
        // Short options, bundled until one takes a value.
        for (std::size_t letter = 1; letter < argument.size(); ++letter) {
            const char c = argument[letter];
            const auto found = std::find_if(table.begin(), table.end(),
                [c](const OptionSpec& option) { return option.Short != 0 && option.Short == c; });
            if (found == table.end()) {
                line.Error = "invalid option -- " + Letter(c);
                return line;
            }
            const auto index = static_cast<std::size_t>(found - table.begin());
            if (!TakesValue(*found)) {
                line.Options.push_back({index, {}});
                continue;
            }
            if (letter + 1 < argument.size()) {
                // The rest of the bundle is the value: '-ofile' gives 'file' to 'o', and the break
                // below ends the bundle.
                line.Options.push_back({index, std::string(argument.substr(letter + 1))});
            } else if (at + 1 < arguments.size()) {
                line.Options.push_back({index, std::string(arguments[++at])});
            } else {
                line.Error = "option requires an argument -- " + Letter(c);
                return line;
            }
            break;
        }
    }
    return line;
}

bool Asks(std::span<const OptionSpec> table, const ReadLine& line, std::string_view name)
{
    // Only options read before an error are in line.Options, since parsing returns at the first
    // error.
    return std::any_of(line.Options.begin(), line.Options.end(),
        [&](const GivenOption& given) { return table[given.Index].Long == name; });
}

std::string OptionsUsage(std::span<const OptionSpec> table)
{
    constexpr std::size_t kHelpColumn = 25;
    std::string usage;
    for (const OptionSpec& option : table) {
        std::string names = option.Short != 0 ? "  -" + std::string(1, option.Short) + ", " : "      ";
        names += "--" + std::string(option.Long);
        if (TakesValue(option))
            names += "=" + std::string(option.Value);
        std::string_view help = option.Help;
        bool first = true;
        for (;;) {
            const std::size_t end = help.find('\n');
            std::string lead = first ? names : std::string();
            // A names column too wide to leave two spaces before column 25 goes on its own line,
            // and its help starts on the next line, padded to column 25.
            if (lead.size() + 2 > kHelpColumn && first) {
                usage += lead + "\n";
                lead.clear();
            }
            // Later lines of a multi-line help get an empty lead padded to the same column.
            lead.resize(kHelpColumn, ' ');
            usage += lead;
            usage += help.substr(0, end);
            usage += '\n';
            first = false;
            if (end == std::string_view::npos)
                break;
            help.remove_prefix(end + 1);
        }
    }
    return usage;
}

std::string VersionLine(std::string_view program)
{
    // PELLOMIR_VERSION must be a string literal, because it is joined to " " at compile time.
    return std::string(program) + " " PELLOMIR_VERSION "\n";
}

} // namespace pellomir::companion
