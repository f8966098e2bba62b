// The error box rules both faces follow: the title, the full stop, and when
// the one box shows, changes its text, stays quiet or closes by itself.
#include "app/ErrorBox.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace pellomir;

namespace {

// Lowers ASCII letters only. Each char is cast to unsigned char first because passing tolower a
// negative value other than EOF is undefined.
std::string AsciiLower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

TEST(ErrorBoxTitle, IsTheFileNameCutAtItsFirstFullStopInLowerCaseAfterTheFirstLetter)
{
    const struct {
        std::string_view Path;
        std::string_view FolderEnds;
        std::string Title;
    } cases[] = {
        {"/usr/bin/pellomir", "/", "pellomir"},
        {"/opt/x/PELLOMIR.EXE", "/", "Pellomir"},
        {"my.program.bin", "/", "my"},
        {"./Log-Viewer2", "/", "Log-viewer2"},
        {"/a.b/ARGER", "/", "Arger"},
        {"/x/.hidden", "/", ""},
        {"P", "/", "P"},
        {"C:\\Programs\\PELLOMIR.EXE", "\\/:", "Pellomir"},
        {"C:PELLOMIR.EXE", "\\/:", "Pellomir"},
        {"C:\\a\\b/PELLOMIR", "\\/:", "Pellomir"},
    };
    // The title is what follows the last folder-end character, cut at its first full stop, with
    // everything after the first character lowered by the given function. A name starting with a
    // full stop gives an empty title, and a full stop in a folder does not count. With "\\/:" as
    // folder ends, a drive colon or either slash ends the folder part.
    for (const auto& test : cases)
        EXPECT_EQ(ApplicationTitle<char>(test.Path, test.FolderEnds, AsciiLower), test.Title) << test.Path;
}

TEST(ErrorBoxText, EndsWithAFullStopAfterACharacterAboveOne)
{
    const struct {
        std::string Message;
        std::string Shown;
    } cases[] = {
        {"Stream write error", "Stream write error."},
        {"Ends.", "Ends."},
        {"Ends!", "Ends!"},
        {"Quoted \"x\"", "Quoted \"x\""},
        {"(x)", "(x)"},
        {"a/", "a/."},
        {"Fehler \xc3\xbc", "Fehler \xc3\xbc."}, // UTF-8: the last byte is above 127
        {"Fehler \xfc", "Fehler \xfc."},         // Latin-1
        {"", ""},
        {"Cannot create file \"/x/Log.csv\". Permission denied",
            "Cannot create file \"/x/Log.csv\". Permission denied."},
    };
    // A full stop is added unless the text is empty or already ends in a full stop, exclamation
    // mark, quote or closing parenthesis. A slash or a byte above 127 still gets one, and the
    // UTF-16 calls below keep the same rules.
    for (const auto& test : cases)
        EXPECT_EQ(WithFullStop(test.Message), test.Shown) << test.Message;
    EXPECT_EQ(WithFullStop(std::u16string(u"Fehler \u00fc")), u"Fehler \u00fc.");
    EXPECT_EQ(WithFullStop(std::u16string(u"(x)")), u"(x)");
}

// The events a face passes on to ErrorBoxRules.
enum class Event { UserError, TickError, UserClosed, RowWritten, RunStarted };

struct Step {
    Event What;
    std::string Message; // for the two errors
    BoxChange Change;    // what the face is told to do
    std::string Shown;   // what the box says afterwards, "" when it is closed
};

struct Story {
    std::string Name;
    std::vector<Step> Steps;
};

// Both messages lack a full stop, so each expected text adds one.
const std::string kWrite = "Stream write error";
const std::string kBusy = "Cannot create file \"/x/Log.csv\". Device or resource busy";

TEST(ErrorBoxRules, OneBoxThatSaysWhatFailedUntilItIsOver)
{
    using enum BoxChange;
    // A tick failure the user closed stays quiet, as does a second one they closed, until a row is
    // written or a run starts. A different tick message still shows, and an error from the user's
    // action always does. RowWritten closes the box only while it holds a tick's message, and
    // RunStarted closes whatever is open.
    const std::vector<Story> stories {
        {"a further error replaces the text of the one box",
            {{Event::TickError, kWrite, Show, kWrite + "."}, {Event::TickError, kWrite, Retext, kWrite + "."},
                {Event::UserError, kBusy, Retext, kBusy + "."}}},
        {"a tick's failure the user closed stays quiet until a row is written",
            {{Event::TickError, kWrite, Show, kWrite + "."}, {Event::UserClosed, "", None, ""},
                {Event::TickError, kWrite, None, ""}, {Event::TickError, kBusy, Show, kBusy + "."},
                {Event::UserClosed, "", None, ""}, {Event::TickError, kWrite, None, ""},
                {Event::RowWritten, "", None, ""}, {Event::TickError, kWrite, Show, kWrite + "."}}},
        {"a refused Go always says why, also after the box was closed",
            {{Event::UserError, kBusy, Show, kBusy + "."}, {Event::UserClosed, "", None, ""},
                {Event::UserError, kBusy, Show, kBusy + "."}, {Event::UserClosed, "", None, ""},
                {Event::TickError, kWrite, Show, kWrite + "."}, {Event::UserClosed, "", None, ""},
                {Event::UserError, kWrite, Show, kWrite + "."}}},
        {"a quiet tick failure leaves the user's answer on the box",
            {{Event::TickError, kWrite, Show, kWrite + "."}, {Event::UserClosed, "", None, ""},
                {Event::UserError, kBusy, Show, kBusy + "."}, {Event::TickError, kWrite, None, kBusy + "."}}},
        {"rows written again close a tick's box, and the failure is news again",
            {{Event::TickError, kWrite, Show, kWrite + "."}, {Event::RowWritten, "", Close, ""},
                {Event::RowWritten, "", None, ""}, {Event::TickError, kWrite, Show, kWrite + "."}}},
        {"a row does not close the answer to the user's Go",
            {{Event::UserError, kBusy, Show, kBusy + "."}, {Event::RowWritten, "", None, kBusy + "."},
                {Event::TickError, kWrite, Retext, kWrite + "."}, {Event::RowWritten, "", Close, ""}}},
        {"a run started closes any box",
            {{Event::UserError, kBusy, Show, kBusy + "."}, {Event::RunStarted, "", Close, ""},
                {Event::TickError, kWrite, Show, kWrite + "."}, {Event::RunStarted, "", Close, ""},
                {Event::RunStarted, "", None, ""}}},
        {"a run started makes a closed failure news again",
            {{Event::TickError, kWrite, Show, kWrite + "."}, {Event::UserClosed, "", None, ""},
                {Event::RunStarted, "", None, ""}, {Event::TickError, kWrite, Show, kWrite + "."}}},
    };
    for (const Story& story : stories) {
        ErrorBoxRules<char> rules;
        for (std::size_t index = 0; index < story.Steps.size(); ++index) {
            const Step& step = story.Steps[index];
            // Closed returns nothing, so its steps keep None here.
            BoxChange change = None;
            switch (step.What) {
            case Event::UserError:
                change = rules.Report(step.Message, ErrorOrigin::UserAction);
                break;
            case Event::TickError:
                change = rules.Report(step.Message, ErrorOrigin::Tick);
                break;
            case Event::UserClosed:
                rules.Closed();
                break;
            case Event::RowWritten:
                change = rules.RowWritten();
                break;
            case Event::RunStarted:
                change = rules.RunStarted();
                break;
            }
            EXPECT_EQ(change, step.Change) << story.Name << ", step " << index;
            // A closed box compares as the empty string, which is how Shown marks it.
            EXPECT_EQ(rules.IsOpen() ? rules.Message() : std::string(), step.Shown) << story.Name << ", step " << index;
        }
    }
}

} // namespace
