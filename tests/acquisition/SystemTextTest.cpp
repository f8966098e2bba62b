/*
 * Checks that FromSystem8Bit turns bytes in the system's 8-bit encoding into UTF-16. It also
 * checks that a board name read through the fake driver by DiscoverDevices survives that
 * conversion, and that SystemDecimalSeparator follows the system's setting. The conversion cases
 * differ per platform: on Windows they assume ANSI code page 1252, and elsewhere the C.UTF-8
 * locale. A system that lacks the one it needs skips the cases rather than failing them. Each test
 * that switches the locale puts LC_ALL back to "C" afterwards, so later tests start from the
 * default.
 */
#include "acquisition/SystemText.h"

#include "acquisition/Discovery.h"
#include "acquisition/Text.h"

#include "tests/support/FakeDriver.h"

#include <gtest/gtest.h>

#include <ostream>

#include <clocale>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

using namespace pellomir;

namespace {

// One parameter row. Bytes and Expected are string objects rather than plain literals so that the
// embedded-zero row can hold a NUL. The operator<< lets gtest print the row by its Name in failure
// messages.
struct ConversionCase {
    const char* Name;
    std::string Bytes;
    std::u16string Expected;
    friend std::ostream& operator<<(std::ostream& out, const ConversionCase& c) { return out << c.Name; }
};

#ifdef _WIN32
// Windows converts by the ANSI code page; the test command runs with 1252.
void RequireTheTestCodePage()
{
    if (::GetACP() != 1252)
        GTEST_SKIP() << "the cases are written for ANSI code page 1252, this system uses " << ::GetACP();
}

const ConversionCase kCases[] = {
    {"Ascii", "Board 7", u"Board 7"},
    {"LatinLetters",
        "Karte f\xfcr Me\xdf"
        "daten",
        u"Karte f\u00fcr Me\u00df"
        "daten"},
    {"AnsiOnlyCharacters", "\x80 \x84\x93\x94 \x9f", u"\u20ac \u201e\u201c\u201d \u0178"},
    {"EmbeddedZeroIsKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"Empty", "", u""},
};
#else
// Elsewhere the locale's codeset decides; C.UTF-8 is on every Debian system.
void RequireTheTestCodePage()
{
    // setlocale returns null when the locale is not installed. On success, LC_CTYPE stays switched
    // until TearDown or the test resets it.
    if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";
}

const ConversionCase kCases[] = {
    {"Ascii", "Board 7", u"Board 7"},
    {"LatinLetters",
        "Karte f\xc3\xbcr Me\xc3\x9f"
        "daten",
        u"Karte f\u00fcr Me\u00df"
        "daten"},
    {"OutsideTheBasicPlaneBecomesAPair", "\xf0\x9f\x94\x8c", u"\U0001F50C"},
    {"InvalidByteBecomesReplacement",
        "a\xff"
        "b",
        u"a\ufffd"
        "b"},
    {"CutOffSequenceAtTheEnd", "a\xe2\x82", u"a\ufffd\ufffd"},
    {"EncodedSurrogateIsRefused", "\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},
    {"EmbeddedZeroIsKept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    {"Empty", "", u""},
};
#endif

class FromSystem8BitTest : public testing::TestWithParam<ConversionCase> {
protected:
    // A test skipped in SetUp does not run its body, so every row is skipped together on an
    // unsuitable system.
    void SetUp() override { RequireTheTestCodePage(); }
    // Undoes the locale switch RequireTheTestCodePage may have made.
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(FromSystem8BitTest, ConvertsBySystemCodePage)
{
    EXPECT_EQ(FromSystem8Bit(GetParam().Bytes), GetParam().Expected);
}

// Each row's Name becomes its test name, so names must stay unique and made only of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FromSystem8BitTest, testing::ValuesIn(kCases),
    [](const testing::TestParamInfo<ConversionCase>& info) { return info.param.Name; });

// The way a board name travels from the driver to the device list.
TEST(FromSystem8Bit, BoardNameWithBytesAbove127ReachesTheDeviceListIntact)
{
    RequireTheTestCodePage();
    // GTEST_SKIP inside the helper returned only from the helper, so this test must stop itself
    // when the helper skipped.
    if (IsSkipped())
        return;
    fake::ResetBoard();
    // A highest index of 0 makes the fake report a single board, index 0, whose name answer is the
    // one set below.
    fake::Board().HighestIndex = 0;
    fake::NameAnswer name;
#ifdef _WIN32
    name.Bytes = "M\xfc"
                 "ller \x80-Karte";
#else
    name.Bytes = "M\xc3\xbc"
                 "ller \xe2\x82\xac-Karte";
#endif
    fake::Board().Names = {name};
    // DiscoverDevices hands back 8-bit entries. Converting one here shows that the bytes above 127
    // came through unchanged, behind the bracketed index.
    const auto entries = DiscoverDevices();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(FromSystem8Bit(entries[0]), u"[0] M\u00fcller \u20ac-Karte");
    // This test has no fixture TearDown, so it resets the locale itself.
    std::setlocale(LC_ALL, "C");
}

#ifdef _WIN32
// Changes the user's regional setting the way the control panel does, and
// puts it back.
class UserDecimalSeparator {
public:
    explicit UserDecimalSeparator(const wchar_t* separator)
    {
        wchar_t old[16] = {};
        // Only a read that succeeds is remembered, so the destructor never writes back a value it
        // did not read.
        Saved = ::GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, old, 16) > 0;
        if (Saved)
            Previous = old;
        // Changed is public so the test can assert the setting took effect before relying on it.
        Changed = ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator) != 0;
    }
    ~UserDecimalSeparator()
    {
        if (Saved)
            ::SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, Previous.c_str());
    }
    // Copies are deleted so the saved setting is restored exactly once.
    UserDecimalSeparator(const UserDecimalSeparator&) = delete;
    UserDecimalSeparator& operator=(const UserDecimalSeparator&) = delete;

    bool Changed = false;

private:
    bool Saved = false;
    std::wstring Previous;
};

TEST(SystemDecimalSeparator, FollowsTheUsersRegionalSettingAtEachCall)
{
    const struct {
        const wchar_t* Setting;
        const char* Expected;
        const char* RowStart;
    } cases[] = {
        {L",", ",", "0, 0,0000, 1,2346"},
        {L".", ".", "0, 0.0000, 1.2346"},
        {L"\u00b7", "\xb7",
            "0, 0\xb7"
            "0000, 1\xb7"
            "2346"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        // A fresh object each iteration restores the user's setting before the next case sets its
        // own.
        const UserDecimalSeparator setting(c.Setting);
        ASSERT_TRUE(setting.Changed);
        EXPECT_EQ(SystemDecimalSeparator(), c.Expected);
        ScanBuffer volts {};
        volts[1] = 1.23456;
        // Row 0 with channel 1 at 1.23456 gives the row number, channel 0 as 0.0000 and channel 1
        // rounded to 1.2346, each written with the separator in force. Only that prefix of the row
        // is compared.
        EXPECT_EQ(LogRow(0, volts, SystemDecimalSeparator()).substr(0, std::string(c.RowStart).size()), c.RowStart);
    }
}
#else
TEST(SystemDecimalSeparator, IsTheCurrentLocalesPoint)
{
    std::setlocale(LC_ALL, "C");
    // Under the C locale the point is ".".
    EXPECT_EQ(SystemDecimalSeparator(), ".");
}
#endif

} // namespace
