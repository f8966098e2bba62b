/*
 * Stands in for comedilib's C entry points, working on the one process-wide World: comedi_open
 * looks a Node up by path and returns a handle pointing at it, the query calls read that node's
 * scripted subdevices, and comedi_do_insnlist, comedi_cancel and the calibration calls also record
 * their use in the World. A failing call stores its error number in a file-local variable that
 * comedi_errno returns later. Opens and closes, and parses and cleanups, move counters that tests
 * can check for balance. Handles and calibrations point into the World's node map, so they must be
 * released before Reset replaces it.
 */
#include "tests/board/comedi/FakeComedi.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

// Gives the opaque comedi_t its body: a pointer to the scripted Node, which stays owned by the
// World's map.
struct comedi_t_struct {
    fake_comedi::Node* Node;
};

namespace fake_comedi {

namespace {

// Set by Fail and Find, read by comedi_errno, and cleared only by Reset; a later success leaves it
// as it was.
int LastError = 0;

// Returns -1 so that int-returning entry points can end with return Fail(...).
int Fail(int error)
{
    LastError = error;
    return -1;
}

// Gives null with EINVAL when the handle is null or the index is past the node's list; with 2
// subdevices, index 2 fails.
const Subdevice* Find(comedi_t* it, unsigned subdevice)
{
    if (!it || subdevice >= it->Node->Subdevices.size()) {
        LastError = EINVAL;
        return nullptr;
    }
    return &it->Node->Subdevices[subdevice];
}

// The calibration handed out is this derived type so that the converter can reach the node whose
// offset and gain it applies; cleanup deletes it through this type.
struct FakeCalibration : comedi_calibration_t {
    const Node* From = nullptr;
};

} // namespace

World& TheWorld()
{
    // Built on first use and shared by every test in the process.
    static World world;
    return world;
}

void Reset()
{
    // Drops every node and counter at once; handles or calibrations still open would point into
    // the old map.
    TheWorld() = World {};
    LastError = 0;
}

std::vector<comedi_range> TenAndFive()
{
    return {{-10.0, 10.0, UNIT_volt}, {-5.0, 5.0, UNIT_volt}};
}

} // namespace fake_comedi

using namespace fake_comedi;

extern "C" {

comedi_t* comedi_open(const char* path)
{
    // An unknown path fails with ENOENT, as a missing device file would.
    const auto node = TheWorld().Nodes.find(path);
    if (node == TheWorld().Nodes.end()) {
        Fail(ENOENT);
        return nullptr;
    }
    if (node->second.OpenErrno) {
        Fail(node->second.OpenErrno);
        return nullptr;
    }
    ++TheWorld().OpenHandles;
    // The handle points at the map's node itself, so edits a test makes to the node after opening
    // are seen through it.
    return new comedi_t_struct {&node->second};
}

int comedi_close(comedi_t* it)
{
    --TheWorld().OpenHandles;
    delete it;
    return 0;
}

int comedi_errno(void)
{
    return LastError;
}

const char* comedi_get_board_name(comedi_t* it)
{
    return it->Node->BoardName.c_str();
}

int comedi_find_subdevice_by_type(comedi_t* it, int type, unsigned int start)
{
    // Scans from start onward, so passing a found index plus one finds the next subdevice of that
    // type; none left gives ENODEV and -1.
    for (unsigned index = start; index < it->Node->Subdevices.size(); ++index)
        if (it->Node->Subdevices[index].Type == type)
            return static_cast<int>(index);
    return Fail(ENODEV);
}

int comedi_get_subdevice_flags(comedi_t* it, unsigned int subdevice)
{
    const Subdevice* found = Find(it, subdevice);
    return found ? found->Flags : -1;
}

int comedi_get_n_channels(comedi_t* it, unsigned int subdevice)
{
    const Subdevice* found = Find(it, subdevice);
    return found ? static_cast<int>(found->Channels) : -1;
}

// Every channel shares the subdevice's MaxData; a bad subdevice gives 0, not -1.
lsampl_t comedi_get_maxdata(comedi_t* it, unsigned int subdevice, unsigned int)
{
    const Subdevice* found = Find(it, subdevice);
    return found ? found->MaxData : 0;
}

int comedi_get_n_ranges(comedi_t* it, unsigned int subdevice, unsigned int)
{
    const Subdevice* found = Find(it, subdevice);
    return found ? static_cast<int>(found->Ranges.size()) : -1;
}

comedi_range* comedi_get_range(comedi_t* it, unsigned int subdevice, unsigned int, unsigned int range)
{
    // Find hands out const, but the API returns a mutable range; the pointer aims into the
    // Subdevice's vector and holds only while that vector is unchanged.
    Subdevice* found = const_cast<Subdevice*>(Find(it, subdevice));
    // A range index past the list gives null without setting the error number.
    if (!found || range >= found->Ranges.size())
        return nullptr;
    return &found->Ranges[range];
}

// As the kernel does, a list with one bad instruction is refused whole.
int comedi_do_insnlist(comedi_t* it, comedi_insnlist* list)
{
    World& world = TheWorld();
    // Counted and cleared before anything can fail, so a refused list still counts.
    ++world.InstructionLists;
    world.LastList.clear();
    if (it->Node->ReadErrno)
        return Fail(it->Node->ReadErrno);
    // Checks every instruction before writing any data: each must be a one-sample INSN_READ on an
    // existing subdevice, channel and range; channel 16 on the default 16-channel subdevice fails
    // with EINVAL, and LastList then keeps only the reads checked before it.
    for (unsigned index = 0; index < list->n_insns; ++index) {
        const comedi_insn& insn = list->insns[index];
        const Subdevice* found = Find(it, insn.subdev);
        const unsigned channel = CR_CHAN(insn.chanspec);
        if (!found || insn.insn != INSN_READ || channel >= found->Channels
            || CR_RANGE(insn.chanspec) >= found->Ranges.size() || insn.n != 1)
            return Fail(EINVAL);
        world.LastList.push_back({insn.subdev, channel, CR_RANGE(insn.chanspec), CR_AREF(insn.chanspec)});
    }
    for (unsigned index = 0; index < list->n_insns; ++index) {
        const comedi_insn& insn = list->insns[index];
        // The first pass already proved each subdev index, so indexing here stays in range.
        const Subdevice& found = it->Node->Subdevices[insn.subdev];
        const unsigned channel = CR_CHAN(insn.chanspec);
        // A channel with no scripted reading reads 0, which comedi_to_phys turns into NaN.
        insn.data[0] = channel < found.Readings.size() ? found.Readings[channel] : 0;
    }
    return static_cast<int>(list->n_insns);
}

double comedi_to_phys(lsampl_t data, comedi_range* range, lsampl_t maxdata)
{
    // The real library's default: the ends of the scale read as NaN.
    if (data == 0 || data == maxdata)
        return std::numeric_limits<double>::quiet_NaN();
    // With range -10..10 and maxdata 65535, data 32768 gives -10 + 20 * 32768 / 65535, about
    // 0.00015 V.
    return range->min + (range->max - range->min) * static_cast<double>(data) / static_cast<double>(maxdata);
}

int comedi_cancel(comedi_t* it, unsigned int subdevice)
{
    if (it->Node->CancelErrno)
        return Fail(it->Node->CancelErrno);
    // Only cancels that succeed are recorded.
    TheWorld().Cancelled.push_back(subdevice);
    return 0;
}

char* comedi_get_default_calibration_path(comedi_t* it)
{
    if (it->Node->CalibrationPath.empty())
        return nullptr;
    // strdup allocates with malloc, so the caller frees the copy with free().
    return strdup(it->Node->CalibrationPath.c_str());
}

comedi_calibration_t* comedi_parse_calibration_file(const char* path)
{
    // When several nodes share the path, the first by name in the map wins.
    for (auto& [name, node] : TheWorld().Nodes) {
        if (node.CalibrationPath == path && node.CalibrationParses) {
            auto* calibration = new FakeCalibration {};
            calibration->From = &node;
            ++TheWorld().OpenCalibrations;
            return calibration;
        }
    }
    return nullptr;
}

void comedi_cleanup_calibration(comedi_calibration_t* calibration)
{
    --TheWorld().OpenCalibrations;
    delete static_cast<FakeCalibration*>(calibration);
}

int comedi_get_softcal_converter(unsigned, unsigned, unsigned, enum comedi_conversion_direction direction,
    const comedi_calibration_t* calibration, comedi_polynomial_t* polynomial)
{
    // Any other direction gives -1 without setting the error number.
    if (direction != COMEDI_TO_PHYSICAL)
        return -1;
    const Node* node = static_cast<const FakeCalibration*>(calibration)->From;
    *polynomial = {};
    polynomial->coefficients[0] = node->CalibrationOffset;
    polynomial->coefficients[1] = node->CalibrationGain;
    polynomial->order = 1;
    return 0;
}

double comedi_to_physical(lsampl_t data, const comedi_polynomial_t* polynomial)
{
    // Sums coefficients[k] * (data - origin)^k for k up to order; with offset 0.5, gain 0.001 and
    // data 1000 this gives 0.5 + 1.0 = 1.5 V.
    double volts = 0.0;
    double power = 1.0;
    for (unsigned term = 0; term <= polynomial->order; ++term) {
        volts += polynomial->coefficients[term] * power;
        power *= static_cast<double>(data) - polynomial->expansion_origin;
    }
    return volts;
}

} // extern "C"
