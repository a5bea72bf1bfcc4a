/*
 * Drives the mapping grid with made-up mouse events, drops and keyboard notes, and checks what
 * they do to the zones, the selection and the view's current mapping. The fixture fixes the grid's
 * size, so pixel positions turn into keys and velocities by simple sums. A gesture starts with
 * press; drag and release repeat the press point, because moves are measured from there. The
 * selection lives in the grid and the current mapping in the view, so the two can differ. Drops
 * also involve the loader, whose pending jobs are removed before the new zones are read.
 */
#include "MappingTestSupport.h"
#include "core/ParamIndex.h"

namespace
{
// The grid at 1280 x 240: ten pixels per key, grid height 200.
struct KeyGrid : MappingFixture
{
    MappingDialogKeyComponent& grid() { return dialog->view->keyGrid; }

    void SetUp() override
    {
        // The base SetUp has to run first, since grid() reaches through the dialog. The width
        // gives 1280 / 128 = 10 pixels per key, and the 40 pixels below the grid hold the root row
        // and the keyboard strip.
        MappingFixture::SetUp();
        grid().setBounds (0, 0, 1280, 240);
    }

    // Velocity runs upwards while y runs downwards: 127 is at y 0, 0 is at y 200, and 40 is at
    // about y 137.
    float yOf (int velocity) { return 200.0f - (float) velocity / 127.0f * 200.0f; }

    void press (float x, float y, juce::ModifierKeys mods = {}) { grid().mouseDown (mouseAt (grid(), { x, y }, { x, y }, mods)); }
    void drag (float x0, float y0, float x, float y) { grid().mouseDrag (mouseAt (grid(), { x, y }, { x0, y0 })); }
    void release (float x0, float y0, float x, float y) { grid().mouseUp (mouseAt (grid(), { x, y }, { x0, y0 })); }
};

TEST_F (KeyGrid, ZoneRectanglesAndLookups)
{
    auto* a = addZone (10, 20, 0, 127);
    auto* b = addZone (30, 30, 0, 63);
    // Key 10 starts at x 100 and the eleven keys are 110 wide; the rectangle is inset by one pixel
    // on both sides, hence 101 and 108. Its height is the full 200 plus one.
    const auto r = grid().getZoneRectangle (*a);
    EXPECT_FLOAT_EQ (r.getX(), 101.0f);
    EXPECT_FLOAT_EQ (r.getY(), 0.0f);
    EXPECT_FLOAT_EQ (r.getWidth(), 108.0f);
    EXPECT_FLOAT_EQ (r.getHeight(), 201.0f);
    EXPECT_EQ (grid().getMapping (150, 100), a);
    // Both points are on key 30. Velocity 63 lies at about y 101, so y 150 is inside b and y 50 is
    // above it.
    EXPECT_EQ (grid().getMapping (305, 150), b);
    EXPECT_EQ (grid().getMapping (305, 50), nullptr);

    grid().addToSelection (*a, 0);
    // Index 7 points past the two zones of the layer. The lookup keeps a slot for such a record
    // and fills it with nullptr, so callers must check the entries before using them.
    SelectedMappingInfo stale;
    stale.mappingIndex = 7;
    grid().selection->add (stale);
    const auto selected = grid().getSelectedMappings();
    ASSERT_EQ (selected.size(), 2);
    EXPECT_EQ (selected[0], a);
    EXPECT_EQ (selected[1], nullptr);
}

TEST_F (KeyGrid, SelectedMappingSnapshotUsesTheVelocityRule)
{
    auto* m = addZone (40, 50, 125, 127);
    dialog->view->selectedMapping (m);
    ASSERT_EQ (grid().selection->size(), 1);
    // The record holds two versions of the velocities. Its mapping copy follows the rule of ten
    // apart, 127 - 10 = 117, while velocityStart keeps the zone's own 125. Selecting must not
    // change the zone itself.
    auto& record = grid().selection->getReference (0);
    EXPECT_EQ (record.mapping.velocitystart, 117);
    EXPECT_EQ (record.mapping.velocityend, 127);
    EXPECT_EQ (record.velocityStart, 125);
    EXPECT_EQ (m->velocitystart, 125);
}

TEST_F (KeyGrid, ShiftClickTogglesOneZone)
{
    auto* a = addZone (10, 20);
    auto* b = addZone (30, 40);
    dialog->view->selectedMapping (a);
    // x 350 is key 35, inside b, so b joins the selection. The next press at key 15 hits a, which
    // is already selected and therefore leaves it.
    press (350, 100, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (grid().getSelectedMappings(), juce::Array<MappedSample*> ({ a, b }));
    press (150, 100, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (grid().getSelectedMappings(), juce::Array<MappedSample*> ({ b }));
    press (800, 100, juce::ModifierKeys::shiftModifier); // empty grid: nothing
    EXPECT_EQ (grid().getSelectedMappings(), juce::Array<MappedSample*> ({ b }));
}

TEST_F (KeyGrid, RubberBandSelectsZonesWithAnEndInside)
{
    // Velocities of 0..40 keep the zones below about y 137, so the press at y 20 meets empty grid
    // and starts a band instead of gripping a zone.
    auto* inside = addZone (45, 60, 0, 40);
    auto* lowEnd = addZone (30, 42, 0, 40);
    addZone (30, 70, 0, 40);
    press (400, 20);
    EXPECT_TRUE (grid().rubberBand);
    EXPECT_TRUE (grid().getSelectedMappings().isEmpty());
    // The band covers keys 40 to 50. The first zone has its low key 45 inside and the second its
    // high key 42; the third, 30..70, spans the band with neither end inside and stays out. The
    // band ends at y 60, above all three zones, so only the keys decide.
    drag (400, 20, 505, 60);
    EXPECT_EQ (grid().getSelectedMappings(), juce::Array<MappedSample*> ({ inside, lowEnd }));
    // The first selected zone in layer order becomes the current one.
    EXPECT_EQ (dialog->view->currentMapping, inside);
    EXPECT_FLOAT_EQ (grid().bandRect[2], 105.0f);
    release (400, 20, 505, 60);
    EXPECT_FLOAT_EQ (grid().bandRect[2], 0.0f);

    // Leftwards selects the same.
    press (505, 20);
    drag (505, 20, 400, 60);
    EXPECT_EQ (grid().getSelectedMappings(), juce::Array<MappedSample*> ({ inside, lowEnd }));
}

TEST_F (KeyGrid, AMovedZoneStopsWholeAtTheKeyboardsEnds)
{
    // (low, high, root, drag in pixels) -> low after the move; the width and
    // the root's offset never change.
    struct Case
    {
        int low, high, root;
        float dx;
        int lowAfter;
    };
    // Ten pixels are one key. In the first case 200 pixels ask for 20 keys, but the high key 120
    // has room for only 7, so the low key stops at 107. In the second the zone ends at 127, which
    // puts its low key at 127 - 23 = 104.
    const Case cases[] {
        { 100, 120, 110, 200.0f, 107 }, // pushed past the top key
        { 0, 23, 12, 5000.0f, 104 },    // far past it
        { 10, 20, 15, -500.0f, 0 },     // past the bottom key
        { 100, 120, 110, -100.0f, 90 }, // a free move
        { 0, 127, 60, 300.0f, 0 },      // a full-width zone can't move
    };
    for (const auto& c : cases)
    {
        clearLayer();
        auto* m = addZone (c.low, c.high);
        m->rootkey = c.root;
        dialog->view->selectedMapping (m);
        // This is the middle of the zone, away from the edge windows that would resize it: for
        // 100..120 it gives 1105, the centre of key 110.
        const float x = (float) (c.low + c.high) * 5.0f + 5.0f;
        press (x, 100);
        drag (x, 100, x + c.dx, 100);
        EXPECT_EQ (m->lowkey, c.lowAfter) << c.low << ".." << c.high << " by " << c.dx;
        EXPECT_EQ (m->highkey - m->lowkey, c.high - c.low);
        EXPECT_EQ (m->rootkey - m->lowkey, c.root - c.low);
        // Back to the press point within the same drag: as it was.
        drag (x, 100, x, 100);
        // Moves are measured from the state at the press, not added up from event to event, so a
        // drag that was stopped at an end still returns exactly.
        EXPECT_EQ (m->lowkey, c.low);
        EXPECT_EQ (m->highkey, c.high);
        EXPECT_EQ (m->rootkey, c.root);
    }
}

TEST_F (KeyGrid, MovingASelectionOfTwoMovesKeysOnly)
{
    auto* a = addZone (100, 120, 20, 60);
    a->rootkey = 118;
    auto* b = addZone (10, 20, 20, 60);
    b->rootkey = 12;
    dialog->view->selectedMapping (a);
    grid().addToSelection (*b, 1);
    const float y = yOf (40);
    press (1050, y);
    // 150 pixels ask for 15 keys, but a has room for 7 above key 120, so both zones and their
    // roots move by 7. The 60 pixels upwards are about 38 velocity steps and are ignored for a
    // selection of two.
    drag (1050, y, 1200, y - 60);
    // The selection stops as a whole when its top zone meets the top key.
    EXPECT_EQ (a->lowkey, 107);
    EXPECT_EQ (a->highkey, 127);
    EXPECT_EQ (a->rootkey, 125);
    EXPECT_EQ (b->lowkey, 17);
    EXPECT_EQ (b->highkey, 27);
    EXPECT_EQ (b->rootkey, 19);
    EXPECT_EQ (a->velocitystart, 20);
    EXPECT_EQ (a->velocityend, 60);

    // Leftwards past the keyboard's start: the lowest zone stops at key 0,
    // and the other moves as far, both keeping their widths.
    drag (1050, y, 0, y);
    EXPECT_EQ (b->lowkey, 0);
    EXPECT_EQ (b->highkey, 10);
    EXPECT_EQ (b->rootkey, 2);
    EXPECT_EQ (a->lowkey, 90);
    EXPECT_EQ (a->highkey, 110);
    EXPECT_EQ (a->rootkey, 108);
}

TEST_F (KeyGrid, VelocityEdgesSnapToStepsOfTen)
{
    struct Case
    {
        int vs, ve;
        bool top;
        float dy;
        int expectStart, expectEnd;
    };
    // The results fit the pointer's velocity rounded down to tens, less one for the top edge.
    // Gripped at y 2 it is about 125, giving 120 - 1 = 119; 40 pixels lower it is about 100,
    // giving 99. The last case would put the start at 120, but it must stay ten below the end, so
    // it remains 110.
    const Case cases[] {
        { 0, 127, true, 0.0f, 0, 119 },      // gripped at the top, moved sideways
        { 0, 127, true, -30.0f, 0, 127 },    // one step up hits the limit
        { 0, 127, true, 40.0f, 0, 99 },      // two steps down
        { 20, 127, false, -16.0f, 30, 127 }, // the bottom one step up
        { 110, 120, false, -16.0f, 110, 120 },
    };
    for (auto& c : cases)
    {
        clearLayer();
        auto* m = addZone (0, 127, c.vs, c.ve);
        dialog->view->selectedMapping (m);
        // The grips lie just inside the zone: 2 pixels below its top edge, or half a pixel above
        // its bottom edge.
        const float y = c.top ? yOf (c.ve) + 2.0f : yOf (c.vs) - 0.5f;
        press (50, y);
        drag (50, y, 300, y + c.dy);
        EXPECT_EQ (m->velocitystart, c.expectStart) << c.vs << " " << c.dy;
        EXPECT_EQ (m->velocityend, c.expectEnd) << c.vs << " " << c.dy;
        EXPECT_EQ (m->lowkey, 0);
    }
}

TEST_F (KeyGrid, KeyEdgesResizeTheZone)
{
    auto* m = addZone (40, 60);
    dialog->view->selectedMapping (m);
    press (400, 150); // lower half, left edge window
    drag (400, 150, 300, 150);
    EXPECT_EQ (m->lowkey, 30);
    EXPECT_EQ (m->highkey, 60);
    // The zone ends at x 610, so the edge window reaches a little beyond it. Dragging by 85 pixels
    // is 8 whole keys, which takes the high key from 60 to 68.
    press (615, 150); // right edge window
    drag (615, 150, 700, 150);
    EXPECT_EQ (m->highkey, 68);
    drag (615, 150, 100, 150); // not below the low key
    EXPECT_EQ (m->highkey, 30);
}

TEST_F (KeyGrid, RootRowAndKeyboardStrip)
{
    auto* m = addZone (40, 60);
    // Empty selection: a press on the root row acts on the grid.
    press (500, 205);
    EXPECT_TRUE (grid().rubberBand);

    dialog->view->selectedMapping (m);
    press (505, 205);
    EXPECT_EQ (m->rootkey, 50);

    press (725, 215);
    EXPECT_TRUE (core.keyboardState.isNoteOn (1, 72));
    // Released over key 90, yet it is the pressed key 72 that has to go off, or the note would
    // hang.
    release (725, 215, 900, 215);
    EXPECT_FALSE (core.keyboardState.isNoteOn (1, 72));
}

TEST_F (KeyGrid, HeldNotesFollowTheLayerTranspose)
{
    // Each layer's parameters lie 21 after those of the layer before, so this is the transpose of
    // the tested layer. Twelve semitones make note 60 show on key 72.
    core.getParamHelper()->shapedValues[ParamIndex::layertransposea + 21 * layer] = 12.0f;
    core.keyboardState.noteOn (2, 60, 1.0f);
    EXPECT_EQ (grid().heldNotes[72], 1);
    EXPECT_EQ (grid().heldNotes[60], 0);
    core.keyboardState.noteOff (2, 60, 0.0f);
    EXPECT_EQ (grid().heldNotes[72], 0);
    core.keyboardState.noteOn (1, 120, 1.0f);
    // 120 + 12 = 132 is above the keyboard, so the note is held on the top key, 127.
    EXPECT_EQ (grid().heldNotes[127], 1);
    core.keyboardState.noteOff (1, 120, 0.0f);
    // Reset after the note-off, so that both events of the pair met the same transpose.
    core.getParamHelper()->shapedValues[ParamIndex::layertransposea + 21 * layer] = 0.0f;
}

TEST_F (KeyGrid, MenuSelectsAndDeselectsAll)
{
    auto* a = addZone (10, 20);
    auto* b = addZone (30, 40);
    grid().handleMenuResult (1);
    EXPECT_EQ (grid().getSelectedMappings(), juce::Array<MappedSample*> ({ a, b }));
    EXPECT_EQ (dialog->view->currentMapping, a);
    grid().handleMenuResult (2);
    EXPECT_TRUE (grid().getSelectedMappings().isEmpty());
    EXPECT_EQ (dialog->view->currentMapping, a); // the view is not told
}

TEST_F (KeyGrid, DroppedFilesBecomeOneKeyZones)
{
    ActionRecorder recorder;
    loader().addActionListener (&recorder);
    grid().fileDragEnter ({}, 0, 0);
    DropFiles drops;
    juce::StringArray files { drops.wav ("a.wav"), "/nowhere/b.SFZ", drops.wav ("c.wav") };
    grid().fileDragMove (files, 405, 50);
    EXPECT_EQ (grid().dragCount, 3);
    const int epoch = loader().getZoneEpoch();
    // x 405 is key 40. The hover counted all three files, but the middle one adds no zone and uses
    // up no key, so the third file lands on 41.
    grid().filesDropped (files, 405, 50);
    EXPECT_NE (loader().getZoneEpoch(), epoch) << "a missing-sample search of the old zones is stale";
    loader().removeAllPendingJobs();
    ASSERT_EQ (count(), 2);
    EXPECT_EQ (zone (0)->lowkey, 40);
    EXPECT_EQ (zone (0)->highkey, 40);
    EXPECT_EQ (zone (0)->rootkey, 40);
    EXPECT_EQ (zone (1)->lowkey, 41);
    EXPECT_EQ (zone (1)->url, files[2]);
    EXPECT_FALSE (grid().dragOver);
    // Action messages are delivered through the message loop, so it has to run before the recorder
    // is read.
    pumpMessages (30);
    EXPECT_TRUE (recorder.messages.contains ("DisablePreview"));
    // The recorder is a local and the loader keeps only a pointer to it, so it must be taken off
    // before the test returns.
    loader().removeActionListener (&recorder);
}

TEST_F (KeyGrid, DroppedFilesStopAtTheTopKey)
{
    DropFiles drops;
    juce::StringArray files;
    for (int i = 0; i < 10; ++i)
        files.add (drops.wav (juce::String (i) + ".wav"));
    // From key 125 there is room for 125, 126 and 127; the remaining seven files are left out
    // instead of being piled on the top key.
    grid().filesDropped (files, 1255, 50); // key 125
    loader().removeAllPendingJobs();
    ASSERT_EQ (count(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (zone (i)->lowkey, 125 + i);
        EXPECT_EQ (zone (i)->highkey, 125 + i);
        EXPECT_EQ (zone (i)->rootkey, 125 + i);
    }
    EXPECT_EQ (zone (2)->url, files[2]);
}

TEST_F (KeyGrid, DroppedFilesTheReaderCannotOpenAreLeftOutAndNamed)
{
    DropFiles drops;
    juce::StringArray said;
    // Collects the reports, so the test can count them and read their text.
    grid().errorReporter.presenter = [&] (const juce::String& m)
    {
        said.add (m);
    };
    addZone (0, 10);
    const auto before = layerXml (layer);

    // Nothing readable: the layer is untouched, to the byte, and the user told.
    grid().filesDropped ({ drops.text ("text.wav") }, 405, 50);
    EXPECT_EQ (layerXml (layer), before);
    ASSERT_EQ (said.size(), 1);
    EXPECT_TRUE (said[0].contains ("text.wav") && said[0].contains ("Invalid Format")) << said[0];

    // Mixed: the readable file is mapped, the others are named.
    grid().filesDropped ({ drops.text ("text.wav"), drops.wav ("good.wav"), "/nowhere/gone.wav" }, 405, 50);
    // One report covers the whole drop: two files are refused, yet the count rises only from one
    // to two. The readable file is second in the list and still gets key 40.
    loader().removeAllPendingJobs();
    ASSERT_EQ (count(), 2);
    EXPECT_TRUE (zone (1)->url.endsWith ("good.wav"));
    EXPECT_EQ (zone (1)->lowkey, 40);
    ASSERT_EQ (said.size(), 2);
    EXPECT_TRUE (said[1].contains ("text.wav") && said[1].contains ("gone.wav")) << said[1];
}

// The drop preview is drawn at the grid's next tick; a drag that leaves, or
// a drop that adds nothing, must ask for that tick too, or the yellow
// columns stay on screen as if something had landed.
TEST_F (KeyGrid, TheDropPreviewGoesWhenTheDragEnds)
{
    DropFiles drops;
    grid().errorReporter.presenter = [] (const juce::String&) {
    };
    const auto bad = drops.text ("text.wav");
    // Six ways to end a drag without gaining a zone. The unreadable file makes the drops add
    // nothing, which the final count confirms.
    const std::pair<const char*, std::function<void()>> ends[] {
        { "file exit",
          [&]
          {
              grid().fileDragExit ({ bad });
          } },
        { "item exit",
          [&]
          {
              grid().itemDragExit ({ bad, nullptr, { 405, 50 } });
          } },
        { "text exit",
          [&]
          {
              grid().textDragExit ("<r><region/></r>");
          } },
        { "refused file drop",
          [&]
          {
              grid().filesDropped ({ bad }, 405, 50);
          } },
        { "refused item drop",
          [&]
          {
              grid().itemDropped ({ bad, nullptr, { 405, 50 } });
          } },
        { "text drop",
          [&]
          {
              grid().textDropped ("no regions", 405, 50);
          } },
    };
    for (const auto& [name, end] : ends)
    {
        grid().fileDragEnter ({ bad }, 405, 50);
        grid().fileDragMove ({ bad }, 405, 50);
        // The tick uses up the repaint asked for by the drag itself, so a pending repaint after
        // end() can only come from the ending.
        grid().timerCallback();
        ASSERT_FALSE (grid().repaintPending) << name;
        end();
        EXPECT_FALSE (grid().dragOver) << name;
        EXPECT_TRUE (grid().repaintPending) << name;
    }
    EXPECT_EQ (count(), 0);
}

TEST_F (KeyGrid, TextDragCountsRegions)
{
    grid().textDragEnter ({}, 0, 0);
    grid().textDragMove ("not xml", 100, 10);
    EXPECT_EQ (grid().dragCount, 0);
    // Element names are compared without regard to case, so four of the five children count and
    // "other" does not.
    grid().textDragMove ("<regions><region/><REGION/><other/><region/><region/></regions>", 200, 10);
    EXPECT_EQ (grid().dragCount, 4);
    EXPECT_EQ (grid().dragX, 200);
    grid().textDragExit ({});
    EXPECT_EQ (grid().dragCount, 0);
    EXPECT_FALSE (grid().dragOver);
}

TEST_F (KeyGrid, PaintsWithZonesSelectionAndDrag)
{
    auto* a = addZone (10, 20);
    addZone (15, 30, 0, 60);
    dialog->view->selectedMapping (a);
    // Set directly, so that the drop preview is painted without a real drag.
    grid().dragOver = true;
    grid().dragCount = 2;
    core.keyboardState.noteOn (1, 12, 1.0f);
    juce::Image image (juce::Image::ARGB, 1280, 240, true);
    juce::Graphics g (image);
    grid().paint (g);
    core.keyboardState.noteOff (1, 12, 0.0f);
    // The keyboard strip's frame is grey.
    EXPECT_EQ (image.getPixelAt (1279, 239).getAlpha(), 255);
}
} // namespace
