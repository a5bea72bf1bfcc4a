/*
 * Drives the wave editor and its overview with hand-made mouse events, button clicks, file drops
 * and timer callbacks, then reads the zone and the components' fields. A test usually builds a
 * zone with audio in memory, passes it to select, which fixes the component sizes, and only then
 * acts, because the pixel positions it uses depend on those sizes. Edits land in the zone itself,
 * while the visible window lives in the overview and is stored per zone. The drop and MIDI export
 * tests also collect the error messages and compare the layer's XML, to show that a refused action
 * changes nothing.
 */
#include "MappingTestSupport.h"
#include "samples/WavPreview.h"

namespace
{
// The wave editor and the overview 1000 pixels wide; zones of 10001 frames
// in a window over all of them: ten frames per pixel.
struct WaveEditor : MappingFixture
{
    MappingDialogWaveComponent& editor() { return dialog->view->waveEditor; }
    MappingDialogWaveOverviewComponent& overview() { return dialog->view->overview; }

    // The url names a file that does not exist; the samples come from giveAudio alone. The end
    // marker is set to the frame count, one past the last frame.
    MappedSample* zoneWithAudio (int frames, float value = 0.5f)
    {
        auto* m = addZone (60, 60);
        giveAudio (*m, std::vector<float> ((size_t) frames, value));
        m->url = "/nowhere/wave.wav";
        m->endsample = frames;
        return m;
    }

    // Selection comes before the sizes are fixed, so updateSample runs once more to build the
    // outline for the 1000 pixel width.
    void select (MappedSample* m)
    {
        dialog->view->selectedMapping (m);
        editor().setBounds (0, 82, 1000, 320);
        overview().setBounds (0, 402, 1000, 40);
        overview().updateSample();
    }

    // The zones hold raw pointers into the fixture's records, which are destroyed before core
    // because they are declared after it. Each zone still in the layer, including ones a slice cut
    // added, therefore lets go of its audio here, once pending jobs are gone and before the base
    // class closes the dialog.
    void TearDown() override
    {
        loader().removeAllPendingJobs();
        for (int i = 0; i < count(); ++i)
            zone (i)->sampleData = nullptr;
        core.stopPreview();
        MappingFixture::TearDown();
    }

    // The height picks what is grabbed: in these tests y 310 takes the start and end markers, 260
    // the loop markers and 80 the fade handles, while 150 hits none of them and so auditions or
    // slices.
    void press (float x, float y, juce::ModifierKeys mods = {})
    {
        editor().mouseDown (mouseAt (editor(), { x, y }, { x, y }, mods));
    }
    // The first pair is where the button went down, the second where the mouse is now; mouseAt
    // takes them the other way round.
    void drag (float x0, float y0, float x, float y) { editor().mouseDrag (mouseAt (editor(), { x, y }, { x0, y0 })); }
    void release (float x0, float y0, float x, float y) { editor().mouseUp (mouseAt (editor(), { x, y }, { x0, y0 })); }
};

TEST_F (WaveEditor, ToolbarLayout)
{
    auto* m = zoneWithAudio (10001);
    dialog->view->selectedMapping (m);
    dialog->resized();
    auto& e = editor();
    const int w = e.getWidth();
    // The parts stack without gaps: the editor ends at 82 + 320 = 402, where the overview starts,
    // and that ends at 402 + 40 = 442, where the key grid starts.
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 82, dialog->view->getWidth(), 320));
    EXPECT_EQ (overview().getBounds(), juce::Rectangle<int> (0, 402, dialog->view->getWidth(), 40));
    EXPECT_EQ (dialog->view->keyGrid.getY(), 442);
    // The top row from the right.
    const juce::Button* row[] { &e.zoomOutButton, &e.zoomWholeButton,     &e.zoomInButton,  &e.sliceButton,
                                &e.snapButton,    &e.midiMapSelectButton, &e.loopLinkButton };
    const char* texts[] { "-", "H", "+", "SLICE", "SNAP X", "MIDI MAP SELECT", "LOOP LINK" };
    const int xs[] { w - 30, w - 58, w - 86, w - 140, w - 222, w - 349, w - 486 };
    for (int i = 0; i < 7; ++i)
    {
        EXPECT_EQ (row[i]->getButtonText(), texts[i]);
        EXPECT_EQ (row[i]->getX(), xs[i]) << texts[i];
        EXPECT_EQ (row[i]->getY(), 10);
        // JUCE stores a component's alpha in eight bits, so 0.7 comes back only approximately.
        EXPECT_NEAR (row[i]->getAlpha(), 0.7f, 0.01f);
    }
    EXPECT_EQ (e.midiExportButton.getBounds(), juce::Rectangle<int> (10, 10, 140, 24));
    EXPECT_EQ (e.midiExportButton.getButtonText(), "DRAG & DROP MIDI");
    // Same x as the zoom-in button, one row lower: 10 + 24 for the first row plus a gap of 2 gives
    // 36.
    EXPECT_EQ (e.gainUpButton.getBounds(), juce::Rectangle<int> (w - 86, 36, 26, 24));
    const int w2 = overview().getWidth();
    EXPECT_EQ (overview().startButton.getBounds(), juce::Rectangle<int> (w2 - 112, 3, 26, 24));
    EXPECT_EQ (overview().loopEndButton.getButtonText(), "LE");
}

TEST_F (WaveEditor, ZoomAndGainButtons)
{
    auto* m = zoneWithAudio (10001);
    select (m);
    overview().viewStart = 0;
    overview().viewEnd = 1000;
    // Narrowing from 1000 frames ends at exactly 50, the smallest window; DragZoomAndWindowPerZone
    // shows that zooming in further from 50 leaves it there. The zone's stored window follows the
    // overview's.
    for (int i = 0; i < 12; ++i)
        click (editor().zoomInButton);
    EXPECT_EQ (overview().viewEnd - overview().viewStart, 50);
    EXPECT_EQ (m->viewEnd - m->viewStart, 50);
    const int storedEnd = m->viewEnd;
    click (editor().zoomWholeButton);
    EXPECT_EQ (overview().viewStart, 0);
    EXPECT_EQ (overview().viewEnd, 10001);
    EXPECT_EQ (m->viewEnd, storedEnd); // the zone keeps its window

    for (int i = 0; i < 6; ++i)
        click (editor().gainUpButton);
    EXPECT_FLOAT_EQ (editor().verticalZoom, 10.0f);
    for (int i = 0; i < 6; ++i)
        click (editor().gainDownButton);
    EXPECT_FLOAT_EQ (editor().verticalZoom, 1.0f);
    click (editor().gainUpButton);
    click (editor().gainResetButton);
    EXPECT_FLOAT_EQ (editor().verticalZoom, 1.0f);
}

TEST_F (WaveEditor, CoincidingMarkersSeparateByDirection)
{
    auto* m = zoneWithAudio (10001);
    select (m);
    // Both markers sit on frame 3000, which is pixel 300, so a single press grabs both and the
    // drag direction decides which one moves. 100 pixels to the right take the end to 4000; the
    // same distance to the left takes the start to 2000.
    m->startsample = m->endsample = 3000;
    press (300, 310);
    EXPECT_TRUE (editor().startGrabbed);
    EXPECT_TRUE (editor().endGrabbed);
    drag (300, 310, 400, 310);
    EXPECT_EQ (m->startsample, 3000);
    EXPECT_EQ (m->endsample, 4000);
    release (300, 310, 400, 310);

    // Puts the end back on the start, so the second drag begins from the same coinciding position.
    m->endsample = 3000;
    press (300, 310);
    drag (300, 310, 200, 310);
    EXPECT_EQ (m->startsample, 2000);
    EXPECT_EQ (m->endsample, 3000);
}

TEST_F (WaveEditor, SnapAndLoopLink)
{
    // The signal is positive except for a negative stretch at 2500 to 2599 and silence at 6000 to
    // 6999. The only rise from negative to positive is thus between 2599 and 2600; the fall at
    // 2500 lies nearer to the drop point 2000 but is not a snap target.
    std::vector<float> left (10001, 0.5f);
    for (int i = 2500; i < 2600; ++i)
        left[(size_t) i] = -0.5f;
    for (int i = 6000; i < 7000; ++i)
        left[(size_t) i] = 0.0f;
    auto* m = addZone (60, 60);
    giveAudio (*m, left);
    m->endsample = 10001;
    m->loopenabled = true;
    m->loopstartsample = 1000;
    m->loopendsample = 3000;
    select (m);

    // Set without notification, so no click handler runs: the toggle state alone has to turn
    // snapping on.
    editor().snapButton.setToggleState (true, juce::dontSendNotification);
    press (100, 260);
    ASSERT_TRUE (editor().loopStartGrabbed);
    drag (100, 260, 200, 260);
    EXPECT_EQ (m->loopstartsample, 2599); // the last negative frame before the rise
    drag (100, 260, 650, 260);
    EXPECT_EQ (m->loopstartsample, 6500); // silence: where it was put

    editor().snapButton.setToggleState (false, juce::dontSendNotification);
    editor().loopLinkButton.setToggleState (true, juce::dontSendNotification);
    // With the link on, the loop end moves as far as the loop start and the length stays 2000:
    // 1000 to 3000 becomes 2000 to 4000.
    m->loopstartsample = 1000;
    m->loopendsample = 3000;
    press (100, 260);
    drag (100, 260, 200, 260);
    EXPECT_EQ (m->loopstartsample, 2000);
    EXPECT_EQ (m->loopendsample, 4000);
    // Here the start moves by 1500, which would carry the end from 9900 to 11400. It stops at
    // 10000, one below endsample, and the loop gets shorter instead of the start being held back.
    m->loopstartsample = 8000;
    m->loopendsample = 9900;
    press (800, 260);
    drag (800, 260, 950, 260);
    EXPECT_EQ (m->loopstartsample, 9500);
    EXPECT_EQ (m->loopendsample, 10000); // never past the sample end
}

TEST_F (WaveEditor, FadeHandlesAreFractionsOfTheRange)
{
    auto* m = zoneWithAudio (10001);
    // A range of exactly 10000 frames makes pixel 500, frame 5000, come out as the fraction 0.5.
    m->endsample = 10000;
    select (m);
    press (0, 80); // the fade-in handle at the start
    ASSERT_TRUE (editor().attackGrabbed);
    drag (0, 80, 500, 80);
    EXPECT_FLOAT_EQ (m->attack, 0.5f);
    release (0, 80, 500, 80);
    press (1000, 80);
    ASSERT_TRUE (editor().releaseGrabbed);
    // Pixel 200 asks for a fade-out of 0.8 of the range, but the fade-in already takes 0.5, so 0.5
    // is all that remains.
    drag (1000, 80, 200, 80); // no further than the fade-in leaves
    EXPECT_FLOAT_EQ (m->release, 0.5f);
}

TEST_F (WaveEditor, ClickAuditionsAndASecondClickStops)
{
    auto* m = zoneWithAudio (10001);
    select (m);
    press (300, 150);
    release (300, 150, 300, 150);
    EXPECT_TRUE (core.wavPreview->isActive());
    press (300, 150);
    release (300, 150, 300, 150);
    EXPECT_FALSE (core.wavPreview->isActive());
    // The second click has stopped the preview, so this gesture starts from silence and only an
    // audition wrongly begun by the moved release could make the last check fail.
    press (300, 150);
    release (300, 150, 320, 150); // moved: no audition
    EXPECT_FALSE (core.wavPreview->isActive());
}

TEST_F (WaveEditor, SliceModeCutsOnlyInsideTheRange)
{
    auto* m = zoneWithAudio (10001);
    m->startsample = 1000;
    m->endsample = 5000;
    select (m);
    editor().sliceButton.setToggleState (true, juce::dontSendNotification);
    // Pixel 50 is frame 500, before the start marker at 1000, so nothing is cut. Pixel 300 is
    // frame 3000, inside the range: the old zone keeps 1000 to 3000 and a new zone begins at 3000.
    press (50, 150);
    EXPECT_EQ (count(), 1);
    press (300, 150);
    // Drops whatever the cut may have queued with the loader before the two zones are examined.
    loader().removeAllPendingJobs();
    ASSERT_EQ (count(), 2);
    EXPECT_EQ (m->endsample, 3000);
    EXPECT_TRUE (m->slice);
    EXPECT_EQ (zone (1)->startsample, 3000);
}

TEST_F (WaveEditor, DropsLoadTheFirstFileAndSlicesRefuse)
{
    DropFiles drops;
    auto* m = zoneWithAudio (10001);
    m->isromsample = true;
    select (m);
    EXPECT_TRUE (editor().isInterestedInFileDrag ({}));
    editor().fileDragEnter ({}, 0, 0);
    EXPECT_TRUE (editor().dragOver);
    const auto first = drops.wav ("first.wav");
    editor().filesDropped ({ first, drops.wav ("second.wav"), "/nowhere/third.wav" }, 10, 10);
    // Loading runs on the loader's thread pool. Both conditions are awaited because the pool can
    // be empty while the zone is still marked as loading, and the wait ends after about two
    // seconds so that a stuck load fails the checks instead of hanging. It also has to finish
    // before drops deletes its folder.
    for (int i = 0; i < 200 && (loader().threadPool->getNumJobs() > 0 || m->loading); ++i)
        juce::Thread::sleep (10);
    EXPECT_FALSE (editor().dragOver);
    EXPECT_FALSE (m->isromsample);
    EXPECT_EQ (m->url, first);
    // 64 is the frame count DropFiles::wav writes, so the new length proves that the file was
    // really read.
    EXPECT_EQ (m->length, 64);
    EXPECT_EQ (count(), 1);

    m->slice = true;
    EXPECT_FALSE (editor().isInterestedInFileDrag ({}));
    EXPECT_FALSE (editor().isInterestedInTextDrag ("<x/>"));
}

TEST_F (WaveEditor, ADroppedFileTheReaderCannotOpenChangesNothingAndSaysSo)
{
    DropFiles drops;
    auto* m = zoneWithAudio (10001);
    m->url = "Saw";
    // A successful drop clears this flag, so finding it still set after each attempt shows that
    // the zone was not touched early.
    m->isromsample = true;
    select (m);
    juce::StringArray said;
    dialog->errorReporter.presenter = [&] (const juce::String& text)
    {
        said.add (text);
    };
    const auto before = layerXml (layer);
    // Three ways to fail: a file with the right extension but no audio in it, a path that does not
    // exist, and a folder.
    const juce::String paths[] { drops.text ("text.wav"), "/nowhere/gone.wav", drops.folder.getFullPathName() };
    for (const auto& path : paths)
    {
        editor().filesDropped ({ path }, 10, 10);
        EXPECT_EQ (layerXml (layer), before) << path;
        EXPECT_TRUE (m->isromsample) << path;
        // Nothing may be queued either: the refusal happens within the call, so the checks need no
        // waiting.
        EXPECT_EQ (loader().threadPool->getNumJobs(), 0) << path;
    }
    // The same unreadable path again, this time through JUCE's internal drag and drop, where the
    // path is the item's description. It adds the fourth message to the three from the loop.
    editor().itemDropped ({ paths[0], nullptr, { 10, 10 } });
    EXPECT_EQ (layerXml (layer), before);
    ASSERT_EQ (said.size(), 4);
    EXPECT_TRUE (said[0].contains ("text.wav") && said[0].contains ("Invalid Format")) << said[0];
    EXPECT_TRUE (said[1].contains ("gone.wav") && said[1].contains (KivSampleLoader::fileNotFoundText)) << said[1];
    EXPECT_EQ (m->length, 10001);
}

TEST_F (WaveEditor, RegionTextWhoseFileCannotBeReadLeavesTheZone)
{
    DropFiles drops;
    auto* m = zoneWithAudio (10001);
    select (m);
    juce::StringArray said;
    dialog->errorReporter.presenter = [&] (const juce::String& text)
    {
        said.add (text);
    };
    const auto before = layerXml (layer);
    // Text drops carry region XML instead of a path. The region names a file that exists but is
    // not a WAV, so the failure comes from opening the file and not from parsing the text.
    editor().textDropped ("<regions><region><filename>" + drops.text ("text.wav") + "</filename></region></regions>", 10, 10);
    EXPECT_EQ (layerXml (layer), before);
    EXPECT_EQ (loader().threadPool->getNumJobs(), 0);
    ASSERT_EQ (said.size(), 1);
    EXPECT_TRUE (said[0].contains ("text.wav") && said[0].contains ("Invalid Format")) << said[0];
}

TEST_F (WaveEditor, TimerFollowsMarkerEdits)
{
    auto* m = zoneWithAudio (10001);
    select (m);
    editor().timerCallback();
    EXPECT_FALSE (editor().repaintPending);
    // The zone is edited without telling the editor. The next timer callback has to notice the
    // difference and bring markerCache up to date, leaving no repaint pending when it returns.
    m->loopendsample = 1234;
    editor().timerCallback();
    EXPECT_EQ (editor().markerCache.loopendsample, 1234);
    EXPECT_FALSE (editor().repaintPending);
}

TEST_F (WaveEditor, SnapMenuMovesStartOrEnd)
{
    auto* m = zoneWithAudio (10001);
    m->startsample = 100;
    m->endsample = 9000;
    m->loopstartsample = 2000;
    m->loopendsample = 3000;
    select (m);
    struct Case
    {
        int result, start, end;
    };
    // Results 1 and 2 move the start to the loop start and the loop end, 3 and 4 move the end to
    // the same two places, and 0, which JUCE returns for a dismissed menu, moves nothing.
    const Case cases[] { { 1, 2000, 9000 }, { 2, 3000, 9000 }, { 3, 100, 2000 }, { 4, 100, 3000 }, { 0, 100, 9000 } };
    for (auto& c : cases)
    {
        // The previous case may have moved either marker, so both are reset before the next.
        m->startsample = 100;
        m->endsample = 9000;
        MappingDialogWaveComponent::snapToEndPosition (c.result, &editor());
        EXPECT_EQ (m->startsample, c.start) << c.result;
        EXPECT_EQ (m->endsample, c.end) << c.result;
    }
    // After the zone has gone, a late menu result changes nothing.
    container().layers[(size_t) layer].removeObject (m, false);
    MappingDialogWaveComponent::snapToEndPosition (1, &editor());
    EXPECT_EQ (m->startsample, 100);
    // The removal was told not to delete the object, which keeps m readable for the check above
    // and leaves the test to free it.
    delete m;
}

TEST_F (WaveEditor, PlayCursorsFollowTheTracedVoices)
{
    auto* m = zoneWithAudio (10001);
    select (m);
    m->playingVoices[0] = m->playingVoices[2] = true;
    m->playPositions[0] = 5000;
    m->playPositions[2] = 2000;
    // A window of 10000 frames over 1000 pixels puts frame 5000 at x 500. Voice 1 is not playing,
    // so its cursor stays hidden.
    overview().viewStart = 0;
    overview().viewEnd = 10000;
    editor().timerCallback();
    auto& cursors = *editor().playPositions;
    EXPECT_TRUE (cursors[0].isVisible());
    EXPECT_EQ (cursors[0].getX(), 500);
    EXPECT_TRUE (cursors[2].isVisible());
    EXPECT_FALSE (cursors[1].isVisible());
    overview().viewStart = 3000;
    editor().timerCallback();
    EXPECT_FALSE (cursors[2].isVisible()); // before the window
    m->playingVoices[0] = m->playingVoices[2] = false;
    editor().timerCallback();
    EXPECT_FALSE (cursors[0].isVisible());
}

TEST_F (WaveEditor, PaintsEveryState)
{
    juce::Image image (juce::Image::ARGB, 1000, 320, true);
    juce::Graphics g (image);
    editor().setBounds (0, 0, 1000, 320);
    // No pixels are compared in this test; what matters is that paint copes with each state it is
    // given.
    editor().paint (g); // no mapping

    auto* m = zoneWithAudio (10001);
    m->loopenabled = true;
    m->loopstartsample = 100;
    m->loopendsample = 9000;
    m->fadeinsamples = 0.2f;
    m->attack = 0.3f;
    m->release = 0.2f;
    m->slice = true;
    select (m);
    for (bool pingPong : { false, true })
        for (int window : { 10001, 500 })
        {
            m->pingpongloop = pingPong;
            overview().viewStart = 0;
            overview().viewEnd = window;
            editor().paint (g);
        }
    editor().dragOver = true;
    editor().paint (g);
    m->loading = true;
    editor().paint (g);
    m->loading = false;
    // First a zone that names a file but has no frames, then one with neither. The length is
    // restored before the overview paints.
    m->length = 0;
    editor().paint (g);
    m->url = {};
    editor().paint (g);
    m->length = 10001;

    juce::Image strip (juce::Image::ARGB, 1000, 40, true);
    juce::Graphics gs (strip);
    overview().paint (gs);
    EXPECT_EQ (image.getWidth(), 1000);
}

// Two slices of one file, the first selected: what the slice MIDI export
// writes a note for.
static void selectTwoSlices (WaveEditor& t)
{
    auto* a = t.zoneWithAudio (10001);
    auto* b = t.addZone (61, 61);
    a->slice = b->slice = true;
    // The shared url is what ties the two slices to one file; they meet at frame 5000 without gap
    // or overlap.
    b->url = a->url;
    a->endsample = 5000;
    b->startsample = 5000;
    b->endsample = 10001;
    t.select (a);
}

TEST_F (WaveEditor, SliceMidiDragWritesOneFilePerGesture)
{
    selectTwoSlices (*this);
    juce::Array<juce::File> dragged;
    // Replaces the hand-over to the operating system, so the test sees the file without a real
    // drag starting.
    editor().midiExportButton.startExternalDrag = [&dragged] (const juce::File& f)
    {
        dragged.add (f);
    };
    auto& button = editor().midiExportButton;
    button.mouseDown (mouseAt (button, { 5, 5 }, { 5, 5 }));
    button.mouseDrag (mouseAt (button, { 40, 5 }, { 5, 5 }));
    // A second move within the same press must not export again, hence exactly one file below.
    button.mouseDrag (mouseAt (button, { 80, 5 }, { 5, 5 }));
    ASSERT_EQ (dragged.size(), 1);
    EXPECT_TRUE (dragged[0].existsAsFile());
    EXPECT_EQ (dragged[0].getFileExtension(), ".mid");
    juce::FileInputStream in (dragged[0]);
    juce::MidiFile midi;
    ASSERT_TRUE (midi.readFrom (in));
    // A positive time format in a MIDI file means ticks per quarter note.
    EXPECT_EQ (midi.getTimeFormat(), 960);
}

// A drag whose file can't be written starts nothing and says so once a
// gesture, however often the mouse moves; the layer stays as it was.
TEST_F (WaveEditor, ASliceMidiFileThatCannotBeWrittenIsToldOnceAGesture)
{
    selectTwoSlices (*this);
    const auto before = layerXml (layer);
    dialog->sliceMidiExport = SliceMidiExport (juce::File ("/nonexistent-kiv-folder"));
    juce::StringArray said;
    dialog->errorReporter.presenter = [&said] (const juce::String& m)
    {
        said.add (m);
    };
    int drags = 0;
    auto& button = editor().midiExportButton;
    button.startExternalDrag = [&drags] (const juce::File&)
    {
        ++drags;
    };
    // Each gesture makes three moves, yet the count must equal the gesture number: 1 after the
    // first, 2 after the second. Pressing again is what allows the message to be shown once more.
    for (int gesture = 1; gesture <= 2; ++gesture)
    {
        button.mouseDown (mouseAt (button, { 5, 5 }, { 5, 5 }));
        for (float x : { 40.0f, 80.0f, 120.0f })
            button.mouseDrag (mouseAt (button, { x, 5 }, { 5, 5 }));
        ASSERT_EQ (said.size(), gesture);
    }
    EXPECT_EQ (drags, 0);
    EXPECT_TRUE (said[0].startsWith ("The MIDI file could not be written to \"/nonexistent-kiv-folder/")) << said[0];
    EXPECT_EQ (layerXml (layer), before);
}

//==============================================================================
using Overview = WaveEditor;

TEST_F (Overview, OutlineUsesOneValuePerPixelAndShortSamplesAreFlat)
{
    // One full-scale frame among 1000, drawn 998 pixels wide, leaves about one frame per pixel, so
    // the peak is not skipped and the outline has to touch the top.
    std::vector<float> left (1000, 0.0f);
    left[500] = 1.0f;
    auto* m = addZone (60, 60);
    giveAudio (*m, left);
    m->url = "/nowhere/a.wav";
    overview().setSize (998, 40);
    overview().mapping = m;
    overview().updateSample();
    EXPECT_LT (overview().upperOutline.getBounds().getY(), 1.0f);

    auto* shortZone = addZone (61, 61);
    // 400 frames are fewer than the 998 pixels, so the outline stays flat although each sample is
    // at full scale. The path is still recorded.
    giveAudio (*shortZone, std::vector<float> (400, 1.0f));
    shortZone->url = "/nowhere/short.wav";
    overview().mapping = shortZone;
    overview().updateSample();
    EXPECT_FLOAT_EQ (overview().upperOutline.getBounds().getHeight(), 0.0f);
    EXPECT_EQ (overview().outlinePath, "/nowhere/short.wav");

    overview().mapping = nullptr;
    overview().updateSample();
    EXPECT_EQ (overview().outlinePath, "NoSampleLoaded!");
}

TEST_F (Overview, JumpButtons)
{
    struct Case
    {
        int start, end, endSample;
        bool endButton;
        int expectStart, expectEnd;
    };
    // A jump centres the window on the marker. With the whole sample in view it first shrinks to
    // 100 frames: 10000 gives 9950 to 10050. Otherwise the width stays: 10000 frames around 90000
    // give 85000 to 95000. Around 99000 that would be 94000 to 104000, past the sample's 100000
    // frames, so it shifts back to 90000 to 100000.
    const Case cases[] {
        { 0, 100000, 90000, false, 9950, 10050 }, // "S" at 10000, whole sample in view
        { 20000, 30000, 90000, true, 85000, 95000 },
        { 20000, 30000, 99000, true, 90000, 100000 },
    };
    for (auto& c : cases)
    {
        clearLayer();
        auto* m = zoneWithAudio (100000);
        m->startsample = 10000;
        m->endsample = c.endSample;
        select (m);
        overview().viewStart = c.start;
        overview().viewEnd = c.end;
        click (c.endButton ? overview().endButton : overview().startButton);
        EXPECT_EQ (overview().viewStart, c.expectStart);
        EXPECT_EQ (overview().viewEnd, c.expectEnd);
        EXPECT_EQ (m->viewStart, c.expectStart);
        EXPECT_TRUE (overview().overviewChanged);
        // The next pass removes this zone with clearLayer, before TearDown could detach its audio,
        // so that is done here.
        m->sampleData = nullptr;
    }
}

TEST_F (Overview, DragZoomAndWindowPerZone)
{
    auto* m = zoneWithAudio (99800);
    select (m);
    overview().setSize (998, 40);
    overview().viewStart = 10000;
    overview().viewEnd = 20000;
    overview().mouseDown (mouseAt (overview(), { 100, 20 }, { 100, 20 }));
    // 99800 frames over 998 pixels are 100 per pixel, so 10 pixels shift the window by 1000 frames
    // and its width is unchanged.
    overview().mouseDrag (mouseAt (overview(), { 110, 20 }, { 100, 20 }));
    EXPECT_EQ (overview().viewStart, 11000);
    EXPECT_EQ (overview().viewEnd, 21000);

    overview().viewStart = 1000;
    overview().viewEnd = 1050;
    overview().zoom (0.95, 499);
    EXPECT_EQ (overview().viewEnd - overview().viewStart, 50);

    // Each zone of the same file keeps its window; the outline stays.
    auto* other = addZone (61, 61);
    other->url = m->url;
    // Both zones point at the same audio, which records still owns only once.
    other->sampleData = m->sampleData;
    other->length = m->length;
    m->viewStart = 0;
    m->viewEnd = 5000;
    select (m);
    select (other);
    // The second zone has no stored window yet, so it opens on its full length instead of taking
    // over the first zone's 0 to 5000.
    EXPECT_EQ (overview().viewEnd, 99800);
    select (m);
    EXPECT_EQ (overview().viewStart, 0);
    EXPECT_EQ (overview().viewEnd, 5000);
}
} // namespace
