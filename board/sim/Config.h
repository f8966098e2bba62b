// Reading the configuration file: what boards exist and how each behaves.
#pragma once

#include "board/sim/SimTypes.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace pellomir::sim {

// The boards served when no configuration file is named.
SimConfig DefaultConfig();

struct ConfigError {
    std::size_t Line = 0; // 1-based; 0 when the error is not on a line
    std::string Message;
};

std::variant<SimConfig, ConfigError> ParseConfig(std::string_view text);

// Reads and parses a file. On any failure it writes one message naming the file (and line) to
// stderr and returns a configuration without boards, so nothing runs on a misread file.
SimConfig LoadConfigFile(const char* path);

} // namespace pellomir::sim
