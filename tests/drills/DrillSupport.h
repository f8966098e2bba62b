#pragma once

// Small checks the drills share: what a channel line must look like, judged
// from the text alone, beside the log's own checks (LogCheck.h).
#include "tests/support/LogCheck.h"
#include "tests/support/RecordingView.h"

#include "acquisition/RunControl.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace drills {

using RecordingView = ::RecordingView;
using logcheck::CheckFixed;
using logcheck::CheckNumberedFromZero;
using logcheck::CheckRow;
using logcheck::CheckWholeLog;

// The number of repetitions or the seed a drill uses, from the environment
// when set there, so a longer or different run needs no rebuild.
std::uint64_t FromEnvironment(const char* name, std::uint64_t fallback);

// Empty when `line` is channel `channel`'s line for `volts`: "Ch %2d: %10.7f V",
// the separator counting as one character.
std::string CheckChannelLine(std::string_view line, int channel, double volts, std::string_view separator);

} // namespace drills
