#include "board/comedi/Boards.h"

#include "board/comedi/Statuses.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace pellomir::comedi {

namespace {

constexpr unsigned kChannelCount = 16;

// A range's limits come from the kernel in microvolts; a containment test
// allows far less than one of them.
constexpr double kVoltTolerance = 1e-9;

std::uint32_t OpenFailure(int error)
{
    switch (error) {
    case ENOENT:
        return kMissing;
    case ENODEV:
    case ENXIO:
        return kVanished;
    case EACCES:
    case EPERM:
        return kNoPermission;
    case EBUSY:
        return kBusy;
    default:
        return kReadFailed;
    }
}

// A refused instruction: a running command or another program's lock keeps
// the subdevice busy; a detached or unplugged board is gone.
std::uint32_t CallFailure(int error)
{
    switch (error) {
    case EBUSY:
    case EACCES:
    case EPERM:
        return kBusy;
    case ENODEV:
    case ENXIO:
        return kVanished;
    default:
        return kReadFailed;
    }
}

unsigned ReferenceOf(int flags)
{
    if (flags & SDF_GROUND)
        return AREF_GROUND;
    if (flags & SDF_COMMON)
        return AREF_COMMON;
    if (flags & SDF_DIFF)
        return AREF_DIFF;
    if (flags & SDF_OTHER)
        return AREF_OTHER;
    return AREF_GROUND;
}

void Close(Board& board)
{
    if (board.Calibration)
        comedi_cleanup_calibration(board.Calibration);
    board.Calibration = nullptr;
    if (board.Handle)
        comedi_close(board.Handle);
    board.Handle = nullptr;
}

// A board that went away is closed, so its next call opens it afresh.
std::uint32_t Lost(Board& board, std::uint32_t status)
{
    if (status == kVanished) {
        Close(board);
        board.OpenStatus = kVanished;
    }
    return status;
}

// Opens the board's device and learns its analog inputs; a status otherwise.
std::uint32_t Open(Board& board)
{
    if (board.Handle)
        return kOk;
    comedi_t* handle = comedi_open(board.Path.c_str());
    if (!handle)
        return board.OpenStatus = OpenFailure(comedi_errno());
    const int subdevice = comedi_find_subdevice_by_type(handle, COMEDI_SUBD_AI, 0);
    if (subdevice < 0) {
        comedi_close(handle);
        return board.OpenStatus = kNoAnalogInput;
    }
    board.Handle = handle;
    board.Subdevice = static_cast<unsigned>(subdevice);
    const int channels = comedi_get_n_channels(handle, board.Subdevice);
    board.Channels = channels > 0 ? static_cast<unsigned>(channels) : 0;
    const int flags = comedi_get_subdevice_flags(handle, board.Subdevice);
    board.Reference = ReferenceOf(flags < 0 ? 0 : flags);
    if (const char* name = comedi_get_board_name(handle))
        board.Attached.BoardName = name;
    // A board calibrated in software reads true volts only through its file;
    // without one (never calibrated) it reads through the plain converter.
    if (flags > 0 && (flags & SDF_SOFT_CALIBRATED)) {
        if (char* path = comedi_get_default_calibration_path(handle)) {
            board.Calibration = comedi_parse_calibration_file(path);
            std::free(path);
        }
    }
    board.OpenStatus = kOk;
    return kOk;
}

// The smallest volt range of the channel that holds -halfSpan .. +halfSpan,
// the first of equals; -1 when none does.
int SmallestRange(comedi_t* handle, unsigned subdevice, unsigned channel, double halfSpan)
{
    const int count = comedi_get_n_ranges(handle, subdevice, channel);
    int best = -1;
    double bestWidth = std::numeric_limits<double>::infinity();
    for (int index = 0; index < count; ++index) {
        const comedi_range* range = comedi_get_range(handle, subdevice, channel, static_cast<unsigned>(index));
        if (!range || range->unit != UNIT_volt)
            continue;
        if (range->min > -halfSpan + kVoltTolerance || range->max < halfSpan - kVoltTolerance)
            continue;
        const double width = range->max - range->min;
        if (width < bestWidth) {
            best = index;
            bestWidth = width;
        }
    }
    return best;
}

struct ChannelRead {
    unsigned Range = 0;
    comedi_range Limits {};
    lsampl_t MaxData = 0;
    lsampl_t Data = 0;
};

double Volts(const Board& board, unsigned channel, ChannelRead& read)
{
    // The ends of the scale stand for anything beyond them: the range's own ends.
    if (read.Data == 0)
        return read.Limits.min;
    if (read.Data >= read.MaxData)
        return read.Limits.max;
    if (board.Calibration) {
        comedi_polynomial_t polynomial {};
        if (comedi_get_softcal_converter(
                board.Subdevice, channel, read.Range, COMEDI_TO_PHYSICAL, board.Calibration, &polynomial)
            == 0)
            return comedi_to_physical(read.Data, &polynomial);
    }
    return comedi_to_phys(read.Data, &read.Limits, read.MaxData);
}

} // namespace

double RangeHalfSpan(std::uint32_t rangeCode)
{
    switch (rangeCode) {
    case 0x3432E142u:
        return 12.0;
    case 0x3031E142u:
        return 5.0;
    case 0x3530E142u:
        return 2.5;
    case 0xBD32E142u:
        return 1.25;
    case 0xBC31E142u:
        return 0.625;
    case 0x3835E142u:
        return 0.3125;
    case 0x3032E142u:
        return 10.0;
    default:
        return 0.0;
    }
}

std::string BoardName(const std::string& board, const std::string& path, std::size_t capacity)
{
    if (board.empty())
        return path.substr(0, std::min(path.size(), capacity));
    const std::string suffix = " (" + path + ")";
    if (suffix.size() >= capacity)
        return (board + suffix).substr(0, capacity);
    return board.substr(0, std::min(board.size(), capacity - suffix.size())) + suffix;
}

Boards::Boards(std::string deviceListPath)
    : DeviceListPath(std::move(deviceListPath))
{
}

Boards::~Boards()
{
    CloseAll();
}

void Boards::CloseAll()
{
    for (Board& board : List)
        Close(board);
    List.clear();
}

std::int32_t Boards::Discover()
{
    CloseAll();
    Discovered = true;
    for (AttachedDevice& attached : ReadDeviceList(DeviceListPath)) {
        Board board;
        board.Path = "/dev/comedi" + std::to_string(attached.Minor);
        board.Attached = std::move(attached);
        // A board that cannot be opened now stays listed under the kernel's
        // name, and its calls say why; only a board known to lack analog
        // inputs is left out.
        if (Open(board) == kNoAnalogInput)
            continue;
        List.push_back(std::move(board));
        if (List.size() == static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
            break;
    }
    return static_cast<std::int32_t>(List.size()) - 1;
}

Board* Boards::Find(std::int64_t index)
{
    if (!Discovered)
        Discover();
    if (index < 0 || static_cast<std::uint64_t>(index) >= List.size())
        return nullptr;
    return &List[static_cast<std::size_t>(index)];
}

std::uint32_t Boards::Name(std::int64_t index, std::uint32_t capacity, char* name, std::uint32_t* length)
{
    Board* board = Find(index);
    if (!board)
        return kBadDevice;
    if (!name || !length)
        return kNullPointer;
    const std::string text = BoardName(board->Attached.BoardName, board->Path, capacity);
    std::memcpy(name, text.data(), text.size());
    if (text.size() < capacity)
        name[text.size()] = '\0';
    *length = static_cast<std::uint32_t>(text.size());
    return kOk;
}

std::uint32_t Boards::Reset(std::int64_t index)
{
    Board* board = Find(index);
    if (!board)
        return kBadDevice;
    if (const std::uint32_t status = Open(*board))
        return status;
    // The analog inputs have no reset of their own: ending whatever runs on
    // them is what leaves them ready for single reads.
    if (comedi_cancel(board->Handle, board->Subdevice) < 0)
        return Lost(*board, CallFailure(comedi_errno()));
    return kOk;
}

std::uint32_t Boards::Scan(std::int64_t index, double* values, std::uint32_t rangeCode)
{
    Board* board = Find(index);
    if (!board)
        return kBadDevice;
    const double halfSpan = RangeHalfSpan(rangeCode);
    if (halfSpan == 0.0)
        return kBadRange;
    if (!values)
        return kNullPointer;
    if (const std::uint32_t status = Open(*board))
        return status;

    const unsigned count = std::min(board->Channels, kChannelCount);
    std::array<ChannelRead, kChannelCount> reads {};
    std::array<comedi_insn, kChannelCount> instructions {};
    for (unsigned channel = 0; channel < count; ++channel) {
        ChannelRead& read = reads[channel];
        const int range = SmallestRange(board->Handle, board->Subdevice, channel, halfSpan);
        if (range < 0)
            return kNoRange;
        read.Range = static_cast<unsigned>(range);
        read.Limits = *comedi_get_range(board->Handle, board->Subdevice, channel, read.Range);
        read.MaxData = comedi_get_maxdata(board->Handle, board->Subdevice, channel);
        comedi_insn& instruction = instructions[channel];
        instruction.insn = INSN_READ;
        instruction.n = 1;
        instruction.data = &read.Data;
        instruction.subdev = board->Subdevice;
        instruction.chanspec = CR_PACK(channel, read.Range, board->Reference);
    }
    // All channels in one call into the kernel, so they are read as close together as the board allows.
    if (count > 0) {
        comedi_insnlist list {};
        list.n_insns = count;
        list.insns = instructions.data();
        const int done = comedi_do_insnlist(board->Handle, &list);
        if (done < 0)
            return Lost(*board, CallFailure(comedi_errno()));
        if (static_cast<unsigned>(done) != count)
            return kReadFailed;
    }
    std::array<double, kChannelCount> scan;
    scan.fill(std::numeric_limits<double>::quiet_NaN());
    for (unsigned channel = 0; channel < count; ++channel)
        scan[channel] = Volts(*board, channel, reads[channel]);
    std::copy(scan.begin(), scan.end(), values);
    return kOk;
}

} // namespace pellomir::comedi
