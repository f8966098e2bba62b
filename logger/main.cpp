// pellomir-log: logs a board's 16 inputs from the command line, on the same
// core as the window, with no display.
#include "logger/Boards.h"
#include "logger/Options.h"
#include "logger/Run.h"

#include "acquisition/Discovery.h"

#ifdef _WIN32
#include "logger/WindowsPlatform.h"
using SystemPlatform = pellomir::logger::WindowsPlatform;
#else
#include "logger/PosixPlatform.h"
using SystemPlatform = pellomir::logger::PosixPlatform;
#endif

#include "acquisition/StandardDescriptors.h"

#ifdef PELLOMIR_HAVE_STORE
#include "store/PgStore.h"
#include "store/Resend.h"
#endif

#include <clocale>
#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    using namespace pellomir::logger;
    // Records which standard descriptors were closed at start; the output check before a run uses
    // it.
    const pellomir::ClosedAtStart closed = pellomir::FillClosedStandardDescriptors();
    try {
        // Before anything could start a thread that would take the signals.
        SystemPlatform platform;
        // The user's decimal separator, as the window takes it.
        std::setlocale(LC_ALL, "");

        // Skips the program name when there is one; with argc 0 the list is empty.
        const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
        const ParseResult parsed = ParseOptions(arguments);
        if (!parsed.Error.empty()) {
            std::cerr << "pellomir-log: " << parsed.Error << "\nTry 'pellomir-log --help' for more information.\n";
            return kExitUsage;
        }
        const Options& options = parsed.Parsed;
        // A store address is checked before any action runs, so a refused one, or any --store in a
        // build without a store, ends even --help with the usage status.
        if (options.Store) {
#ifdef PELLOMIR_HAVE_STORE
            if (const std::string refused = pellomir::store::UrlRefusal(*options.Store); !refused.empty()) {
                std::cerr << "pellomir-log: " << refused << '\n';
                return kExitUsage;
            }
#else
            std::cerr
                << "pellomir-log: --store: this build of pellomir-log has no store (it was built without libpq)\n";
            return kExitUsage;
#endif
        }
        switch (parsed.Parsed.What) {
        case Action::Help:
            std::cout << UsageText();
            // The flush decides the status, so text that could not be written reports
            // kExitWriteFailed instead of success.
            return std::cout.flush() ? kExitDone : kExitWriteFailed;
        case Action::Version:
            std::cout << VersionText() << "driver library: " << pellomir::DriverLibraryPath() << '\n';
            return std::cout.flush() ? kExitDone : kExitWriteFailed;
        case Action::List:
            return ListBoards(std::cout, std::cerr);
        case Action::StoreInit:
#ifdef PELLOMIR_HAVE_STORE
            return pellomir::store::InitStore(*options.Store, std::cout, std::cerr);
#else
            // Only reached with no --store given, since a given one already returned above in this
            // build.
            return kExitUsage;
#endif
        case Action::Resend:
#ifdef PELLOMIR_HAVE_STORE
            return pellomir::store::Resend(
                {*options.Store, *options.Resend, options.Rig.value_or(""), options.StoreWait, options.Quiet}, std::cerr);
#else
            return kExitUsage;
#endif
        case Action::Run:
            break;
        }
        // Rows written into the /dev/null that stands in for it would be lost
        // with a status that says they were logged.
        if (parsed.Parsed.Output == "-" && closed.Output) {
            std::cerr << "pellomir-log: --output=-: standard output is closed\n";
            return kExitUsage;
        }
        // Quiet hides the progress line even on a terminal or console.
        if (parsed.Parsed.Quiet)
            platform.HideProgress();
#ifdef PELLOMIR_HAVE_STORE
        if (options.Store) {
            // The store lives in this scope, so it is destroyed only after RunLogger has returned.
            pellomir::store::PgStore store(*options.Store, options.Rig.value_or(""), options.StoreEvery);
            return RunLogger(options, platform, std::cerr, &store);
        }
#endif
        return RunLogger(options, platform, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "pellomir-log: " << error.what() << '\n';
        return kExitStartRefused;
    }
}
