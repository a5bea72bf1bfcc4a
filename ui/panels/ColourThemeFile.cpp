/*
 * Converts the eight user colours between an array of ARGB numbers and the text of a theme file,
 * and holds the tables that give each array position its meaning. Colour ids, settings keys and
 * the rows of the built-in themes share one order, so reordering one means reordering the others,
 * and theme files already saved depend on it too. Reading goes through a size-limited load and
 * then fromText(), which can still refuse the content.
 */
#include "ColourThemeFile.h"
#include "core/KivConstants.h"
#include "core/KivFileReader.h"
#include "core/KivFileWriter.h"
#include "core/KivText.h"

// The ids jump from 94006 to 94010, so an id can't be computed from its position.
const std::array<int, ColourThemeFile::numColours> ColourThemeFile::colourIds { 94001, 94002, 94003, 94004,
                                                                                94005, 94006, 94010, 94011 };

const std::array<juce::String, ColourThemeFile::numColours>& ColourThemeFile::settingsKeys()
{
    static const std::array<juce::String, numColours> keys {
        backgroundColourProperty,         textColourProperty,        borderColourProperty,
        sliderArcColourProperty,          background2ColourProperty, waveformColourProperty,
        waveformBackgroundColourProperty, knobColourProperty
    };
    return keys;
}

// Position 3, for example, is 0xffc03838 in "Default" and goes with id 94004 and
// sliderArcColourProperty.
const std::array<ColourThemeFile::Theme, 6> ColourThemeFile::themes { {
    { "Default", { 0xff191919, 0xffdadada, 0xffefefef, 0xffc03838, 0xff3a3a3a, 0xfff6f6f6, 0xff272727, 0xff414141 } },
    { "Blue I", { 0xff1c1d1e, 0xffdcd6d6, 0xff9bdaef, 0xff61cfec, 0xff007997, 0xff86e6ff, 0xff252627, 0xff252627 } },
    { "Beige", { 0xff8d8d88, 0xff202020, 0xff171717, 0xff006582, 0xff484848, 0xff000000, 0xff8d8d88, 0xff3f3f3f } },
    { "Blue II", { 0xff3d4c5f, 0xffe3e3e3, 0xffe6e6e6, 0xff0087b9, 0xffa1a7ac, 0xffaeaeae, 0xff303d4c, 0xff383636 } },
    { "Cyan", { 0xff191919, 0xffc8c8c8, 0xff86ffe6, 0xff89fad9, 0xff3a3a3a, 0xff9deddd, 0xff191919, 0xff999999 } },
    { "White", { 0xffa9a59d, 0xff000000, 0xff000000, 0xffb92e2e, 0xff2c2828, 0xffa70000, 0xffa7a299, 0xff514747 } },
} };

juce::String ColourThemeFile::toText (const Colours& colours)
{
    juce::StringArray fields;
    // toHexString() drops leading zeros, so 0 is written as "0x0"; fromText() reads that back as
    // 0.
    for (auto argb : colours)
        fields.add ("0x" + juce::String::toHexString ((int) argb));
    return fields.joinIntoString (";");
}

std::optional<ColourThemeFile::Colours> ColourThemeFile::fromText (const juce::String& text)
{
    juce::StringArray tokens;
    // "#" is passed as the quote character: a ";" between two of them doesn't split the text.
    tokens.addTokens (text, ";", "#");

    if (tokens.size() < numColours - 1)
        return std::nullopt;

    Colours colours {};
    // Fields past the eighth are ignored. With only seven, position 7, the knob colour, becomes 0,
    // which is fully transparent.
    for (int i = 0; i < numColours; ++i)
        colours[(size_t) i] = i < tokens.size() ? (juce::uint32) tokens[i].getHexValue32() : 0u;
    return colours;
}

bool ColourThemeFile::write (const juce::File& file, const Colours& colours)
{
    return KivFileWriter::replaceWithText (file, toText (colours)).wasOk();
}

std::optional<ColourThemeFile::Colours> ColourThemeFile::read (const juce::File& file)
{
    // A theme is one short line; anything large is not one of ours.
    juce::MemoryBlock bytes;
    if (KivFileReader::readAll (file, 1024 * 1024, bytes) != KivFileReader::Outcome::ok)
        return std::nullopt;

    return fromText (KivText::fromBytes (bytes));
}
