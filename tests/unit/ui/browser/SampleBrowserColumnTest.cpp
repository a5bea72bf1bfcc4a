/*
 * Tests the sample browser column first against a fake browser that logs its calls, then inside a
 * real editor, where samples are loaded and mappings change. An audition follows the same path in
 * both: with PREVIEW on, a selected file replaces the sample of the chosen mapping, and switching
 * PREVIEW off brings the original back, while a double click loads for good. Clicks, listings,
 * messages and loads complete later, so the tests pump messages, wait for the listing or finish
 * loads before they check. The later tests disturb an audition by a state restore or a deleted
 * mapping, and follow a saved preset into the listing.
 */
#include "state/PresetHelper.h"
#include "BrowserTestSupport.h"
#include "ui/browser/KivSampleBrowserComponent.h"
#include "ui/editor/KivComponent.h"

using namespace browsertest;

namespace
{
struct Column : ::testing::Test
{
    TempFolder temp;
    FakeSampleBrowser browser;
    juce::ActionBroadcaster messages;
    std::unique_ptr<KivSampleBrowserComponent> column;
    juce::File samples, kits;

    // The folders and their properties have to be ready before open(), since the column lists its
    // folder as soon as it is built. original.wav is never created: it is only the path that the
    // fake gives as the mapping's own sample.
    void SetUp() override
    {
        samples = temp.file ("samples");
        kits = temp.file ("kits");
        for (auto name : { "a.wav", "b.wav", "c.wav" })
            touch (samples.getChildFile (name));
        touch (kits.getChildFile ("Kit.kivsmpl"));
        touch (kits.getChildFile ("Set.sfz"));
        browser.properties[samplesPathProperty] = samples.getFullPathName();
        browser.properties[kitsPathProperty] = kits.getFullPathName();
        browser.samplePath = temp.file ("original.wav");
    }

    void TearDown() override
    {
        // The column is destroyed while the browser and the broadcaster it refers to still exist.
        // Pumping afterwards delivers whatever it had left in the queue.
        column.reset();
        pumpMessages (10);
    }

    KivSampleBrowserComponent& open()
    {
        column = std::make_unique<KivSampleBrowserComponent> (browser, messages);
        column->setBounds (12, 44, 300, 660);
        // The listing arrives later, so the rows can't be read or clicked before this wait.
        waitForListing (*column->navigation);
        return *column;
    }

    KivFileListComponent& list() { return *column->navigation->fileList; }
    KivSamplePreviewComponent& strip() { return *column->previewStrip; }

    // Selects a row with the mouse.
    void click (int row)
    {
        // The press alone selects the row, so no release is sent.
        auto& entry = *list().getRowComponent (row);
        entry.mouseDown (makeMouseEvent (entry, { 40.0f, 5.0f }));
    }

    // Synchronous, so the column has already reacted when the call returns.
    void switchPreview (bool on) { strip().previewButton->setToggleState (on, juce::sendNotificationSync); }
};

TEST_F (Column, StartsInTheSamplesTabWithTheStrip)
{
    open();
    EXPECT_TRUE (column->samplesTab->getToggleState());
    EXPECT_FALSE (column->presetsTab->getToggleState());
    EXPECT_TRUE (strip().isVisible());
    EXPECT_FALSE (column->navigation->isKitsMode());
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "a.wav", "b.wav", "c.wav" }));

    EXPECT_EQ (column->presetsTab->getBounds(), juce::Rectangle<int> (2, 2, 150, 24));
    EXPECT_EQ (column->samplesTab->getBounds(), juce::Rectangle<int> (154, 2, 150, 24));
    // The navigation keeps the full height, 34 + 626 = 660, so the strip at 622 overlaps its
    // lowest part.
    EXPECT_EQ (column->navigation->getBounds(), juce::Rectangle<int> (0, 34, 300, 626));
    EXPECT_EQ (strip().getBounds(), juce::Rectangle<int> (0, 622, 300, 40));
    EXPECT_EQ (column->presetsTab->getButtonText(), "PRESETS");
    EXPECT_EQ (column->samplesTab->getButtonText(), "SAMPLES");
}

TEST_F (Column, TabsSwitchTheModeAndEndTheAudition)
{
    open();
    switchPreview (true);
    // A path planted by hand stands for an audition in progress. Leaving the tab must forget it
    // without asking for a restore.
    strip().savedSamplePath = "/kept.wav";
    column->presetsTab->triggerClick();
    pumpMessages (10);
    waitForListing (*column->navigation);
    EXPECT_TRUE (column->navigation->isKitsMode());
    EXPECT_FALSE (strip().isVisible());
    EXPECT_FALSE (strip().previewButton->getToggleState());
    EXPECT_TRUE (strip().savedSamplePath.isEmpty());
    EXPECT_FALSE (browser.actions().contains ("restore 0 0"));
    EXPECT_EQ (rowNames (list()), juce::StringArray ({ "Kit.kivsmpl", "Set.sfz" }));

    // Clicking the tab that is on lists its folder again with an empty search.
    column->samplesTab->triggerClick();
    pumpMessages (10);
    waitForListing (*column->navigation);
    // Set without notification, so that this text starts no search itself and only the click on
    // the tab can clear it.
    column->navigation->searchEditor->setText ("b", juce::dontSendNotification);
    // Added after the listing, so the fourth row shows that the folder was read again.
    touch (samples.getChildFile ("d.wav"));
    column->samplesTab->triggerClick();
    pumpMessages (10);
    waitForListing (*column->navigation);
    EXPECT_TRUE (column->navigation->searchEditor->getText().isEmpty());
    EXPECT_EQ (list().getNumShownRows(), 4);
    EXPECT_TRUE (strip().isVisible());
}

TEST_F (Column, InPlaceAuditionSavesOnceAndPutsTheSampleBack)
{
    open();
    column->setSelectedMappingIndex (2, 1);
    switchPreview (true);
    // Nothing was handed over by selectFile: nothing is loaded yet.
    EXPECT_TRUE (browser.actions().isEmpty());

    click (0);
    click (1);
    click (2);
    EXPECT_EQ (strip().savedSamplePath, browser.samplePath.getFullPathName());
    // The numbers are the layer and the mapping, followed by a flag that is 0 when the original is
    // loaded back. The snapshot is taken once, before the first load. Taking it again at the
    // second click would store a.wav as the original.
    EXPECT_EQ (browser.actions(),
               juce::StringArray ({ "snapshot 2 1", "load a.wav 2 1 1", "load b.wav 2 1 1", "load c.wav 2 1 1" }));

    // The log is emptied so that the next check sees only what switching off does.
    browser.calls.clear();
    switchPreview (false);
    EXPECT_EQ (browser.actions(), juce::StringArray ({ "restore 2 1", "load original.wav 2 1 0" }));
    EXPECT_TRUE (strip().savedSamplePath.isEmpty());
    EXPECT_FALSE (strip().previewButton->getToggleState());
}

TEST_F (Column, ChoosingAnotherMappingRestoresTheFirst)
{
    open();
    switchPreview (true);
    click (0);
    browser.calls.clear();
    // The restore must go to the old pair, 0 0, although the new one is 0 3, so it has to happen
    // before the stored indices change.
    column->setSelectedMappingIndex (0, 3);
    EXPECT_EQ (browser.actions(), juce::StringArray ({ "restore 0 0", "load original.wav 0 0 0" }));
    EXPECT_FALSE (strip().previewButton->getToggleState());
    EXPECT_EQ (column->layerIndex, 0);
    EXPECT_EQ (column->mappingIndex, 3);

    // The same pair again changes nothing.
    browser.calls.clear();
    column->setSelectedMappingIndex (0, 3);
    EXPECT_TRUE (browser.calls.isEmpty());
}

TEST_F (Column, DisablePreviewMessageAndLoadKeepTheNewSample)
{
    open();
    switchPreview (true);
    click (0);
    // Other messages on the same broadcaster must leave the audition running. They are delivered
    // through the message queue, so each one needs a pump.
    messages.sendActionMessage ("SAMPLE LOADED");
    pumpMessages (20);
    EXPECT_TRUE (strip().previewButton->getToggleState());
    messages.sendActionMessage ("DisablePreview");
    pumpMessages (20);
    EXPECT_FALSE (strip().previewButton->getToggleState());
    // Ended by message, the audition doesn't put the original back, because that would replace the
    // sample that has just been loaded.
    EXPECT_FALSE (browser.actions().contains ("restore 0 0"));

    switchPreview (true);
    click (1);
    browser.calls.clear();
    list().fileDoubleClicked (samples.getChildFile ("b.wav"));
    // The double click reports the selection (an in-place load) and then loads for good.
    EXPECT_EQ (browser.actions(), juce::StringArray ({ "load b.wav 0 0 1", "load b.wav 0 0 1" }));
    EXPECT_FALSE (strip().previewButton->getToggleState());
}

TEST_F (Column, SwitchingPreviewOnLoadsTheShownFileAndKeepsTheMappingsOwn)
{
    open();
    column->selectFile (samples.getChildFile ("b.wav"));
    waitForListing (*column->navigation);
    // selectFile has only shown the file. With the log emptied here, the snapshot and the load are
    // seen to come from switching PREVIEW on, which needs no further click.
    browser.calls.clear();
    switchPreview (true);
    EXPECT_EQ (browser.actions(), juce::StringArray ({ "snapshot 0 0", "load b.wav 0 0 1" }));
    browser.calls.clear();
    switchPreview (false);
    EXPECT_EQ (browser.actions(), juce::StringArray ({ "restore 0 0", "load original.wav 0 0 0" }));
}

TEST_F (Column, AutoPlayAuditionsTheSelectionButNotPresetFiles)
{
    browser.properties[AuditionEnabledPropertyKey] = "1";
    open();
    strip().volumeSlider->setValue (0.5);
    click (1);
    EXPECT_EQ (browser.actions(), juce::StringArray ({ "play b.wav 0.500" }));
    EXPECT_TRUE (strip().playButton->getToggleState());

    // The arrow keys move and play each file from its start.
    browser.calls.clear();
    list().keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    // The whole call log is compared here, so that the stop ahead of the new play is checked too.
    EXPECT_EQ (browser.calls, juce::StringArray ({ "stop", "play c.wav 0.500" }));

    column->presetsTab->triggerClick();
    pumpMessages (10);
    waitForListing (*column->navigation);
    browser.calls.clear();
    click (0); // Kit.kivsmpl
    // A preset file can't be auditioned and leaves the log empty, while the SFZ file in the same
    // tab is played.
    EXPECT_TRUE (browser.calls.isEmpty());
    click (1); // Set.sfz
    EXPECT_EQ (browser.actions(), juce::StringArray ({ "play Set.sfz 0.500" }));
}

TEST_F (Column, PlayButtonFollowsThePlayer)
{
    open();
    // The fake now claims that its player is running. The timer callback is called by hand, which
    // makes the moment when the button follows the player exact.
    browser.playing = true;
    list().selectFile (0);
    column->playStopSelectedSample();
    EXPECT_TRUE (strip().playButton->getToggleState());
    EXPECT_TRUE (browser.actions().contains ("play a.wav 0.750"));
    column->timerCallback();
    EXPECT_TRUE (strip().playButton->getToggleState());
    browser.playing = false;
    column->timerCallback();
    EXPECT_FALSE (strip().playButton->getToggleState());

    // Without a selected row (or with a vanished file) play does nothing.
    browser.calls.clear();
    // The row stays selected although its file has gone, so play has to look at the disk as well.
    // Clearing the rows then covers the case with no selection.
    samples.getChildFile ("a.wav").deleteFile();
    column->play (0.5f);
    list().clearRows();
    column->play (0.5f);
    EXPECT_TRUE (browser.actions().isEmpty());
}

TEST_F (Column, SelectFileSwitchesToSamplesAndSelectsTheFile)
{
    open();
    column->presetsTab->triggerClick();
    pumpMessages (10);
    waitForListing (*column->navigation);
    // The file lies in a folder that neither tab shows, so the column has to leave the presets tab
    // and also change the folder. The single row shows that it did.
    const auto other = temp.file ("elsewhere/z.wav");
    touch (other);
    column->selectFile (other);
    waitForListing (*column->navigation);
    EXPECT_TRUE (column->samplesTab->getToggleState());
    EXPECT_FALSE (column->navigation->isKitsMode());
    EXPECT_TRUE (strip().isVisible());
    ASSERT_EQ (list().getNumShownRows(), 1);
    EXPECT_EQ (list().getMarkedRow(), 0);
    EXPECT_TRUE (list().getRowComponent (0)->selected);
    EXPECT_EQ (column->shownFile, other);
}

TEST_F (Column, LoadWithAnEmptyPathDoesNothing)
{
    open();
    // A default juce::File has an empty path. Both ways of loading must drop it before they reach
    // the browser.
    column->load (juce::File());
    column->loadForPreview (juce::File());
    EXPECT_TRUE (browser.actions().isEmpty());
}

//==============================================================================
struct EditorColumn : ::testing::Test
{
    // The editor belongs to this core and must be gone before it, which TearDown sees to.
    KivCore core;
    std::unique_ptr<KivComponent> editor;
    TempFolder temp;

    void SetUp() override
    {
        // Written before any editor opens: the fixed scale keeps the checked pixel positions
        // independent of a stored one, and the tests need the browser column to be there.
        auto* properties = core.getKivProperties();
        properties->setProperty (properties->scaleKey, "1.0");
        properties->setProperty (KivProperties::hideBrowserProperty, "");
        properties->setProperty (samplesPathProperty, temp.dir.getFullPathName());
        finishLoads (core);
    }

    void TearDown() override
    {
        editor.reset();
        finishLoads (core);
    }

    KivComponent& open()
    {
        // The caller owns the editor that createEditor returns. References taken from it, such as
        // the one returned here, end with the next reset of the pointer.
        editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
        waitForListing (*editor->sampleBrowser->navigation);
        return *editor;
    }
};

TEST_F (EditorColumn, TabChoiceOutlivesTheEditor)
{
    auto& e = open();
    EXPECT_EQ (e.sampleBrowser->getBounds(), juce::Rectangle<int> (12, 44, 300, 660));
    EXPECT_TRUE (e.sampleBrowser->presetsTab->getToggleState());
    EXPECT_FALSE (e.sampleBrowser->previewStrip->isVisible());

    e.sampleBrowser->samplesTab->triggerClick();
    pumpMessages (10);
    // The reference "e" is dead from here on, so the checks below go through the editor pointer.
    // The core carries the choice of tab from one editor to the next.
    editor.reset();
    EXPECT_FALSE (core.browserShowsPresets);
    open();
    EXPECT_TRUE (editor->sampleBrowser->samplesTab->getToggleState());
    EXPECT_TRUE (editor->sampleBrowser->previewStrip->isVisible());
}

TEST_F (EditorColumn, InPlaceAuditionOfTheBuiltInWaveComesBack)
{
    auto& e = open();
    auto* mapping = mappingOf (core, 0, 0);
    ASSERT_NE (mapping, nullptr);
    ASSERT_TRUE (mapping->isromsample);
    const auto originalUrl = mapping->url;
    // A start other than zero, so that the check at the end shows that the marker was put back and
    // not merely reset.
    mapping->startsample = 5;
    const int end = mapping->endsample;

    writeWav (temp.file ("kick.wav"), 600);
    auto& column = *e.sampleBrowser;
    column.samplesTab->triggerClick();
    pumpMessages (10);
    waitForListing (*column.navigation);
    column.previewStrip->previewButton->setToggleState (true, juce::sendNotificationSync);
    column.fileSelected (temp.file ("kick.wav"));
    finishLoads (core);
    EXPECT_EQ (juce::File (mapping->url), temp.file ("kick.wav"));
    // 600 is the length of the written file, so the audition has really loaded kick.wav and not
    // just changed the path.
    EXPECT_EQ (mapping->length, 600);

    column.previewStrip->previewButton->setToggleState (false, juce::sendNotificationSync);
    finishLoads (core);
    EXPECT_EQ (mapping->url, originalUrl);
    EXPECT_TRUE (mapping->isromsample);
    EXPECT_EQ (mapping->startsample, 5);
    EXPECT_EQ (mapping->endsample, end);
    // The path and flag alone could be right with no audio behind them. A length above zero shows
    // that the wave was loaded again.
    EXPECT_GT (mapping->length, 0);
}

TEST_F (EditorColumn, ADoubleClickOnAFileTheReaderCannotOpenChangesNothing)
{
    auto& e = open();
    auto& column = *e.sampleBrowser;
    juce::StringArray said;
    column.errorReporter.presenter = [&] (const juce::String& m)
    {
        said.add (m);
    };
    // The name passes for a sample but the content is plain text, so the failure comes from the
    // reader and not from the choice of file.
    temp.file ("text.wav").replaceWithText ("sixteen bytes!!\n");
    const auto layerText = [&]
    {
        // The whole layer is compared as XML text, so a change to any value that it writes would
        // show, not only one to the path.
        return PresetHelper::getMappingsXmlLayer ({}, {}, *core.getAudioDataLoader(), 0, false)->toString();
    };
    const auto before = layerText();

    column.load (temp.file ("text.wav"));
    finishLoads (core);
    EXPECT_EQ (layerText(), before);
    ASSERT_EQ (said.size(), 1);
    EXPECT_TRUE (said[0].contains ("text.wav") && said[0].contains ("Invalid Format")) << said[0];

    // A readable one still loads.
    writeWav (temp.file ("good.wav"), 300);
    column.load (temp.file ("good.wav"));
    finishLoads (core);
    EXPECT_EQ (mappingOf (core, 0, 0)->length, 300);
    // Still the one message from before: the successful load reports nothing.
    EXPECT_EQ (said.size(), 1);
}

TEST_F (EditorColumn, ARefusedDoubleClickLeavesTheAuditionToPutTheSampleBack)
{
    auto& e = open();
    auto* mapping = mappingOf (core, 0, 0);
    ASSERT_NE (mapping, nullptr);
    ASSERT_TRUE (mapping->isromsample);
    const auto originalUrl = mapping->url;
    writeWav (temp.file ("kick.wav"), 600);
    temp.file ("text.wav").replaceWithText ("sixteen bytes!!\n");
    auto& column = *e.sampleBrowser;
    juce::StringArray said;
    column.errorReporter.presenter = [&] (const juce::String& m)
    {
        said.add (m);
    };
    column.samplesTab->triggerClick();
    pumpMessages (10);
    waitForListing (*column.navigation);
    column.previewStrip->previewButton->setToggleState (true, juce::sendNotificationSync);
    column.fileSelected (temp.file ("kick.wav"));
    finishLoads (core);
    // The audition must really be in place first, or a restored original below would prove
    // nothing.
    ASSERT_EQ (juce::File (mapping->url), temp.file ("kick.wav"));

    // The double-click loads nothing, so the audition goes on and still
    // knows what it replaced.
    column.load (temp.file ("text.wav"));
    finishLoads (core);
    ASSERT_EQ (said.size(), 1);
    EXPECT_TRUE (said[0].contains ("text.wav")) << said[0];
    EXPECT_TRUE (column.previewStrip->previewButton->getToggleState());
    // Only an audition that still holds its snapshot can bring the original back here, so this
    // also shows that the refused load did not drop it.
    column.previewStrip->previewButton->setToggleState (false, juce::sendNotificationSync);
    finishLoads (core);
    EXPECT_EQ (mapping->url, originalUrl);
    EXPECT_TRUE (mapping->isromsample);
}

TEST_F (EditorColumn, TheFirstUpPressInAFreshEditorGoesUp)
{
    // Both tabs start in folders of their own, the presets tab shown.
    const auto kits = temp.file ("kits/inner");
    kits.createDirectory();
    // Stored before the editor opens, so that the presets tab starts in the inner folder and has a
    // parent to go up to.
    core.getKivProperties()->setProperty (kitsPathProperty, kits.getFullPathName());
    auto& e = open();
    auto& navigation = *e.sampleBrowser->navigation;
    pumpMessages (50); // the path box's own first notification comes and goes
    ASSERT_TRUE (navigation.isKitsMode());
    ASSERT_EQ (navigation.kitsDirectory, kits);

    auto& up = *navigation.upButton;
    up.mouseDown (makeMouseEvent (up, { 3.0f, 3.0f }));
    up.mouseUp (makeMouseEvent (up, { 3.0f, 3.0f }));
    waitForListing (navigation);
    EXPECT_EQ (navigation.kitsDirectory, temp.file ("kits"));
    // The list shows folders as rows too. The parent holds nothing but "inner".
    EXPECT_EQ (rowNames (*navigation.fileList), juce::StringArray ({ "inner" }));
}

TEST_F (EditorColumn, DisablePreviewOnTheLoaderEndsTheAudition)
{
    auto& e = open();
    auto& strip = *e.sampleBrowser->previewStrip;
    // Set without notification, so no sample is touched and the test is only about the path of the
    // message from the loader to the strip.
    strip.previewButton->setToggleState (true, juce::dontSendNotification);
    core.getAudioDataLoader()->sendActionMessage ("DisablePreview");
    pumpMessages (30);
    EXPECT_FALSE (strip.previewButton->getToggleState());
}

TEST_F (EditorColumn, ClosingWhileAListingRunsIsSafe)
{
    // Many files give the listing work to do, so that it can still be running when the editor is
    // closed.
    for (int i = 0; i < 200; ++i)
        touch (temp.file ("f" + juce::String (i) + ".wav"));
    for (int round = 0; round < 3; ++round)
    {
        auto& e = open();
        e.sampleBrowser->samplesTab->triggerClick();
        e.sampleBrowser->navigation->refreshFolder();
        // Closed without pumping, which leaves the posted click and the listing pending while the
        // objects that they concern are destroyed.
        editor.reset();
    }
    pumpMessages (20);

    // The listings cut short leave nothing behind: the next editor lists the
    // whole folder.
    auto& e = open();
    e.sampleBrowser->samplesTab->triggerClick();
    pumpMessages (10);
    waitForListing (*e.sampleBrowser->navigation);
    EXPECT_EQ (rowNames (*e.sampleBrowser->navigation->fileList).size(), 200);
}
//==============================================================================
// The layer's mappings as the state writes them ("samplelayerN" elements).
juce::String layerDocuments (KivCore& core)
{
    // Takes the state as a host would, decodes it to XML and joins the elements of the four layers
    // into one text. A block that can't be decoded gives an empty text, so a caller should first
    // check for something it expects in it.
    juce::MemoryBlock block;
    core.getStateInformation (block);
    juce::String text;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()))
    {
        for (int layer = 0; layer < 4; ++layer)
        {
            // A std::function, because the lambda has to call itself. The search goes depth first
            // and returns the first match, so the depth of the layer elements in the state doesn't
            // matter.
            std::function<const juce::XmlElement*(const juce::XmlElement&)> find =
                [&] (const juce::XmlElement& e) -> const juce::XmlElement*
            {
                if (e.hasTagName ("samplelayer" + juce::String (layer)))
                    return &e;
                for (auto* child : e.getChildIterator())
                    if (auto* found = find (*child))
                        return found;
                return nullptr;
            };
            if (auto* element = find (*xml))
                text << element->toString() << "\n";
        }
    }
    return text;
}

TEST_F (EditorColumn, ARestoreWhilePreviewingLeavesTheRestoredMappingsAsTheyCame)
{
    writeWav (temp.file ("pad.wav"), 132300);
    writeWav (temp.file ("bass.wav"), 66150);
    writeWav (temp.file ("kick.wav"), 600);

    // PREVIEW is switched off with the restore's messages delivered first,
    // and before any of them arrived.
    for (const bool messagesFirst : { true, false })
    {
        SCOPED_TRACE (messagesFirst ? "messages first" : "PREVIEW off at once");
        // The core is shared by both rounds and only the editor is new, so each round sets up all
        // the mapping values it relies on.
        auto& e = open();

        // The document the host restores: pad.wav 0-132299, loop 20000-110000.
        loadInto (core, mappingOf (core, 0, 0), temp.file ("pad.wav"));
        finishLoads (core);
        auto* pad = mappingOf (core, 0, 0);
        pad->startsample = 0;
        // The last frame counted from zero: 132300 frames end at 132299. The same holds for
        // bass.wav, with 66150 and 66149.
        pad->endsample = 132299;
        pad->loopenabled = true;
        pad->loopstartsample = 20000;
        pad->loopendsample = 110000;
        juce::MemoryBlock restored;
        // The state and its text form are taken at the same moment, so "expected" is exactly what
        // the restore should bring back.
        core.getStateInformation (restored);
        const auto expected = layerDocuments (core);
        ASSERT_TRUE (expected.contains ("pad.wav"));

        // Before the restore the zone plays bass.wav 0-66149, and an
        // in-place audition has replaced it by kick.wav.
        loadInto (core, mappingOf (core, 0, 0), temp.file ("bass.wav"));
        finishLoads (core);
        // Fetched again after the load instead of reusing the earlier pointer.
        auto* bass = mappingOf (core, 0, 0);
        bass->loopenabled = false;
        bass->startsample = 0;
        bass->endsample = 66149;
        auto& column = *e.sampleBrowser;
        column.samplesTab->triggerClick();
        pumpMessages (10);
        waitForListing (*column.navigation);
        auto& preview = *column.previewStrip->previewButton;
        preview.setToggleState (true, juce::sendNotificationSync);
        column.fileSelected (temp.file ("kick.wav"));
        finishLoads (core);
        ASSERT_EQ (juce::File (mappingOf (core, 0, 0)->url), temp.file ("kick.wav"));

        // The column still holds bass.wav as the original of its audition. Putting that back now
        // would overwrite the restored pad.wav and its loop.
        core.setStateInformation (restored.getData(), (int) restored.getSize());
        if (messagesFirst)
        {
            finishLoads (core);
            // In this round the delivered messages have already ended the audition, so switching
            // PREVIEW off below changes nothing.
            EXPECT_FALSE (preview.getToggleState());
        }
        // In the second round no message has been delivered yet, so the column has to leave the
        // restored mapping alone even though PREVIEW was still on.
        preview.setToggleState (false, juce::sendNotificationSync);
        finishLoads (core);
        // The longer pump gives late messages and timers time to act, so that a delayed restore
        // would still be caught by the comparison.
        pumpMessages (250);
        finishLoads (core);

        EXPECT_EQ (layerDocuments (core), expected);
        EXPECT_FALSE (preview.getToggleState());
        editor.reset();
        finishLoads (core);
    }
}

TEST_F (EditorColumn, TheAuditionEndsWhenItsMappingIsDeleted)
{
    writeWav (temp.file ("kick.wav"), 600);
    auto& e = open();
    auto& column = *e.sampleBrowser;
    column.samplesTab->triggerClick();
    pumpMessages (10);
    auto& preview = *column.previewStrip->previewButton;
    preview.setToggleState (true, juce::sendNotificationSync);
    column.fileSelected (temp.file ("kick.wav"));
    finishLoads (core);

    // The mapping is deleted and another one takes its place in the list.
    auto& loader = *core.getAudioDataLoader();
    {
        // Processing is suspended before the lock is taken, and both are held while the mapping
        // list changes. The block ends ahead of the pump, so the handlers that run there don't
        // meet a lock still held here.
        const KivSuspension suspension (loader);
        const juce::GenericScopedLock<KivRecursiveMutex> l (loader.sampleLoader->lock);
        loader.sampleDataContainer->clear (0);
        // The new mapping takes the same layer and index as the deleted one, so comparing the
        // index pair alone would not reveal the change.
        loader.sampleDataContainer->addNewMapping (0)->url = "other.wav";
    }
    pumpMessages (250);

    EXPECT_FALSE (preview.getToggleState());
    EXPECT_FALSE (e.hasOriginalPreviewSample (0, 0));
    // Nothing was written back: the newcomer keeps its own path, and the snapshot of the deleted
    // mapping is gone.
    EXPECT_EQ (mappingOf (core, 0, 0)->url, "other.wav");
}

// A desktop window without a window system: what the editor is put on shows
// (isShowing), as in a host's window, while nothing reaches the X server.
class HeadlessPeer final : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags) {}
    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    // Only remembers the rectangle. The two conversions below use its position as their offset, so
    // they undo each other.
    void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    // The point is relative to the window, so it is tested against the bounds moved to the origin.
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return false; }
    void grabFocus() override {}
    void repaint (const juce::Rectangle<int>&) override {}
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

private:
    juce::Rectangle<int> bounds;
};

// The host window the editor is shown in.
struct HeadlessWindow final : juce::Component
{
    // JUCE calls this from addToDesktop, and the component then owns the peer until
    // removeFromDesktop.
    juce::ComponentPeer* createNewPeer (int flags, void*) override { return new HeadlessPeer (*this, flags); }
};

TEST_F (EditorColumn, TheFirstPreviewAfterOpeningGoesToTheShownMapping)
{
    writeWav (temp.file ("kick.wav"), 600);
    // A local object, destroyed before TearDown closes the editor. That is why the editor is taken
    // out of it at the end of the test.
    HeadlessWindow window;
    auto& e = open();
    window.setSize (e.getWidth(), e.getHeight());
    window.addAndMakeVisible (e);
    window.addToDesktop (0);
    window.setVisible (true);
    // A fresh instance opens on ALL; the user chooses LAYER B.
    e.layerTabs.setCurrentTabIndex (2);
    pumpMessages (50);
    // isShowing is true only when the whole chain of parents is visible and on a desktop window,
    // which is what the headless window provides.
    ASSERT_TRUE (e.layerViews[1]->getWaveArea().isShowing());

    auto& column = *e.sampleBrowser;
    column.samplesTab->triggerClick();
    pumpMessages (10);
    auto& preview = *column.previewStrip->previewButton;
    preview.setToggleState (true, juce::sendNotificationSync);
    column.fileSelected (temp.file ("kick.wav"));
    finishLoads (core);
    // Time for late messages and timers, which must neither end the audition nor move it to
    // another mapping.
    pumpMessages (250);

    EXPECT_EQ (column.layerIndex, 1);
    EXPECT_EQ (column.mappingIndex, 0);
    EXPECT_EQ (juce::File (mappingOf (core, 1, 0)->url), temp.file ("kick.wav"));
    EXPECT_TRUE (preview.getToggleState());

    window.removeChildComponent (&e);
    window.removeFromDesktop();
}

//==============================================================================
// A processor whose settings and default preset folder lie in a home folder
// of the test's own.
struct DefaultPresetFolder : ::testing::Test
{
    // The order of these members matters: the folder exists first, then HOME points to it, and
    // only then is the core built, so the core finds its settings there. Destruction runs the
    // other way round.
    TempFolder home;
    ScopedEnvironmentVariable homeVariable { "HOME", home.dir.getFullPathName() };
    KivCore core;
    std::unique_ptr<KivComponent> editor;

    void SetUp() override
    {
        auto* properties = core.getKivProperties();
        properties->setProperty (properties->scaleKey, "1.0");
        properties->setProperty (KivProperties::hideBrowserProperty, "");
        finishLoads (core);
    }

    void TearDown() override
    {
        editor.reset();
        finishLoads (core);
    }
};

TEST_F (DefaultPresetFolder, ASavedPresetAppearsInThePresetsListing)
{
    const juce::File folder (core.getKivProperties()->getDefaultPresetDirectory());
    // Stops the test before anything is written if the default folder does not lie under the
    // temporary home.
    ASSERT_TRUE (folder.isAChildOf (home.dir.getChildFile (".vemora"))) << folder.getFullPathName();
    folder.createDirectory();
    core.savePreset (folder.getChildFile ("Warm Pad.kivsmpl"));
    ASSERT_TRUE (folder.getChildFile ("Warm Pad.kivsmpl").existsAsFile());
    // A second hidden folder, to show that the listing makes an exception for the presets' own
    // folder and doesn't show hidden folders in general.
    home.dir.getChildFile (".cache").createDirectory();

    editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
    auto& column = *editor->sampleBrowser;
    column.presetsTab->triggerClick();
    pumpMessages (10);
    auto& navigation = *column.navigation;
    ASSERT_TRUE (navigation.isKitsMode());

    // From the home folder down to the default preset folder.
    navigation.changeDirectory (home.dir, {});
    waitForListing (navigation);
    EXPECT_TRUE (rowNames (*navigation.fileList).contains (".vemora"));
    EXPECT_FALSE (rowNames (*navigation.fileList).contains (".cache"));
    // Goes down one level at a time, as a user would, and waits each time because the next folder
    // has to be in the list first.
    navigation.directorySelected (home.dir.getChildFile (".vemora"));
    waitForListing (navigation);
    EXPECT_TRUE (rowNames (*navigation.fileList).contains (folder.getFileName()));
    navigation.directorySelected (folder);
    waitForListing (navigation);
    EXPECT_TRUE (rowNames (*navigation.fileList).contains ("Warm Pad.kivsmpl"));

    // Rooted at the default folder, the preset is listed at once.
    navigation.changeDirectory (folder, {});
    waitForListing (navigation);
    EXPECT_TRUE (rowNames (*navigation.fileList).contains ("Warm Pad.kivsmpl"));
}

} // namespace
