/*
 * Checks the text form of a colour theme: eight 32-bit colours in hex, separated by ";" on a
 * single line. toText and fromText convert between colours and text, and write and read do the
 * same through a file. Reading is lenient within a field but gives an empty optional when there
 * are too few fields or no readable file.
 */
#include <gtest/gtest.h>
#include "ui/panels/ColourThemeFile.h"

namespace
{
// Eight fields of ten characters and seven separators, 87 bytes in all. It has to change together
// with the first built-in theme.
const char* const defaultLine = "0xff191919;0xffdadada;0xffefefef;0xffc03838;0xff3a3a3a;0xfff6f6f6;0xff272727;0xff414141";

// Returns an unused name and creates nothing, so the same helper also serves as a missing file.
juce::File tempFile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("theme", ".kivsamplercolor");
}
} // namespace

TEST (ColourThemeFile, DefaultThemeIsWrittenAsOneLineWithoutLineEndOrByteOrderMark)
{
    const auto file = tempFile();
    ASSERT_TRUE (ColourThemeFile::write (file, ColourThemeFile::themes[0].colours));

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), juce::String (defaultLine));
    // The byte count also catches a trailing zero byte, which the string comparison cannot see.
    EXPECT_EQ (bytes.getSize(), std::strlen (defaultLine));

    const auto back = ColourThemeFile::read (file);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (*back, ColourThemeFile::themes[0].colours);
    file.deleteFile();
}

TEST (ColourThemeFile, EveryBuiltInThemeSurvivesItsFile)
{
    for (const auto& theme : ColourThemeFile::themes)
    {
        SCOPED_TRACE (theme.name);
        const auto back = ColourThemeFile::fromText (ColourThemeFile::toText (theme.colours));
        ASSERT_TRUE (back.has_value());
        EXPECT_EQ (*back, theme.colours);
    }
}

TEST (ColourThemeFile, HexIsWrittenWithoutLeadingZeros)
{
    ColourThemeFile::Colours colours {};
    colours[0] = 0x00000abc;
    EXPECT_TRUE (ColourThemeFile::toText (colours).startsWith ("0xabc;0x0;"));
}

TEST (ColourThemeFile, ReadingFollowsTheFieldRules)
{
    struct Case
    {
        const char* text;
        // Whether an optional with colours is expected; the two values after it matter only then.
        bool read;
        juce::uint32 first;
        juce::uint32 eighth;
    };
    // "zz12g34" keeps the digits 1234. "0x123456789abc" keeps its last eight, 56789abc. In the
    // quoted row "#1;2#" is one field, giving 0x12, which leaves seven fields and so an eighth
    // colour of 0.
    const Case cases[] = {
        // Seven fields: the knob colour is missing and reads as 0.
        { "0xff000001;0xff000002;0xff000003;0xff000004;0xff000005;0xff000006;0xff000007", true, 0xff000001, 0 },
        // Six fields: nothing changes.
        { "0xff000001;0xff000002;0xff000003;0xff000004;0xff000005;0xff000006", false, 0, 0 },
        { "", false, 0, 0 },
        // Only hex digits count, and only the last eight of them.
        { "zz12g34;1;2;3;4;5;6;7", true, 0x1234, 7 },
        { "0x123456789abc;1;2;3;4;5;6;0xffeeddcc", true, 0x56789abc, 0xffeeddcc },
        { "nothing;1;2;3;4;5;6;x", true, 0, 0 },
        // Fields after the eighth are ignored.
        { "1;2;3;4;5;6;7;8;9;10", true, 1, 8 },
        // "#" quotes: a ";" inside quotes does not separate.
        { "#1;2#;3;4;5;6;7;8", true, 0x12, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto colours = ColourThemeFile::fromText (c.text);
        ASSERT_EQ (colours.has_value(), c.read);
        if (colours)
        {
            EXPECT_EQ ((*colours)[0], c.first);
            EXPECT_EQ ((*colours)[7], c.eighth);
        }
    }
}

TEST (ColourThemeFile, UnreadableFilesGiveNothing)
{
    EXPECT_FALSE (ColourThemeFile::read (tempFile()).has_value());
    // A directory exists but has no text to read, so it counts like a missing file.
    EXPECT_FALSE (ColourThemeFile::read (juce::File::getSpecialLocation (juce::File::tempDirectory)).has_value());
}
