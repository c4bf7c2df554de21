/*
 * Makes the font of the windows once per dpi and hands it to their controls. Later calls for the
 * same dpi get the same handle, so callers must not delete it. The map has no lock, so calls
 * belong on one thread.
 */
#include "win/form_font.h"

#include <map>

#include "win/dpi.h"

namespace {

int CALLBACK noteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    // Zero ends the enumeration: one match is enough.
    return 0;
}

bool hasTahoma() {
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcscpy_s(wanted.lfFaceName, L"Tahoma");
    bool found = false;
    HDC screen = ::GetDC(nullptr);
    ::EnumFontFamiliesExW(screen, &wanted, noteFamily, reinterpret_cast<LPARAM>(&found), 0);
    ::ReleaseDC(nullptr, screen);
    return found;
}

}  // namespace

HFONT FormFont(int dpi) {
    static std::map<int, HFONT> fonts;
    auto known = fonts.find(dpi);
    if (known != fonts.end()) return known->second;

    LOGFONTW font{};
    const bool tahoma = hasTahoma();
    if (tahoma) {
        wcscpy_s(font.lfFaceName, L"Tahoma");
        font.lfCharSet = DEFAULT_CHARSET;
    } else {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        font = metrics.lfMessageFont;
    }
    // Negative asks for the character height without internal leading; at 144 dpi, 11 becomes 16.5
    // and is rounded to -17.
    font.lfHeight = -Scaled(11, dpi);
    font.lfWidth = 0;
    font.lfQuality = CLEARTYPE_QUALITY;
    HFONT made = ::CreateFontIndirectW(&font);
    if (!tahoma) {
        // The usual desktop fonts run wider than Tahoma; narrowed a little,
        // the captions and port entries fit the pixel layout.
        HDC screen = ::GetDC(nullptr);
        HGDIOBJ old = ::SelectObject(screen, made);
        TEXTMETRICW metrics{};
        ::GetTextMetricsW(screen, &metrics);
        ::SelectObject(screen, old);
        ::ReleaseDC(nullptr, screen);
        // The width can be set only once the natural average is measured, so the font is made
        // twice: an average of 7 becomes 6. With no measurement the first font stays.
        if (metrics.tmAveCharWidth > 0) {
            ::DeleteObject(made);
            font.lfWidth = ::MulDiv(metrics.tmAveCharWidth, 87, 100);
            made = ::CreateFontIndirectW(&font);
        }
    }
    fonts.emplace(dpi, made);
    return made;
}

// The enumeration reaches nested children too, such as a combo box's edit field. Nothing is
// redrawn here.
void ApplyFont(HWND window, HFONT font) {
    ::EnumChildWindows(
        window,
        [](HWND child, LPARAM chosen) -> BOOL {
            ::SendMessageW(child, WM_SETFONT, static_cast<WPARAM>(chosen), FALSE);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(font));
}
