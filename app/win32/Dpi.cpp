/*
 * Finds the DPI-aware user32 calls by name at run time and falls back to the older, system-wide
 * calls when a lookup or a call fails. Each public function keeps its looked-up pointer in a
 * function-local static, so every name is looked up once per process and the result, even null, is
 * reused. ScreenDpi reads the screen's horizontal logical DPI and gives the layout's design DPI
 * when it cannot.
 */
#include "app/win32/Dpi.h"

#include "app/Layout.h"

namespace pellomir::win32 {

namespace {

// Null when user32 is not loaded or lacks the export; callers take null as the cue to use the
// older call.
template <class Function> Function* UserFunction(const char* name)
{
    const HMODULE user = ::GetModuleHandleW(L"user32.dll");
    if (user == nullptr)
        return nullptr;
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(user, name)));
}

using GetDpiForWindowFunction = UINT WINAPI(HWND);
using AdjustWindowRectExForDpiFunction = BOOL WINAPI(LPRECT, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFunction = int WINAPI(int, UINT);
using SystemParametersInfoForDpiFunction = BOOL WINAPI(UINT, UINT, PVOID, UINT, UINT);

UINT ScreenDpi()
{
    const HDC screen = ::GetDC(nullptr);
    // Without a screen context, or with a non-positive reading, the design DPI is returned
    // instead.
    const int dpi = screen != nullptr ? ::GetDeviceCaps(screen, LOGPIXELSX) : layout::kDesignDpi;
    if (screen != nullptr)
        ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : layout::kDesignDpi;
}

} // namespace

UINT WindowDpi(HWND window)
{
    static GetDpiForWindowFunction* const getDpi = UserFunction<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpi != nullptr && window != nullptr) {
        // A zero answer, as for a window that is gone, drops to the screen's DPI.
        if (const UINT dpi = getDpi(window); dpi != 0)
            return dpi;
    }
    return ScreenDpi();
}

RECT WindowRectForClient(const RECT& client, DWORD style, DWORD exStyle, UINT dpi)
{
    static AdjustWindowRectExForDpiFunction* const adjust
        = UserFunction<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    RECT rect = client;
    // A failed call may have changed `rect`, so it starts again from `client`; the older
    // adjustment ignores `dpi`.
    if (adjust == nullptr || !adjust(&rect, style, FALSE, exStyle, dpi)) {
        rect = client;
        ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    }
    return rect;
}

int SystemMetric(int index, UINT dpi)
{
    static GetSystemMetricsForDpiFunction* const metric
        = UserFunction<GetSystemMetricsForDpiFunction>("GetSystemMetricsForDpi");
    return metric != nullptr ? metric(index, dpi) : ::GetSystemMetrics(index);
}

LOGFONTW MessageFont(UINT dpi)
{
    static SystemParametersInfoForDpiFunction* const parameters
        = UserFunction<SystemParametersInfoForDpiFunction>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics {};
    metrics.cbSize = sizeof metrics;
    if (parameters != nullptr && parameters(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi))
        return metrics.lfMessageFont;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        // The older call answers at the screen's DPI, so the height is rescaled: -12 at a screen
        // of 96 becomes -18 at a dpi of 144.
        metrics.lfMessageFont.lfHeight = ::MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), ScreenDpi());
        return metrics.lfMessageFont;
    }
    LOGFONTW fallback {};
    // A negative height asks for a character height rather than a cell height; the face is left
    // for the system to choose.
    fallback.lfHeight = layout::Scaled(-12, static_cast<int>(dpi));
    fallback.lfCharSet = DEFAULT_CHARSET;
    return fallback;
}

} // namespace pellomir::win32
