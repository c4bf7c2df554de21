/*
 * Picks a Russian noun's form from the count's last two digits.
 */
#include "texts/russian_plural.h"

const char* russian_plural(uint64_t count, const RussianNounForms& forms) {
    const uint64_t lastTwo = count % 100;
    const uint64_t last = count % 10;
    // Tested before the last digit: 112 ends in 2 but takes `many`.
    if (lastTwo >= 11 && lastTwo <= 14) return forms.many;
    if (last == 1) return forms.one;
    if (last >= 2 && last <= 4) return forms.few;
    return forms.many;
}

std::string russian_count(uint64_t count, const RussianNounForms& forms) {
    return std::to_string(count) + " " + russian_plural(count, forms);
}
