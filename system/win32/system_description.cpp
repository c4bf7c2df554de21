/*
 * Builds one line naming the running system, adding what ntdll can tell and leaving out what it
 * cannot, so the plain "Windows" is the least a caller gets.
 */
#include "kept/system_description.h"

#include <windows.h>

std::string system_description() {
    // GetVersionEx answers what the manifest allows; ntdll tells the truth.
    using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOW*);
    std::string text = "Windows";
    // This takes no reference on the module, so there is nothing to free.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    if (ntdll) {
        auto get_version = reinterpret_cast<RtlGetVersionCall>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion")));
        OSVERSIONINFOW info{};
        info.dwOSVersionInfoSize = sizeof info;
        // Zero is the success status; version 10.0 build 19045 gives "Windows 10.0.19045".
        if (get_version && get_version(&info) == 0)
            text += " " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                    std::to_string(info.dwBuildNumber);
        using WineVersionCall = const char*(CDECL*)();
        // Wine's own ntdll exports this name; on Windows itself the lookup gives null.
        auto wine_version = reinterpret_cast<WineVersionCall>(
            reinterpret_cast<void*>(::GetProcAddress(ntdll, "wine_get_version")));
        if (wine_version) text += std::string(" (Wine ") + wine_version() + ")";
    }
    return text;
}
