/*
 * Checks the preset bar, with its two arrows, its name field and its options menu, against a real
 * KivCore and presets saved in a temporary folder. Menu entries are read as lines of text through
 * describeMenu and triggered by id through performMenuItem, so no menu has to open on screen.
 * Presets load in the background, so finishLoads comes before program or mapping state is read.
 * The last test builds the complete editor to check where the bar sits and how it is wired up.
 */
#include "BrowserTestSupport.h"
#include "core/KivMicrotuning.h"
#include "ui/browser/PresetComponent.h"
#include "ui/editor/KivComponent.h"
#include "ui/shell/KivLookAndFeel.h"

using namespace browsertest;

namespace
{
// TearDown matters for the order here: temp is declared last and would be destroyed first, so the
// bar is removed and running loads are finished before the preset files disappear.
struct PresetBar : ::testing::Test
{
    KivCore core;
    juce::Component content;
    std::unique_ptr<PresetComponent> bar;
    TempFolder temp;

    void SetUp() override
    {
        content.setSize (1330, 720);
        bar = std::make_unique<PresetComponent> (core, &content, nullptr);
        bar->setBounds (690, 5, 270, 24);
        content.addAndMakeVisible (*bar);
    }

    void TearDown() override
    {
        bar.reset();
        finishLoads (core);
    }

    PresetChooser& chooser() { return *bar->chooser; }

    // The items of the options menu as "id text [d][t]" lines (d: disabled,
    // t: ticked), submenu items indented.
    juce::StringArray describeMenu()
    {
        // The menu is built anew on each call, so the lines show the state of the program and
        // tuning at that moment.
        chooser().buildOptionsMenu();
        juce::StringArray lines;
        // A std::function, because the lambda has to call itself by name for submenus.
        std::function<void (const juce::PopupMenu&, const juce::String&)> walk =
            [&] (const juce::PopupMenu& menu, const juce::String& indent)
        {
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            {
                auto& item = it.getItem();
                if (item.isSeparator)
                {
                    lines.add (indent + "-");
                    continue;
                }
                auto line = indent + juce::String (item.itemID) + " " + item.text;
                if (! item.isEnabled)
                    line << " [d]";
                if (item.isTicked)
                    line << " [t]";
                lines.add (line);
                if (item.subMenu != nullptr)
                    walk (*item.subMenu, indent + "  ");
            }
        };
        walk (chooser().optionsMenu, {});
        return lines;
    }

    // Saving also makes the file the program's own, so the path from getProgramFullPath and the
    // "Save" entry refer to the latest file saved.
    juce::File savedPreset (const juce::String& name)
    {
        auto file = temp.file (name + ".kivsmpl");
        core.savePreset (file);
        return file;
    }
};

// The field covers 19 to 252, so it shares 4 pixels with the left arrow, which ends at 23, and 4
// with the right one, which starts at 248.
TEST_F (PresetBar, LayoutOverlapsTheArrowsAndTheField)
{
    EXPECT_EQ (bar->leftArrow->getBounds(), juce::Rectangle<int> (0, 0, 23, 24));
    EXPECT_EQ (chooser().getBounds(), juce::Rectangle<int> (19, 0, 233, 24));
    EXPECT_EQ (bar->rightArrow->getBounds(), juce::Rectangle<int> (248, 0, 23, 24));
    EXPECT_EQ (bar->leftArrow->findColour (KivColourIds::arrow), juce::Colour (0xffc8c8c8u));
    EXPECT_EQ (bar->leftArrow->direction, 1);
    EXPECT_EQ (bar->rightArrow->direction, 0);
}

TEST_F (PresetBar, ArrowsStepThroughThePresetFolder)
{
    const auto a = savedPreset ("A 1");
    const auto b = savedPreset ("A 2");
    savedPreset ("A 10");
    // The last save left "A 10" current, so "A 2" is loaded to start in the middle.
    core.loadPresetByFile (b, true);
    finishLoads (core);

    // A press reaches the program through a parameter and the message loop, so messages are run
    // first to let the load begin, and only then is the load waited for.
    auto press = [this] (juce::Component& arrow)
    {
        arrow.mouseDown (makeMouseEvent (arrow, { 5.0f, 5.0f }));
        arrow.mouseUp (makeMouseEvent (arrow, { 5.0f, 5.0f }));
        pumpMessages (100);
        finishLoads (core);
    };

    // The order is A 1, A 2, A 10, with numbers compared by value. One step right from A 2 gives A
    // 10, and two steps left from there give A 1; plain text order would put A 10 before A 2.
    press (*bar->rightArrow);
    EXPECT_EQ (juce::File (core.getProgramFullPath()).getFileName(), "A 10.kivsmpl");
    press (*bar->leftArrow);
    press (*bar->leftArrow);
    EXPECT_EQ (core.getProgramFullPath(), a.getFullPathName());
    // The pulse leaves the parameters at rest.
    EXPECT_EQ (core.getParams()->getValue (paramPresetUp), 0.0f);
    EXPECT_EQ (core.getParams()->getValue (paramPresetDown), 0.0f);
}

TEST_F (PresetBar, MenuOfANeverSavedProgram)
{
    // A name is set so that the "Active" line has something to show. That line and "Lock tuning"
    // both carry id 20, so choosing either is handled the same way.
    core.getParams()->microtuning.tuningName = "my.tun";
    const juce::StringArray expected { "1 Save as...",
                                       "2 Load...",
                                       "24 Reload samples...",
                                       "22 Import SF2...",
                                       "11 Load Default Preset",
                                       "6 Save Preset and Samples to...",
                                       "0 Microtuning",
                                       "  13 Load *.tun file...",
                                       "  14 Reset tuning",
                                       "  15 MTS",
                                       "  20 Lock tuning",
                                       "  20 Active: my.tun",
                                       "-",
                                       "12 Change colour...",
                                       "-" };
    EXPECT_EQ (describeMenu(), expected);
}

TEST_F (PresetBar, MenuOfASavedProgramOffersSaveCopyAndConvert)
{
    savedPreset ("Kit");
    const auto lines = describeMenu();
    // "Save" goes in front of the other entries and moves them down by one, which puts the two
    // entries that need a preset folder at 7 and 8.
    EXPECT_EQ (lines[0], "9 Save");
    EXPECT_EQ (lines[7], "3 Copy Samples to Preset directory");
    EXPECT_EQ (lines[8], "4 Convert wav Samples to kivwav");

    // A preset file deleted since is not offered for saving.
    juce::File (core.getProgramFullPath()).deleteFile();
    EXPECT_FALSE (describeMenu().contains ("9 Save"));
}

TEST_F (PresetBar, TuningItemsFollowTheTuningState)
{
    auto& tuning = core.getParams()->microtuning;
    // With MTS on, loading and resetting a tuning are disabled, while the lock can still be
    // switched.
    tuning.mtsEnabled = true;
    tuning.lockTuning = true;
    const auto lines = describeMenu();
    EXPECT_TRUE (lines.contains ("  13 Load *.tun file... [d]"));
    EXPECT_TRUE (lines.contains ("  14 Reset tuning [d]"));
    EXPECT_TRUE (lines.contains ("  15 MTS [t]"));
    EXPECT_TRUE (lines.contains ("  20 Lock tuning [t]"));
    EXPECT_TRUE (lines.contains ("  20 Active: " + tuning.getMicrotuningName()));

    // "MTS" switches the parameter, not the flag; the engine follows it.
    core.getParams()->getParameter (paramMtsEnabled)->setValueNotifyingHost (1.0f);
    // The parameter was set to 1 just before, so switching it has to give 0.
    chooser().performMenuItem (PresetChooser::mtsId);
    EXPECT_EQ (core.getParams()->getValue (paramMtsEnabled), 0.0f);
}

TEST_F (PresetBar, LockAndResetTuning)
{
    auto& tuning = core.getParams()->microtuning;
    // Every note is moved a quarter off its default, so an entry the reset passed over would show:
    // note 60 must go from 60.25 back to 60.
    for (int n = 0; n < 128; ++n)
        tuning.tuningTable[n] = (float) n + 0.25f;
    tuning.tuningName = "odd.tun";
    tuning.lockTuning = true;

    chooser().performMenuItem (PresetChooser::resetTuningId);
    for (int n = 0; n < 128; ++n)
        ASSERT_EQ (tuning.tuningTable[n], (float) n);
    EXPECT_TRUE (tuning.tuningName.isEmpty());
    // The lock neither blocks a reset chosen by hand nor is cleared by it.
    EXPECT_TRUE (tuning.lockTuning);
    EXPECT_FALSE (tuning.mtsEnabled);

    chooser().performMenuItem (PresetChooser::lockTuningId);
    EXPECT_FALSE (tuning.lockTuning);
    chooser().performMenuItem (PresetChooser::lockTuningId);
    EXPECT_TRUE (tuning.lockTuning);
}

TEST_F (PresetBar, ReloadSaveAndDefaultPresetItems)
{
    const auto file = savedPreset ("Kit");
    // Set by hand so that the reload has something to clear; this flag later serves to show that
    // no reload took place.
    core.getParams()->sampleNotFoundDialogDone = true;
    chooser().performMenuItem (PresetChooser::reloadSamplesId);
    EXPECT_FALSE (core.getParams()->sampleNotFoundDialogDone);
    finishLoads (core);

    // "Save" writes the program over its own file.
    file.replaceWithText ("stale");
    chooser().performMenuItem (PresetChooser::saveId);
    EXPECT_TRUE (file.loadFileAsString().contains ("<kiv"));

    auto* loader = core.getAudioDataLoader();
    loader->addDefaultMapping (1);
    // Makes sure that there are two mappings first, so the single one found later must come from
    // loading the default preset.
    ASSERT_EQ (loader->sampleDataContainer->getNumMappings (1), 2);
    chooser().performMenuItem (PresetChooser::loadDefaultId);
    finishLoads (core);
    EXPECT_EQ (loader->sampleDataContainer->getNumMappings (1), 1);
    EXPECT_EQ (mappingOf (core, 0, 0)->url, "Saw");
}

TEST_F (PresetBar, DismissedMenuAndUnknownIdsDoNothing)
{
    core.getParams()->sampleNotFoundDialogDone = true;
    // Id 0 is what JUCE reports for a menu closed without a choice, and a null chooser stands for
    // one that is gone. A reload in either case would have cleared the flag set above.
    PresetChooser::optionsMenuStaticCallback (0, &chooser());
    PresetChooser::optionsMenuStaticCallback (PresetChooser::reloadSamplesId, nullptr);
    chooser().performMenuItem (999);
    EXPECT_TRUE (core.getParams()->sampleNotFoundDialogDone);

    // Without a colour dialog hooked up, "Change colour..." does nothing.
    chooser().performMenuItem (PresetChooser::changeColourId);
    int opened = 0;
    chooser().openColourDialog = [&opened]
    {
        ++opened;
    };
    PresetChooser::optionsMenuStaticCallback (PresetChooser::changeColourId, &chooser());
    EXPECT_EQ (opened, 1);
}

TEST_F (PresetBar, NameFollowsTheProgramExceptForLetterCase)
{
    EXPECT_EQ (chooser().nameText.getText(), "Default");
    core.getParams()->programName = "Drums";
    // Called by hand in place of waiting for the timer. The comparison ignores case, so "DRUMS"
    // counts as the name already shown and the text stays "Drums".
    chooser().timerCallback();
    EXPECT_EQ (chooser().nameText.getText(), "Drums");
    core.getParams()->programName = "DRUMS";
    chooser().timerCallback();
    EXPECT_EQ (chooser().nameText.getText(), "Drums");
    EXPECT_EQ (chooser().nameText.getAttribute (0).colour, juce::Colour (0xffc8c8c8u));
}

TEST_F (PresetBar, MenuIsAtLeastAsWideAsTheScaledField)
{
    // 233 is the width of the field itself. At a scale of 1.5 the field covers 349.5 pixels on
    // screen, so the menu has to be at least 349 wide.
    EXPECT_EQ (chooser().getMenuMinimumWidth(), 233);
    content.setTransform (juce::AffineTransform::scale (1.5f));
    EXPECT_GE (chooser().getMenuMinimumWidth(), (int) (1.5 * 233));
}

TEST (PresetBarInEditor, SaveIconOpensTheSaveChooserAndTheBarIsPlaced)
{
    KivCore core;
    auto* properties = core.getKivProperties();
    // Set before the editor is created, so that it starts from these values; the bounds below are
    // those of the content.
    properties->setProperty (properties->scaleKey, "1.0");
    properties->setProperty (KivProperties::hideBrowserProperty, "");
    // createEditor hands over ownership. The editor is declared after the core, so it is destroyed
    // first even if an assertion ends the test early.
    std::unique_ptr<KivComponent> editor (dynamic_cast<KivComponent*> (core.createEditor()));
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->presetBar->getBounds(), juce::Rectangle<int> (690, 5, 270, 24));
    EXPECT_EQ (editor->presetBar->getParentComponent(), editor->content.get());

    auto& browser = *editor->presetBar->chooser->presetBrowser;
    // Has to be in place before the press, so that the request is recorded and no real file dialog
    // opens.
    ChooserStub stub (browser.fileChooser);
    auto& save = *editor->saveButton;
    save.mouseDown (makeMouseEvent (save, { 3.0f, 3.0f }));
    save.mouseUp (makeMouseEvent (save, { 3.0f, 3.0f }));
    ASSERT_EQ (stub.requests.size(), 1u);
    EXPECT_EQ (stub.last().title, "Save Preset");

    // "Change colour..." opens the editor's colour dialog over the content.
    editor->presetBar->chooser->performMenuItem (PresetChooser::changeColourId);
    EXPECT_EQ (editor->colourDialog->getParentComponent(), editor->content.get());
    EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen);
    // The editor is closed while the core still exists, and the messages it leaves behind are then
    // run before the core goes too.
    editor.reset();
    pumpMessages (20);
}
} // namespace
