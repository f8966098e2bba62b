#pragma once

// How the Qt programs start on a desktop that may have no display, or one
// that does not answer: one plain line and status 1, never the toolkit's
// abort with its plugin text.
#include <string_view>

namespace pellomir {

// No display is named at all, for a platform that needs one: the one named
// on the command line ("-platform offscreen"), else QT_QPA_PLATFORM's.
bool DisplayMissing(std::string_view platformOnCommandLine = {});

// While the application object is made, the toolkit's messages are held
// back: a fatal one (the display does not answer) ends the program with one
// line of its own and status 1. Started() passes the held ones on and
// restores the previous handler. One at a time per process.
class ToolkitStart {
public:
    // `program` and `what` name the line: "<program>: cannot show <what>: ...".
    ToolkitStart(const char* program, const char* what);
    ~ToolkitStart();
    ToolkitStart(const ToolkitStart&) = delete;
    ToolkitStart& operator=(const ToolkitStart&) = delete;

    void Started();

    // "<program>: no display to show <what> on (...)." for DisplayMissing().
    static void SayNoDisplay(const char* program, const char* what);
};

} // namespace pellomir
