#pragma once

// One option table per companion program, from which its command line is
// read and its usage text is written. The grammar is getopt_long's: long
// options with unambiguous abbreviations and "--name=value" or "--name value",
// short options that may be bundled ("-tn5"), a short option's value joined
// ("-d10m") or apart, "--" to end the options, and "-" as an operand.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellomir::companion {

struct OptionSpec {
    std::string_view Long;  // without its "--"
    char Short = 0;         // 0: long only
    std::string_view Value; // the value's name in the usage ("TIME"); empty: the option takes none
    std::string_view Help;  // the usage's words; '\n' begins a new line
};

struct GivenOption {
    std::size_t Index = 0; // into the table
    std::string Value;
};

struct ReadLine {
    std::vector<GivenOption> Options; // in the order given, up to the first fault
    std::vector<std::string> Operands;
    std::string Error; // the first fault, such as "option '--rnge' is not known"; empty: none
};

ReadLine ReadCommandLine(std::span<const OptionSpec> table, const std::vector<std::string_view>& arguments);

// Whether the line asks for the option named `name` (long name).
bool Asks(std::span<const OptionSpec> table, const ReadLine& line, std::string_view name);

// The usage's list of options, one block an option: "  -b, --board=BOARD    words...".
std::string OptionsUsage(std::span<const OptionSpec> table);

// "<program> <version>\n", the version of the build.
std::string VersionLine(std::string_view program);

} // namespace pellomir::companion
