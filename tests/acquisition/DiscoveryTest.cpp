/*
 * Checks DiscoverDevices against the fake driver. Each case sets the highest board index and the
 * answers the name lookups give, then checks the listed entries. It also checks that the name
 * function was called once per index in order, each time with a zeroed 260-byte buffer whose
 * length field starts at 260. The cases cover no boards, failed lookups that keep their place as
 * an error entry, reported lengths below and above the name and the buffer, embedded zero bytes,
 * and bytes above 127.
 */
#include "acquisition/Discovery.h"

#include "tests/support/FakeDriver.h"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

using namespace pellomir;

namespace {

// Name labels each instance through both the stream printer and the name generator given to
// INSTANTIATE_TEST_SUITE_P.
struct DiscoveryCase {
    const char* Name;
    std::int32_t HighestIndex;
    std::vector<fake::NameAnswer> Names;
    std::vector<std::string> Expected;
    friend std::ostream& operator<<(std::ostream& out, const DiscoveryCase& c) { return out << c.Name; }
};

fake::NameAnswer Named(std::string bytes, std::optional<std::uint32_t> length = std::nullopt)
{
    return {.Status = 0, .Bytes = std::move(bytes), .ReportedLength = length};
}

// Bytes and a length are filled in to show that a nonzero status makes DiscoverDevices ignore
// them: the expected entry holds only the error text.
fake::NameAnswer Failing(std::uint32_t status)
{
    return {.Status = status, .Bytes = "ignored", .ReportedLength = 3};
}

// Exactly fills the 260-byte name buffer the lookups are expected to receive.
const std::string k260(260, 'n');

class DiscoveryTest : public testing::TestWithParam<DiscoveryCase> {
protected:
    void SetUp() override { fake::ResetBoard(); }
};

TEST_P(DiscoveryTest, ListsOneEntryPerIndex)
{
    const DiscoveryCase& c = GetParam();
    // -1 means no boards; the most negative int32 checks that counting up to it lists nothing.
    fake::Board().HighestIndex = c.HighestIndex;
    fake::Board().Names = c.Names;

    EXPECT_EQ(DiscoverDevices(), c.Expected);

    const auto lookups = fake::Board().CallsTo("BRD_GetNameA");
    // One lookup per listed entry, so a failed lookup is neither retried nor skipped.
    ASSERT_EQ(lookups.size(), c.Expected.size());
    for (std::size_t i = 0; i < lookups.size(); ++i) {
        EXPECT_EQ(lookups[i].DeviceIndex, static_cast<std::int64_t>(i));
        EXPECT_EQ(lookups[i].NameCapacity, 260u);
        EXPECT_EQ(lookups[i].NameLengthOnEntry, 260u);
        EXPECT_TRUE(lookups[i].NameBufferZeroed);
    }
}

// LengthAboveTheBuffer reports 100000 and gets only the 260 buffer bytes; LengthPastTheName
// reports 4 for "ab" and gets the two zero bytes of the zeroed buffer.
INSTANTIATE_TEST_SUITE_P(Boards, DiscoveryTest,
    testing::Values(DiscoveryCase {"NoBoards", -1, {}, {}},
        DiscoveryCase {"VeryNegativeHighest", -2147483647 - 1, {}, {}},
        DiscoveryCase {"OneBoard", 0, {Named("abc")}, {"[0] abc"}},
        DiscoveryCase {"FailedLookupKeepsItsPlace", 2, {Named("a"), Named("b"), Failing(5)},
            {"[0] a", "[1] b", "[2] <Error 5 from BRD_GetName>"}},
        DiscoveryCase {"EveryLookupFails", 1, {Failing(1), Failing(0xFFFFFFFFu)},
            {"[0] <Error 1 from BRD_GetName>", "[1] <Error 4294967295 from BRD_GetName>"}},
        DiscoveryCase {"LengthZero", 0, {Named("abc", 0)}, {"[0] "}},
        DiscoveryCase {"LengthShorterThanName", 0, {Named("abcdef", 2)}, {"[0] ab"}},
        DiscoveryCase {"EmbeddedNulBytesAreKept", 0, {Named(std::string("a\0b\0", 4))}, {std::string("[0] a\0b\0", 8)}},
        DiscoveryCase {"LengthPastTheNameKeepsTheZeroedRest", 0, {Named("ab", 4)}, {std::string("[0] ab\0\0", 8)}},
        DiscoveryCase {"FullBuffer", 0, {Named(k260)}, {"[0] " + k260}},
        DiscoveryCase {"LengthAboveTheBufferIsCutAtTheBuffer", 0, {Named(k260 + "overflow", 100000)}, {"[0] " + k260}},
        DiscoveryCase {"BytesAbove127PassUnchanged", 0,
            {Named("M\xfc"
                   "ller \xb1")},
            {"[0] M\xfc"
             "ller \xb1"}}),
    [](const testing::TestParamInfo<DiscoveryCase>& info) { return info.param.Name; });

} // namespace
