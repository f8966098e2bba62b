// A driver library with three of the four functions: the scan is missing.
#include <TARVIX.h>

extern "C" {

TARVIX_API int32_t TARVIX_CALL BRD_GetHighestBoardIndex(void)
{
    return 0;
}

TARVIX_API uint32_t TARVIX_CALL BRD_GetNameA(int64_t, uint32_t, char*, uint32_t*)
{
    return 1;
}

TARVIX_API uint32_t TARVIX_CALL BRD_Reset(int64_t)
{
    return 0;
}

} // extern "C"
