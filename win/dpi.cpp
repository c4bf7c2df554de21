/*
 * Turns layout sizes given at 96 dpi into device pixels and sizes and centres windows. Newer
 * user32 calls are looked up by name at run time, so the program also starts on a system without
 * them and falls back to older ones. The sizing functions take the dpi from their caller, which
 * keeps a whole layout at one scale.
 */
#include "win/dpi.h"

namespace {

// GetDpiForWindow and AdjustWindowRectExForDpi exist from Windows 10 on;
// before that the system dpi serves.
template <class Function>
Function user32Function(const char* name) {
    // Null where user32 lacks the name, so callers test the result. The casts check nothing:
    // `Function` must match the real signature.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

int WindowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto get_dpi = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (get_dpi && window) {
        const UINT dpi = get_dpi(window);
        if (dpi != 0) return static_cast<int>(dpi);
    }
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

void PlaceScaled(HWND child, int left, int top, int width, int height, int dpi) {
    ::SetWindowPos(child, nullptr, Scaled(left, dpi), Scaled(top, dpi), Scaled(width, dpi), Scaled(height, dpi),
                   SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE OuterSizeFor(int client_width, int client_height, DWORD style, DWORD ex_style, int dpi) {
    RECT rect{0, 0, Scaled(client_width, dpi), Scaled(client_height, dpi)};
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = user32Function<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    if (adjust)
        adjust(&rect, style, FALSE, ex_style, static_cast<UINT>(dpi));
    else
        ::AdjustWindowRectEx(&rect, style, FALSE, ex_style);
    // The frame grows outward from a client area at 0,0, so left and top can be negative and the
    // size is the difference.
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void CentreWindow(HWND window, HWND over) {
    RECT own{};
    ::GetWindowRect(window, &own);
    RECT area{};
    if (over && ::IsWindowVisible(over)) {
        ::GetWindowRect(over, &area);
    } else {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        ::GetMonitorInfoW(::MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
        area = monitor.rcWork;
    }
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    // A width of 445 in an area from 0 to 1920 gives left 737.
    const int left = area.left + (area.right - area.left - width) / 2;
    const int top = area.top + (area.bottom - area.top - height) / 2;
    ::SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
