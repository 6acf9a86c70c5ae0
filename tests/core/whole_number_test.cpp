#include "core/whole_number.h"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(WholeNumber, Readings) {
    const std::pair<const char*, std::optional<std::int32_t>> cases[] = {
        {"100", 100},
        {"  42", 42},
        {"\t7", 7},
        {"+5", 5},
        {"-3", -3},
        {"0x20", 32},
        {"0X20", 32},
        {"x1f", 31},
        {"X1F", 31},
        {"$FF", 255},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"0xFFFFFFFF", -1},
        {"2147483648", std::nullopt},
        {"0x100000000", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"12 ", std::nullopt},
        {"1.5", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"-", std::nullopt},
        {"-0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"\xEF\xBC\x91", std::nullopt}, // full-width digit
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseWholeNumber(text), expected) << '"' << text << '"';
}
