// The flash button's two remembered choices, as the Qt window has them in its
// context menu: the fast update ("Быстрая прошивка") and the check of both
// copies on the module ("Проверять прошивку на модуле"). Both are off until
// the user turns them on, and are kept for the current user in the registry
// under HKEY_CURRENT_USER\Software\Pelorus\pelorus-wifi-update (DWORD values
// FastUpdate and ModuleCheck). Read afresh each time, so the menu and the
// command see what another running window chose last.
#pragma once

inline constexpr const char* kFastUpdateChoice = "Быстрая прошивка";
inline constexpr const char* kModuleCheckChoice = "Проверять прошивку на модуле";

inline constexpr const wchar_t* kChoicesKey = L"Software\\Pelorus\\pelorus-wifi-update";
inline constexpr const wchar_t* kFastUpdateValue = L"FastUpdate";
inline constexpr const wchar_t* kModuleCheckValue = L"ModuleCheck";

bool RememberedChoice(const wchar_t* value);
void SetRememberedChoice(const wchar_t* value, bool chosen);
