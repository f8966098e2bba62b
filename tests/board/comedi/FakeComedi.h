#pragma once

// A scriptable comedilib, linked in place of the real one: device nodes by
// path, each with its subdevices, readings and failures, and a record of the
// reads asked of it.
#include <comedilib.h>

#include <map>
#include <string>
#include <vector>

namespace fake_comedi {

struct Subdevice {
    int Type = COMEDI_SUBD_AI;
    unsigned Channels = 16;
    lsampl_t MaxData = 65535;
    std::vector<comedi_range> Ranges;
    int Flags = SDF_READABLE | SDF_GROUND | SDF_COMMON | SDF_DIFF;
    std::vector<lsampl_t> Readings; // per channel; 0 where not given
};

struct Node {
    int OpenErrno = 0;   // comedi_open fails with it
    int ReadErrno = 0;   // every instruction list fails with it
    int CancelErrno = 0; // comedi_cancel fails with it
    std::string BoardName = "fake-board";
    std::vector<Subdevice> Subdevices;
    // Soft calibration: the file comedilib names, and whether it parses; its
    // converter is volts = Offset + Gain * data.
    std::string CalibrationPath;
    bool CalibrationParses = false;
    double CalibrationOffset = 0.0;
    double CalibrationGain = 0.0;
};

struct Read {
    unsigned Subdevice, Channel, Range, Reference;
};

struct World {
    std::map<std::string, Node> Nodes;
    int InstructionLists = 0;        // calls of comedi_do_insnlist
    std::vector<Read> LastList;      // the reads of the last one
    std::vector<unsigned> Cancelled; // subdevices comedi_cancel was called on
    int OpenHandles = 0;
    int OpenCalibrations = 0;
};

// The one world every fake call works on; Reset() empties it.
World& TheWorld();
void Reset();

// ±10 V and ±5 V, as the kernel's simulated board has.
std::vector<comedi_range> TenAndFive();

} // namespace fake_comedi
