/*
 * Checks the overview tiles, which show a layer's main knobs and take drops that replace or extend
 * its zones. A tile is driven directly through its drag and drop methods with real files in a
 * temporary folder; the zones change in the loader's store while audio is loaded in the
 * background, so tests wait for the loading flags and a telltale frame count. Refused drops must
 * leave the same zone object and the same XML behind. One test renders audio during the changes,
 * and the last two cover the container and the editor's first tab.
 */
#include "state/PresetHelper.h"
#include <sys/stat.h>
#include "LayerViewsTestSupport.h"
#include "core/KivConstants.h"
#include "ui/mapping/KivSampleLayersOverviewComponent.h"
#include "ui/editor/KivComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"

using namespace layerviews;

namespace
{
// Keeps one tile with the label it was built with, and records what the loader broadcasts. The
// recorder ends before the core in the base class does, so it must be taken off the loader first.
struct OverviewTiles : LayerViewsFixture
{
    std::unique_ptr<KivLcdInfoLabelComponent> lcd;
    std::unique_ptr<KivSampleLayerOverviewComponent> tile;
    ActionRecorder messages;
    TempFolder temp;

    // Meant to be called once in a test: a second call would destroy the first label while the old
    // tile built with it still exists.
    KivSampleLayerOverviewComponent& make (int layer)
    {
        lcd = std::make_unique<KivLcdInfoLabelComponent> (&core);
        tile = std::make_unique<KivSampleLayerOverviewComponent> (layer, &core, lcd.get());
        tile->setSize (400, 177);
        loader().addActionListener (&messages);
        return *tile;
    }

    void TearDown() override
    {
        // A test that did not call make gets here too; removing a listener that was not added does
        // nothing.
        loader().removeActionListener (&messages);
        tile.reset();
        LayerViewsFixture::TearDown();
    }

    // Tells whether no zone of the layer is still loading. An empty layer counts as done at once,
    // so callers also ask for a zone count or a length.
    bool jobsDone (int layer)
    {
        for (int i = 0; i < zoneCount (layer); ++i)
            if (zone (layer, i)->loading)
                return false;
        return true;
    }
};

TEST_F (OverviewTiles, ControlsAndBindings)
{
    auto& t = make (3);
    EXPECT_EQ (t.letter, "D");
    EXPECT_EQ (t.layerButton->getButtonText(), "D");
    EXPECT_EQ (t.layerButton->getBounds(), juce::Rectangle<int> (10, 0, 60, 24));
    struct Case
    {
        // One row for a knob: its left edge, its parameter number on layer 0 and the id of the
        // layer D parameter it must drive.
        KivKnobComponent* knob;
        const char* name;
        int x, index;
        const char* id;
    };
    const Case cases[] {
        { t.volumeKnob.get(), "VOLUME", 120, 62, "samplevolumed" }, { t.panKnob.get(), "PAN", 172, 63, "samplepand" },
        { t.fineKnob.get(), "FINE", 224, 72, "samplefinetuned" },   { t.coarseKnob.get(), "COARSE", 276, 61, "layertransposed" },
        { t.tuneKnob.get(), "TUNE", 328, 71, "sampletuned" },
    };
    for (const auto& c : cases)
    {
        // The knobs are 60 wide and stand 52 apart, so each overlaps the next by 8 pixels.
        EXPECT_EQ (c.knob->getBounds(), juce::Rectangle<int> (c.x, 18, 60, 58)) << c.name;
        EXPECT_EQ (c.knob->getName(), c.name);
        // Layer 3 adds 3 * 21 = 63, so COARSE has 61 + 63 = 124.
        EXPECT_EQ (c.knob->paramIndex, c.index + 63) << c.name;
        EXPECT_TRUE (c.knob->bipolar);
        EXPECT_DOUBLE_EQ (c.knob->getDoubleClickReturnValue(), 0.5);
        // The value is off the 0.5 that a double click returns to, and the synchronous
        // notification lets the parameter be read on the next line.
        c.knob->setValue (0.625, juce::sendNotificationSync);
        EXPECT_NEAR (parameter (c.id).getValue(), 0.625f, 1e-4f) << c.id;
    }
    EXPECT_TRUE (t.getWantsKeyboardFocus());
}

TEST_F (OverviewTiles, SwitchingTheLayerOffDimsTheKnobs)
{
    auto& t = make (1);
    // Switched on first, so that the step to off is a real change whatever state the layer started
    // in.
    parameter ("sampleenabledb").setValueNotifyingHost (1.0f);
    pumpMessages (30);
    EXPECT_FLOAT_EQ (t.tuneKnob->getAlpha(), 1.0f);
    parameter ("sampleenabledb").setValueNotifyingHost (0.0f);
    pumpMessages (30);
    for (auto* k : { t.volumeKnob.get(), t.panKnob.get(), t.fineKnob.get(), t.coarseKnob.get(), t.tuneKnob.get() })
        EXPECT_FLOAT_EQ (k->getAlpha(), 0.2f);
    // The letter button stays bright because it is the control that switches the layer on again.
    EXPECT_FLOAT_EQ (t.layerButton->getAlpha(), 1.0f);
    t.layerButton->setToggleState (true, juce::sendNotificationSync);
    // The click takes effect at once, with no pumping between it and the check.
    EXPECT_FLOAT_EQ (t.volumeKnob->getAlpha(), 1.0f);
    EXPECT_GT (parameter ("sampleenabledb").getValue(), 0.5f);
}

TEST_F (OverviewTiles, DroppedFilesLeaveTheLayerWithOneMappingOfTheFirst)
{
    addZone (1, 100);
    addZone (1, 100);
    auto& t = make (1);
    const auto first = writeWav (temp.file ("first.wav"), 321);
    t.fileDragEnter ({}, 0, 0);
    EXPECT_TRUE (t.dragOver);
    // The third file does not exist; it is just a path. The drop must succeed on the first one
    // without stumbling over the rest.
    t.filesDropped (
        { first.getFullPathName(), writeWav (temp.file ("2.wav"), 10).getFullPathName(), temp.file ("3.wav").getFullPathName() },
        0, 0);
    EXPECT_FALSE (t.dragOver);
    // The two old zones are already replaced by one when the call returns. What comes later is the
    // audio.
    ASSERT_EQ (zoneCount (1), 1);
    // 321 frames can come from the first file alone: the second has 10 and the old zones had 100.
    ASSERT_TRUE (waitUntil ([&] { return jobsDone (1) && zone (1, 0)->length == 321; }));
    EXPECT_EQ (zone (1, 0)->url, first.getFullPathName());
    EXPECT_FALSE (zone (1, 0)->isromsample);
    pumpMessages (30);
    EXPECT_TRUE (messages.messages.contains ("DisablePreview"));
    EXPECT_FALSE (core.isLoading());
}

// A note held on layer A plays on while layer B gets a zone added, a file
// dropped on it and a sample loaded into it; a drop on layer A itself cuts it.
TEST_F (OverviewTiles, ANoteHeldOnLayerAPlaysThroughChangesOfLayerB)
{
    const auto tone = [] (int t)
    {
        // A period is about 126 samples, so a block of 256 holds two of them and its level hardly
        // depends on where in the wave the block starts.
        return 0.5f * std::sin (0.05f * (float) t);
    };
    // 441000 frames are ten seconds at 44100 Hz, which gives the held note material to play
    // through the loads below.
    addZone (0, 441000, "/samples/long.wav", tone, tone);
    // Preparing alone does not store the rate and block size in the processor, so they are set
    // first, as a host wrapper does.
    core.setRateAndBufferSizeDetails (44100.0, 256);
    core.prepareToPlay (44100.0, 256);

    juce::MidiBuffer midi;
    // Renders one block and returns the level of its left channel. The events are cleared
    // afterwards, so a note-on is sent once and the following blocks show whether the voice is
    // still sounding.
    auto renderRms = [&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        // A new audio buffer holds undefined values until it is cleared.
        buffer.clear();
        {
            // Held around the block as a host does, so that code taking the same lock cannot
            // change things in the middle of it.
            const juce::ScopedLock sl (core.getCallbackLock());
            core.processBlock (buffer, midi);
        }
        midi.clear();
        return buffer.getRMSLevel (0, 0, 256);
    };
    // Renders like a host while the loads run, then one block more.
    auto renderUntil = [&] (std::function<bool()> done)
    {
        // Leaves when the condition holds, the core is no longer loading and the thread pool is
        // empty, or after 3000 rounds. Running out of rounds is not reported here; the checks
        // after the call have to notice it.
        for (int i = 0; i < 3000 && ! (done() && ! core.isLoading() && loader().threadPool->getNumJobs() == 0); ++i)
        {
            renderRms();
            // Gives the message thread its turn, since parts of a load finish there.
            pumpMessages (1);
        }
        return renderRms();
    };

    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
    renderRms();
    // The first block contains the start of the note, so the second one is measured.
    ASSERT_GT (renderRms(), 0.05f);

    ASSERT_NE (loader().addMapping (1), nullptr);
    EXPECT_GT (renderUntil ([] { return true; }), 0.05f) << "a zone added to layer B";

    const auto dropped = writeWav (temp.file ("dropped.wav"), 321);
    auto& t = make (1);
    t.filesDropped ({ dropped.getFullPathName() }, 0, 0);
    // No note-off was sent, so a level under the limit would mean that the work on layer B had cut
    // the voice on layer A.
    EXPECT_GT (renderUntil ([&] { return jobsDone (1) && zone (1, 0)->length == 321; }), 0.05f) << "a file dropped on layer B";
    ASSERT_EQ (zone (1, 0)->url, dropped.getFullPathName());

    const auto loaded = writeWav (temp.file ("loaded.wav"), 123);
    loader().loadSampleOrRom (loaded.getFullPathName(), zone (1, 0), true);
    // The new length of 123 tells this load from the dropped file of 321 frames.
    EXPECT_GT (renderUntil ([&] { return jobsDone (1) && zone (1, 0)->length == 123; }), 0.05f) << "a load on layer B";

    // The cut voice leaves only the effects' short tail behind it: within
    // half a second the held note would still be at full level.
    KivSampleLayerOverviewComponent layerA (0, &core, lcd.get());
    layerA.filesDropped ({ dropped.getFullPathName() }, 0, 0);
    auto level = renderUntil ([&] { return jobsDone (0) && zone (0, 0)->length == 321; });
    // 86 blocks of 256 are 22016 frames, just under half a second at 44100 Hz. The loop stops
    // early once the tail has faded.
    for (int block = 0; block < 86 && level >= 0.01f; ++block)
        level = renderRms();
    EXPECT_LT (level, 0.01f) << "a drop on layer A";
}

TEST_F (OverviewTiles, DropsThatCannotFillTheLayerChangeNothingAndSaySo)
{
    // The address is kept so that the checks can tell an untouched zone from an equal one that was
    // rebuilt.
    auto& keep = addZone (3, 100, "/keep.wav");
    auto& t = make (3);
    juce::StringArray said;
    t.errorReporter.presenter = [&] (const juce::String& m)
    {
        said.add (m);
    };
    const auto unsupported = temp.file ("notes.txt");
    unsupported.replaceWithText ("not a sample");
    const auto empty = temp.file ("empty.wav");
    empty.create();
    // A text file with a sample's name: its header tells it apart.
    const auto corrupt = temp.file ("text.wav");
    corrupt.replaceWithText ("sixteen bytes!!\n");
    // The text holds the layer's saved form, so comparing it later also finds a changed value in a
    // zone that is still the same object.
    const auto before = PresetHelper::getMappingsXmlLayer ({}, {}, loader(), 3, false)->toString();
    const auto unreadable = writeWav (temp.file ("locked.wav"), 20);
    unreadable.setReadOnly (true);
    // Mode 0 takes away the read permission as well, which the read-only flag leaves in place.
    chmod (unreadable.getFullPathName().toRawUTF8(), 0);
    // The order matters: the messages are looked up by position below, with the empty drop at 0
    // and the corrupt file at 6.
    const juce::StringArray drops[] {
        {},
        { temp.file ("missing.wav").getFullPathName() },
        { unsupported.getFullPathName() },
        { empty.getFullPathName() },
        { temp.folder.getFullPathName() },
        { temp.file ("missing.sfz").getFullPathName() },
        { corrupt.getFullPathName() },
    };
    int n = 0;
    for (const auto& files : drops)
    {
        t.filesDropped (files, 0, 0);
        ++n;
        ASSERT_EQ (zoneCount (3), 1) << files.joinIntoString (";");
        EXPECT_EQ (zone (3, 0), &keep) << files.joinIntoString (";");
        // A drop must speak exactly once, so the count rises in step with n; silence and a doubled
        // message both fail.
        EXPECT_EQ (said.size(), n) << files.joinIntoString (";");
        EXPECT_FALSE (core.isLoading());
    }
    if (! unreadable.hasReadAccess()) // a privileged account reads it anyway
    {
        t.filesDropped ({ unreadable.getFullPathName() }, 0, 0);
        EXPECT_EQ (zone (3, 0), &keep);
    }
    chmod (unreadable.getFullPathName().toRawUTF8(), 0644);
    EXPECT_EQ (said[0], KivSampleLayerOverviewComponent::unusableDropText);
    EXPECT_TRUE (said[6].contains ("text.wav") && said[6].contains ("Invalid Format")) << said[6];
    EXPECT_EQ (PresetHelper::getMappingsXmlLayer ({}, {}, loader(), 3, false)->toString(), before);
    // A browser row that points to a missing file must leave the layer alone too. The braces hold
    // the description, the source component and the position.
    t.itemDropped ({ temp.file ("gone.wav").getFullPathName(), nullptr, { 1, 1 } });
    EXPECT_EQ (zone (3, 0), &keep);
}

TEST_F (OverviewTiles, AnSfzFileWithACapitalExtensionIsImportedIntoThatLayerOnly)
{
    const auto wav = writeWav (temp.file ("tone.wav"), 150);
    const auto sfz = temp.file ("Kit One.SFZ");
    // The sample names are relative to the folder of the SFZ file. The key ranges 40 to 50 and 51
    // to 60 do not overlap, so both regions fit into one layer.
    sfz.replaceWithText (
        "<region> sample=tone.wav lokey=40 hikey=50 pitch_keycenter=45\n<region> sample=tone.wav lokey=51 hikey=60\n");
    auto& keep = addZone (0, 100);
    addZone (2, 100);
    auto& t = make (2);
    t.filesDropped ({ sfz.getFullPathName() }, 0, 0);
    // The zone count is asked first: the old single zone is not loading and would satisfy the
    // second half by itself.
    ASSERT_TRUE (waitUntil ([&] { return zoneCount (2) == 2 && jobsDone (2); }));
    EXPECT_EQ (zone (2, 0)->lowkey, 40);
    EXPECT_EQ (zone (2, 1)->lowkey, 51);
    EXPECT_EQ (zoneCount (0), 1);
    EXPECT_EQ (zone (0, 0), &keep);
    // The program takes the file's name without its extension.
    EXPECT_EQ (core.getProgramNameInternal(), "Kit One");
}

// What the import leaves out, or why it refuses a file, is told as the
// browser tells it; a refused file leaves the layer as it was.
TEST_F (OverviewTiles, AnSfzDropTellsWhatTheImportLeftOutOrWhyItRefusedTheFile)
{
    writeWav (temp.file ("s.wav"), 150);
    auto& t = make (2);
    juce::StringArray said;
    t.errorReporter.presenter = [&] (const juce::String& m)
    {
        said.add (m);
    };

    // Nothing that is a region: refused after the file was read.
    auto& keep = addZone (2, 100, "/keep.wav");
    // Taken after the zone was added, so it describes the state that the refused drop must leave.
    const auto before = PresetHelper::getMappingsXmlLayer ({}, {}, loader(), 2, false)->toString();
    const auto noRegion = temp.file ("empty.sfz");
    // The file is readable and has a header, so the refusal must come from the missing region and
    // not from a failed read.
    noRegion.replaceWithText ("// only a comment\n<control> default_path=./\n");
    t.filesDropped ({ noRegion.getFullPathName() }, 0, 0);
    ASSERT_EQ (said.size(), 1);
    EXPECT_TRUE (said[0].contains ("no region found")) << said[0];
    ASSERT_EQ (zoneCount (2), 1);
    EXPECT_EQ (zone (2, 0), &keep);
    EXPECT_EQ (PresetHelper::getMappingsXmlLayer ({}, {}, loader(), 2, false)->toString(), before);
    EXPECT_FALSE (core.isLoading());

    // Three full-range regions: C and D take one each, the third is hidden.
    const auto stacked = temp.file ("stacked.sfz");
    stacked.replaceWithText ("<region> sample=s.wav\n<region> sample=s.wav\n<region> sample=s.wav\n");
    t.filesDropped ({ stacked.getFullPathName() }, 0, 0);
    // Regions without key limits cover the whole keyboard, so two of them cannot share a layer.
    // The import starts at the dropped layer, 2, goes on to 3 and has no layer left for the third.
    ASSERT_TRUE (waitUntil ([&] { return zoneCount (2) == 1 && zoneCount (3) == 1 && jobsDone (2) && jobsDone (3); }));
    ASSERT_EQ (said.size(), 2);
    EXPECT_EQ (said[1], "SFZ file: 1 region left out (1 hidden by other regions in every layer)");
    EXPECT_EQ (zone (2, 0)->url, temp.file ("s.wav").getFullPathName());
    pumpMessages (30);
    EXPECT_TRUE (messages.messages.contains ("DisablePreview"));

    // A file the import takes whole says nothing.
    const auto one = temp.file ("one.sfz");
    one.replaceWithText ("<region> sample=s.wav lokey=10 hikey=20\n");
    t.filesDropped ({ one.getFullPathName() }, 0, 0);
    // The previous drop already left one zone here, so the low key of 10 is what shows that the
    // new file has arrived.
    ASSERT_TRUE (waitUntil ([&] { return zoneCount (2) == 1 && zone (2, 0)->lowkey == 10 && jobsDone (2); }));
    EXPECT_EQ (said.size(), 2);
}

TEST_F (OverviewTiles, BrowserRowsReplaceTheLayerAndOtherItemsAreIgnored)
{
    addZone (0, 100, "/keep.wav");
    auto& t = make (0);
    // The text names no file, as when something other than a browser row is dragged, and must pass
    // without effect.
    t.itemDropped ({ "a description", nullptr, { 1, 1 } });
    EXPECT_EQ (zoneCount (0), 1);
    EXPECT_EQ (zone (0, 0)->url, "/keep.wav");
    const auto row = writeWav (temp.file ("row.wav"), 77);
    t.itemDropped ({ row.getFullPathName(), nullptr, { 1, 1 } });
    // The old zone had 100 frames, so 77 proves that the row's file took its place.
    ASSERT_TRUE (waitUntil ([&] { return jobsDone (0) && zone (0, 0)->length == 77; }));
    EXPECT_EQ (zoneCount (0), 1);
}

TEST_F (OverviewTiles, RegionTextAddsMappingsAboveTheLayersZones)
{
    auto& t = make (3);
    const auto a = writeWav (temp.file ("a.wav"), 50);
    const auto b = writeWav (temp.file ("b.wav"), 60);
    const auto text = "<regions><region><filename>" + a.getFullPathName() + "</filename></region><region><filename>" +
                      b.getFullPathName() + "</filename></region></regions>";
    t.textDragEnter (text, 0, 0);
    t.textDropped (text, 0, 0);
    EXPECT_FALSE (t.dragOver);
    // The count comes first because a layer that is still empty would pass as loaded.
    ASSERT_TRUE (waitUntil ([&] { return zoneCount (3) == 2 && jobsDone (3); }));
    // The layer was cleared during set-up, so numbering starts at key 60 and the next region gets
    // 61.
    EXPECT_EQ (zone (3, 0)->rootkey, 60);
    EXPECT_EQ (zone (3, 1)->rootkey, 61);
    t.textDropped ("no regions here", 0, 0);
    EXPECT_EQ (zoneCount (3), 2);
    EXPECT_FALSE (core.isLoading()) << "the suspension is released";
    pumpMessages (30);
    // Unlike a dropped file, region text must not send this message. The pump before it gives a
    // wrongly sent one the time to arrive.
    EXPECT_FALSE (messages.messages.contains ("DisablePreview"));
}

TEST_F (OverviewTiles, TheContainerStacksTheFourTiles)
{
    lcd = std::make_unique<KivLcdInfoLabelComponent> (&core);
    std::unique_ptr<KivSampleLayerOverviewComponent> tiles[4];
    KivSampleLayersOverviewComponent container;
    for (int i = 0; i < 4; ++i)
    {
        tiles[i] = std::make_unique<KivSampleLayerOverviewComponent> (i, &core, lcd.get());
        container.addTile (*tiles[i]);
    }
    container.setSize (399, 720);
    // The step of 181 is a tile of 177 and a gap of 4; the last tile ends at 543 + 177 = 720, the
    // full height.
    const int ys[4] { 0, 181, 362, 543 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (tiles[i]->getBounds(), juce::Rectangle<int> (0, ys[i], 400, 177)) << i;
    EXPECT_TRUE (container.getWantsKeyboardFocus());
}

TEST (OverviewTab, TheEditorPutsTheFourTilesOnTheAllTab)
{
    KivCore core;
    core.getKivProperties()->setProperty (core.getKivProperties()->scaleKey, "1.0");
    std::unique_ptr<KivComponent> editor (dynamic_cast<KivComponent*> (core.createEditor()));
    // The overview sits on tab 0, in front of the four layer tabs.
    EXPECT_EQ (editor->layerTabs.getTabContentComponent (0), &editor->layerOverview);
    ASSERT_EQ (editor->layerOverview.tiles.size(), 4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (editor->layerOverview.tiles[i], editor->layerTiles[i].get());
        EXPECT_EQ (editor->layerTiles[i]->layerIndex, i);
        // Being listed in the container is not enough to be drawn; the tile must also be its child
        // component.
        EXPECT_EQ (editor->layerTiles[i]->getParentComponent(), &editor->layerOverview);
    }
    // Destroyed by hand so that messages left over from the editor are delivered while the core
    // still exists.
    editor.reset();
    pumpMessages (20);
}
} // namespace
