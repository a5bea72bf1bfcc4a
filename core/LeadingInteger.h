#pragma once

#include <juce_core/juce_core.h>
#include <limits>
#include <optional>

// The decimal integer a text starts with, the way every hand-edited or
// stored number is read: white space first, then an optional sign and at
// least one digit; reading stops at the first other character. Nothing when
// no digit starts the number, so that "abc" is never taken as 0. A number
// past [lowest, highest] saturates at the nearer end, however many digits
// it has.
inline std::optional<juce::int64> readLeadingInteger (const juce::String& text, juce::int64 lowest, juce::int64 highest) noexcept
{
    jassert (lowest <= highest);

    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = p.getAndAdvance() == '-';

    auto isDigit = [] (juce::juce_wchar c) noexcept
    {
        return c >= '0' && c <= '9';
    };
    if (! isDigit (*p))
        return std::nullopt;

    // The magnitude stops growing at 2^63, which every int64 fits below or at.
    constexpr juce::uint64 cap = (juce::uint64) std::numeric_limits<juce::int64>::max() + 1;
    juce::uint64 magnitude = 0;
    while (isDigit (*p))
    {
        const auto digit = (juce::uint64) (p.getAndAdvance() - '0');
        magnitude = magnitude > (cap - digit) / 10 ? cap : magnitude * 10 + digit;
    }

    juce::int64 value;
    if (negative)
        value = magnitude >= cap ? std::numeric_limits<juce::int64>::min() : -(juce::int64) magnitude;
    else
        value = magnitude >= cap ? std::numeric_limits<juce::int64>::max() : (juce::int64) magnitude;

    return juce::jlimit (lowest, highest, value);
}

// The same, saturating at the range of int.
inline std::optional<int> readLeadingInt (const juce::String& text) noexcept
{
    if (const auto value = readLeadingInteger (text, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()))
        return (int) *value;

    return std::nullopt;
}
