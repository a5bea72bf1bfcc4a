/*
 * Checks the panel of one sample layer: layout and parameter bindings, the choice of a mapping,
 * copy and paste as XML text, and following played notes. The fixture builds panels over a real
 * core, with zones made in memory or also backed by short WAV files. Tests drive a button, a
 * parameter, the keyboard state or a loader message, then read back the zones, the wave view and
 * the sample panel. Much of this arrives through the message loop, so it is pumped before looking.
 * The last test uses the whole editor and its mapping overlay.
 */
#include "LayerViewsTestSupport.h"
#include "LayerViewsRecorders.h"
#include "core/ParamIds.h"
#include "ui/mapping/KivSampleLayerComponent.h"
#include "ui/mapping/MappingDialogViewComponent.h"
#include "ui/editor/KivComponent.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"

using namespace layerviews;

namespace
{
// A layer panel whose on-screen state the test decides.
struct TestLayerPanel : KivSampleLayerComponent
{
    using KivSampleLayerComponent::KivSampleLayerComponent;
    // The panels here are built on a bare component that is not put on the desktop, so the answer
    // comes from the flag. It starts as true, and the hidden-tab test turns it off.
    bool panelIsShowing() const override { return showing; }
    bool showing = true;
};

// Owns what the panels are built with. The members go in reverse order, so the panels end before
// the label, the browser and the content they were given, and the core in the base class outlives
// them.
struct LayerPanel : LayerViewsFixture
{
    juce::Component content;
    RecordingBrowser browser;
    std::unique_ptr<KivLcdInfoLabelComponent> lcd;
    std::unique_ptr<TestLayerPanel> panels[4];
    TempFolder temp;

    // Builds the panel of one layer and keeps it in its slot. The label is made once and shared,
    // so a test can hold panels of two layers side by side; a second call for the same layer
    // replaces its panel and leaves earlier references to it dangling.
    TestLayerPanel& make (int layer)
    {
        content.setSize (1330, 720);
        if (lcd == nullptr)
            lcd = std::make_unique<KivLcdInfoLabelComponent> (&core);
        panels[layer] = std::make_unique<TestLayerPanel> (&content, layer, &core, lcd.get(), browser);
        // The layout test relies on this size: the sample panel starts at y 290 and is 210 high,
        // which ends exactly at 500.
        panels[layer]->setSize (399, 500);
        return *panels[layer];
    }

    void TearDown() override
    {
        // The panels go before the base class pumps messages, so that messages still waiting are
        // delivered with the panels already gone.
        for (auto& p : panels)
            p.reset();
        LayerViewsFixture::TearDown();
    }

    // Adds a zone that has both audio in memory and a real file of the same 200 frames behind its
    // url. The file matters for copy and paste, where the zone is rebuilt from text and its audio
    // has to be loaded again. The reference is good until the layer is cleared or replaced.
    MappedSample& zoneWithFile (int layer, const juce::String& name, int low, int high)
    {
        const auto file = writeWav (temp.file (name), 200);
        auto& m = addZone (layer, 200, file.getFullPathName());
        m.lowkey = low;
        m.highkey = high;
        m.rootkey = low;
        return m;
    }
};

TEST_F (LayerPanel, LayoutAndBindingsFollowTheLayer)
{
    auto& p = make (2);
    EXPECT_EQ (p.onButton->getBounds(), juce::Rectangle<int> (20, 26, 60, 24));
    EXPECT_EQ (p.onButton->getButtonText(), "On");
    const KivKnobComponent* knobs[6] { p.volumeKnob.get(), p.tuneKnob.get(),    p.fineKnob.get(),
                                       p.delayKnob.get(),  p.stretchKnob.get(), p.sizeKnob.get() };
    // These are the numbers for layer 0. A layer further on adds 21, so layer 2 adds 42 and its
    // VOLUME knob has 62 + 42 = 104.
    const int indices[6] { 62, 71, 72, 79, 64, 75 };
    const char* names[6] { "VOLUME", "TUNE", "FINE", "DELAY", "STRETCH", "SIZE" };
    for (int i = 0; i < 6; ++i)
    {
        // The knobs are 60 wide but stand 54 apart, so neighbours overlap by 6 pixels: the first
        // covers x 58 to 118 and the second starts at 112.
        EXPECT_EQ (knobs[i]->getBounds(), juce::Rectangle<int> (58 + 54 * i, 14, 60, 58)) << names[i];
        EXPECT_EQ (knobs[i]->paramIndex, indices[i] + 42) << names[i];
        EXPECT_EQ (knobs[i]->getName(), names[i]);
        // DELAY, at index 3, is the one knob of the six that is not bipolar.
        EXPECT_EQ (knobs[i]->bipolar, i != 3) << names[i];
    }
    EXPECT_EQ (p.copyButton->getBounds(), juce::Rectangle<int> (12, 80, 54, 24));
    EXPECT_EQ (p.pasteButton->getBounds(), juce::Rectangle<int> (68, 80, 54, 24));
    EXPECT_EQ (p.midiSelectButton->getBounds(), juce::Rectangle<int> (124, 80, 100, 24));
    EXPECT_EQ (p.waveFrame->getBounds(), juce::Rectangle<int> (0, 108, 396, 182));
    EXPECT_EQ (p.samplePanel->getBounds(), juce::Rectangle<int> (0, 290, 399, 210));
    // The button straddles the seam at y 290 between the wave frame and the sample panel, from 284
    // to 308.
    EXPECT_EQ (p.editAllButton->getBounds(), juce::Rectangle<int> (299, 284, 90, 24));
    EXPECT_TRUE (p.copyButton->momentary);
    EXPECT_FALSE (p.midiSelectButton->momentary);
    EXPECT_EQ (p.samplePanel->layerIndex, 2);
    EXPECT_EQ (p.samplePanel->repaintTarget, p.waveFrame.get());

    // Both ways: knob to parameter and parameter to knob.
    p.tuneKnob->setValue (0.8, juce::sendNotificationSync);
    // The knob notified synchronously, so the parameter is read without pumping. The other
    // direction, below, needs the message loop.
    EXPECT_NEAR (parameter ("sampletunec").getValue(), 0.8f, 1e-4f);
    parameter ("samplevolumec").setValueNotifyingHost (0.3f);
    pumpMessages (30);
    EXPECT_NEAR (p.volumeKnob->getValue(), 0.3, 1e-4);
    parameter ("sampleenabledc").setValueNotifyingHost (0.0f);
    pumpMessages (30);
    EXPECT_FALSE (p.onButton->getToggleState());
    p.onButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_GT (parameter ("sampleenabledc").getValue(), 0.5f);
}

TEST_F (LayerPanel, DoubleClickValues)
{
    auto& p = make (0);
    EXPECT_TRUE (p.tuneKnob->isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (p.tuneKnob->getDoubleClickReturnValue(), 0.5);
    EXPECT_DOUBLE_EQ (p.sizeKnob->getDoubleClickReturnValue(), 0.5);
    // DELAY is not bipolar and has no middle to return to, unlike TUNE and SIZE above.
    EXPECT_FALSE (p.delayKnob->isDoubleClickReturnEnabled());
}

TEST_F (LayerPanel, EditAllAndTheSelectedMappingReachTheSamplePanel)
{
    addZone (1, 100);
    auto& second = addZone (1, 1000);
    second.startsample = 500;
    auto& p = make (1);
    p.editAllButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (p.samplePanel->editAll);
    p.editAllButton->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (p.samplePanel->editAll);
    p.setSelectedMappingIndex (1);
    EXPECT_EQ (p.samplePanel->selectedMappingIndex, 1);
    // Start sample 500 of 1000 frames puts the knob at 0.5, which the first zone of 100 frames
    // with its own start would not show.
    EXPECT_NEAR (p.samplePanel->startKnob->getValue(), 0.5, 1e-6);
    // The wave view reports its current mapping on every loader message.
    p.getWaveArea().actionListenerCallback ("Tab Changed");
    // The sample panel was moved to mapping 1 directly while the wave view stayed on 0, so the
    // report pulls it back.
    EXPECT_EQ (p.samplePanel->selectedMappingIndex, 0);
}

TEST_F (LayerPanel, CopyOnOneLayerAndPasteOnAnotherThroughTheClipboard)
{
    auto& a = zoneWithFile (0, "low.wav", 20, 40);
    a.volume = 0.25f;
    zoneWithFile (0, "high.wav", 41, 90);
    zoneWithFile (2, "old.wav", 0, 127);
    auto& layerA = make (0);
    auto& layerC = make (2);

    // The button is momentary, so a press is played as on and then off, both with notification.
    layerA.copyButton->setToggleState (true, juce::sendNotificationSync);
    layerA.copyButton->setToggleState (false, juce::sendNotificationSync);
    const auto text = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    EXPECT_TRUE (text.contains ("\r\n"));
    EXPECT_TRUE (text.contains ("<samplelayer0"));

    layerC.pasteButton->setToggleState (true, juce::sendNotificationSync);
    layerC.pasteButton->setToggleState (false, juce::sendNotificationSync);
    // Two zones and not three: the paste replaced old.wav instead of adding to it. The assertion
    // stops the test here because the lines below index both zones.
    ASSERT_EQ (zoneCount (2), 2);
    EXPECT_EQ (zone (2, 0)->lowkey, 20);
    EXPECT_EQ (zone (2, 0)->highkey, 40);
    EXPECT_FLOAT_EQ (zone (2, 0)->volume, 0.25f);
    EXPECT_TRUE (zone (2, 1)->url.endsWith ("high.wav"));
    // The zones exist as soon as the paste returns, but their audio is loaded in the background.
    // The length of 200 frames shows that the file was really read.
    ASSERT_TRUE (waitUntil ([&] { return ! zone (2, 1)->loading && zone (2, 1)->length == 200; }));
    EXPECT_EQ (zoneCount (0), 2) << "layer A is unchanged";
    // Comparing addresses proves that the source zone is the same object, not an equal one built
    // anew.
    EXPECT_EQ (zone (0, 0), &a);
}

TEST_F (LayerPanel, CopyAndPasteOnTheSameLayerRebuildsItInOrder)
{
    zoneWithFile (3, "one.wav", 10, 20).pan = 0.1f;
    zoneWithFile (3, "two.wav", 21, 30).reverse = true;
    auto& p = make (3);
    // The text is taken in full before the paste starts, so clearing the layer cannot disturb its
    // own source.
    ASSERT_TRUE (p.setLayerText (p.getLayerText()));
    ASSERT_EQ (zoneCount (3), 2);
    EXPECT_TRUE (zone (3, 0)->url.endsWith ("one.wav"));
    EXPECT_FLOAT_EQ (zone (3, 0)->pan, 0.1f);
    EXPECT_TRUE (zone (3, 1)->reverse);
    EXPECT_EQ (zone (3, 1)->lowkey, 21);
}

TEST_F (LayerPanel, PasteOfTextThatIsNoLayerChangesNothing)
{
    zoneWithFile (1, "keep.wav", 0, 127);
    auto& p = make (1);
    juce::StringArray said;
    // Collects the messages so that they can be counted; the list must outlive the calls below,
    // since the presenter refers to it.
    p.errorReporter.presenter = [&] (const juce::String& m)
    {
        said.add (m);
    };
    for (const char* junk : { "", "not xml at all", "<unclosed", "<a><b></a>" })
    {
        EXPECT_FALSE (p.setLayerText (junk)) << junk;
        EXPECT_EQ (zoneCount (1), 1) << junk;
    }
    juce::String deep;
    for (int i = 0; i < 5000; ++i)
        deep << "<a>";
    EXPECT_FALSE (p.setLayerText (deep)) << "nesting beyond any document of ours is refused";
    EXPECT_EQ (zoneCount (1), 1);

    const auto before = p.getLayerText();
    // Each text misses the expected form in its own way: a foreign root, a missing or misspelt
    // multisamples element, a layer number past 3, no number, or a number with a leading zero.
    for (const char* other : { "<a/>", "<something><multisample/></something>", "<samplelayer0/>", "<x><multisamples/></x>",
                               "<samplelayer4><multisamples/></samplelayer4>", "<samplelayer><multisamples/></samplelayer>",
                               "<samplelayer01><multisamples/></samplelayer01>" })
    {
        EXPECT_FALSE (p.setLayerText (other)) << other << ": well-formed, but no layer";
        EXPECT_EQ (p.getLayerText(), before) << other;
    }
    // Three of the four junk texts, the deep nesting and the seven foreign documents make 3 + 1 +
    // 7 = 11.
    EXPECT_EQ (said.size(), 11) << "everything but the empty text is reported";
    EXPECT_EQ (said[0], KivSampleLayerComponent::noLayerText);
    EXPECT_FALSE (p.setLayerText ("  "));
    EXPECT_EQ (said.size(), 11) << "an empty clipboard is not reported";

    // A layer without mappings is a layer: it empties this one.
    EXPECT_TRUE (p.setLayerText ("<samplelayer2><multisamples/></samplelayer2>"));
    // The text names layer 2 but was pasted into layer 1, so the number in the tag does not choose
    // the target.
    EXPECT_EQ (zoneCount (1), 0);
    EXPECT_FALSE (core.isLoading()) << "the suspension is released";
}

TEST_F (LayerPanel, APasteTellsTheViewsThatFollowTheLoader)
{
    zoneWithFile (0, "new.wav", 0, 127);
    zoneWithFile (2, "old.wav", 0, 127);
    auto& a = make (0);
    auto& c = make (2);
    const auto text = a.getLayerText();
    ActionRecorder messages;
    core.getAudioDataLoader()->addActionListener (&messages);
    ASSERT_TRUE (c.setLayerText (text));
    // Action messages are posted, not called directly, so the recorder must stay registered until
    // the loop has run. It is a local object and has to be removed before it goes out of scope.
    pumpMessages (30);
    core.getAudioDataLoader()->removeActionListener (&messages);
    // The wave view redraws its layer on this message, as after any load.
    EXPECT_TRUE (messages.messages.contains (KivLoaderMessages::toText (KivLoaderMessage::sampleLoaded)));
    EXPECT_TRUE (zone (2, 0)->url.endsWith ("new.wav"));
}

TEST_F (LayerPanel, MidiSelectFollowsTheTransposedNote)
{
    zoneWithFile (0, "low.wav", 0, 50);
    zoneWithFile (0, "mid.wav", 51, 70);
    zoneWithFile (0, "high.wav", 71, 127);
    auto& p = make (0);
    p.getWaveArea().actionListenerCallback ("Tab Changed");
    parameter ("layertransposea").setValueNotifyingHost (0.75f); // +12
    pumpMessages (20);

    core.keyboardState.noteOn (1, 48, 0.8f);
    pumpMessages (30);
    EXPECT_EQ (p.getWaveArea().selectedMappingIndex, 0) << "MIDI SELECT is off";

    // Without a notification no click handler runs, so the panel has to look at the button's state
    // when the note arrives.
    p.midiSelectButton->setToggleState (true, juce::dontSendNotification);
    core.keyboardState.noteOn (1, 48, 0.8f);
    pumpMessages (30);
    // The note 48 is raised by 12 to 60, which lies in the second zone, 51 to 70. Untransposed it
    // would have hit the first zone, which ends at 50.
    EXPECT_EQ (p.midiNote.load(), 60);
    // 0.8 of 127 is 101.6, and the fraction is cut off rather than rounded up.
    EXPECT_EQ (p.midiVelocity.load(), 101);
    EXPECT_EQ (p.getWaveArea().selectedMappingIndex, 1);
    EXPECT_EQ (p.samplePanel->selectedMappingIndex, 1);

    // A chord before the update: the last note wins.
    core.keyboardState.noteOn (1, 20, 0.8f);
    core.keyboardState.noteOn (1, 80, 0.8f);
    pumpMessages (30);
    // After the transpose the notes are 32 and 92, in zones 0 and 2, so an update that took the
    // first note would show 0.
    EXPECT_EQ (p.getWaveArea().selectedMappingIndex, 2);
}

TEST_F (LayerPanel, ANoteNoMappingPlaysLeavesTheSelection)
{
    zoneWithFile (2, "a.wav", 60, 60);
    // Zero frames leave this zone without sample data. Its key range does match note 70, so it
    // shows that a matching range alone is not enough to be selected.
    auto& empty = addZone (2, 0);
    empty.lowkey = 70;
    empty.highkey = 70;
    auto& p = make (2);
    p.getWaveArea().actionListenerCallback ("Tab Changed");
    p.midiSelectButton->setToggleState (true, juce::dontSendNotification);
    for (int note : { 10, 70 })
    {
        core.keyboardState.noteOn (1, note, 0.5f);
        pumpMessages (30);
        EXPECT_EQ (p.getWaveArea().selectedMappingIndex, 0) << note;
    }
}

TEST_F (LayerPanel, ANoteWhileTheTabIsHiddenSwitchesMidiSelectOff)
{
    zoneWithFile (0, "a.wav", 0, 127);
    auto& p = make (0);
    p.midiSelectButton->setToggleState (true, juce::dontSendNotification);
    p.showing = false;
    core.keyboardState.noteOn (1, 60, 0.5f);
    pumpMessages (30);
    EXPECT_FALSE (p.midiSelectButton->getToggleState());
}

TEST (LayerTabs, TheEditorHoldsFourLayerPanelsAndOpensTheOverlayOnTheShownMapping)
{
    KivCore core;
    core.getKivProperties()->setProperty (core.getKivProperties()->scaleKey, "1.0");
    // Tab 0 holds the overview, so the panel of layer 0 sits on tab 1.
    core.currentLayerTab = 1;
    std::unique_ptr<KivComponent> editor (dynamic_cast<KivComponent*> (core.createEditor()));
    pumpMessages (50);
    for (int layer = 0; layer < 4; ++layer)
    {
        ASSERT_NE (editor->layerViews[layer], nullptr);
        EXPECT_EQ (editor->layerViews[layer]->layerIndex, layer);
        EXPECT_EQ (editor->layerTabs.getTabContentComponent (layer + 1), editor->layerViews[layer].get());
    }
    EXPECT_EQ (editor->layerViews[0]->getWaveArea().selectedMappingIndex, 0) << "the tab broadcast brings the view to mapping 0";

    auto* loader = core.getAudioDataLoader();
    MappedSample* shown = nullptr;
    {
        const juce::GenericScopedLock<KivRecursiveMutex> s (loader->sampleDataContainer->lock);
        shown = loader->sampleDataContainer->getMapping (0, 0);
    }
    // The letter asks for the overlay of layer 0; it too travels through the message loop.
    loader->sendActionMessage ("A");
    pumpMessages (50);
    EXPECT_EQ (editor->layerTabs.getCurrentTabIndex(), 1);
    EXPECT_EQ (editor->mappingDialogs->getOpenLayer(), 0);
    EXPECT_EQ (editor->mappingDialogs->get (0).view->currentMapping, shown);
    EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen);

    // The overlay ends on another zone of the layer: leaving it shows that
    // zone in the wave view and the sample panel.
    auto* added = loader->addMapping (0);
    auto& overlay = editor->mappingDialogs->get (0);
    {
        const juce::GenericScopedLock<KivRecursiveMutex> l (loader->sampleLoader->lock);
        overlay.view->selectedMapping (added);
    }
    // The click is posted as a message, so the overlay is still open until the loop runs.
    overlay.backButton.triggerClick();
    pumpMessages (50);
    EXPECT_EQ (editor->mappingDialogs->getOpenLayer(), -1);
    // The new zone was appended behind the one the layer started with, hence index 1.
    EXPECT_EQ (editor->layerViews[0]->getWaveArea().selectedMappingIndex, 1);
    EXPECT_EQ (editor->layerViews[0]->samplePanel->selectedMappingIndex, 1);

    // A state restore while the editor is open, then the editor goes.
    juce::MemoryBlock state;
    core.getStateInformation (state);
    core.setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages (200);
    // The editor goes while the core is still alive, and the last pump delivers what the restore
    // left waiting.
    editor.reset();
    pumpMessages (20);
}
} // namespace
