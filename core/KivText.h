#pragma once

// Text from outside (files, host chunks, libraries) turned into a String.
// The framework's UTF-8 constructors trust their input: a cut multi-byte
// ending, an overlong form or a lone byte-order mark makes them read or write
// past the buffer. Every reader of outside text goes through here instead.
//
// The bytes are UTF-8, or UTF-16 when they start with a UTF-16 byte-order
// mark. A UTF-8 byte-order mark is dropped. A sequence that is not valid
// (a stray or missing continuation byte, an overlong form, a surrogate, a
// value past U+10FFFF, a cut ending) and a NUL are either replaced by one
// character each or make the whole text refused, as the caller's format asks.

#include <juce_core/juce_core.h>
#include <limits>
#include <optional>

struct KivText
{
    enum class Invalid
    {
        replace,
        refuse
    };

    static constexpr juce::juce_wchar replacementCharacter = 0xfffd;

    // The most a String holds.
    static constexpr juce::int64 maxTextBytes = std::numeric_limits<int>::max();

    // The text, or nothing when it isn't valid and `invalid` is refuse.
    static std::optional<juce::String> decode (const void* data, size_t numBytes, Invalid invalid,
                                               juce::juce_wchar replacement = replacementCharacter);

    // The text with whatever isn't valid replaced.
    static juce::String fromBytes (const void* data, size_t numBytes);
    static juce::String fromBytes (const juce::MemoryBlock& block);

    // The whole file decoded; nothing when it can't be read, isn't a regular
    // file (KivFileReader), is larger than maxBytes, or (refuse) isn't valid
    // text. An empty file is an empty text.
    static std::optional<juce::String> readFile (const juce::File& file, juce::int64 maxBytes = maxTextBytes,
                                                 Invalid invalid = Invalid::replace);

    // True when the bytes are strictly valid UTF-8 without a NUL.
    static bool isValidUtf8 (const void* data, size_t numBytes);
};
