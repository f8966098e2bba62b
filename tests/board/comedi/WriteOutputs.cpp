// Sets a comedi board's analog outputs, for the test that reads them back
// through its analog inputs: write-outputs DEVICE RANGE VOLTS... writes the
// volts to outputs 0, 1, ... at the output range of -RANGE..+RANGE volts, and
// prints the code written to each.
#include <comedilib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: write-outputs DEVICE RANGE VOLTS...\n");
        return 2;
    }
    comedi_t* device = comedi_open(argv[1]);
    if (!device) {
        comedi_perror(argv[1]);
        return 1;
    }
    const int subdevice = comedi_find_subdevice_by_type(device, COMEDI_SUBD_AO, 0);
    if (subdevice < 0) {
        std::fprintf(stderr, "%s: no analog outputs\n", argv[1]);
        return 1;
    }
    const double span = std::atof(argv[2]);
    for (int channel = 0; channel + 3 < argc; ++channel) {
        const int range = comedi_find_range(device, subdevice, channel, UNIT_volt, -span, span);
        if (range < 0) {
            std::fprintf(stderr, "%s: output %d has no range of +-%s V\n", argv[1], channel, argv[2]);
            return 1;
        }
        comedi_range* limits = comedi_get_range(device, subdevice, channel, range);
        const lsampl_t maxdata = comedi_get_maxdata(device, subdevice, channel);
        const lsampl_t code = comedi_from_phys(std::atof(argv[channel + 3]), limits, maxdata);
        if (comedi_data_write(device, subdevice, channel, range, AREF_GROUND, code) < 0) {
            comedi_perror("comedi_data_write");
            return 1;
        }
        std::printf("%s%u", channel ? " " : "", code);
    }
    std::printf("\n");
    comedi_close(device);
    return 0;
}
