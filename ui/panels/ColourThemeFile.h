#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <array>
#include <optional>

// The colour theme file (".kivsamplercolor"): the eight user colours as one
// line of text, "0x" + lower-case ARGB hex per colour, separated by ";".
// The colour dialog's Load and Save go through here.
struct ColourThemeFile
{
    static constexpr int numColours = 8;
    using Colours = std::array<juce::uint32, numColours>;

    // The look-and-feel colour ids, in the file's order.
    static const std::array<int, numColours> colourIds;

    // The settings keys of the eight colours, in the file's order.
    static const std::array<juce::String, numColours>& settingsKeys();

    struct Theme
    {
        const char* name;
        Colours colours;
    };

    // The built-in themes, "Default" first (it equals the settings' defaults).
    static const std::array<Theme, 6> themes;

    // The file's text for eight colours (no line end).
    static juce::String toText (const Colours& colours);

    // Reads a theme file's text. Fewer than seven fields give nothing; a
    // missing eighth field reads as 0; a field's hex digits are read and
    // everything else in it skipped (only the last eight digits count).
    static std::optional<Colours> fromText (const juce::String& text);

    // Writes the text as 8-bit characters without a byte-order mark,
    // replacing the file. Returns false when the write failed.
    static bool write (const juce::File& file, const Colours& colours);

    // Reads a file; nothing when it can't be read or holds too few fields.
    static std::optional<Colours> read (const juce::File& file);
};
