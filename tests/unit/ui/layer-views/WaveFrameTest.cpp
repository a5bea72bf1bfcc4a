/*
 * Covers what the frame around the wave view does with drops and refreshes. Files, browser rows
 * and region text all end in a load into the current mapping, which runs in the background and
 * reports through loader messages, so tests wait for the mapping to change and count the messages.
 * A drop that cannot be read must change nothing and reach the error reporter instead. The
 * remaining tests check how the frame compares the mapping with the values the wave view last
 * showed, and how it paints its drag ring.
 */
#include "LayerViewsTestSupport.h"
#include "LayerViewsRecorders.h"
#include "core/KivConstants.h"
#include "state/PresetHelper.h"
#include "ui/mapping/KivWaveComponent.h"

using namespace layerviews;

namespace
{
struct WaveFrame : LayerViewsFixture
{
    juce::Component content;
    RecordingLayerPanel panel;
    RecordingBrowser browser;
    ActionRecorder messages;
    std::unique_ptr<KivWaveComponent> frame;
    TempFolder temp;

    // Sends "Tab Changed" before the recorder is attached, so the view has a current mapping and
    // the log starts empty.
    KivWaveComponent& make (int layer)
    {
        content.setSize (1330, 720);
        frame = std::make_unique<KivWaveComponent> (&content, layer, core, browser, panel);
        frame->setSize (396, 182);
        frame->waveArea->actionListenerCallback ("Tab Changed");
        loader().addActionListener (&messages);
        return *frame;
    }

    void TearDown() override
    {
        // The loader keeps a pointer to the recorder, so it is detached before anything is taken
        // down.
        loader().removeActionListener (&messages);
        frame.reset();
        LayerViewsFixture::TearDown();
    }

    // Counts exact matches, so a test can tell one broadcast from two.
    int count (const juce::String& message) const
    {
        int n = 0;
        for (auto& m : messages.messages)
            n += m == message ? 1 : 0;
        return n;
    }

    // Stands in for a dragged browser row: its description is the text the frame interprets, and
    // there is no source component.
    juce::DragAndDropTarget::SourceDetails item (const juce::String& description) { return { description, nullptr, { 10, 10 } }; }
};

TEST_F (WaveFrame, PlacesTheWaveViewAndItsOverlay)
{
    auto& f = make (0);
    EXPECT_EQ (f.waveArea->getBounds(), juce::Rectangle<int> (6, 6, 384, 160));
    EXPECT_EQ (f.waveArea->getParentComponent(), &f);
    EXPECT_TRUE (f.waveArea->isVisible());
    content.setSize (1010, 720);
    // The content does not tell the frame about its new size, so the layout is run by hand. The
    // overlay then moves from x 326 to 6.
    f.resized();
    EXPECT_EQ (f.waveArea->overlayBounds, juce::Rectangle<int> (6, 37, 998, 678));
}

TEST_F (WaveFrame, NothingCanBeDroppedOnALayerWithoutMappings)
{
    auto& f = make (1);
    EXPECT_FALSE (f.isInterestedInFileDrag ({ "/a.wav" }));
    EXPECT_FALSE (f.isInterestedInTextDrag ("<x/>"));
    EXPECT_FALSE (f.isInterestedInDragSource (item ("/a.wav")));
    // Dropped even though the frame has declined it: the drop itself has to check for a mapping
    // too, and must not create one or stop the browser's preview.
    f.filesDropped ({ "/a.wav" }, 0, 0);
    pumpMessages (50);
    EXPECT_EQ (zoneCount (1), 0);
    EXPECT_EQ (count ("DisablePreview"), 0);

    auto& m = addZone (1, 100);
    m.loading = true;
    EXPECT_TRUE (f.isInterestedInFileDrag ({ "/a.wav" })) << "also while it loads";
    EXPECT_TRUE (f.isInterestedInDragSource (item ("/a.wav")));
    EXPECT_TRUE (f.isInterestedInTextDrag ("x"));
}

TEST_F (WaveFrame, DroppedFilesLoadOnlyTheFirstIntoTheCurrentMapping)
{
    auto& m = addZone (2, 100, "Saw");
    // Starts as a built-in wave, so the test can see the flag cleared by a file load.
    m.isromsample = true;
    auto& f = make (2);
    const auto first = writeWav (temp.file ("first.wav"), 300);
    const auto second = writeWav (temp.file ("second.wav"), 500);
    f.fileDragEnter ({}, 0, 0);
    EXPECT_TRUE (f.dragOver);
    // The third file does not exist; as it is not the first, it causes no error.
    f.filesDropped ({ first.getFullPathName(), second.getFullPathName(), temp.file ("third.wav").getFullPathName() }, 5, 5);
    EXPECT_FALSE (f.dragOver);
    ASSERT_TRUE (waitUntil ([&] { return count ("SAMPLE LOADED") == 1 && ! m.loading; }));
    // Leaves time for a wrongly queued second file to load and overwrite the first.
    pumpMessages (50);
    EXPECT_EQ (m.url, first.getFullPathName());
    EXPECT_FALSE (m.isromsample);
    EXPECT_EQ (m.length, 300);
    EXPECT_GT (m.endsample, 0);
    EXPECT_EQ (count ("DisablePreview"), 1);
    EXPECT_EQ (zoneCount (2), 1);
}

TEST_F (WaveFrame, AFileTheReaderCannotOpenChangesNothingAndSaysSo)
{
    auto& m = addZone (0, 100, "Saw");
    m.isromsample = true;
    auto& f = make (0);
    juce::StringArray said;
    // Collects the messages in place of showing them, which keeps the test free of dialogs.
    f.errorReporter.presenter = [&] (const juce::String& text)
    {
        said.add (text);
    };
    const auto corrupt = temp.file ("text.wav");
    corrupt.replaceWithText ("sixteen bytes!!\n");
    const auto empty = temp.file ("empty.wav");
    empty.create();
    const auto notes = temp.file ("notes.txt");
    notes.replaceWithText ("not a sample");
    const auto good = writeWav (temp.file ("good.wav"), 200);
    // The layer's XML serves as a snapshot of the mapping: comparing the text before and after a
    // drop covers every field that is written to it.
    const auto layerText = [&]
    {
        return PresetHelper::getMappingsXmlLayer ({}, {}, loader(), 0, false)->toString();
    };
    const auto before = layerText();

    // Only the first file counts, so a readable second one changes nothing.
    const juce::StringArray drops[] {
        { corrupt.getFullPathName() },     { temp.file ("missing.wav").getFullPathName() },
        { empty.getFullPathName() },       { notes.getFullPathName() },
        { temp.folder.getFullPathName() }, { corrupt.getFullPathName(), good.getFullPathName() },
    };
    for (const auto& files : drops)
    {
        const auto name = juce::File (files[0]).getFileName();
        f.filesDropped (files, 5, 5);
        pumpMessages (20);
        EXPECT_EQ (layerText(), before) << name;
        EXPECT_TRUE (m.isromsample) << name;
        // The file is judged before a load is queued, so no job may be left that could change the
        // mapping later.
        EXPECT_EQ (loader().threadPool->getNumJobs(), 0) << name;
        ASSERT_FALSE (said.isEmpty()) << name;
        EXPECT_TRUE (said[said.size() - 1].contains (name) && said[said.size() - 1].contains ("nothing was changed"))
            << said[said.size() - 1];
    }
    // One message per drop, not one per file: the pair in the last entry adds just one.
    EXPECT_EQ (said.size(), (int) std::size (drops));
    EXPECT_TRUE (said[0].contains ("Invalid Format")) << said[0];
    EXPECT_TRUE (said[1].contains (KivSampleLoader::fileNotFoundText)) << said[1];
    // Nothing was loaded, so an audition in the browser goes on.
    EXPECT_EQ (count ("DisablePreview"), 0);

    // A browser row is judged the same way.
    f.itemDropped (item (corrupt.getFullPathName()));
    pumpMessages (20);
    EXPECT_EQ (layerText(), before);
    EXPECT_EQ (said.size(), (int) std::size (drops) + 1);
}

TEST_F (WaveFrame, BrowserRowsDropAsPathsAndOtherItemsAreIgnored)
{
    auto& m = addZone (0, 100, "/old.wav");
    auto& f = make (0);
    const auto file = writeWav (temp.file ("row.wav"), 200);
    f.itemDragEnter (item ("x"));
    EXPECT_TRUE (f.dragOver);
    // Text that is no path ends the drag but loads nothing.
    f.itemDropped (item ("not a path"));
    EXPECT_FALSE (f.dragOver);
    pumpMessages (50);
    EXPECT_EQ (m.url, "/old.wav");
    f.itemDropped (item (file.getFullPathName()));
    // The url may change before the frames are there, so the length is part of the condition.
    ASSERT_TRUE (waitUntil ([&] { return m.url == file.getFullPathName() && ! m.loading && m.length == 200; }));
    pumpMessages (20); // the broadcast is delivered asynchronously; the load may finish first
    EXPECT_EQ (count ("DisablePreview"), 1);
}

TEST_F (WaveFrame, RegionTextStartsAtTheCurrentMappingsRootKey)
{
    auto& m = addZone (3, 100);
    // Differs from the 60 of a new zone, so the keys checked below show where the region was
    // placed.
    m.rootkey = 48;
    auto& f = make (3);
    const auto a = writeWav (temp.file ("a.wav"), 150);
    const auto text = "<regions><region><filename>" + a.getFullPathName() + "</filename></region></regions>";
    f.textDragEnter (text, 0, 0);
    f.textDropped (text, 0, 0);
    EXPECT_FALSE (f.dragOver);
    ASSERT_TRUE (waitUntil ([&] { return m.url == a.getFullPathName() && ! m.loading && m.length == 150; }));
    EXPECT_EQ (zoneCount (3), 1) << "the region goes into the current mapping";
    EXPECT_EQ (m.rootkey, 48);
    EXPECT_EQ (m.lowkey, 48);
    pumpMessages (30);
    // Unlike a file or a browser row, region text leaves a running preview alone.
    EXPECT_EQ (count ("DisablePreview"), 0);
}

TEST_F (WaveFrame, RegionTextWhoseFileCannotBeReadLeavesTheCurrentMapping)
{
    auto& m = addZone (3, 100, "/keep.wav");
    m.rootkey = 48;
    auto& f = make (3);
    juce::StringArray said;
    f.errorReporter.presenter = [&] (const juce::String& text)
    {
        said.add (text);
    };
    const auto corrupt = temp.file ("text.wav");
    corrupt.replaceWithText ("sixteen bytes!!\n");
    const auto good = writeWav (temp.file ("good.wav"), 150);
    const auto region = [] (const juce::File& file)
    {
        return "<region><filename>" + file.getFullPathName() + "</filename></region>";
    };
    const auto layerText = [&]
    {
        return PresetHelper::getMappingsXmlLayer ({}, {}, loader(), 3, false)->toString();
    };
    const auto before = layerText();

    // With a current mapping the last region that names a file decides it.
    for (const auto& bad : { corrupt, temp.file ("missing.wav") })
    {
        // The readable region comes first and the bad one last, so the whole drop is refused
        // instead of falling back to the good file.
        f.textDropped ("<regions>" + region (good) + region (bad) + "</regions>", 0, 0);
        pumpMessages (20);
        EXPECT_EQ (layerText(), before) << bad.getFileName();
        EXPECT_EQ (loader().threadPool->getNumJobs(), 0);
        ASSERT_FALSE (said.isEmpty());
        EXPECT_TRUE (said[said.size() - 1].contains (bad.getFileName())) << said[said.size() - 1];
    }
    EXPECT_EQ (said.size(), 2);

    // In the reverse order the bad region is passed over without a message, which is why the count
    // stays at 2.
    f.textDropped ("<regions>" + region (corrupt) + region (good) + "</regions>", 0, 0);
    ASSERT_TRUE (waitUntil ([&] { return m.url == good.getFullPathName() && ! m.loading && m.length == 150; }));
    EXPECT_EQ (said.size(), 2);
}

TEST_F (WaveFrame, TheCheckFollowsTheShownFieldsOfTheCurrentMapping)
{
    auto& m = addZone (1, 1000, "/a.wav");
    auto& f = make (1);
    auto& v = *f.waveArea;
    // -1 is no valid frame and marks a view that has not been compared yet.
    EXPECT_EQ (v.lastStart, -1.0);
    f.updateParameters();
    EXPECT_EQ (v.lastStart, 0.0);
    EXPECT_EQ (v.lastEnd, 1000.0);
    EXPECT_EQ (v.lastUrl, "/a.wav");
    // The three keys are remembered as one sum, here those of a new zone.
    EXPECT_EQ (v.lastKeySum, 12.0 + 115.0 + 60.0);
    EXPECT_EQ (v.lastTranspose, 0);

    // Changes one field alone, to show that the loop end is followed by itself.
    m.loopendsample = 700;
    f.updateParameters();
    EXPECT_EQ (v.lastLoopEnd, 700);

    parameter ("layertransposeb").setValueNotifyingHost (0.25f); // -12 semitones
    f.updateParameters();
    // The transpose is followed because the caption's key names depend on it.
    EXPECT_EQ (v.lastTranspose, -12);

    // A loading mapping is left alone.
    m.loading = true;
    m.startsample = 5;
    f.updateParameters();
    // Still 0 although startsample is 5 now, so the new value waits until loading is over.
    EXPECT_EQ (v.lastStart, 0.0);
}

TEST_F (WaveFrame, ButtonAndSliderHooksRefreshOnlyWithAMapping)
{
    auto& f = make (0);
    juce::TextButton button;
    button.setToggleState (true, juce::dontSendNotification);
    // Neither this button nor the slider below belongs to the frame; the hooks refresh whatever
    // the sender is. Without a mapping the view keeps its -1.
    f.buttonClicked (&button);
    EXPECT_EQ (f.waveArea->lastStart, -1.0);
    addZone (0, 100);
    juce::Slider slider;
    f.sliderValueChanged (&slider);
    EXPECT_EQ (f.waveArea->lastEnd, 100.0);
}

TEST_F (WaveFrame, DragRingPaintsOnlyWhileADragHovers)
{
    auto& f = make (0);
    f.fileDragEnter ({}, 0, 0);
    juce::Image image (juce::Image::ARGB, 396, 182, true);
    {
        // The Graphics object is closed before the pixels are read, so that all drawing has
        // reached the image.
        juce::Graphics g (image);
        f.paint (g);
    }
    // Column 5 lies in the margin left of the wave view, which starts at x 6. The image began
    // transparent, so any alpha there comes from the ring.
    EXPECT_NE (image.getPixelAt (5, 50).getAlpha(), 0);
    f.fileDragExit ({});
    juce::Image clear (juce::Image::ARGB, 396, 182, true);
    {
        juce::Graphics g (clear);
        f.paint (g);
    }
    EXPECT_EQ (clear.getPixelAt (5, 50).getAlpha(), 0);
}
} // namespace
