/*
 * Drives a real sample-not-found dialog against a live core, with a stub in place of its file
 * chooser and real WAV files in a temporary folder. A test first breaks mappings, then builds the
 * rows from them, presses buttons and answers the stub. Folder searches run on the dialog's own
 * threads, so a test has to wait for the thread, then for its message, and then for the loads that
 * follow. Results are read from the mappings and from two flags in the core: one says whether all
 * samples were found, the other whether the dialog has been dealt with. The last test goes through
 * the whole editor and its timer instead.
 */
#include "BrowserTestSupport.h"
#include "core/ParamHelper.h"
#include "ui/browser/SampleNotFoundDialog.h"
#include "ui/editor/KivComponent.h"

using namespace browsertest;

namespace
{
struct MissingDialog : ::testing::Test
{
    KivCore core;
    juce::Component content;
    std::unique_ptr<SampleNotFoundDialog> dialog;
    std::unique_ptr<ChooserStub> chooser;
    TempFolder temp;

    void SetUp() override
    {
        finishLoads (core);
        content.setSize (1330, 720);
        dialog = std::make_unique<SampleNotFoundDialog> (core, &content);
        // The layout numbers in the tests rest on this size: 1330 wide less 30 on each side leaves
        // 1270 for the rows.
        dialog->setBounds (0, 0, 1330, 720);
        chooser = std::make_unique<ChooserStub> (dialog->fileChooser);
    }

    void TearDown() override
    {
        // chooser and temp are declared after dialog, so member order alone would destroy them
        // before it. Resetting here lets the dialog go while everything it was used with still
        // exists.
        dialog.reset();
        finishLoads (core);
    }

    // Points a mapping (added to the layer when index is past its end) at a
    // file that does not exist.
    MappedSample* missing (int layer, int index, const juce::String& name)
    {
        auto* loader = core.getAudioDataLoader();
        // The count has to exceed the index: a layer with one mapping and index 2 gets two more,
        // so that 0, 1 and 2 exist.
        while (loader->sampleDataContainer->getNumMappings (layer) <= index)
            loader->addMapping (layer);
        auto* m = mappingOf (core, layer, index);
        m->isromsample = false;
        m->url = temp.file ("gone/" + name).getFullPathName();
        // Zero lets a test see that a file was really loaded, as when the length later becomes
        // 200.
        m->length = 0;
        // Cleared by hand, since nothing tried to load the path. Tests then watch whether the
        // dialog sets it back to true.
        core.getParamHelper()->allSamplesFound = false;
        return m;
    }

    void show()
    {
        dialog->setVisible (true);
        content.addAndMakeVisible (*dialog);
        // Has to come last, because with nothing to list it hides the dialog again, and showing it
        // afterwards would undo that.
        dialog->setData();
    }

    void press (juce::Component& button)
    {
        // The handlers are called directly, so no hit test is made and it does not matter what
        // lies over the button.
        button.mouseDown (makeMouseEvent (button, { 2.0f, 2.0f }));
        button.mouseUp (makeMouseEvent (button, { 2.0f, 2.0f }));
    }

    // Waits for a search to end and its message to arrive.
    void finishSearch (juce::Thread& thread)
    {
        // On a timeout the loop just ends without failing, and the test's own expectations then
        // report the problem.
        const auto end = juce::Time::getMillisecondCounter() + 20000;
        while (thread.isThreadRunning() && juce::Time::getMillisecondCounter() < end)
            pumpMessages (5);
        // A stopped thread is not enough: its result still has to be delivered by the message
        // loop, and may start loads of its own.
        pumpMessages (30);
        finishLoads (core);
    }
};

TEST_F (MissingDialog, RowsForEveryMissingMappingInLayerOrder)
{
    // Layer 2 is broken first, so a list in order of creation would put c.wav at the top.
    missing (2, 0, "c.wav");
    missing (0, 1, "a.wav");
    missing (0, 2, "b.wav");
    // An empty mapping is not a missing one, so there are three rows and not four.
    auto* empty = mappingOf (core, 1, 0);
    empty->url = {};
    show();

    ASSERT_EQ (dialog->list.entries.size(), 3);
    EXPECT_TRUE (dialog->list.entries[0]->pathLabel.getText().endsWith ("a.wav"));
    EXPECT_TRUE (dialog->list.entries[1]->pathLabel.getText().endsWith ("b.wav"));
    EXPECT_TRUE (dialog->list.entries[2]->pathLabel.getText().endsWith ("c.wav"));
    EXPECT_FALSE (dialog->list.entries[0]->pathLabel.isEnabled());
    EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen);
    EXPECT_TRUE (dialog->isShowing());

    // 26 pixels per row and one more; rows inside the viewport's width.
    EXPECT_EQ (dialog->list.getHeight(), 4 * 26);
    EXPECT_EQ (dialog->list.getWidth(), 1330 - 60);
    EXPECT_EQ (dialog->list.entries[1]->getBounds(), juce::Rectangle<int> (0, 26, 1270, 26));
    auto& row = *dialog->list.entries[0];
    // The label is 858 wide and ends four pixels before the remove button at 862.
    EXPECT_EQ (row.pathLabel.getBounds(), juce::Rectangle<int> (0, 0, 1270 - 412, 24));
    EXPECT_EQ (row.removeButton.getBounds(), juce::Rectangle<int> (1270 - 408, 0, 130, 24));
    EXPECT_EQ (row.browseFolderButton.getRight(), 1270 - 10);

    EXPECT_EQ (dialog->titleLabel.getText(), "One or more samples not found. Please try to fix this:");
    EXPECT_EQ (dialog->findButton.getBounds(), juce::Rectangle<int> (930, 22, 370, 24));
    // Centred: 625 plus half of 80 is 665, half of 1330.
    EXPECT_EQ (dialog->okButton.getBounds(), juce::Rectangle<int> (625, 670, 80, 24));
    EXPECT_EQ (dialog->viewport.getBounds(), juce::Rectangle<int> (30, 50, 1270, 600));
}

TEST_F (MissingDialog, NothingToListClosesAtOnce)
{
    // Set to false first, so that true at the end can only come from the dialog.
    core.getParamHelper()->allSamplesFound = false;
    mappingOf (core, 1, 0)->url = {};
    show();
    EXPECT_FALSE (dialog->isShowing());
    EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);
    EXPECT_TRUE (core.getParams()->sampleNotFoundDialogDone);
    EXPECT_TRUE (core.getParamHelper()->allSamplesFound);
}

TEST_F (MissingDialog, FindingAllFixesEveryMappingOfTheFileAndCloses)
{
    // Three mappings share one path, so a single file found must repair them all.
    for (int i = 0; i < 3; ++i)
        missing (1, i, "shared.wav");
    show();
    ASSERT_EQ (dialog->list.entries.size(), 3);

    // Two levels below the folder chosen later, so the search has to descend.
    const auto found = writeWav (temp.file ("library/deep/shared.wav"), 300);
    press (dialog->findButton);
    ASSERT_EQ (chooser->requests.size(), 1u);
    EXPECT_EQ (chooser->last().title, "Open Directory");
    EXPECT_EQ (chooser->last().flags, KivAsyncFileChooser::openFolderFlags);
    chooser->answer (temp.file ("library"));
    EXPECT_EQ (dialog->statusLabel.getText(), "Please wait. Search in progress...");
    finishSearch (*dialog->searchAllThread);

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (juce::File (mappingOf (core, 1, i)->url), found) << i;
    EXPECT_FALSE (dialog->isShowing());
    EXPECT_TRUE (dialog->statusLabel.getText().isEmpty());
    EXPECT_TRUE (core.getParamHelper()->allSamplesFound);
    EXPECT_TRUE (core.getParams()->sampleNotFoundDialogDone);
    EXPECT_EQ (core.getKivProperties()->getProperty (sampleNotFoundDirectoryProperty, {}),
               temp.file ("library").getFullPathName() + "/");

    // The next search starts in that folder.
    press (dialog->findButton);
    // The stored path ends in a slash, which juce::File drops, so both sides compare equal.
    EXPECT_EQ (chooser->last().start, temp.file ("library"));
}

TEST_F (MissingDialog, BrowseFolderPrefersTheExactName)
{
    auto* m = missing (0, 1, "kick.wav");
    missing (0, 2, "snare.wav");
    show();
    // This name also ends in "kick.wav" and lies in the folder that sorts first. The lengths, 100
    // against 200, tell which file was taken.
    writeWav (temp.file ("tree/a/bigkick.wav"), 100);
    const auto exact = writeWav (temp.file ("tree/b/kick.wav"), 200);

    press (dialog->list.entries[0]->browseFolderButton);
    EXPECT_EQ (chooser->last().flags, KivAsyncFileChooser::openFolderFlags);
    chooser->answer (temp.file ("tree"));
    finishSearch (*dialog->searchOneThread);
    EXPECT_EQ (juce::File (m->url), exact);
    EXPECT_EQ (m->length, 200);
    // The other mapping is still missing: its row stays.
    ASSERT_EQ (dialog->list.entries.size(), 1);
    EXPECT_TRUE (dialog->list.entries[0]->pathLabel.getText().endsWith ("snare.wav"));
    EXPECT_TRUE (dialog->isShowing());
}

TEST_F (MissingDialog, BrowseLoadsTheChosenFileAndOkClosesWithoutAllFound)
{
    auto* m = missing (0, 1, "pad.wav");
    show();
    press (dialog->list.entries[0]->browseButton);
    EXPECT_EQ (chooser->last().filter, sampleFormats);
    EXPECT_EQ (chooser->last().flags, KivAsyncFileChooser::openFileFlags);
    const auto chosen = writeWav (temp.file ("pad.wav"), 150);
    chooser->answer (chosen);
    finishLoads (core);
    EXPECT_EQ (juce::File (m->url), chosen);
    EXPECT_FALSE (m->isromsample);
    EXPECT_EQ (m->length, 150);
    // The row stays until the next rebuild.
    EXPECT_EQ (dialog->list.entries.size(), 1);

    press (dialog->okButton);
    EXPECT_FALSE (dialog->isShowing());
    EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);
    EXPECT_TRUE (core.getParams()->sampleNotFoundDialogDone);
    // OK only marks the dialog as dealt with. The flag stays as missing() left it, even though the
    // one mapping now has its file.
    EXPECT_FALSE (core.getParamHelper()->allSamplesFound);
}

TEST_F (MissingDialog, RemoveOnTheLastRowClosesTheDialog)
{
    auto* m = missing (3, 0, "x.wav");
    show();
    press (dialog->list.entries[0]->removeButton);
    EXPECT_TRUE (m->url.isEmpty());
    // The mapping is emptied during the press itself, but the closing is checked only after
    // messages have run.
    pumpMessages (30);
    finishLoads (core);
    EXPECT_FALSE (dialog->isShowing());
    EXPECT_TRUE (core.getParamHelper()->allSamplesFound);
}

TEST_F (MissingDialog, RowsOfMappingsThatWereDeletedDoNothing)
{
    missing (0, 1, "old.wav");
    show();
    // A preset load replaces every mapping while the dialog is open.
    core.loadDefaultPreset();
    finishLoads (core);
    // The rows were not rebuilt after the preset load, so this one still stands for a mapping that
    // is gone.
    auto& row = *dialog->list.entries[0];
    press (row.removeButton);
    press (row.browseButton);
    chooser->answer (writeWav (temp.file ("new.wav"), 50));
    press (row.browseFolderButton);
    chooser->answer (temp.dir);
    finishSearch (*dialog->searchOneThread);
    // The replacement in layer 0 is untouched, and the mapping once added at index 1 has not come
    // back.
    EXPECT_EQ (mappingOf (core, 0, 0)->url, "Saw");
    EXPECT_EQ (core.getAudioDataLoader()->sampleDataContainer->getNumMappings (0), 1);
}

TEST_F (MissingDialog, ASearchEndingAfterOkDoesNotReopen)
{
    missing (0, 1, "late.wav");
    show();
    // Starts the search without the chooser. No messages are pumped before OK, so the result
    // arrives at a closed dialog.
    dialog->folderChosenForAll (temp.dir);
    press (dialog->okButton);
    finishSearch (*dialog->searchAllThread);
    EXPECT_FALSE (dialog->isShowing());
    EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);
}

TEST (MissingDialogInEditor, TheTimerOpensItOnceAndAgainInTheNextEditor)
{
    KivCore core;
    TempFolder temp;
    auto* properties = core.getKivProperties();
    properties->setProperty (properties->scaleKey, "1.0");
    finishLoads (core);
    auto* m = mappingOf (core, 1, 0);
    m->isromsample = false;
    m->url = temp.file ("nowhere.wav").getFullPathName();
    core.getParamHelper()->allSamplesFound = false;

    std::unique_ptr<KivComponent> editor (dynamic_cast<KivComponent*> (core.createEditor()));
    // Called directly, so the test need not wait for the timer.
    editor->timerCallback();
    auto* dialog = editor->sampleNotFoundDialog.get();
    EXPECT_TRUE (dialog->isShowing());
    EXPECT_EQ (dialog->getBounds(), editor->content->getLocalBounds());
    // JUCE draws the last child on top, so the dialog covers the rest of the editor.
    EXPECT_EQ (editor->content->getChildren().getLast(), dialog);
    ASSERT_EQ (dialog->list.entries.size(), 1);

    // Closing the editor with the dialog open does not count as dealt with.
    editor.reset();
    EXPECT_FALSE (core.getParams()->sampleNotFoundDialogDone);
    editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
    editor->timerCallback();
    EXPECT_TRUE (editor->sampleNotFoundDialog->isShowing());
    // A notifying toggle runs the click handler without mouse events. It marks the dialog as dealt
    // with, so the next timer call leaves it closed.
    editor->sampleNotFoundDialog->okButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_FALSE (editor->sampleNotFoundDialog->isShowing());
    editor->timerCallback();
    EXPECT_FALSE (editor->sampleNotFoundDialog->isShowing());
    editor.reset();
    // Messages left by the editor run while the core still exists.
    pumpMessages (20);
}
} // namespace
