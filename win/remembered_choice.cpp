/*
 * Keeps yes/no choices as per-user registry values, with failures passed over silently: a missing
 * value or one of another type reads as false, and a choice that cannot be stored is dropped.
 */
#include "win/remembered_choice.h"

#include <windows.h>

bool RememberedChoice(const wchar_t* value) {
    DWORD stored = 0;
    DWORD size = sizeof stored;
    if (::RegGetValueW(HKEY_CURRENT_USER, kChoicesKey, value, RRF_RT_REG_DWORD, nullptr, &stored, &size) !=
        ERROR_SUCCESS)
        return false;
    return stored != 0;
}

void SetRememberedChoice(const wchar_t* value, bool chosen) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, kChoicesKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    const DWORD stored = chosen ? 1 : 0;
    ::RegSetValueExW(key, value, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stored), sizeof stored);
    ::RegCloseKey(key);
}
