/*
 * Exercises the wave view as its users meet it: loader messages choose the current mapping,
 * buttons step through mappings or start an audition, and paint draws the result. A view starts
 * with an index that is out of range, so most tests send a "Tab Changed" message first to bring it
 * to 0. The recording panel logs each selection the view reports, which lets tests check the order
 * of moves. Drawing is tested by painting into an image and comparing single pixels with the
 * background.
 */
#include "LayerViewsTestSupport.h"
#include "LayerViewsRecorders.h"
#include "core/ParamIds.h"
#include "samples/WavPreview.h"
#include "ui/mapping/KivWaveAreaComponent.h"

using namespace layerviews;

namespace
{
struct WaveArea : LayerViewsFixture
{
    juce::Component content;
    RecordingLayerPanel panel;
    RecordingBrowser browser;
    std::unique_ptr<KivWaveAreaComponent> view;

    KivWaveAreaComponent& make (int layer, int w = 384, int h = 160)
    {
        // The content gets its size before the view is built on it; the overlay bounds are worked
        // out from such a size.
        content.setSize (1330, 720);
        view = std::make_unique<KivWaveAreaComponent> (&content, layer, core, browser, panel);
        view->setSize (w, h);
        return *view;
    }

    void TearDown() override
    {
        // The view refers to the core, the browser and the panel, so it is destroyed before the
        // base class takes its state down.
        view.reset();
        LayerViewsFixture::TearDown();
    }

    // Simulates a click by switching the toggle state on and off, with a notification each time.
    // The button must act on one of the two only; the arrow test relies on this, as one press
    // moves one step.
    static void press (juce::Button& b)
    {
        b.setToggleState (true, juce::sendNotificationSync);
        b.setToggleState (false, juce::sendNotificationSync);
    }

    juce::Image render (KivWaveAreaComponent& v)
    {
        // The image starts fully transparent, so an alpha of 255 later proves that a pixel was
        // painted. Calling paint directly leaves out the child buttons and cursors.
        juce::Image image (juce::Image::ARGB, v.getWidth(), v.getHeight(), true);
        juce::Graphics g (image);
        v.paint (g);
        return image;
    }
};

TEST_F (WaveArea, ButtonsSitInTheTwoRows)
{
    auto& v = make (0, 384, 160);
    EXPECT_EQ (v.previousFileButton.getBounds(), juce::Rectangle<int> (16, 136, 23, 24));
    EXPECT_EQ (v.nextFileButton.getBounds(), juce::Rectangle<int> (43, 136, 23, 24));
    EXPECT_EQ (v.previousMappingButton.getBounds(), juce::Rectangle<int> (16, 0, 23, 24));
    EXPECT_EQ (v.nextMappingButton.getBounds(), juce::Rectangle<int> (43, 0, 23, 24));
    EXPECT_EQ (v.romButton.getBounds(), juce::Rectangle<int> (70, 136, 50, 24));
    EXPECT_EQ (v.optionsButton.getBounds(), juce::Rectangle<int> (124, 136, 25, 24));
    EXPECT_EQ (v.playButton.getBounds(), juce::Rectangle<int> (70, 0, 50, 24));
    EXPECT_EQ (v.playButton.getButtonText(), "PLAY");
    EXPECT_EQ (v.romButton.getButtonText(), "ROM");
    EXPECT_EQ (v.optionsButton.getButtonText(), "...");
    EXPECT_TRUE (v.playButton.momentary);
    EXPECT_EQ (v.previousMappingButton.direction, 1);
    EXPECT_EQ (v.nextMappingButton.direction, 0);
    EXPECT_TRUE (v.isOpaque());
    // No mapping is current yet; the first loader message brings the index into range.
    EXPECT_EQ (v.selectedMappingIndex, 99);

    // The overlay is 998 wide and keeps 6 pixels to the right edge: 1330 - 998 - 6 = 326, and 1010
    // - 998 - 6 = 6.
    EXPECT_EQ (KivWaveAreaComponent::getOverlayBounds (1330, 720), juce::Rectangle<int> (326, 37, 998, 678));
    EXPECT_EQ (KivWaveAreaComponent::getOverlayBounds (1010, 720), juce::Rectangle<int> (6, 37, 998, 678));
}

TEST_F (WaveArea, LoaderMessagesClampTheIndexAndTellTheLayerPanel)
{
    addZone (1, 100);
    addZone (1, 100);
    auto& v = make (1);
    v.actionListenerCallback ("Tab Changed");
    EXPECT_EQ (v.selectedMappingIndex, 0);
    EXPECT_EQ (panel.selections, std::vector<int> ({ 0 }));

    // An index that is still valid survives the message and is reported again.
    v.selectedMappingIndex = 1;
    v.actionListenerCallback ("SAMPLE LOADED");
    EXPECT_EQ (panel.last(), 1);
    EXPECT_EQ (v.selectedMappingIndex, 1);

    // The mapping shown is deleted elsewhere: the next message moves to 0.
    {
        // The zone list is changed with the loader suspended and both locks held, the loader's
        // before the store's. The block ends before the next message, so the view does not handle
        // it under these locks.
        const KivSuspension suspension (loader());
        const juce::GenericScopedLock<KivRecursiveMutex> l (loader().sampleLoader->lock);
        const juce::GenericScopedLock<KivRecursiveMutex> s (store().lock);
        store().layers[1].remove (1);
    }
    // The text of the message does not matter here: the index is checked against the zones left.
    v.actionListenerCallback ("A");
    EXPECT_EQ (v.selectedMappingIndex, 0);
    EXPECT_EQ (panel.last(), 0);
}

TEST_F (WaveArea, MappingArrowsWrapAround)
{
    for (int i = 0; i < 3; ++i)
        addZone (2, 100);
    auto& v = make (2);
    v.actionListenerCallback ("Tab Changed");
    press (v.previousMappingButton);
    EXPECT_EQ (v.selectedMappingIndex, 2);
    EXPECT_EQ (panel.last(), 2);
    press (v.nextMappingButton);
    EXPECT_EQ (v.selectedMappingIndex, 0);
    press (v.nextMappingButton);
    press (v.nextMappingButton);
    EXPECT_EQ (v.selectedMappingIndex, 2);
    press (v.nextMappingButton);
    EXPECT_EQ (v.selectedMappingIndex, 0);
    // The first 0 comes from the message, the other five entries from the five presses, so a press
    // that acted twice would show up as an extra entry.
    EXPECT_EQ (panel.selections, std::vector<int> ({ 0, 2, 0, 1, 2, 0 }));
}

TEST_F (WaveArea, WithoutAMappingTheButtonsDoNothingAndPaintSaysSo)
{
    auto& v = make (3);
    v.actionListenerCallback ("Tab Changed");
    // Drops what the message itself reported, leaving only what the presses cause.
    panel.selections.clear();
    for (auto* b : std::initializer_list<juce::Button*> { &v.previousFileButton, &v.nextFileButton, &v.previousMappingButton,
                                                          &v.nextMappingButton, &v.romButton, &v.optionsButton, &v.playButton })
        press (*b);
    EXPECT_TRUE (panel.selections.empty());
    EXPECT_FALSE (core.wavPreview->isActive());
    render (v); // "NO MAPPING AVAILABLE"; and a loading or sample-less zone paints its state
    // No message follows the new zone, so paint has to look up the mapping by itself.
    auto& m = addZone (3, 0, "/nowhere/missing.wav");
    m.statusText = "File not found";
    render (v);
    m.loading = true;
    render (v);
    press (v.playButton);
    EXPECT_FALSE (core.wavPreview->isActive()) << "a loading zone is not auditioned";
}

TEST_F (WaveArea, PlayAuditionsTheCurrentMappingAndStopsARunningAudition)
{
    addZone (0, 4410);
    auto& v = make (0);
    v.actionListenerCallback ("Tab Changed");
    press (v.playButton);
    EXPECT_TRUE (core.wavPreview->isActive());
    EXPECT_EQ (core.wavPreview->previewMapping->length, 4410);
    // A second press stops the audition instead of starting it over.
    press (v.playButton);
    EXPECT_FALSE (core.wavPreview->isActive());
}

TEST_F (WaveArea, CaptionNamesTheKeysWithTheOctaveSettingAndTheLayerTranspose)
{
    auto& m = addZone (1, 100);
    m.rootkey = 60;
    m.lowkey = 48;
    m.highkey = 72;
    auto& v = make (1);
    // Key 60 is a C that carries the octave number of the setting, 3 here; 48 and 72 are one
    // octave below and above.
    EXPECT_EQ (v.getCaption (m), "ROOT: C3  LOW: C2  HIGH: C4");
    // The setting outlives this test in the process's settings file: put it back.
    struct OctaveBack
    {
        KivProperties& settings;
        // Done in a destructor, so the setting also comes back when the ASSERT below leaves the
        // test early.
        ~OctaveBack() { settings.setOctave (3.0f); }
    } octaveBack { *core.getKivProperties() };
    core.getKivProperties()->getUserSettings()->setValue ("octaveProperty", 4.0);
    EXPECT_EQ (v.getCaption (m), "ROOT: C4  LOW: C3  HIGH: C5");
    parameter ("layertransposeb").setValueNotifyingHost (0.75f); // +12 semitones
    // Index 61 is layer 0's transpose and layer 1's is 21 further on. The caption reads this
    // shaped value, so the test stops here if it is wrong.
    ASSERT_FLOAT_EQ (core.getParamHelper()->shapedValues[61 + 21], 12.0f);
    EXPECT_EQ (v.getCaption (m), "ROOT: C5  LOW: C4  HIGH: C6");
    // 127 + 12 = 139 exceeds the key range. Clamped to 127, it is five octaves and seven semitones
    // above key 60, which is C4 now, hence G9.
    m.highkey = 127;
    EXPECT_TRUE (v.getCaption (m).endsWith ("HIGH: G9")) << v.getCaption (m); // clamped to key 127
}

TEST_F (WaveArea, RomMenuPutsTheChosenBuiltInWaveIntoTheMapping)
{
    auto& m = addZone (0, 100, "/samples/kick.wav");
    auto& v = make (0);
    v.actionListenerCallback ("Tab Changed");
    // Result 0 is a menu closed without a choice, and the view pointer is null if the view is
    // gone. Both must leave the mapping as it is.
    KivWaveAreaComponent::optionsMenuStaticCallbackRom (0, &v);
    KivWaveAreaComponent::optionsMenuStaticCallbackRom (3, nullptr);
    pumpMessages (50);
    EXPECT_EQ (m.url, "/samples/kick.wav");
    EXPECT_FALSE (m.isromsample);

    KivWaveAreaComponent::optionsMenuStaticCallbackRom (3, &v);
    // The wave loads in the background, so both the name and the end of loading are awaited before
    // the other fields are read.
    ASSERT_TRUE (waitUntil ([&] { return m.url == "Pulse" && ! m.loading; }));
    EXPECT_TRUE (m.isromsample);
    EXPECT_GT (m.length, 0);
}

TEST_F (WaveArea, SfzExportOffersMappingSfzAndWritesOnlyThisLayer)
{
    // Takes a folder name not yet in use, so leftovers of another run cannot affect the result.
    auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("wave-area-sfz").getNonexistentSibling();
    folder.createDirectory();
    addZone (0, 100, folder.getChildFile ("other.wav").getFullPathName());
    addZone (2, 100, folder.getChildFile ("mine.wav").getFullPathName());
    auto& v = make (2);

    EXPECT_EQ (v.getSfzExportProposal().getFileName(), "mapping.sfz");
    // The default directory ends in a slash and JUCE's full path does not, so one is added for the
    // comparison.
    EXPECT_EQ (v.getSfzExportProposal().getParentDirectory().getFullPathName() + "/",
               core.getKivProperties()->getDefaultPresetDirectory());
    core.getKivProperties()->setSfzDirectory (folder);
    EXPECT_EQ (v.getSfzExportProposal(), folder.getChildFile ("mapping.sfz"));

    // The export adds .sfz to a name with another extension rather than replacing it.
    v.exportSfz (folder.getChildFile ("layer.txt"));
    const auto text = folder.getChildFile ("layer.txt.sfz").loadFileAsString();
    EXPECT_TRUE (text.contains ("mine.wav"));
    EXPECT_FALSE (text.contains ("other.wav"));
    folder.deleteRecursively();
}

TEST_F (WaveArea, LeavingTheMappingEditorShowsTheMappingItEndedOn)
{
    addZone (1, 100);
    auto& second = addZone (1, 100);
    auto& elsewhere = addZone (0, 100);
    auto& v = make (1);
    v.actionListenerCallback ("Tab Changed");
    // A mapping of another layer, a loading one and null are all ignored; only a loaded mapping of
    // this layer moves the index.
    v.showMapping (&elsewhere);
    EXPECT_EQ (v.selectedMappingIndex, 0);
    second.loading = true;
    v.showMapping (&second);
    EXPECT_EQ (v.selectedMappingIndex, 0);
    second.loading = false;
    v.showMapping (&second);
    EXPECT_EQ (v.selectedMappingIndex, 1);
    EXPECT_EQ (panel.last(), 1);
    v.showMapping (nullptr);
    EXPECT_EQ (v.selectedMappingIndex, 1);
    v.leaveMappingDialog(); // no editor around the content: nothing changes
    v.openMappingDialog();
    EXPECT_EQ (v.selectedMappingIndex, 1);
}

// Whether any pixel of the column differs from the background, above or
// below the centre line, within the band between the button rows.
struct Ink
{
    bool above = false, below = false;
};

Ink inkIn (const juce::Image& image, int x, juce::Colour background)
{
    Ink ink;
    const int centre = image.getHeight() / 2;
    // The button rows are 24 pixels high, so starting 27 from either edge keeps clear of them. The
    // three rows around the centre are skipped as well, because the line drawn there would count
    // as ink on both sides.
    for (int y = 27; y < image.getHeight() - 27; ++y)
    {
        if (std::abs (y - centre) < 2)
            continue;
        if (image.getPixelAt (x, y).getARGB() != background.getARGB())
            (y < centre ? ink.above : ink.below) = true;
    }
    return ink;
}

TEST_F (WaveArea, ShortSamplesAreDrawnSignedAndLongOnesAsMirroredPeaks)
{
    const auto background = KivLookAndFeel::getInstance()->findColour (KivColourIds::waveformBackground);
    auto positive = [] (int)
    {
        return 0.8f;
    };
    // Over 384 columns, 1000 frames are under three a column and 44100 are about 115, which puts
    // the two zones on either side of the switch in drawing style.
    addZone (0, 1000, "/a.wav", positive, positive);
    addZone (0, 44100, "/b.wav", positive, positive);
    auto& v = make (0, 384, 160);
    v.actionListenerCallback ("Tab Changed");

    const auto fine = render (v);
    auto fineInk = inkIn (fine, 200, background);
    EXPECT_TRUE (fineInk.above);
    EXPECT_FALSE (fineInk.below) << "a positive signal stays above the centre line";

    press (v.nextMappingButton);
    const auto peaks = render (v);
    auto peakInk = inkIn (peaks, 200, background);
    EXPECT_TRUE (peakInk.above);
    EXPECT_TRUE (peakInk.below) << "peaks are mirrored about the centre line";
}

TEST_F (WaveArea, AttackRampsTheFirstPartOfTheRangeFromTheCentre)
{
    const auto background = KivLookAndFeel::getInstance()->findColour (KivColourIds::waveformBackground);
    auto constant = [] (int)
    {
        return 0.8f;
    };
    auto& m = addZone (0, 1000, "/a.wav", constant, constant);
    m.attack = 0.5f;
    auto& v = make (0, 400, 160);
    v.actionListenerCallback ("Tab Changed");
    const auto image = render (v);
    // Finds the highest painted row between the button row and the centre at 80. It returns 80 if
    // there is none, so a smaller result means a taller wave.
    auto topOfInk = [&] (int x)
    {
        for (int y = 27; y < 80; ++y)
            if (image.getPixelAt (x, y).getARGB() != background.getARGB())
                return y;
        return 80;
    };
    // The signal is constant, so height differences come from the attack alone: still rising at
    // columns 40 and 150, finished by 300.
    EXPECT_GT (topOfInk (40), topOfInk (150));
    EXPECT_GT (topOfInk (150), topOfInk (300));
    EXPECT_EQ (topOfInk (300), topOfInk (380));
}

TEST_F (WaveArea, OneFrameSampleAndTinyViewsPaintWithoutFault)
{
    // With one frame the range has no width, which is where the loop and fade drawing could divide
    // by zero.
    auto& m = addZone (0, 1);
    m.loopenabled = true;
    m.fadeinsamples = 0.5f;
    auto& v = make (0, 384, 160);
    v.actionListenerCallback ("Tab Changed");
    // Every pixel of the view is painted over.
    const auto full = render (v);
    // Samples every eighth pixel in both directions to keep the number of checks low.
    for (int y = 0; y < full.getHeight(); y += 8)
        for (int x = 0; x < full.getWidth(); x += 8)
            EXPECT_EQ (full.getPixelAt (x, y).getAlpha(), 255) << x << ", " << y;
    v.setSize (1, 1);
    EXPECT_EQ (render (v).getPixelAt (0, 0).getAlpha(), 255);

    // An empty view paints no further than its background's one-pixel margin.
    v.setSize (0, 0);
    // An image needs at least one pixel, so render cannot serve a view of size 0. Widened by one
    // pixel each way, the empty area reaches from -1 to 1 and covers (0, 0) but not (1, 1).
    juce::Image image (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (image);
    v.paint (g);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 255);
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);
}
} // namespace
