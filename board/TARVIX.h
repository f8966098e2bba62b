/* Board driver library: the four functions Pellomir calls.
 *
 * Every function uses the C calling convention and returns a 32-bit result.
 * The device index is passed as a 64-bit value even by 32-bit callers, so
 * the convention is spelled out for the 32-bit Windows form. */
#ifndef TARVIX_H
#define TARVIX_H

#include <stdint.h>

#if defined(_WIN32)
#define TARVIX_CALL __cdecl
#if defined(TARVIX_BUILDING_LIBRARY)
#define TARVIX_API __declspec(dllexport)
#else
#define TARVIX_API
#endif
#else
#define TARVIX_CALL
#if defined(TARVIX_BUILDING_LIBRARY)
#define TARVIX_API __attribute__((visibility("default")))
#else
#define TARVIX_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Highest valid device index; negative when there is no board. */
TARVIX_API int32_t TARVIX_CALL BRD_GetHighestBoardIndex(void);

/* On status 0, name holds the board's name as 8-bit text and *nameLength
 * its length in bytes. */
TARVIX_API uint32_t TARVIX_CALL BRD_GetNameA(
    int64_t deviceIndex, uint32_t nameCapacity, char* name, uint32_t* nameLength);

TARVIX_API uint32_t TARVIX_CALL BRD_Reset(int64_t deviceIndex);

/* One immediate scan; on status 0, values holds 16 voltages, channel 0 first. */
TARVIX_API uint32_t TARVIX_CALL ADC_GetImmediateScanV(int64_t deviceIndex, double* values, uint32_t rangeCode);

#ifdef __cplusplus
}
#endif

#endif
