// Linked to the driver library like the programs: reports the number of
// boards, and scans only when asked, so the scan function is referenced but,
// unless every symbol is bound at load time, never looked up.
#include <TARVIX.h>

#include <cstdio>
#include <cstring>

int main(int argc, char* argv[])
{
    std::printf("highest %d\n", static_cast<int>(BRD_GetHighestBoardIndex()));
    if (argc > 1 && std::strcmp(argv[1], "scan") == 0) {
        double volts[16] = {};
        std::printf("scan %u\n", static_cast<unsigned>(ADC_GetImmediateScanV(0, volts, 0x3031E142u)));
    }
    return 0;
}
