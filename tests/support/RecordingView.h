#pragma once

// The window as a run sees it, for tests: the channel list as lines, and
// counts of what was shown.
#include "acquisition/RunControl.h"

#include <algorithm>
#include <string>
#include <vector>

class RecordingView : public pellomir::RunView {
public:
    void ShowChannelLines(const std::array<std::string, pellomir::kChannelCount>& lines) override
    {
        // The list grows to 16 lines and keeps any beyond them, as a list box would.
        if (Lines.size() < lines.size())
            Lines.resize(lines.size());
        std::copy(lines.begin(), lines.end(), Lines.begin());
        ++ChannelShows;
    }
    void ShowErrorLine(const std::string& line) override
    {
        Lines = {line};
        ErrorLine = line;
        ++ErrorShows;
    }

    std::vector<std::string> Lines;
    std::string ErrorLine; // the last error line shown
    int ChannelShows = 0;
    int ErrorShows = 0;
};
