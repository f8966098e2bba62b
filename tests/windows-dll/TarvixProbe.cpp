// Leaves a mark in its working folder once running, then asks the driver one
// question, so a test can tell "started" from "refused by the loader".
#include <TARVIX.h>

#include <cstdio>

int main()
{
    if (std::FILE* mark = std::fopen("probe-ran", "wb"))
        std::fclose(mark);
    return BRD_GetHighestBoardIndex() >= -1 ? 0 : 1;
}
