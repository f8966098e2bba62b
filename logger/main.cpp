// pellomir-log: logs a board's 16 inputs from the command line, on the same
// core as the window, with no display.
#include "Options.h"
#include "Run.h"

#ifdef _WIN32
#include "WindowsPlatform.h"
using SystemPlatform = pellomir::logger::WindowsPlatform;
#else
#include "PosixPlatform.h"
using SystemPlatform = pellomir::logger::PosixPlatform;
#endif

#include <StandardDescriptors.h>

#include <clocale>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace pellomir::logger;
    pellomir::FillClosedStandardDescriptors();
    try {
        // Before anything could start a thread that would take the signals.
        SystemPlatform platform;
        // The user's decimal separator, as the window takes it.
        std::setlocale(LC_ALL, "");

        const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        const ParseResult parsed = ParseOptions(arguments);
        if (!parsed.Error.empty()) {
            std::cerr << "pellomir-log: " << parsed.Error << "\nTry 'pellomir-log --help' for more information.\n";
            return kExitUsage;
        }
        switch (parsed.Parsed.What) {
        case Action::Help:
            std::cout << UsageText();
            return std::cout.flush() ? kExitDone : kExitWriteFailed;
        case Action::Version:
            std::cout << VersionText();
            return std::cout.flush() ? kExitDone : kExitWriteFailed;
        case Action::List:
            return ListBoards(std::cout, std::cerr);
        case Action::Run:
            break;
        }
        if (parsed.Parsed.Quiet)
            platform.HideProgress();
        return RunLogger(parsed.Parsed, platform, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "pellomir-log: " << error.what() << '\n';
        return kExitStartRefused;
    }
}
