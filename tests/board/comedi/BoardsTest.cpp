/*
 * Runs the comedi Boards class against fake_comedi, a global fake in which nodes under
 * /dev/comediN carry subdevices, readings and injected errno values. Each test attaches devices,
 * writes the matching kernel device list into a temporary folder, and builds Boards from that
 * file. The tests cover parsing the list, discovering boards, naming them, choosing a range,
 * converting readings, calibrating, mapping errors to statuses, reopening a board and reset. The
 * fixture resets the global fake before and after each test, because every test shares it.
 */
#include "board/comedi/Boards.h"
#include "tests/board/comedi/FakeComedi.h"
#include "board/comedi/ProcList.h"
#include "board/comedi/Statuses.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace pellomir::comedi;

namespace {

// These are the same seven codes the simulator tests pair with ±12, ±5, ±2.5, ±1.25, ±0.625,
// ±0.3125 and ±10 V.
constexpr std::uint32_t k12V = 0x3432E142u;
constexpr std::uint32_t k5V = 0x3031E142u;
constexpr std::uint32_t k2_5V = 0x3530E142u;
constexpr std::uint32_t k1_25V = 0xBD32E142u;
constexpr std::uint32_t k0_625V = 0xBC31E142u;
constexpr std::uint32_t k0_3125V = 0x3835E142u;
constexpr std::uint32_t k10V = 0x3032E142u;

// The kernel's list as it prints it: a header, the attached devices, then the drivers.
std::string DeviceList(const std::vector<AttachedDevice>& devices)
{
    std::string text = "comedi version 0.7.76\nformat string: \"%2d: %-20s %-20s %4d\", i, driver_name, "
                       "board_name, n_subdevices\n";
    for (const AttachedDevice& device : devices) {
        std::string board = device.BoardName;
        // Pads the board name to 20 characters as the kernel's %-20s does, and the minor is
        // right-aligned in two characters, like %2d.
        board.resize(std::max<std::size_t>(board.size(), 20), ' ');
        text += (device.Minor < 10 ? " " : "") + std::to_string(device.Minor) + ": fake_driver          " + board
            + "    4\n";
    }
    if (devices.empty())
        text += "no devices\n";
    text += "fake_driver:\n fake_driver\n";
    return text;
}

// The default ranges put ±10 V at index 0 and ±5 V at index 1, as the range-choice cases below
// show.
fake_comedi::Subdevice AnalogInputs(unsigned channels, std::vector<comedi_range> ranges = fake_comedi::TenAndFive())
{
    fake_comedi::Subdevice inputs;
    inputs.Channels = channels;
    inputs.Ranges = std::move(ranges);
    return inputs;
}

fake_comedi::Subdevice DigitalLines()
{
    fake_comedi::Subdevice lines;
    lines.Type = COMEDI_SUBD_DIO;
    lines.Channels = 24;
    lines.MaxData = 1;
    lines.Ranges = {{0.0, 5.0, UNIT_volt}};
    return lines;
}

std::string NodePath(unsigned minor)
{
    return "/dev/comedi" + std::to_string(minor);
}

class ComediBoardsTest : public ::testing::Test {
protected:
    // fake_comedi is process-wide, so a reset on both sides keeps one test's nodes and counters
    // out of the next.
    ComediBoardsTest() { fake_comedi::Reset(); }
    ~ComediBoardsTest() override { fake_comedi::Reset(); }

    // An attached device with a node; the kernel lists it under the same name.
    fake_comedi::Node& Attach(unsigned minor, const std::string& name, std::vector<fake_comedi::Subdevice> subdevices)
    {
        // The list entry and the node are kept separately, so a test can later remove or replace a
        // node while the device stays listed.
        Listed.push_back({minor, name});
        fake_comedi::Node& node = fake_comedi::TheWorld().Nodes[NodePath(minor)];
        node.BoardName = name;
        node.Subdevices = std::move(subdevices);
        return node;
    }

    std::string ListPath()
    {
        // Rewrites the list from everything attached so far, so it must be called after the last
        // Attach a Boards should see.
        Folder.Write("comedi", DeviceList(Listed));
        return (Folder.Path() / "comedi").string();
    }

    std::vector<std::string> Names(Boards& boards)
    {
        std::vector<std::string> names;
        const std::int32_t highest = boards.Discover();
        // A failed name is recorded as "status N", so one comparison against the expected vector
        // covers both outcomes.
        for (std::int32_t index = 0; index <= highest; ++index) {
            std::array<char, 260> name {};
            std::uint32_t length = 260;
            const std::uint32_t status = boards.Name(index, 260, name.data(), &length);
            names.push_back(status == kOk ? std::string(name.data(), length) : "status " + std::to_string(status));
        }
        return names;
    }

    TempWorkingFolder Folder;
    std::vector<AttachedDevice> Listed;
};

// A buffer the library must leave as it is on a failure.
std::array<double, 16> Untouched()
{
    std::array<double, 16> values;
    values.fill(-123.0);
    return values;
}

TEST(ComediDeviceListTest, ParsesTheKernelsListSkippingHeaderAndDrivers)
{
    // The parser keeps the three device lines: the one ending in \r\n is trimmed, and "USB DUX
    // board" keeps its spaces. It skips the header, the driver section, "bad: line" and the short
    // " 7: truncated".
    const std::string text = "comedi version 0.7.76\n"
                             "format string: \"%2d: %-20s %-20s %4d\", i, driver_name, board_name, n_subdevices\n"
                             " 0: ni_pcimio            pci-6221                14\n"
                             " 3: comedi_test          comedi_test              4\r\n"
                             "12: usbdux               USB DUX board            5\n"
                             "ni_pcimio:\n"
                             " pci-6221\n"
                             "bad: line\n"
                             " 7: truncated\n";
    const std::vector<AttachedDevice> devices = ParseDeviceList(text);
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].Minor, 0u);
    EXPECT_EQ(devices[0].BoardName, "pci-6221");
    EXPECT_EQ(devices[1].Minor, 3u);
    EXPECT_EQ(devices[1].BoardName, "comedi_test");
    EXPECT_EQ(devices[2].Minor, 12u);
    EXPECT_EQ(devices[2].BoardName, "USB DUX board");

    EXPECT_TRUE(ParseDeviceList("comedi version 0.7.76\nno devices\n").empty());
    EXPECT_TRUE(ParseDeviceList("").empty());
    EXPECT_TRUE(ReadDeviceList("/nonexistent/comedi").empty());
}

TEST_F(ComediBoardsTest, ListsAttachedBoardsWithAnalogInputsAsIndicesWithoutGaps)
{
    // Minor 2 has no analog input and is left out, so indices 0, 1 and 2 are minors 0, 5 and 7.
    Attach(0, "pci-6221", {AnalogInputs(16), DigitalLines()});
    Attach(2, "pci-dio-24", {DigitalLines()});
    Attach(5, "comedi_test", {AnalogInputs(8)});
    // Not openable by this user: it stays listed, under the kernel's name.
    Attach(7, "pci-6229", {AnalogInputs(16)}).OpenErrno = EACCES;

    Boards boards(ListPath());
    const std::vector<std::string> expected {
        "pci-6221 (/dev/comedi0)", "comedi_test (/dev/comedi5)", "pci-6229 (/dev/comedi7)"};
    EXPECT_EQ(Names(boards), expected);
    // Discovering again closes what it opened before and finds the same.
    EXPECT_EQ(Names(boards), expected);
    // Minors 0 and 5 are the only ones that open with analog inputs, so exactly two handles stay
    // open. Any more would mean the first discovery's handles were never closed.
    EXPECT_EQ(fake_comedi::TheWorld().OpenHandles, 2);
}

TEST_F(ComediBoardsTest, NoBoardsGiveHighestIndexMinusOne)
{
    {
        Boards boards((Folder.Path() / "absent").string());
        EXPECT_EQ(boards.Discover(), -1);
    }
    {
        Boards boards(ListPath());
        EXPECT_EQ(boards.Discover(), -1);
    }
    Attach(1, "pci-dio-24", {DigitalLines()});
    Boards boards(ListPath());
    // A list holding only a digital board gives -1 as well, and the handle opened to inspect it is
    // closed again.
    EXPECT_EQ(boards.Discover(), -1);
    EXPECT_EQ(fake_comedi::TheWorld().OpenHandles, 0);
    auto values = Untouched();
    EXPECT_EQ(boards.Scan(0, values.data(), k5V), kBadDevice);
    EXPECT_EQ(boards.Scan(-1, values.data(), k5V), kBadDevice);
}

TEST_F(ComediBoardsTest, NamesCarryTheirDeviceAndFitTheCapacity)
{
    const std::string longName(260, 'x');
    // An empty board name leaves only the device path, with no parentheses.
    Attach(0, "", {AnalogInputs(16)});
    Attach(1, longName, {AnalogInputs(16)});
    Attach(2, "pci-6221", {AnalogInputs(16)});
    Boards boards(ListPath());
    ASSERT_EQ(boards.Discover(), 2);

    struct Case {
        std::int64_t Index;
        std::uint32_t Capacity;
        std::string Name;
    };
    // The 15-character " (/dev/comediN)" suffix is kept and the board name is cut instead: 245 x's
    // fill 260, and capacity 18 leaves "pci". At capacity 10 the suffix cannot fit, and the text
    // is simply cut at the capacity.
    const Case cases[] {
        {0, 260, "/dev/comedi0"},
        {1, 260, std::string(260 - 15, 'x') + " (/dev/comedi1)"},
        {2, 260, "pci-6221 (/dev/comedi2)"},
        {2, 18, "pci (/dev/comedi2)"},
        {2, 10, "pci-6221 ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // One byte larger than the biggest capacity and zero-filled, so name[260] can reveal a
        // write past the capacity.
        std::array<char, 261> name {};
        std::uint32_t length = 260;
        ASSERT_EQ(boards.Name(c.Index, c.Capacity, name.data(), &length), kOk);
        EXPECT_EQ(std::string(name.data(), length), c.Name);
        EXPECT_LE(length, c.Capacity);
        EXPECT_EQ(name[c.Capacity], '\0'); // nothing written past the capacity
    }

    std::array<char, 260> name {};
    std::uint32_t length = 260;
    EXPECT_EQ(boards.Name(3, 260, name.data(), &length), kBadDevice);
    EXPECT_EQ(boards.Name(-1, 260, name.data(), &length), kBadDevice);
    EXPECT_EQ(boards.Name(INT64_MIN, 260, name.data(), &length), kBadDevice);
    EXPECT_EQ(boards.Name(0, 260, nullptr, &length), kNullPointer);
    EXPECT_EQ(boards.Name(0, 260, name.data(), nullptr), kNullPointer);
    // Every failing call above leaves the length and the buffer as the caller set them.
    EXPECT_EQ(length, 260u);
    EXPECT_EQ(name[0], '\0');
}

TEST_F(ComediBoardsTest, EachRangeCodeReadsAtTheSmallestRangeThatHoldsIt)
{
    const std::vector<comedi_range> tenAndFive = fake_comedi::TenAndFive();
    const std::vector<comedi_range> fiveOnly {{-5.0, 5.0, UNIT_volt}};
    // Unipolar and current ranges never hold a bipolar span; among equals the first counts.
    const std::vector<comedi_range> many {{0.0, 10.0, UNIT_volt}, {-20.0, 20.0, 1 /* mA */}, {-10.0, 10.0, UNIT_volt},
        {-5.0, 5.0, UNIT_volt}, {-1.0, 1.0, UNIT_volt}, {-1.0, 1.0, UNIT_volt}, {-0.2, 0.2, UNIT_volt}};
    struct Case {
        const char* Board;
        const std::vector<comedi_range>* Ranges;
        std::uint32_t Code;
        int Range; // expected range index, -1 for none
    };
    const Case cases[] {
        {"10/5", &tenAndFive, k12V, -1},
        {"10/5", &tenAndFive, k10V, 0},
        {"10/5", &tenAndFive, k5V, 1},
        {"10/5", &tenAndFive, k2_5V, 1},
        {"10/5", &tenAndFive, k1_25V, 1},
        {"10/5", &tenAndFive, k0_625V, 1},
        {"10/5", &tenAndFive, k0_3125V, 1},
        {"5", &fiveOnly, k12V, -1},
        {"5", &fiveOnly, k10V, -1},
        {"5", &fiveOnly, k5V, 0},
        {"5", &fiveOnly, k0_3125V, 0},
        {"many", &many, k12V, -1},
        {"many", &many, k10V, 2},
        {"many", &many, k2_5V, 3},
        {"many", &many, k1_25V, 3},
        {"many", &many, k0_625V, 4},
        {"many", &many, k0_3125V, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Board) + " code " + std::to_string(c.Code));
        fake_comedi::Reset();
        Listed.clear();
        fake_comedi::Subdevice inputs = AnalogInputs(8, *c.Ranges);
        // 65535 is the maximum reading, so the converted value must equal the chosen range's max
        // exactly.
        inputs.Readings.assign(8, 65535); // full scale: reads the range's top
        Attach(0, "board", {inputs});
        Boards boards(ListPath());
        auto values = Untouched();
        const std::uint32_t status = boards.Scan(0, values.data(), c.Code);
        if (c.Range < 0) {
            EXPECT_EQ(status, kNoRange);
            EXPECT_EQ(values, Untouched());
            // With no suitable range, no instruction list reaches the device at all.
            EXPECT_EQ(fake_comedi::TheWorld().InstructionLists, 0);
            continue;
        }
        ASSERT_EQ(status, kOk);
        ASSERT_EQ(fake_comedi::TheWorld().LastList.size(), 8u);
        for (const fake_comedi::Read& read : fake_comedi::TheWorld().LastList)
            EXPECT_EQ(read.Range, static_cast<unsigned>(c.Range));
        EXPECT_EQ(values[0], (*c.Ranges)[c.Range].max);
    }

    Attach(0, "board", {AnalogInputs(8)});
    Boards boards(ListPath());
    auto values = Untouched();
    // Codes that are not recognised give kBadRange, while a recognised code the board cannot hold
    // gives kNoRange.
    EXPECT_EQ(boards.Scan(0, values.data(), 0), kBadRange);
    EXPECT_EQ(boards.Scan(0, values.data(), 0x3032E143u), kBadRange);
    EXPECT_EQ(boards.Scan(0, nullptr, k5V), kNullPointer);
    EXPECT_EQ(values, Untouched());
}

TEST_F(ComediBoardsTest, ScanReadsUpToSixteenChannelsInOneCallAndNaNForTheRest)
{
    fake_comedi::Subdevice eight = AnalogInputs(8);
    eight.Readings = {0, 65535, 32768, 1, 65534, 16384, 49152, 32767};
    fake_comedi::Subdevice sixteen = AnalogInputs(16);
    sixteen.Readings.assign(16, 49152);
    fake_comedi::Subdevice many = AnalogInputs(32);
    many.Readings.assign(32, 16384);
    // A differential-only subdevice is read with AREF_DIFF instead of AREF_GROUND.
    many.Flags = SDF_READABLE | SDF_DIFF; // differential only
    // The digital subdevice comes first, so the analog inputs are subdevice 1 on this board.
    Attach(0, "eight", {DigitalLines(), eight});
    Attach(1, "sixteen", {sixteen});
    Attach(4, "many", {many});
    Boards boards(ListPath());
    ASSERT_EQ(boards.Discover(), 2);

    auto values = Untouched();
    ASSERT_EQ(boards.Scan(0, values.data(), k10V), kOk);
    EXPECT_EQ(fake_comedi::TheWorld().InstructionLists, 1);
    ASSERT_EQ(fake_comedi::TheWorld().LastList.size(), 8u);
    for (unsigned channel = 0; channel < 8; ++channel) {
        const fake_comedi::Read& read = fake_comedi::TheWorld().LastList[channel];
        EXPECT_EQ(read.Subdevice, 1u);
        EXPECT_EQ(read.Channel, channel);
        EXPECT_EQ(read.Reference, unsigned {AREF_GROUND});
    }
    // Volts are min + raw · (max - min) / 65535. For example, raw 32768 on ±10 V gives -10 + 32768
    // · 20 / 65535 ≈ 0.00015.
    const double step = 20.0 / 65535;
    EXPECT_EQ(values[0], -10.0); // the ends of the scale are the range's ends
    EXPECT_EQ(values[1], 10.0);
    EXPECT_NEAR(values[2], -10.0 + 32768 * step, 1e-12);
    EXPECT_NEAR(values[3], -10.0 + step, 1e-12);
    EXPECT_NEAR(values[4], 10.0 - step, 1e-12);
    EXPECT_NEAR(values[7], -10.0 + 32767 * step, 1e-12);
    for (unsigned channel = 8; channel < 16; ++channel)
        EXPECT_TRUE(std::isnan(values[channel])) << channel;

    values = Untouched();
    ASSERT_EQ(boards.Scan(1, values.data(), k5V), kOk);
    for (double volts : values)
        EXPECT_NEAR(volts, -5.0 + 49152 * 10.0 / 65535, 1e-12);

    values = Untouched();
    // Index 2 is minor 4, whose 32 channels are cut to the first 16 in a single list.
    ASSERT_EQ(boards.Scan(2, values.data(), k5V), kOk);
    ASSERT_EQ(fake_comedi::TheWorld().LastList.size(), 16u);
    EXPECT_EQ(fake_comedi::TheWorld().LastList.back().Channel, 15u);
    EXPECT_EQ(fake_comedi::TheWorld().LastList.back().Reference, unsigned {AREF_DIFF});
    EXPECT_FALSE(std::isnan(values[15]));
}

TEST_F(ComediBoardsTest, SoftCalibratedBoardsReadThroughTheirCalibrationFile)
{
    auto softInputs = [] {
        fake_comedi::Subdevice inputs = AnalogInputs(2);
        inputs.Flags |= SDF_SOFT_CALIBRATED;
        inputs.Readings = {1000, 65535};
        return inputs;
    };
    fake_comedi::Node& calibrated = Attach(0, "calibrated", {softInputs()});
    calibrated.CalibrationPath = "/var/lib/comedi/calibrations/calibrated_0";
    calibrated.CalibrationParses = true;
    // Raw 1000 calibrates to -10.5 + 0.001 · 1000 = -9.5. The top reading still comes out as 10.0
    // and not as -10.5 + 65.535.
    calibrated.CalibrationOffset = -10.5;
    calibrated.CalibrationGain = 0.001;
    // Neither a board without a calibration path nor one whose file fails to parse uses
    // calibration; both read the plain -10 + 1000 · 20 / 65535.
    Attach(1, "never-calibrated", {softInputs()});
    fake_comedi::Node& broken = Attach(2, "broken-file", {softInputs()});
    broken.CalibrationPath = "/var/lib/comedi/calibrations/broken_2";
    {
        Boards boards(ListPath());
        ASSERT_EQ(boards.Discover(), 2);
        auto values = Untouched();
        ASSERT_EQ(boards.Scan(0, values.data(), k10V), kOk);
        EXPECT_DOUBLE_EQ(values[0], -10.5 + 0.001 * 1000);
        EXPECT_EQ(values[1], 10.0);
        for (std::int64_t plain : {1, 2}) {
            values = Untouched();
            ASSERT_EQ(boards.Scan(plain, values.data(), k10V), kOk);
            EXPECT_NEAR(values[0], -10.0 + 1000 * 20.0 / 65535, 1e-12);
        }
        // Only the board whose file parsed keeps a calibration open, and destroying Boards closes
        // it along with the handles.
        EXPECT_EQ(fake_comedi::TheWorld().OpenCalibrations, 1);
    }
    EXPECT_EQ(fake_comedi::TheWorld().OpenCalibrations, 0);
    EXPECT_EQ(fake_comedi::TheWorld().OpenHandles, 0);
}

TEST_F(ComediBoardsTest, FailuresGiveTheirOwnStatusAndLeaveTheBufferAlone)
{
    struct Case {
        const char* What;
        int OpenErrno;
        int ReadErrno;
        std::uint32_t Status;
    };
    // Each row sets either an open error or a read error, together with the status Scan must give
    // for it.
    const Case cases[] {
        {"node the user may not open", EACCES, 0, kNoPermission},
        {"node refused by policy", EPERM, 0, kNoPermission},
        {"listed, but no node", ENOENT, 0, kMissing},
        {"detached before it opened", ENODEV, 0, kVanished},
        {"command of another program running", 0, EBUSY, kBusy},
        {"locked by another program", 0, EACCES, kBusy},
        {"unplugged", 0, ENODEV, kVanished},
        {"input/output error", 0, EIO, kReadFailed},
        {"refused list", 0, EINVAL, kReadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        fake_comedi::Reset();
        Listed.clear();
        fake_comedi::Node& node = Attach(3, "board", {AnalogInputs(16)});
        node.OpenErrno = c.OpenErrno;
        node.ReadErrno = c.ReadErrno;
        Boards boards(ListPath());
        // A board that cannot be opened is still discovered and named; the error only appears at
        // Scan, and at Reset when the open fails.
        ASSERT_EQ(boards.Discover(), 0);
        std::array<char, 260> name {};
        std::uint32_t length = 260;
        EXPECT_EQ(boards.Name(0, 260, name.data(), &length), kOk);
        auto values = Untouched();
        EXPECT_EQ(boards.Scan(0, values.data(), k5V), c.Status);
        EXPECT_EQ(values, Untouched());
        if (c.OpenErrno) {
            EXPECT_EQ(boards.Reset(0), c.Status);
        }
    }
}

TEST_F(ComediBoardsTest, ABoardThatWentAwayIsOpenedAfreshAtItsNextCall)
{
    fake_comedi::Subdevice inputs = AnalogInputs(8);
    inputs.Readings.assign(8, 32768);
    Attach(0, "usb-board", {inputs});
    Attach(1, "locked-out", {inputs}).OpenErrno = EACCES;
    Boards boards(ListPath());
    ASSERT_EQ(boards.Discover(), 1);
    auto values = Untouched();

    fake_comedi::World& world = fake_comedi::TheWorld();
    // ENODEV on a read gives kVanished and closes the handle, so the next call opens the node
    // again.
    world.Nodes[NodePath(0)].ReadErrno = ENODEV;
    EXPECT_EQ(boards.Scan(0, values.data(), k5V), kVanished);
    EXPECT_EQ(world.OpenHandles, 0);
    world.Nodes.erase(NodePath(0));
    // With the node gone, the reopen fails and Scan reports kMissing. Once the node is restored,
    // the same index reads again.
    EXPECT_EQ(boards.Scan(0, values.data(), k5V), kMissing);
    world.Nodes[NodePath(0)].Subdevices = {inputs};
    EXPECT_EQ(boards.Scan(0, values.data(), k5V), kOk);

    // Once it may be opened, a board listed without being opened is found to lack analog inputs.
    world.Nodes[NodePath(1)] = fake_comedi::Node {};
    world.Nodes[NodePath(1)].Subdevices = {DigitalLines()};
    EXPECT_EQ(boards.Scan(1, values.data(), k5V), kNoAnalogInput);
    EXPECT_EQ(boards.Reset(1), kNoAnalogInput);
}

TEST_F(ComediBoardsTest, ResetEndsWhatRunsOnTheAnalogInputs)
{
    Attach(0, "board", {DigitalLines(), DigitalLines(), AnalogInputs(16)});
    Attach(1, "busy", {AnalogInputs(16)}).CancelErrno = EBUSY;
    // Calls before any discovery find the boards first.
    Boards boards(ListPath());
    EXPECT_EQ(boards.Reset(0), kOk);
    // Reset cancels only the analog subdevice, index 2 behind the two digital ones. A cancel
    // failing with EBUSY gives kBusy.
    EXPECT_EQ(fake_comedi::TheWorld().Cancelled, std::vector<unsigned> {2});
    EXPECT_EQ(boards.Reset(1), kBusy);
    // Only two boards were attached, so index 2 lies past the end.
    EXPECT_EQ(boards.Reset(2), kBadDevice);
    EXPECT_EQ(boards.Reset(-1), kBadDevice);
}

} // namespace
