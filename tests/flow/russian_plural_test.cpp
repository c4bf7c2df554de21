/*
 * Checks that a count is written with the noun form Russian grammar asks for, passing one table of
 * counts through russian_count with two sets of forms.
 */
#include "texts/russian_plural.h"

#include <gtest/gtest.h>

TEST(RussianPlural, TheFormFollowsTheLastDigitsOfTheCount) {
    // 11, 12 and 14 break the last-digit rule, and so do 111 and 112; 101 follows it again.
    const struct {
        uint64_t count;
        const char* bytes;
        const char* devices;
    } rows[] = {
        {0, "0 байт", "0 устройств"},          {1, "1 байт", "1 устройство"},
        {2, "2 байта", "2 устройства"},        {4, "4 байта", "4 устройства"},
        {5, "5 байт", "5 устройств"},          {11, "11 байт", "11 устройств"},
        {12, "12 байт", "12 устройств"},       {14, "14 байт", "14 устройств"},
        {21, "21 байт", "21 устройство"},      {22, "22 байта", "22 устройства"},
        {93, "93 байта", "93 устройства"},     {111, "111 байт", "111 устройств"},
        {112, "112 байт", "112 устройств"},    {101, "101 байт", "101 устройство"},
        {1000000, "1000000 байт", "1000000 устройств"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(russian_count(row.count, kBytesForms), row.bytes) << row.count;
        // Only this column tells 1 from 5: "байт" serves for both.
        EXPECT_EQ(russian_count(row.count, kDevicesForms), row.devices) << row.count;
    }
}
