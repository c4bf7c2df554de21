// Russian counts: the noun's form follows the number ("1 байт", "2 байта",
// "5 байт", "11 байт", "21 байт", "93 байта"). Every count the user reads
// goes through here, so no message picks a form of its own.
#pragma once

#include <cstdint>
#include <string>

struct RussianNounForms {
    const char* one;   // 1, 21, 101 …: "байт", "устройство"
    const char* few;   // 2–4, 22–24 …: "байта", "устройства"
    const char* many;  // 0, 5–20, 25–30 …: "байт", "устройств"
};

// The form for the count, without the number.
const char* russian_plural(uint64_t count, const RussianNounForms& forms);

// The count, a space and the form: "93 байта".
std::string russian_count(uint64_t count, const RussianNounForms& forms);

inline constexpr RussianNounForms kBytesForms{"байт", "байта", "байт"};
inline constexpr RussianNounForms kDevicesForms{"устройство", "устройства", "устройств"};
inline constexpr RussianNounForms kRowsForms{"строка", "строки", "строк"};
inline constexpr RussianNounForms kSecondsForms{"секунда", "секунды", "секунд"};
inline constexpr RussianNounForms kSectorsForms{"сектор", "сектора", "секторов"};
inline constexpr RussianNounForms kFramesForms{"кадр", "кадра", "кадров"};
inline constexpr RussianNounForms kBlocksForms{"блок", "блока", "блоков"};
