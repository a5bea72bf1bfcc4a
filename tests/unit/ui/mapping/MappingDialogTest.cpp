/*
 * Checks the mapping dialog as a whole: its button row, adding, copying, slicing and deleting
 * zones, selecting by a played note, previewing, and opening and closing as an overlay. A typical
 * test adds zones to the fixture's layer, makes one current through the view, presses a button or
 * calls the dialog, and reads the zones and the current mapping back. Loader messages and
 * selection by MIDI need the message loop, so those tests pump it before they look. One test near
 * the end uses a real editor in place of the fixture.
 */
#include "MappingTestSupport.h"
#include "engine/SynthEngine.h"
#include "samples/WavPreview.h"
#include "ui/editor/KivComponent.h"

namespace
{
using MappingOverlay = MappingFixture;

TEST_F (MappingOverlay, ButtonRowLayout)
{
    auto& d = *dialog;
    d.resized();
    struct Case
    {
        juce::Component* c;
        int x, width;
    };
    // The right-hand group is spaced by 2 from the right edge inwards: 893 - 2 - 100 = 791, and so
    // on down to the layer letters. The left-hand group is spaced by 4: 23 + 4 = 27, 27 + 23 + 4 =
    // 54 and 54 + 50 + 4 = 108.
    const Case cases[] {
        { &d.backButton, 893, 100 },     { &d.deleteButton, 791, 100 },   { &d.addButton, 689, 100 },
        { &d.copyButton, 587, 100 },     { &d.layerButtons[3], 560, 25 }, { &d.layerButtons[2], 533, 25 },
        { &d.layerButtons[1], 506, 25 }, { &d.layerButtons[0], 479, 25 }, { &d.previousButton, 0, 23 },
        { &d.nextButton, 27, 23 },       { &d.romButton, 54, 50 },        { &d.showInBrowserButton, 108, 50 },
    };
    for (auto& c : cases)
    {
        EXPECT_EQ (c.c->getX(), c.x);
        EXPECT_EQ (c.c->getWidth(), c.width);
        EXPECT_EQ (c.c->getY(), 4);
        EXPECT_EQ (c.c->getHeight(), 24);
    }
    EXPECT_EQ (d.view->getBounds(), juce::Rectangle<int> (4, 34, 990, 642));
    EXPECT_EQ (d.backButton.getButtonText(), "BACK >>");
    EXPECT_EQ (d.addButton.getButtonText(), "ADD MAPPING");
    EXPECT_EQ (d.copyButton.getButtonText(), "COPY MAPPING");
    EXPECT_EQ (d.deleteButton.getButtonText(), "DEL MAPPING");
    EXPECT_EQ (d.romButton.getButtonText(), "ROM");
    EXPECT_EQ (d.showInBrowserButton.getButtonText(), "<--");
    // The own layer's letter is a dimmed toggle that takes no clicks.
    EXPECT_FALSE (d.layerButtons[layer].momentary);
    EXPECT_FALSE (d.layerButtons[layer].isLit());
    EXPECT_TRUE (d.layerButtons[0].momentary);
}

TEST_F (MappingOverlay, AddMappingGoesAboveTheHighestKey)
{
    struct Case
    {
        int existingHigh; // -1: empty layer
        int low, high, root;
    };
    // A new zone takes the single key above the highest one in use, so 70 gives 71, and an empty
    // layer starts at 60. With key 127 taken there is nothing above, and the zone gets the wide
    // range 24..96 with root 60.
    const Case cases[] { { -1, 60, 60, 60 }, { 127, 24, 96, 60 }, { 126, 127, 127, 127 }, { 70, 71, 71, 71 } };
    for (auto& c : cases)
    {
        clearLayer();
        if (c.existingHigh >= 0)
            addZone (c.existingHigh - 5, c.existingHigh);
        click (dialog->addButton);
        ASSERT_EQ (count(), c.existingHigh >= 0 ? 2 : 1);
        auto* m = zone (count() - 1);
        EXPECT_EQ (m->lowkey, c.low) << c.existingHigh;
        EXPECT_EQ (m->highkey, c.high) << c.existingHigh;
        EXPECT_EQ (m->rootkey, c.root) << c.existingHigh;
        EXPECT_EQ (dialog->view->currentMapping, m);
        // The loading state has to be over when the click returns; no messages are pumped in
        // between.
        EXPECT_FALSE (core.isLoading());
    }
}

TEST_F (MappingOverlay, CopyMappingTakesTheKeyAboveAndClampsVelocities)
{
    struct Case
    {
        int high, vs, ve;
        int sourceKeyAfter, copyKey, copyVs, copyVe;
    };
    // The copy goes on the key above the source. A source reaching 127 leaves no such key, so it
    // is cut back to 60 and the copy takes 61. Velocities are spread to at least ten apart:
    // 120..127 becomes 117..127, as the end cannot rise, and 50..55 becomes 50..60.
    const Case cases[] {
        { 127, 0, 127, 60, 61, 0, 127 },
        { 64, 120, 127, 64, 65, 117, 127 },
        { 64, 50, 55, 64, 65, 50, 60 },
    };
    for (auto& c : cases)
    {
        clearLayer();
        auto* source = addZone (40, c.high, c.vs, c.ve);
        source->url = "Saw";
        source->isromsample = true;
        source->setPan (0.25f);
        source->volume = 0.3f;
        source->mutegroup = 4;
        auto* copy = dialog->copyMapping (source);
        ASSERT_NE (copy, nullptr);
        loader().removeAllPendingJobs();
        EXPECT_EQ (source->highkey, c.sourceKeyAfter);
        EXPECT_EQ (copy->lowkey, c.copyKey);
        EXPECT_EQ (copy->highkey, c.copyKey);
        EXPECT_EQ (copy->rootkey, c.copyKey);
        EXPECT_EQ (copy->velocitystart, c.copyVs);
        EXPECT_EQ (copy->velocityend, c.copyVe);
        EXPECT_EQ (copy->url, "Saw");
        EXPECT_TRUE (copy->isromsample);
        EXPECT_FLOAT_EQ (copy->pan, 0.25f);
        // The gains have to match the pan in the copy as well, or it would show one position and
        // play another.
        EXPECT_FLOAT_EQ (copy->panLeftGain, 1.0f);
        EXPECT_FLOAT_EQ (copy->panRightGain, 0.5f);
        EXPECT_FLOAT_EQ (copy->volume, 0.3f);
        EXPECT_EQ (copy->mutegroup, 0); // not copied
        EXPECT_EQ (dialog->view->currentMapping, copy);
        loader().removeAllPendingJobs();
    }
}

TEST_F (MappingOverlay, CopyConvertsTheFadesThroughThePlayRange)
{
    auto* source = addZone (40, 50);
    source->startsample = 0;
    source->endsample = 1000;
    // Fades are fractions of the play range. Over 1000 frames the attack takes 700, which leaves
    // 300 of the 600 that the release asks for, hence 0.3 in the copy.
    source->attack = 0.7f;
    source->release = 0.6f;
    auto* copy = dialog->copyMapping (source);
    // The attack fits first; the release gets what is left.
    EXPECT_NEAR (copy->attack, 0.7f, 1e-6);
    EXPECT_NEAR (copy->release, 0.3f, 1e-6);

    // No play range is set for this zone, and its fades come across unchanged instead of being
    // scaled.
    auto* empty = addZone (60, 60);
    empty->attack = 0.2f;
    empty->release = 0.1f;
    auto* emptyCopy = dialog->copyMapping (empty);
    EXPECT_FLOAT_EQ (emptyCopy->attack, 0.2f);
    EXPECT_FLOAT_EQ (emptyCopy->release, 0.1f);
    loader().removeAllPendingJobs();
}

TEST_F (MappingOverlay, SlicingSplitsTheZoneAtTheFrame)
{
    auto* m = addZone (60, 60);
    giveAudio (*m, std::vector<float> (20000, 0.5f));
    m->startsample = 1000;
    m->endsample = 9000;
    m->loopstartsample = 2000;
    m->loopendsample = 8000;
    // The cut ends m at 4000 and pulls its loop end back from 8000 to the same frame. The new zone
    // starts there and runs to the end of the audio at 20000, not to the old end at 9000, and its
    // loop covers that whole stretch. Like a copy, it goes on the key above, 61.
    dialog->sliceSample (m, 4000);
    loader().removeAllPendingJobs();
    ASSERT_EQ (count(), 2);
    auto* c = zone (1);
    EXPECT_TRUE (m->slice);
    EXPECT_EQ (m->startsample, 1000);
    EXPECT_EQ (m->endsample, 4000);
    EXPECT_EQ (m->loopendsample, 4000);
    EXPECT_TRUE (c->slice);
    EXPECT_EQ (c->startsample, 4000);
    EXPECT_EQ (c->endsample, 20000);
    EXPECT_EQ (c->loopstartsample, 4000);
    EXPECT_EQ (c->loopendsample, 20000);
    EXPECT_EQ (c->lowkey, 61);
    loader().removeAllPendingJobs();
    m->sampleData = nullptr;
}

TEST_F (MappingOverlay, ZeroCrossingSearch)
{
    MappedSample m;
    // Frames 0..9 positive, 10..14 negative, rising at 14 -> 15, then
    // positive; 30..39 exact zeros.
    std::vector<float> left (60, 0.5f);
    for (int i = 10; i < 15; ++i)
        left[(size_t) i] = -0.5f;
    for (int i = 30; i < 40; ++i)
        left[(size_t) i] = 0.0f;
    giveAudio (m, left);
    struct Case
    {
        int pos, result;
    };
    // Positions outside the audio are first brought to 0 or 59. The search then runs forwards to
    // an exact zero or a rising crossing, and gives the last frame before the rise: 12 leads to
    // 14, and so does 3, passing the falling edge at 10. From 45 there is nothing ahead, so it
    // comes back as it is, although zeros lie behind it.
    const Case cases[] { { -5, 0 }, { 0, 0 }, { 59, 59 }, { 70, 59 }, { 58, 58 }, { 12, 14 }, { 3, 14 }, { 33, 33 }, { 45, 45 } };
    for (auto& c : cases)
        EXPECT_EQ (MappingDialog::findZeroCrossing (m, c.pos), c.result) << c.pos;

    // With no audio to search, the position is returned untouched.
    MappedSample silent;
    EXPECT_EQ (MappingDialog::findZeroCrossing (silent, 25), 25);
    m.sampleData = nullptr;
}

TEST_F (MappingOverlay, SliceBoundariesStopAtEachOther)
{
    auto* m = addZone (60, 60);
    giveAudio (*m, std::vector<float> (1000, 0.5f));
    m->startsample = 100;
    m->endsample = 500;
    // The start may not pass the end, so 800 stops at 500. The end is held by the start in the
    // same way below: 50 stops at 100.
    dialog->setSlicePosition (m, 800, true, false);
    EXPECT_EQ (m->startsample, 500);
    // Puts the start back after the call above moved it to 500, as the next call depends on it.
    m->startsample = 100;
    dialog->setSlicePosition (m, 50, false, false);
    EXPECT_EQ (m->endsample, 100);
    // The audio is a constant 0.5 with no crossing in it, so with the last flag set frame 999
    // still comes through unchanged.
    dialog->setSlicePosition (m, 999, false, true);
    EXPECT_EQ (m->endsample, 999);
    m->sampleData = nullptr;
}

TEST_F (MappingOverlay, SelectSliceFindsTheSliceUnderTheFrame)
{
    // Three neighbouring slices with the same url and length, covering 0..1000, 1000..2000 and
    // 2000..3000.
    MappedSample* slices[3];
    for (int i = 0; i < 3; ++i)
    {
        slices[i] = addZone (60 + i, 60 + i);
        slices[i]->slice = true;
        slices[i]->url = "/tmp/x.wav";
        slices[i]->length = 3000;
        slices[i]->startsample = 1000 * i;
        slices[i]->endsample = 1000 * (i + 1);
    }
    dialog->selectSlice (slices[0], 1500);
    EXPECT_EQ (dialog->view->currentMapping, slices[1]);
    dialog->selectSlice (slices[0], 2999);
    EXPECT_EQ (dialog->view->currentMapping, slices[2]);
    // Both ends of a slice are exclusive: frame 1000 belongs neither to the first nor to the
    // second, and the current mapping stays where the previous call left it.
    dialog->selectSlice (slices[0], 1000); // on a boundary: none
    EXPECT_EQ (dialog->view->currentMapping, slices[2]);
}

TEST_F (MappingOverlay, DeleteRemovesEverySelectedZone)
{
    auto* a = addZone (10, 20);
    auto* b = addZone (30, 40);
    auto* c = addZone (50, 60);
    auto* keep = addZone (70, 80);
    auto& grid = dialog->view->keyGrid;
    dialog->view->selectedMapping (a);
    grid.addToSelection (*b, 1);
    grid.addToSelection (*c, 2);
    const int epoch = loader().getZoneEpoch();
    click (dialog->deleteButton);
    EXPECT_NE (loader().getZoneEpoch(), epoch) << "a missing-sample search of the old zones is stale";
    ASSERT_EQ (count(), 1);
    EXPECT_EQ (zone (0), keep);
    // The view moves on to the zone that is left and selects it, so the second click below can
    // delete it without the test selecting anything.
    EXPECT_EQ (dialog->view->currentMapping, keep);
    EXPECT_FALSE (core.isLoading());

    dialog->deleteMapping (nullptr);
    EXPECT_FALSE (core.isLoading());
    click (dialog->deleteButton);
    EXPECT_EQ (count(), 0);
    EXPECT_EQ (dialog->view->currentMapping, nullptr);
    // With no current zone, the caption must not keep the name of the deleted one.
    EXPECT_EQ (dialog->caption, "");
}

TEST_F (MappingOverlay, BackClosesAndLayerLettersCloseBeforeTheBroadcast)
{
    ActionRecorder recorder;
    loader().addActionListener (&recorder);
    openDialog();
    EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen);

    click (dialog->layerButtons[layer]); // own layer: nothing
    pumpMessages (30);
    EXPECT_EQ (dialog->getParentComponent(), &parent);

    // Another layer's letter closes this overlay and broadcasts that layer's letter, "D" for index
    // 3, which an editor takes as the request to open it.
    click (dialog->layerButtons[3]);
    pumpMessages (50);
    EXPECT_EQ (dialog->getParentComponent(), nullptr);
    EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);
    EXPECT_EQ (leave.calls, 1);
    // The back button is up again, so that the next opening starts with a button that can be
    // pressed.
    EXPECT_FALSE (dialog->backButton.getToggleState());
    EXPECT_TRUE (recorder.messages.contains ("D"));
    loader().removeActionListener (&recorder);
}

TEST_F (MappingOverlay, MidiSelectionTakesTheLastNoteOfAChord)
{
    auto* low = addZone (40, 50);
    auto* high = addZone (60, 70);
    low->length = high->length = 100;
    openDialog();
    dialog->view->selectedMapping (low);

    core.keyboardState.noteOn (1, 65, 1.0f); // ignored: selection by MIDI is off
    // Longer than the 100 ms delay of the selection, so that a late change would show up here.
    pumpMessages (150);
    EXPECT_EQ (dialog->view->currentMapping, low);
    core.keyboardState.noteOff (1, 65, 0.0f);

    dialog->selectMapByMidi (true);
    core.keyboardState.noteOn (1, 45, 1.0f);
    // Puts the second note 50 ms after the first. At the next check about 110 ms have passed since
    // the first note but only 60 since the last, so an unchanged selection shows that the second
    // note started the wait afresh.
    juce::Thread::sleep (50);
    core.keyboardState.noteOn (1, 65, 1.0f);
    pumpMessages (60);
    EXPECT_EQ (dialog->view->currentMapping, low); // not yet: 100 ms after the last note
    pumpMessages (150);
    EXPECT_EQ (dialog->view->currentMapping, high);

    // A note no zone plays keeps the selection.
    core.keyboardState.noteOn (1, 100, 1.0f);
    pumpMessages (200);
    EXPECT_EQ (dialog->view->currentMapping, high);
    low->length = high->length = 0;
}

TEST_F (MappingOverlay, PlaySampleWithAFrameTogglesThePreview)
{
    auto* m = addZone (60, 60);
    giveAudio (*m, std::vector<float> (5000, 0.25f));
    m->endsample = 5000;
    // With a frame, a second call stops the running preview. Without one, as below, a second call
    // leaves the preview running.
    dialog->playSample (m, 100);
    EXPECT_TRUE (core.wavPreview->isActive());
    dialog->playSample (m, 100);
    EXPECT_FALSE (core.wavPreview->isActive());
    dialog->playSample (m);
    dialog->playSample (m);
    EXPECT_TRUE (core.wavPreview->isActive());
    // The preview is stopped before the zone's audio is taken away, so that it is not left playing
    // data the zone has let go.
    core.stopPreview();
    m->sampleData = nullptr;
}

TEST_F (MappingOverlay, ShowInBrowserOnlyForAbsolutePaths)
{
    auto* m = addZone (60, 60);
    dialog->view->selectedMapping (m);
    m->url = "Saw";
    // The name of a built-in wave is not an absolute path, so the browser is not asked for
    // anything. For the second url the form of the path is enough; the test creates no such file.
    click (dialog->showInBrowserButton);
    EXPECT_TRUE (browser.selected.isEmpty());
    m->url = "/tmp/some/file.wav";
    click (dialog->showInBrowserButton);
    EXPECT_EQ (browser.selected, juce::StringArray ("/tmp/some/file.wav"));
    EXPECT_EQ (browser.lastLayer, layer);
}

TEST_F (MappingOverlay, RomMenuMakesTheZoneABuiltInWave)
{
    auto* m = addZone (60, 60);
    dialog->view->selectedMapping (m);
    // A juce::PopupMenu gives 0 when it is closed without a choice, so the zone has to stay as it
    // was.
    dialog->romMenuChosen (0);
    EXPECT_FALSE (m->isromsample);
    dialog->romMenuChosen (3);
    EXPECT_TRUE (m->isromsample);
    loader().removeAllPendingJobs();
}

TEST_F (MappingOverlay, CaptionFollowsTheCurrentMapping)
{
    auto* m = addZone (60, 60);
    m->url = "/tmp/folder/kick.wav";
    dialog->view->selectedMapping (m);
    EXPECT_EQ (dialog->caption, "kick.wav");
}

//==============================================================================
TEST (MappingEditorInEditor, LayerLetterMessagesOpenTheOverlayOnTop)
{
    KivCore core;
    auto* properties = core.getKivProperties();
    // Stored before the editor is created, so that it opens at scale 1.0.
    properties->setProperty (properties->scaleKey, "1.0");
    {
        // The caller owns the editor that createEditor returns. The inner scope destroys it before
        // the core it works on.
        std::unique_ptr<KivComponent> editor (dynamic_cast<KivComponent*> (core.createEditor()));
        ASSERT_NE (editor->mappingDialogs, nullptr);
        // The letters count the layers from A, so "C" means index 2.
        core.getAudioDataLoader()->sendActionMessage ("C");
        pumpMessages (50);
        auto& dialog = editor->mappingDialogs->get (2);
        EXPECT_EQ (dialog.getParentComponent(), editor->content.get());
        // JUCE paints children in order, so the last child is the one on top.
        EXPECT_EQ (editor->content->getChildren().getLast(), &dialog);
        EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen);
        EXPECT_EQ (editor->mappingDialogs->getOpenLayer(), 2);
        // The height is zeroed for this comparison because it depends on the content's height and
        // is checked by itself below.
        EXPECT_EQ (dialog.getBounds().withHeight (0),
                   juce::Rectangle<int> (editor->content->getWidth() < 1011 ? 6 : 326, 37, 998, 0));
        EXPECT_EQ (dialog.getHeight(), editor->content->getHeight() - 42);
        // The tab index is one above the layer index: layer 2 is tab 3.
        EXPECT_EQ (editor->layerTabs.getCurrentTabIndex(), 3);

        // Layer C's overlay shows its one empty mapping.
        EXPECT_NE (dialog.view->currentMapping, nullptr);

        dialog.backButton.setToggleState (true, juce::sendNotificationSync);
        EXPECT_EQ (editor->mappingDialogs->getOpenLayer(), -1);
        EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);

        // Opened again so that the editor is destroyed with an overlay showing.
        editor->openMappingDialog (0);
        EXPECT_EQ (editor->mappingDialogs->getOpenLayer(), 0);
    }
    // Closing the editor with an overlay open is safe.
    pumpMessages (20);
}
} // namespace

namespace
{
TEST_F (MappingOverlay, ButtonsIgnoreAMappingRemovedBehindTheView)
{
    auto* other = addZone (70, 70);
    auto* m = addZone (60, 60);
    dialog->view->selectedMapping (m);
    // As a state restore on the loader's thread would: the zone goes before
    // the loader's message reaches the overlay.
    container().layers[(size_t) layer].removeObject (m);
    // The view still holds the old pointer, so the buttons must find out that the zone has left
    // the layer before they use it. Otherwise the copy would add a zone or the browser would be
    // asked for a path.
    click (dialog->copyButton);
    click (dialog->nextButton);
    click (dialog->showInBrowserButton);
    EXPECT_EQ (count(), 1);
    EXPECT_EQ (zone (0), other);
    EXPECT_TRUE (browser.selected.isEmpty());
    // Refreshing the view replaces the stale pointer with a zone that is still in the layer.
    dialog->view->setData (3);
    EXPECT_EQ (dialog->view->currentMapping, other);
}
} // namespace
