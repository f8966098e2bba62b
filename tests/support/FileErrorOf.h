#pragma once

#include "acquisition/LogFile.h"

#include <optional>
#include <string>

// The message of the FileError that `action` throws, or nothing when it throws none.
template <typename Action> std::optional<std::string> FileErrorOf(Action action)
{
    try {
        action();
    } catch (const pellomir::FileError& error) {
        return std::string(error.what());
    }
    return std::nullopt;
}
