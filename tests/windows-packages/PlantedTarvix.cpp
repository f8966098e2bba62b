// A TARVIX.dll planted in a working folder: it reports no board, and marks
// the folder it was loaded from, so a test sees whether the loader took it.
#include <TARVIX.h>

#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        const HANDLE mark = ::CreateFileW(
            L"planted-TARVIX-was-loaded", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (mark != INVALID_HANDLE_VALUE)
            ::CloseHandle(mark);
    }
    return TRUE;
}

extern "C" {

TARVIX_API int32_t TARVIX_CALL BRD_GetHighestBoardIndex(void)
{
    return -1;
}

TARVIX_API uint32_t TARVIX_CALL BRD_GetNameA(int64_t, uint32_t, char*, uint32_t*)
{
    return 1;
}

TARVIX_API uint32_t TARVIX_CALL BRD_Reset(int64_t)
{
    return 1;
}

TARVIX_API uint32_t TARVIX_CALL ADC_GetImmediateScanV(int64_t, double*, uint32_t)
{
    return 1;
}
}
