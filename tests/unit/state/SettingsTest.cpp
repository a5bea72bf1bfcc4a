// The user settings file, its folder rules and the favourite folder lists,
// each test in a fresh home folder.
#include <gtest/gtest.h>
#include <string>
#include "core/KivConstants.h"
#include "samples/KivWavCipher.h"
#include "state/settings/KivProperties.h"

namespace
{
// Points HOME at a new folder for each test, so a settings holder built in the test body reads and
// writes below that folder and not in the real home. The locals of a test body are destroyed
// before TearDown runs, so no holder is still alive when the folder is deleted.
class Settings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        // createTempFile only picks an unused name in the temp folder and creates nothing, so the
        // folder has to be made before HOME points to it.
        home = juce::File::createTempFile ("kiv-settings-home");
        // A fatal failure here skips the test body but still runs TearDown, so the old HOME has to
        // be saved before this line.
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        home.deleteRecursively();
    }

    juce::File settingsFile() const { return home.getChildFile (".vemora/KIV-Sampler.xml"); }
    juce::File configFolder() const { return home.getChildFile (".vemora/KIV-Sampler"); }

    // The key/value pairs the file holds, in file order.
    juce::StringPairArray fileValues() const
    {
        // A missing or unreadable file gives an empty array. StringPairArray ignores the case of
        // keys by default, and a name that occurs twice keeps its last value.
        juce::StringPairArray values;
        if (auto xml = juce::parseXML (settingsFile()))
            for (auto* e : xml->getChildWithTagNameIterator ("VALUE"))
                values.set (e->getStringAttribute ("name"), e->getStringAttribute ("val"));
        return values;
    }

    // Writes the file without going through a holder, so a test can store raw text that no setter
    // would produce. The assertion at the end leaves only this helper, not the test that called
    // it.
    void writeSettingsFile (const juce::StringPairArray& values) const
    {
        juce::XmlElement doc ("PROPERTIES");
        for (auto& key : values.getAllKeys())
        {
            auto* e = doc.createNewChildElement ("VALUE");
            e->setAttribute ("name", key);
            e->setAttribute ("val", values[key]);
        }
        // A fresh home has no .vemora folder yet, and writing the document doesn't create one.
        settingsFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (doc.writeTo (settingsFile()));
    }

    juce::String savedHome;
    juce::File home;
};
} // namespace

TEST_F (Settings, FirstStartCreatesTheFileWithTheHintAndDefaults)
{
    // Proves that the file seen below comes from the constructor and was not there before.
    ASSERT_FALSE (settingsFile().exists());
    {
        // The inner scope ends the holder before the raw text is searched at the end of the test,
        // so anything written on destruction is covered too.
        KivProperties properties;
        EXPECT_TRUE (settingsFile().existsAsFile());

        const auto values = fileValues();
        // Only the hint is stored. The colours, octave, dialog switch and library path checked
        // below have no entry in the file, so they come from built-in defaults.
        EXPECT_EQ (values.size(), 1);
        EXPECT_EQ (values["specialPresetsDirectory"], "enter presets directory path here (needs write permissions)!");

        for (int i = 0; i < KivProperties::numColours; ++i)
            EXPECT_EQ (properties.colours[i], KivProperties::defaultColours[i]) << i;

        EXPECT_EQ (properties.getOctave(), 3.0f);
        EXPECT_TRUE (properties.isSampleNotFoundWarningDialogEnabled());
        EXPECT_EQ (properties.getMtsLibraryPath(), "/usr/local/lib/libMTS.so");
        EXPECT_EQ (properties.getKivWavKey(), KivWavCipher::defaultKivWavKey());
        EXPECT_FALSE (properties.presetDirectoryIsCustom);
    }

    // The key of the cipher is never written by the holder.
    EXPECT_FALSE (settingsFile().loadFileAsString().containsIgnoreCase (kivWavKeyProperty));
}

TEST_F (Settings, ValuesSurviveARestartAndKeysIgnoreCase)
{
    {
        // The scope stands for one run of the program. The file is read after this holder is gone,
        // and a second holder then has to get its values from the file.
        KivProperties properties;
        properties.setOctave (4.0f);
        properties.setSampleNotFoundWarningDialogEnabled (false);
        // Stored in capitals here and read back in lower case by the second holder.
        properties.setProperty ("HIDEBROWSER", "true");
        properties.setColour (textColourProperty, juce::Colour (0x80ff0000));
    }

    const auto values = fileValues();
    EXPECT_EQ (values["octaveProperty"], "4.0");
    EXPECT_EQ (values["enableSampleNotFoundWarningDialogProperty"], "0");
    // The stored number is not the colour that was passed in. Red 0xff is scaled by alpha 0x80 to
    // 0x7f, so 0x80ff0000 becomes 0x807f0000, which is 2147483648 + 8323072 = 2155806720.
    EXPECT_EQ (values["textcolour5"], "2155806720");

    KivProperties again;
    EXPECT_EQ (again.getOctave(), 4.0f);
    EXPECT_FALSE (again.isSampleNotFoundWarningDialogEnabled());
    EXPECT_EQ (again.getProperty ("hidebrowser", {}), "true");
    // Loading takes the number as it stands. Scaling by alpha a second time would bring red down
    // from 0x7f to about 0x3f.
    EXPECT_EQ (again.colours[1], 0x807f0000u);
    EXPECT_EQ (again.getProperty ("specialPresetsDirectory", {}), KivPropertiesBase::specialPresetsDirectoryHint);
}

TEST_F (Settings, ColourValues)
{
    struct Case
    {
        const char* stored;
        juce::uint32 expected;
    };
    // The text is read as a signed 64-bit number and its low 32 bits are the colour. 4294967297 is
    // 2^32 + 1 and leaves 1. 18446744073709551617 is 2^64 + 1, which stops at the largest 64-bit
    // value, whose low 32 bits are all set.
    const Case cases[] {
        { "4278190335", 0xff0000ffu }, // plain decimal ARGB
        { "", KivProperties::defaultColours[0] },
        { "red", KivProperties::defaultColours[0] }, // no number: the default, not transparent black
        { "  12abc", 12u },                          // leading number
        { "-1", 0xffffffffu },                       // low 32 bits of a 64-bit value
        { "4294967297", 1u },
        { "18446744073709551617", 0xffffffffu }, // past 64 bits: saturates rather than wrapping to 1
    };

    for (auto& c : cases)
    {
        juce::StringPairArray values;
        values.set ("backgroundcolour5", c.stored);
        // Replaces the whole file in each round, so no entry is left from the case before. The
        // holder is built after this because it takes its colours from the file when it is
        // created.
        writeSettingsFile (values);
        KivProperties properties;
        EXPECT_EQ (properties.colours[0], c.expected) << "stored \"" << c.stored << "\"";
    }

    KivProperties properties;
    // Alpha 0 scales each channel to 0, so a fully transparent colour loses its 0x123456. The
    // opaque colour set next passes through unchanged.
    properties.setColour (knobColourProperty, juce::Colour (0x00123456));
    EXPECT_EQ (properties.colours[7], 0u);
    properties.setColour (knobColourProperty, juce::Colour (0xff123456));
    EXPECT_EQ (properties.colours[7], 0xff123456u);
}

TEST_F (Settings, HandEditedSpecialPresetsFolderIsKept)
{
    juce::StringPairArray values;
    values.set ("specialPresetsDirectory", "~/my presets");
    // The folder named here is never created, so the test shows that the constructor leaves a
    // user's entry alone even when it can't be used, and doesn't put the hint back over it.
    writeSettingsFile (values);
    KivProperties properties;
    EXPECT_EQ (fileValues()["specialPresetsDirectory"], "~/my presets");
}

TEST_F (Settings, LoadAllColoursReadsWhatAnotherInstanceSaved)
{
    // Both holders live through the whole test. The second one's colour must therefore reach the
    // file from setColour itself, not from its destructor.
    KivProperties first;
    KivProperties second;
    second.setColour (borderColourProperty, juce::Colour (0xff010203));
    // A holder doesn't follow changes to the file. It keeps the colours it loaded until
    // loadAllColours is called.
    EXPECT_EQ (first.colours[2], KivProperties::defaultColours[2]);
    first.loadAllColours();
    EXPECT_EQ (first.colours[2], 0xff010203u);
}

TEST_F (Settings, DefaultPresetFolderRule)
{
    KivProperties properties;
    const auto fallback = configFolder().getFullPathName() + "/";

    EXPECT_EQ (properties.getDefaultPresetDirectory(), fallback);
    EXPECT_FALSE (properties.presetDirectoryIsCustom);

    // A folder that doesn't exist is refused: the flag stays false and no entry is written.
    properties.setPresetDirectory (home.getChildFile ("missing"));
    EXPECT_FALSE (properties.presetDirectoryIsCustom);
    EXPECT_FALSE (fileValues().containsKey ("presetDirectory"));

    const auto custom = home.getChildFile ("Presets");
    ASSERT_TRUE (custom.createDirectory());
    properties.setPresetDirectory (custom);
    EXPECT_TRUE (properties.presetDirectoryIsCustom);
    EXPECT_EQ (fileValues()["presetDirectory"], custom.getFullPathName() + "/");
    EXPECT_EQ (properties.getDefaultPresetDirectory(), custom.getFullPathName() + "/");

    // A stored folder without a trailing separator gets one.
    properties.setProperty ("PRESETDIRECTORY", custom.getFullPathName());
    EXPECT_EQ (properties.getDefaultPresetDirectory(), custom.getFullPathName() + "/");

    // A folder that disappeared falls back; the value stays in the file.
    ASSERT_TRUE (custom.deleteRecursively());
    EXPECT_EQ (properties.getDefaultPresetDirectory(), fallback);
    // Only the getter has run since the folder was deleted, so it is the getter that brings the
    // flag up to date. Reading the flag before that call would still give true.
    EXPECT_FALSE (properties.presetDirectoryIsCustom);
    EXPECT_TRUE (fileValues().containsKey ("presetDirectory"));
}

TEST_F (Settings, BasePresetFolderRule)
{
    KivProperties properties;
    const auto created = configFolder().getChildFile ("presets");
    // Building the holder doesn't create the presets folder; the base getter called on the next
    // line does.
    ASSERT_FALSE (created.exists());
    // The qualified name picks the base class rule, which differs from the one tested above: it
    // answers with a presets subfolder and creates it. The hint stored on first start names no
    // folder and so has no effect here.
    EXPECT_EQ (properties.KivPropertiesBase::getDefaultPresetDirectory(), created.getFullPathName() + "/");
    EXPECT_TRUE (created.isDirectory());

    const auto special = home.getChildFile ("special");
    ASSERT_TRUE (special.createDirectory());
    // An existing special folder is used as it is, with a separator added and no presets subfolder
    // below it.
    properties.setProperty ("specialPresetsDirectory", special.getFullPathName());
    EXPECT_EQ (properties.KivPropertiesBase::getDefaultPresetDirectory(), special.getFullPathName() + "/");

    EXPECT_EQ (KivPropertiesBase::addPresetSubFolder ("/a/b/", "presets"), "/a/b/presets/");
}

TEST_F (Settings, ReadFilePropertyFallsBackForMissingFolders)
{
    KivProperties properties;
    // The fallback for a missing folder property is the default preset folder, so it is asked from
    // the same holder and not spelled out.
    const auto fallback = properties.getDefaultPresetDirectory();
    EXPECT_EQ (properties.readFileProperty (tuningDirectoryProperty), fallback);

    const auto tunings = home.getChildFile ("tunings");
    ASSERT_TRUE (tunings.createDirectory());
    properties.setProperty (tuningDirectoryProperty, tunings.getFullPathName());
    // Shows two things at once: the key matches in another case, and the separator missing from
    // the stored text is added on reading.
    EXPECT_EQ (properties.readFileProperty ("TuningDirectory"), tunings.getFullPathName() + "/");

    tunings.deleteRecursively();
    EXPECT_EQ (properties.readFileProperty (tuningDirectoryProperty), fallback);

    // Unlike setPresetDirectory, this setter stores a folder that doesn't exist.
    properties.setSfzDirectory (home.getChildFile ("not there"));
    EXPECT_EQ (fileValues()["sfzDirectory"], home.getChildFile ("not there").getFullPathName() + "/");
}

TEST_F (Settings, ConfigurationFolderIsCreatedOnFirstUse)
{
    KivProperties properties;
    // Deleting the folder after the holder was built makes sure that the getter creates it and not
    // the constructor. The path comes back without a trailing separator, unlike the preset
    // folders.
    configFolder().deleteRecursively();
    EXPECT_EQ (properties.getConfigurationDirectory(), configFolder().getFullPathName());
    EXPECT_TRUE (configFolder().isDirectory());
}

TEST_F (Settings, FactoryPresetsAreUnpackedOnceAndNeverOverwritten)
{
    // Each path is relative to the presets folder. The third climbs two levels, from
    // .vemora/KIV-Sampler/presets to .vemora/escape.kivsmpl, and must not be written there.
    const char bank[] = "<programs>"
                        "<kiv path=\"Bass/One.kivsmpl\"/>"
                        "<kiv path=\"Lead/Two.kivsmpl\"/>"
                        "<kiv path=\"../../escape.kivsmpl\"/>"
                        "</programs>";

    struct WithBank : KivPropertiesBase
    {
        WithBank (const char* text) : KivPropertiesBase ("KIV-Sampler", text, strlen (text)) {}
    };

    const auto presets = configFolder().getChildFile ("presets");
    {
        // Unpacking happens in the base constructor, so the files are there as soon as the holder
        // exists.
        WithBank holder (bank);
        EXPECT_TRUE (presets.getChildFile ("Bass/One.kivsmpl").existsAsFile());
        EXPECT_TRUE (presets.getChildFile ("Lead/Two.kivsmpl").existsAsFile());
        EXPECT_FALSE (home.getChildFile (".vemora/escape.kivsmpl").exists());
        auto one = juce::parseXML (presets.getChildFile ("Bass/One.kivsmpl"));
        ASSERT_NE (one, nullptr);
        EXPECT_EQ (one->getTagName(), "kiv");
    }

    // A folder with a subfolder counts as unpacked.
    presets.getChildFile ("Lead/Two.kivsmpl").deleteFile();
    {
        // The Bass subfolder is still there, so the second holder unpacks nothing and a preset the
        // user deleted stays deleted.
        WithBank holder (bank);
        EXPECT_FALSE (presets.getChildFile ("Lead/Two.kivsmpl").exists());
    }
}

TEST_F (Settings, FavouriteListsRoundTripWithCrLf)
{
    KivProperties properties;
    configFolder().deleteRecursively();
    EXPECT_TRUE (properties.getFavorites (properties.kitsFavoritesFileName).isEmpty());
    EXPECT_TRUE (configFolder().isDirectory());

    juce::StringArray list { "4294901760;/home/u/Drums", "4278190335;/home/u/Bass" };
    properties.saveKitsFavorites (list, properties.samplesFavoritesFileName);

    const auto file = configFolder().getChildFile ("samples_favorites.txt");
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The line break stands between entries and not after the last one.
    EXPECT_EQ (bytes.toString(), "4294901760;/home/u/Drums\r\n4278190335;/home/u/Bass");

    const auto read = properties.getFavorites ("samples_favorites.txt");
    // Two entries come back as three lines. The carriage return and the line feed each end a line,
    // which leaves an empty string between the entries, so code that walks the list must expect
    // blanks.
    ASSERT_EQ (read.size(), 3);
    EXPECT_EQ (read[0], "4294901760;/home/u/Drums");
    EXPECT_EQ (read[1], "");
    EXPECT_EQ (read[2], "4278190335;/home/u/Bass");

    // Saving an empty list still creates the file, with 0 bytes, and reading it gives an empty
    // list and not one blank entry.
    juce::StringArray empty;
    properties.saveKitsFavorites (empty, properties.kitsFavoritesFileName);
    EXPECT_TRUE (configFolder().getChildFile ("kits_favorites.txt").existsAsFile());
    EXPECT_EQ (configFolder().getChildFile ("kits_favorites.txt").getSize(), 0);
    EXPECT_TRUE (properties.getFavorites (properties.kitsFavoritesFileName).isEmpty());
}

TEST_F (Settings, StoredKivWavKeyAndMtsPathAreUsed)
{
    KivProperties properties;
    juce::MemoryBlock key (KivWavCipher::keySize, true);
    key[0] = 7;
    // The key goes through its text form and back, so the getter must undo exactly what
    // keyToSettingText did.
    properties.setProperty (kivWavKeyProperty, KivWavCipher::keyToSettingText (key));
    EXPECT_EQ (properties.getKivWavKey(), key);

    // A broken entry gives the program's own key.
    properties.setProperty (kivWavKeyProperty, "not base64 at all");
    EXPECT_EQ (properties.getKivWavKey(), KivWavCipher::defaultKivWavKey());

    properties.setProperty (KivProperties::mtsLibraryPathProperty, "/opt/mts/libMTS.so");
    EXPECT_EQ (properties.getMtsLibraryPath(), "/opt/mts/libMTS.so");
}

// A settings file the reader can't take safely, whatever its size, is moved
// aside and the holder starts with the defaults.
TEST_F (Settings, UnreadableSettingsFilesAreMovedAsideWhateverTheirSize)
{
    struct Case
    {
        const char* what;
        int depth;
    };
    // The depth counts openings of three bytes each. 70 * 1024 * 1024 / 3 gives 24466773 openings,
    // or 73400319 bytes; 200000 openings take 600000 bytes. The small case shows that a check on
    // file size alone wouldn't do.
    const Case cases[] {
        { "70 MB, deeply nested", 70 * 1024 * 1024 / 3 },
        { "small, deeply nested", 200000 },
    };
    for (const auto& c : cases)
    {
        settingsFile().getParentDirectory().createDirectory();
        {
            // The stream lives in its own block so that it is flushed and closed before the holder
            // opens the file.
            juce::FileOutputStream out (settingsFile());
            // FileOutputStream opens an existing file at its end, so the position is set back and
            // the rest cut off to start empty.
            out.setPosition (0);
            out.truncate();
            out.writeString ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"octave\" val=\"1\"/>");
            // One run of openings written again and again: growing a block by
            // three bytes at a time reallocates on every step, which takes
            // hours under the address sanitizer.
            constexpr int perRun = 1 << 16;
            std::string run;
            run.reserve (3 * perRun);
            for (int i = 0; i < perRun; ++i)
                run += "<a>";
            for (int written = 0; written < c.depth;)
            {
                // The last run is shorter than the others. For 24466773 openings there are 373
                // runs of 65536 and one of 21845.
                const int n = juce::jmin (perRun, c.depth - written);
                out.write (run.data(), (size_t) n * 3);
                written += n;
            }
        }

        const auto aside = settingsFile().getSiblingFile ("KIV-Sampler.xml.broken");
        // With no older copy in place, finding this file after the holder was built proves that
        // this round moved it.
        aside.deleteFile();
        {
            KivProperties properties;
            EXPECT_EQ (properties.getOctave(), 3.0f) << c.what;
        }
        EXPECT_TRUE (aside.existsAsFile()) << c.what;
        // A new, small file has taken the place of the broken one.
        EXPECT_LT (settingsFile().getSize(), 4096) << c.what;
        settingsFile().deleteFile();
        aside.deleteFile();
    }
}
