/*
 * Drives a PresetBrowser that sits on a bare component and checks its save, load, tuning, SF2
 * import and SFZ export actions by what they leave on disk, in the settings and in the core. A
 * stub stands on the browser's file chooser: a test calls an action, inspects the recorded
 * request, then answers it with a file, or with an empty one to cancel. Some tests pass the picked
 * file straight to a "Chosen" method instead. Error texts go to a list rather than to the screen.
 * Loads must be finished with finishLoads before the mappings they fill are read.
 */
#include "BrowserTestSupport.h"
#include "unit/sf2/Sf2TestBank.h"
#include "core/ParamHelper.h"
#include "platform/sf2/SF2Sound.h"
#include "ui/browser/PresetBrowser.h"

using namespace browsertest;

namespace
{
struct PresetBrowserActions : ::testing::Test
{
    // The browser is built on the core and on the content component, so both are declared ahead of
    // it and outlive it.
    KivCore core;
    juce::Component content;
    std::unique_ptr<PresetBrowser> browser;
    std::unique_ptr<ChooserStub> chooser;
    juce::StringArray errors;
    TempFolder temp;

    void SetUp() override
    {
        // Pending loads of the fresh core are finished first, so that nothing started by the core
        // itself can mix with what a test does.
        finishLoads (core);
        content.setSize (1330, 720);
        browser = std::make_unique<PresetBrowser> (core, &content);
        chooser = std::make_unique<ChooserStub> (browser->fileChooser);
        browser->errorReporter.presenter = [this] (const juce::String& text)
        {
            errors.add (text);
        };
        // The import dialog has a reporter of its own. Giving it the same function puts its errors
        // in the same list, which lets a test count them all in one place.
        browser->sf2ImportDialog->errorReporter.presenter = browser->errorReporter.presenter;
    }

    void TearDown() override
    {
        // The browser goes while the core and the content still exist. Loads it started are then
        // finished before the members are destroyed, the temporary folder first among them.
        browser.reset();
        finishLoads (core);
    }

    KivProperties& settings() { return *core.getKivProperties(); }

    juce::File writeBank (const juce::String& name, const std::vector<std::string>& presetNames)
    {
        // Starts from the simple test bank and replaces its presets with one per name, numbered by
        // position. They all share instrument 0, so the presets differ only in name and number.
        auto bank = sf2test::simpleBank();
        bank.presets.clear();
        for (size_t i = 0; i < presetNames.size(); ++i)
            bank.presets.push_back ({ presetNames[i], (int) i, 0, { { { sf2test::instrument (0) } } } });
        return sf2test::writeBank (temp.file (name), bank.build());
    }
};

TEST_F (PresetBrowserActions, PresetFolderFallsBackFromCurrentFileToSettingToDefault)
{
    // The steps build on each other: nothing stored gives the default folder, a stored folder that
    // exists wins over it, and deleting that folder brings the default back.
    const juce::File defaultFolder (core.getDefaultPresetDirectory());
    EXPECT_EQ (browser->getCurrentPresetDirectory(), defaultFolder);

    const auto stored = temp.dir.getChildFile ("loads");
    stored.createDirectory();
    settings().setProperty (loadPresetDirectoryProperty, stored.getFullPathName() + "/");
    EXPECT_EQ (browser->getCurrentPresetDirectory(), stored);

    stored.deleteRecursively();
    EXPECT_EQ (browser->getCurrentPresetDirectory(), defaultFolder);

    const auto kits = temp.dir.getChildFile ("kits");
    kits.createDirectory();
    // Saving makes Kit.kivsmpl the current program's file. The setting still names the deleted
    // folder, so the answer can only come from the program's path.
    core.savePreset (kits.getChildFile ("Kit.kivsmpl"));
    EXPECT_EQ (browser->getCurrentPresetDirectory(), kits);
}

TEST_F (PresetBrowserActions, SaveProposesTheProgramNameInThePresetFolder)
{
    core.getParams()->programName = "Default";
    browser->presetSave (false);
    ASSERT_EQ (chooser->requests.size(), 1u);
    EXPECT_EQ (chooser->last().title, "Save Preset");
    EXPECT_EQ (chooser->last().filter, "*.kivsmpl");
    EXPECT_EQ (chooser->last().flags, KivAsyncFileChooser::saveFileFlags);
    // The chooser starts on a complete file path, folder and name together: the program name
    // "Default" becomes "Default.kivsmpl".
    EXPECT_EQ (chooser->last().start.getFullPathName(),
               juce::File::addTrailingSeparator (core.getDefaultPresetDirectory()) + "Default.kivsmpl");
    EXPECT_FALSE (chooser->last().flags & juce::FileBrowserComponent::warnAboutOverwriting);

    // Cancelled: nothing written, nothing stored.
    chooser->answer ({});
    EXPECT_TRUE (core.getProgramFullPath().isEmpty());
    EXPECT_TRUE (settings().getProperty (savePresetDirectoryProperty, {}).isEmpty());
}

TEST_F (PresetBrowserActions, SavedNamesGetThePresetExtensionUnlessTheyHaveIt)
{
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // The extension is compared without regard to case, so "Loud.KIVSMPL" stays as it is. A
    // foreign extension is kept and extended, not replaced: "Drum.wav" becomes "Drum.wav.kivsmpl".
    const Case cases[] { { "Kit.kivsmpl", "Kit.kivsmpl" },
                         { "Loud.KIVSMPL", "Loud.KIVSMPL" },
                         { "Plain", "Plain.kivsmpl" },
                         { "Drum.wav", "Drum.wav.kivsmpl" } };
    for (const auto& c : cases)
    {
        browser->presetSaveChosen (temp.file (c.chosen), false);
        const auto written = temp.file (c.written);
        EXPECT_TRUE (written.existsAsFile()) << c.chosen;
        EXPECT_EQ (core.getProgramFullPath(), written.getFullPathName()) << c.chosen;
    }
    // Every case saves into the same folder, so one look at the setting after the loop is enough.
    // The folder is stored with a trailing slash.
    EXPECT_EQ (settings().getProperty (savePresetDirectoryProperty, {}), temp.dir.getFullPathName() + "/");
}

TEST_F (PresetBrowserActions, SaveWithSamplesLeavesTheProgramOnTheCopies)
{
    // The sample lies in a folder other than the save target, so a kick.wav in the target can only
    // be a copy.
    const auto sample = writeWav (temp.file ("source/kick.wav"), 500);
    loadInto (core, mappingOf (core, 1, 0), sample);
    // Without a loaded sample the save would have nothing to copy, and the checks below would fail
    // for the wrong reason.
    ASSERT_GT (mappingOf (core, 1, 0)->length, 0);

    const auto target = temp.dir.getChildFile ("new");
    target.createDirectory();
    browser->presetSaveChosen (target.getChildFile ("Kit"), true);
    finishLoads (core);

    EXPECT_TRUE (target.getChildFile ("kick.wav").existsAsFile());
    // The running program must already play from the copy, not only the preset text that was
    // written.
    EXPECT_EQ (juce::File (mappingOf (core, 1, 0)->url), target.getChildFile ("kick.wav"));
    EXPECT_TRUE (target.getChildFile ("Kit.kivsmpl").loadFileAsString().contains ("kick.wav"));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
}

// A save with samples that can't write the new preset copies nothing: the
// previous preset, still the current program's file, keeps its folder and
// its bytes.
TEST_F (PresetBrowserActions, AFailedSaveWithSamplesLeavesThePreviousPresetAlone)
{
    const auto sample = writeWav (temp.file ("source/kick.wav"), 500);
    const auto old = temp.file ("old/Old.kivsmpl");
    old.getParentDirectory().createDirectory();
    // This first save makes Old.kivsmpl the program's file, the one that the failing save below
    // must leave alone.
    core.savePreset (old);
    ASSERT_EQ (core.getProgramFullPath(), old.getFullPathName());
    const auto before = old.loadFileAsString();

    loadInto (core, mappingOf (core, 1, 0), sample);
    ASSERT_GT (mappingOf (core, 1, 0)->length, 0);
    // Neither "gone" nor "deeper" exists, so the preset can't be written there. The save must not
    // create them either, which the last check covers.
    browser->presetSaveChosen (temp.file ("gone/deeper/Kit"), true);
    finishLoads (core);

    EXPECT_EQ (old.loadFileAsString(), before);
    // The program's file is still Old.kivsmpl, so a sample copied beside the program's file would
    // turn up here.
    EXPECT_FALSE (temp.file ("old/kick.wav").exists());
    EXPECT_EQ (juce::File (mappingOf (core, 1, 0)->url), sample);
    EXPECT_FALSE (temp.file ("gone").exists());
}

TEST_F (PresetBrowserActions, LoadOpensPresetsAndSfzFiles)
{
    const auto preset = temp.file ("Kit.kivsmpl");
    core.savePreset (preset);
    // Saving has already set the path. Clearing it means that the path found after the load was
    // put there by the load.
    core.getParams()->programPath = {};

    browser->presetLoad();
    EXPECT_EQ (chooser->last().title, "Load Preset");
    EXPECT_EQ (chooser->last().filter, "*.kivsmpl;*.sfz");
    EXPECT_EQ (chooser->last().flags, KivAsyncFileChooser::openFileFlags);
    chooser->answer (preset);
    finishLoads (core);
    EXPECT_EQ (core.getProgramFullPath(), preset.getFullPathName());

    writeWav (temp.file ("snare.wav"), 300);
    const auto sfz = temp.file ("Snare.sfz");
    // The region names its sample relative to the SFZ file, so snare.wav has to lie in the same
    // folder.
    sfz.replaceWithText ("<region> sample=snare.wav lokey=40 hikey=44 pitch_keycenter=42\r\n");
    browser->presetLoadChosen (sfz);
    finishLoads (core);
    EXPECT_EQ (juce::File (mappingOf (core, 0, 0)->url).getFileName(), "snare.wav");
    EXPECT_EQ (mappingOf (core, 0, 0)->lowkey, 40);
}

TEST_F (PresetBrowserActions, TuningFileIsReadAndItsFolderKept)
{
    browser->scalaTuningLoad();
    EXPECT_EQ (chooser->last().title, "Load Tuning File");
    EXPECT_EQ (chooser->last().filter, "*.tun");
    EXPECT_EQ (chooser->last().start, juce::File (core.getDefaultPresetDirectory()));

    auto& tuning = core.getParams()->microtuning;
    // Locked beforehand, so that the cleared flag further down shows that loading a tuning file
    // unlocks the tuning.
    tuning.lockTuning = true;
    const auto tun = temp.file ("tunings/quarter.tun");
    tun.getParentDirectory().createDirectory();
    // The file gives pitches in hundredths of a semitone, the table in semitones: 6050 for note 60
    // is read as 60.5.
    tun.replaceWithText ("[Tuning]\r\nnote 60 = 6050\r\n");
    chooser->answer (tun);
    EXPECT_EQ (tuning.tuningName, "quarter.tun");
    EXPECT_NEAR (tuning.tuningTable[60], 60.5f, 1e-4f);
    EXPECT_FALSE (tuning.lockTuning);
    EXPECT_EQ (settings().getProperty (tuningDirectoryProperty, {}), tun.getParentDirectory().getFullPathName() + "/");

    // The second request starts in the folder just stored, and the empty answer, a cancel, must
    // leave the loaded tuning in place.
    browser->scalaTuningLoad();
    EXPECT_EQ (chooser->last().start, tun.getParentDirectory());
    chooser->answer ({});
    EXPECT_EQ (tuning.tuningName, "quarter.tun");

    // A stored folder that has gone starts in the default preset folder.
    tun.getParentDirectory().deleteRecursively();
    browser->scalaTuningLoad();
    EXPECT_EQ (chooser->last().start, juce::File (core.getDefaultPresetDirectory()));
}

TEST_F (PresetBrowserActions, Sf2ImportOpensTheDialogWithTheBanksSubSounds)
{
    // The colon in the first name is there for the prefix check below.
    const auto bank = writeBank ("Bank.sf2", { "Piano: Soft", "Organ", "Strings" });
    browser->sf2Import();
    EXPECT_EQ (chooser->last().title, "Load SF2 file");
    EXPECT_EQ (chooser->last().filter, "*.sf2");

    // The chooser's answer lacks the extension.
    chooser->answer (temp.file ("Bank"));
    auto& dialog = *browser->sf2ImportDialog;
    EXPECT_EQ (dialog.getParentComponent(), &content);
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen);
    EXPECT_EQ (dialog.sf2File, bank);
    ASSERT_TRUE (dialog.hasSound());
    ASSERT_EQ (dialog.subSoundBox.getNumItems(), 3);
    // Item ids run from 1, because a juce::ComboBox keeps id 0 for "nothing selected". Index 0
    // therefore has id 1, which is also the one selected at the start.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (dialog.subSoundBox.getItemId (i), i + 1);
    EXPECT_TRUE (dialog.subSoundBox.getItemText (2).endsWith ("Strings"));
    EXPECT_EQ (dialog.subSoundBox.getSelectedId(), 1);
    // The proposed prefix is the first name with its colons made hyphens.
    EXPECT_EQ (dialog.prefixEditor.getText(), dialog.subSoundBox.getItemText (0).replace (":", "-"));
    // Only the colon is exchanged and the space after it stays: "Piano: Soft" ends up as "Piano-
    // Soft".
    EXPECT_TRUE (dialog.prefixEditor.getText().endsWith ("Piano- Soft"));
    EXPECT_EQ (dialog.exportPathEditor.getText(), temp.dir.getFullPathName());
    EXPECT_TRUE (dialog.importButton.isEnabled());
    EXPECT_EQ (settings().getProperty (sfzDirectoryProperty, {}), temp.dir.getFullPathName() + "/");
    EXPECT_EQ (browser->getCurrentSfzDirectory(), temp.dir);
}

TEST_F (PresetBrowserActions, ABankInAFolderTheUserCannotWriteExportsToTheSampleFolder)
{
    const auto locked = temp.file ("system");
    locked.createDirectory();
    // The bank has to be written before its folder is made read-only.
    const auto bank = writeBank ("system/Bank.sf2", { "Piano" });
    locked.setReadOnly (true);
    // An account with full rights still has write access after the lock, so the fallback can't be
    // provoked. The lock is undone before the test is skipped.
    if (locked.hasWriteAccess())
    {
        locked.setReadOnly (false);
        GTEST_SKIP() << "a privileged account writes anywhere";
    }
    const auto samples = temp.file ("samples");
    samples.createDirectory();
    struct Case
    {
        juce::String stored;
        juce::File expected;
    };
    // A stored sample folder is used only while it exists. One that is missing gives way to the
    // user's music folder.
    const Case cases[] {
        { samples.getFullPathName() + "/", samples },
        { temp.file ("gone").getFullPathName() + "/", juce::File::getSpecialLocation (juce::File::userMusicDirectory) },
        { {}, juce::File::getSpecialLocation (juce::File::userMusicDirectory) },
    };
    for (const auto& c : cases)
    {
        settings().setProperty (samplesPathProperty, c.stored);
        browser->sf2ImportChosen (bank);
        EXPECT_EQ (juce::File (browser->sf2ImportDialog->exportPathEditor.getText()), c.expected) << c.stored;
        // Closed after each case, so that the next import opens the dialog afresh.
        browser->sf2ImportDialog->close();
    }
    // Write access comes back before the temporary folder is cleaned up.
    locked.setReadOnly (false);
}

TEST_F (PresetBrowserActions, UnreadableBankOpensNothing)
{
    temp.file ("Broken.sf2").replaceWithText ("not a bank");
    browser->sf2ImportChosen (temp.file ("Broken.sf2"));
    // A failed read must leave no half-open state: the dialog has no parent, the overlay flag
    // stays off and exactly one error is reported.
    EXPECT_EQ (browser->sf2ImportDialog->getParentComponent(), nullptr);
    EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].isNotEmpty());
}

TEST_F (PresetBrowserActions, SfzExportWritesTheLayer)
{
    const auto sample = writeWav (temp.file ("hat.wav"), 400);
    loadInto (core, mappingOf (core, 2, 0), sample);

    // The stored SFZ folder decides where the chooser starts, here on "mapping.sfz" inside it.
    settings().setSfzDirectory (temp.dir);
    browser->sfzExport (2);
    EXPECT_EQ (chooser->last().title, "Save SF2 file");
    EXPECT_EQ (chooser->last().start, temp.file ("mapping.sfz"));
    temp.file ("out").createDirectory();
    // The answer has no extension, and the export adds it: "out/hats" is written as
    // "out/hats.sfz". The folder was created beforehand.
    chooser->answer (temp.file ("out/hats"));
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    const auto written = temp.file ("out/hats.sfz");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_TRUE (written.loadFileAsString().contains ("hat.wav"));
}
} // namespace
