/*
 * Checks reading an integer from the start of a text: leading white space and one sign are
 * accepted, digits are read up to the first other character, and a text without a number there
 * gives no value. Numbers beyond the requested range become its nearer end instead of wrapping.
 */
#include <gtest/gtest.h>
#include "core/LeadingInteger.h"

namespace
{
constexpr auto int64Min = std::numeric_limits<juce::int64>::min();
constexpr auto int64Max = std::numeric_limits<juce::int64>::max();
constexpr auto intMin = std::numeric_limits<int>::min();
constexpr auto intMax = std::numeric_limits<int>::max();
} // namespace

TEST (LeadingInteger, ReadsTheNumberATextStartsWith)
{
    struct Case
    {
        const char* text;
        // Empty when the text doesn't start with a number, which keeps "abc" apart from "0".
        std::optional<int> value;
    };
    // A sign must be followed directly by a digit, so "- 3" and "+-3" give nothing, while "3.9"
    // stops at the point and gives 3.
    const Case cases[] {
        { "0", 0 },
        { "1000", 1000 },
        { "  42", 42 },
        { "\t\n7", 7 },
        { "+7", 7 },
        { "-3", -3 },
        { "-0", 0 },
        { "007", 7 },
        { "12abc", 12 },
        { "12 34", 12 },
        { "3.9", 3 },
        { "abc", std::nullopt },
        { "", std::nullopt },
        { "   ", std::nullopt },
        { "-", std::nullopt },
        { "+-3", std::nullopt },
        { "- 3", std::nullopt },
        { "x12", std::nullopt },
    };

    for (const auto& c : cases)
        EXPECT_EQ (readLeadingInt (c.text), c.value) << '"' << c.text << '"';
}

TEST (LeadingInteger, OverflowSaturatesAtTheNearerEnd)
{
    struct Case
    {
        const char* text;
        // Held as int64 so that one table can cover the int range, the int64 range and narrow
        // ones.
        juce::int64 lowest, highest, value;
    };
    // Both signs are tried because the ends aren't symmetric: -2147483648 fits an int, 2147483648
    // doesn't.
    const Case cases[] {
        // int range, at and just past each end
        { "2147483647", intMin, intMax, intMax },
        { "2147483648", intMin, intMax, intMax },
        { "-2147483648", intMin, intMax, intMin },
        { "-2147483649", intMin, intMax, intMin },
        { "99999999999", intMin, intMax, intMax },
        { "-99999999999", intMin, intMax, intMin },
        // digits enough to wrap a 64-bit accumulator many times over
        { "99999999999999999999999999999999999999999999999999", intMin, intMax, intMax },
        { "-99999999999999999999999999999999999999999999999999", intMin, intMax, intMin },
        { "18446744073709551617", intMin, intMax, intMax }, // 2^64 + 1 would wrap to 1
        // int64 range, at and just past each end
        { "9223372036854775807", int64Min, int64Max, int64Max },
        { "9223372036854775808", int64Min, int64Max, int64Max },
        { "-9223372036854775808", int64Min, int64Max, int64Min },
        { "-9223372036854775809", int64Min, int64Max, int64Min },
        { "18446744073709551617", int64Min, int64Max, int64Max },
        { "-18446744073709551617", int64Min, int64Max, int64Min },
        // a narrow range clamps in-range numbers too
        { "300", 0, 127, 127 },
        { "-5", 0, 127, 0 },
        { "64", 0, 127, 64 },
    };

    for (const auto& c : cases)
    {
        const auto value = readLeadingInteger (c.text, c.lowest, c.highest);
        // Too large is still a number: the result must be present and saturated, not empty as for
        // text without digits.
        ASSERT_TRUE (value.has_value()) << c.text;
        EXPECT_EQ (*value, c.value) << c.text << " in [" << c.lowest << ", " << c.highest << "]";
    }
}
