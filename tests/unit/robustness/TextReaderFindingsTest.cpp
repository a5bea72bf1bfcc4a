// Files the fuzzers found that broke the readers of outside text. The
// framework's String built from bytes that aren't valid UTF-8 (an overlong
// form, a lone byte-order mark) read or wrote past its buffer; each reader
// now decodes its bytes safely, and each file reads as sound text.

#include "RobustnessSupport.h"
#include "state/settings/KivProperties.h"
#include "ui/panels/ColourThemeFile.h"

using namespace robustness;

namespace
{
juce::File finding (const char* name)
{
    return juce::File (KIV_TEST_SOURCE_DIR).getChildFile ("unit/robustness/findings").getChildFile (name);
}

struct HomeOfItsOwn
{
    HomeOfItsOwn()
    {
        savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~HomeOfItsOwn()
    {
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }
    juce::String savedHome;
    juce::File home { juce::File::createTempFile ("kiv-text-home") };
};
} // namespace

// An overlong NUL (C0 80) inside a favourite folder list: the entries split
// at the line ends, the bad sequence stands as one replacement character.
TEST (TextReaderFindings, FavouritesWithAnOverlongSequenceReadAsEntries)
{
    HomeOfItsOwn home;
    const auto outcome = runInChild (
        []
        {
            KivProperties properties;
            const juce::String name = properties.kitsFavoritesFileName;
            const auto file = juce::File (properties.getConfigurationDirectory()).getChildFile (name);
            file.getParentDirectory().createDirectory();
            if (! finding ("favourites-overlong-utf8.txt").copyFileTo (file))
                return false;

            const auto entries = properties.getFavorites (name);
            juce::StringArray expected { "C:", "", "/home/u" + juce::String::charToString (0xfffd) + "p/kXivs" };
            if (entries != expected)
                return false;

            // Saved and read again, the entries the browser uses are the same.
            auto copy = entries;
            properties.saveKitsFavorites (copy, name);
            auto again = properties.getFavorites (name);
            again.removeEmptyStrings();
            expected.removeEmptyStrings();
            return again == expected;
        });
    EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
}

// A colour theme file holding only a UTF-8 byte-order mark is an empty text:
// no theme, and no read past the mark.
TEST (TextReaderFindings, ColourThemeOfOnlyAByteOrderMarkIsNoTheme)
{
    const auto outcome = runInChild (
        [] { return ! ColourThemeFile::read (finding ("colour-theme-bom-only.kivsamplercolor")).has_value(); });
    EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
}
