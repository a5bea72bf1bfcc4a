/*
 * Drives the real plug-in editor against a live processor core and checks its layout, zoom,
 * parameter links, colours, tabs, loader messages and message boxes. The fixture owns both
 * objects: the core is built with each test, while an editor appears only when a test calls
 * open(), so settings that the editor reads while being built have to be stored first. State that
 * must outlive a window, such as the zoom, the layer tab or the overlay flag, sits in the core,
 * and several tests close and reopen the editor to check it. Button clicks use synchronous
 * notification and can be checked at once, whereas broadcast messages are queued and need
 * pumpMessages before their effect shows.
 */
#include <gtest/gtest.h>
#include "UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "engine/SynthEngine.h"
#include "engine/dsp/VoiceTuning.h"
#include "samples/KivAudioDataLoader.h"
#include "ui/editor/KivComponent.h"
#include "ui/shell/KivLookAndFeel.h"
#include "ui/editor/KivMessageBoxPresenters.h"

namespace
{
// The core is declared before the editor because members are destroyed in reverse order and the
// editor works on the core's parameters, properties and loader.
struct Editor : ::testing::Test
{
    KivCore core;
    std::unique_ptr<KivComponent> editor;

    // Stores a known zoom and browser state before any editor exists. The tests that set neither
    // value count on the resulting 1330 by 720 window.
    void SetUp() override
    {
        auto* properties = core.getKivProperties();
        properties->setProperty (properties->scaleKey, "1.0");
        properties->setProperty (KivProperties::hideBrowserProperty, "");
    }

    // Closes the window first and then runs the message loop, so whatever the editor or loader
    // still had queued is delivered while the core is alive.
    void TearDown() override
    {
        editor.reset();
        pumpMessages (20);
    }

    // The caller owns what createEditor() returns, so the unique_ptr takes it. When an editor is
    // already open, the new one is built completely before reset() deletes the old one, so the two
    // overlap for a moment. A reference from an earlier call is invalid after the next open() or
    // editor.reset().
    KivComponent& open()
    {
        editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
        return *editor;
    }

    // The id must name an existing parameter, because the lookup result is dereferenced without a
    // check. Values passed through the returned object are normalised to 0..1.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *core.getParams()->getParameter (id); }
};

// Hiding the browser takes 320 pixels from the left: the width drops from 1330 to 1010 and every
// control in the table moves by the same amount, for example the first from 469 to 149.
TEST_F (Editor, TopBarLayoutWithAndWithoutTheBrowser)
{
    struct Case
    {
        const char* hideBrowser;
        int width;
        // Expected x positions, in the same order as the controls array below; the two are matched
        // by index alone.
        int x[12];
    };
    const Case cases[] {
        { "", 1330, { 469, 545, 637, 690, 965, 995, 1027, 1069, 1102, 1184, 1230, 1276 } },
        { "true", 1010, { 149, 225, 317, 370, 645, 675, 707, 749, 782, 864, 910, 956 } },
    };
    for (const auto& c : cases)
    {
        // Has to be stored before open(), since the expected width is checked right after the
        // editor is built.
        core.getKivProperties()->setProperty (KivProperties::hideBrowserProperty, c.hideBrowser);
        auto& e = open();
        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), 720);
        EXPECT_EQ (e.content->getWidth(), c.width);
        const juce::Component* controls[12] { e.browserButton.get(),   &e.embedAudioButton,    &e.mpeButton,
                                              e.presetBar.get(),       e.settingsButton.get(), e.saveButton.get(),
                                              &e.serviceControlButton, &e.voiceTuningButton,   &e.midiLearnButton,
                                              &e.lockButton,           &e.clearButton,         e.outputMeter.get() };
        for (int i = 0; i < 12; ++i)
        {
            EXPECT_EQ (controls[i]->getX(), c.x[i]) << c.hideBrowser << " control " << i;
            // Index 5 is the save button, which sits one pixel higher than the rest of the bar.
            EXPECT_EQ (controls[i]->getY(), i == 5 ? 4 : 5);
        }
        EXPECT_EQ (e.presetBar->getWidth(), 270);
        // True for the row whose text has no characters; the row with "true" expects the button
        // off and both browser components invisible.
        EXPECT_EQ (e.browserButton->getToggleState(), *c.hideBrowser == 0);
        EXPECT_EQ (e.sampleBrowser->isVisible(), *c.hideBrowser == 0);
        EXPECT_EQ (e.browserBackground->isVisible(), *c.hideBrowser == 0);
    }
}

// Pins the page geometry at zoom 1.0 in unscaled content pixels. Bounds are relative to each
// component's parent, so moving a component to another parent changes the numbers even if it looks
// the same on screen.
TEST_F (Editor, SynthPageAndLockIconsWithTheBrowser)
{
    auto& e = open();
    EXPECT_EQ (e.layerTabs.getBounds(), juce::Rectangle<int> (324, 37, 399, 522));
    EXPECT_EQ (e.filterPanel.getBounds(), juce::Rectangle<int> (725, 36, 225, 187));
    EXPECT_EQ (e.masterPanel->getBounds(), juce::Rectangle<int> (950, 36, 379, 187));
    EXPECT_EQ (e.lfoTabs->getBounds(), juce::Rectangle<int> (724, 227, 223, 161));
    EXPECT_EQ (e.envelopeTabs->getBounds(), juce::Rectangle<int> (949, 227, 377, 161));
    EXPECT_EQ (e.matrixPanel->getBounds(), juce::Rectangle<int> (725, 390, 604, 207));
    EXPECT_EQ (e.effectTabs->getBounds(), juce::Rectangle<int> (724, 601, 602, 116));
    EXPECT_EQ (e.resamplerPanel->getBounds(), juce::Rectangle<int> (325, 559, 400, 157));
    EXPECT_EQ (e.browserBackground->getBounds(), juce::Rectangle<int> (5, 36, 320, 680));
    EXPECT_EQ (e.sampleBrowser->getBounds(), juce::Rectangle<int> (12, 44, 300, 660));
    EXPECT_EQ (e.lcdDisplay->getBounds(), juce::Rectangle<int> (734, 335, 217, 71));
    // Centred in the 1330 by 720 content: (1330 - 800) / 2 = 265 and (720 - 400) / 2 = 160.
    EXPECT_EQ (e.settingsPage->getBounds(), juce::Rectangle<int> (265, 160, 800, 400));
    EXPECT_EQ (e.infoPanel->getBounds(), juce::Rectangle<int> (300, 40, 602, 124));
    EXPECT_EQ (e.serviceControlDialog->getPosition(), juce::Point<int> (415, 60));

    // Filter, master, matrix, DAC, EQ, delay, reverb, chorus.
    const juce::Point<int> locks[8] { { 926, 40 },  { 1305, 40 },  { 1305, 394 }, { 701, 563 },
                                      { 941, 603 }, { 1179, 603 }, { 1298, 603 }, { 1060, 603 } };
    // The index order is not the order on screen: chorus comes last in the array, but its x of
    // 1060 lies between EQ at 941 and delay at 1179.
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ (e.lockIcons[i]->getPosition(), locks[i]) << i;
        EXPECT_EQ (e.lockIcons[i]->getWidth(), 16);
    }
    // Pages take the page area under the 22-pixel tab bar.
    EXPECT_EQ (e.layerOverview.getBounds().getWidth(), 397);
    // The layer tabs are 399 by 522. Taking off the 22-pixel bar and one more pixel leaves 499,
    // and the width loses 2 to give 397. The 600 by 93 below follows from the 602 by 116 effect
    // tabs in the same way.
    EXPECT_EQ (e.layerOverview.getBounds().getHeight(), 499);
    EXPECT_EQ (e.performancePanel->getWidth(), 600);
    EXPECT_EQ (e.performancePanel->getHeight(), 93);
}

// Covers both directions of the stored zoom: opening reads it, corrects it and writes the
// effective value back, and resizing the window writes a new one.
TEST_F (Editor, TheStoredZoomIsClampedAndAResizeStoresIt)
{
    auto* properties = core.getKivProperties();
    struct Case
    {
        const char* stored;
        int width, height;
        // The property as it reads once the editor is open. "0.1" is a valid zoom but would give
        // 133 by 72, so the window opens at 266 by 144 and 0.2 is stored; "0.05" is out of range
        // and becomes 1.0 instead.
        double storedAfter;
    };
    // Values that are not numbers or lie outside 0.1..6 count as the default;
    // the window never opens below the smallest size a resize allows.
    const Case cases[] {
        { "6", 7980, 4320, 6.0 },  { "10", 1330, 720, 1.0 },   { "0.05", 1330, 720, 1.0 }, { "nan", 1330, 720, 1.0 },
        { "inf", 1330, 720, 1.0 }, { "-inf", 1330, 720, 1.0 }, { "abc", 1330, 720, 1.0 },  { "0.1", 266, 144, 0.2 },
        { "0.15", 266, 144, 0.2 }, { "1.5", 1995, 1080, 1.5 },
    };
    for (const auto& c : cases)
    {
        properties->setProperty (properties->scaleKey, c.stored);
        auto& e = open();
        EXPECT_EQ (e.getWidth(), c.width) << c.stored;
        EXPECT_EQ (e.getHeight(), c.height) << c.stored;
        // The content keeps its unscaled width at any zoom, because scaling is done by the
        // component's transform and not by laying the controls out again.
        EXPECT_EQ (e.content->getWidth(), 1330);
        EXPECT_NEAR (properties->getProperty (properties->scaleKey, {}).getDoubleValue(), c.storedAfter, 1e-6) << c.stored;
    }
    properties->setProperty (properties->scaleKey, "1.0");
    auto& e = open();
    // Resizing by hand has to produce the matching zoom: 1995 / 1330 = 1.5, found both in the
    // property and in the horizontal scale of the transform.
    e.setSize (1995, 1080);
    EXPECT_NEAR (properties->getProperty (properties->scaleKey, {}).getDoubleValue(), 1.5, 1e-6);
    EXPECT_NEAR (e.content->getTransform().mat00, 1.5f, 1e-6f);
    auto* constrainer = e.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1330.0 / 720.0, 1e-9);
    // The smallest window is one fifth of full size: 1330 * 0.2 = 266 and 720 * 0.2 = 144. It is
    // the same floor that the small stored zooms above run into.
    EXPECT_EQ (constrainer->getMinimumWidth(), 266);
    EXPECT_EQ (constrainer->getMinimumHeight(), 144);
}

// Uses a zoom other than 1 so that mixing up window pixels and content pixels shows. At 0.5 the
// window goes from 665 to 505, while the content goes from 1330 to 1010.
TEST_F (Editor, TheBrowserButtonHidesTheBrowserAndKeepsTheZoom)
{
    core.getKivProperties()->setProperty (core.getKivProperties()->scaleKey, "0.5");
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 665);
    // The synchronous notification runs the click handler before the call returns, so the
    // property, the window size and the layout can be read on the next lines.
    e.browserButton->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (core.getKivProperties()->getProperty (KivProperties::hideBrowserProperty, {}), "true");
    EXPECT_EQ (e.getWidth(), 505);
    EXPECT_EQ (e.content->getWidth(), 1010);
    // 324 less the 320 pixels of the browser.
    EXPECT_EQ (e.layerTabs.getX(), 4);
    EXPECT_FALSE (e.sampleBrowser->isVisible());
    e.browserButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (e.getWidth(), 665);
    EXPECT_EQ (e.layerTabs.getX(), 324);
}

// Checks each link in both directions: a click must reach the parameter, and a parameter change,
// as from host automation, must reach the button. No messages are pumped in between, so the
// updates have to be synchronous on this thread.
TEST_F (Editor, LockIconsAndTopBarButtonsFollowTheirParametersBothWays)
{
    auto& e = open();
    for (int i = 0; i < 8; ++i)
    {
        // The id table runs parallel to lockIcons, so entry i must name the parameter of icon i. A
        // swapped pair would fail here.
        auto& p = parameter (*KivComponent::lockParameterIds[i]);
        EXPECT_FALSE (e.lockIcons[i]->getToggleState());
        e.lockIcons[i]->setToggleState (true, juce::sendNotificationSync);
        EXPECT_EQ (p.getValue(), 1.0f) << i;
        p.setValueNotifyingHost (0.0f);
        EXPECT_FALSE (e.lockIcons[i]->getToggleState()) << i;
    }

    parameter (paramMidiLearn).setValueNotifyingHost (1.0f);
    EXPECT_TRUE (e.midiLearnButton.getToggleState());
    e.mpeButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (parameter (paramMpeEnabled).getValue(), 1.0f);
    e.mpeButton.setToggleState (false, juce::sendNotificationSync);

    // CLEAR writes 1 while held and 0 on release.
    e.clearButton.mouseDown (makeMouseEvent (e.clearButton, { 3.0f, 3.0f }));
    EXPECT_EQ (parameter (paramMidiLearnDelete).getValue(), 1.0f);
    e.clearButton.mouseUp (makeMouseEvent (e.clearButton, { 3.0f, 3.0f }));
    EXPECT_EQ (parameter (paramMidiLearnDelete).getValue(), 0.0f);
    parameter (paramMidiLearn).setValueNotifyingHost (0.0f);
}

// The colours are stored before opening and then read back from the shared look and feel and from
// the editor, which shows that building the editor applies them.
TEST_F (Editor, ColoursComeFromTheSettings)
{
    auto* properties = core.getKivProperties();
    properties->setColour (backgroundColourProperty, juce::Colour (0xff102030u));
    properties->setColour (textColourProperty, juce::Colour (0xffe0d0c0u));
    auto& e = open();
    auto* lf = KivLookAndFeel::getInstance();
    EXPECT_EQ (lf->findColour (94001), juce::Colour (0xff102030u));
    EXPECT_EQ (lf->findColour (94002), juce::Colour (0xffe0d0c0u));
    EXPECT_EQ (e.findColour (94005), properties->getColour (4));

    // Dark background: the lock icons take the button base mixed toward the text.
    const auto I = juce::Colour (0xff102030u).interpolatedWith (juce::Colour (0xffe0d0c0u), 0.3f);
    // The expected off colour lies 30 percent of the way from background to text. For red that is
    // 16 + 0.3 * (224 - 16), about 78. On this dark background the on colour has to be brighter
    // than the off colour.
    for (auto& icon : e.lockIcons)
    {
        EXPECT_EQ (icon->offColour, I);
        EXPECT_GT (icon->onColour.getBrightness(), I.getBrightness());
    }

    // A light background takes the other branch; a second equal application changes nothing.
    properties->setColour (backgroundColourProperty, juce::Colour (0xff808080u));
    // The editor is already open, so the changed setting is applied by calling the handler
    // directly. Red becomes 128 + 0.3 * (224 - 128), about 157, and the on colour is now darker
    // than the off colour.
    e.colourChanged();
    const auto light = juce::Colour (0xff808080u).interpolatedWith (juce::Colour (0xffe0d0c0u), 0.3f);
    EXPECT_EQ (e.lockIcons[0]->offColour, light);
    EXPECT_EQ (e.lockIcons[0]->onColour, light.darker (0.4f));
    // The on colour has to be computed from the settings each time. If it were derived from the
    // current on colour, this second call would darken it again.
    e.colourChanged();
    EXPECT_EQ (e.lockIcons[0]->onColour, light.darker (0.4f));

    // Writes the default back for every indexed colour, since the test has overwritten two of
    // them. The background is set after the loop so that the value below is the one that stays.
    for (int i = 0; i < KivProperties::numColours; ++i)
        properties->setColour (*KivProperties::colourKeys[i], juce::Colour (KivProperties::defaultColours[i]));
    properties->setColour (backgroundColourProperty, juce::Colour (0xff191919u));
}

// The selected layer tab is kept in the core, so a new editor can come up on the tab the last one
// showed. Tab 0 is the overview, which puts layer A on tab 1 and layer B on tab 2.
TEST_F (Editor, TheLayerTabSurvivesReopeningAndLettersOpenLayers)
{
    ActionRecorder recorder;
    core.getAudioDataLoader()->addActionListener (&recorder);

    open();
    // Action messages are delivered through the message loop, so a count of zero means something
    // only after pumping.
    pumpMessages();
    EXPECT_EQ (recorder.messages.size(), 0); // ALL: nothing sent while building
    editor.reset();

    // Set while no editor exists, so only the constructor of the next one can pick it up. Tab 3
    // shows layerViews[2], because the views leave out the overview and count from zero.
    core.currentLayerTab = 3;
    auto& e = open();
    EXPECT_EQ (e.layerTabs.getCurrentTabIndex(), 3);
    EXPECT_TRUE (e.layerViews[2]->isVisible());
    EXPECT_FALSE (e.layerOverview.isVisible());
    pumpMessages();
    // Opening on a layer tab announces the change exactly once, unlike opening on ALL.
    EXPECT_EQ (recorder.messages, juce::StringArray ("Tab Changed"));
    EXPECT_EQ (core.currentLayerTab, 3);

    // A single letter selects that layer's tab. The load message sent after it must not move the
    // selection again.
    core.getAudioDataLoader()->sendActionMessage ("B");
    core.getAudioDataLoader()->sendActionMessage ("SAMPLE LOADED");
    pumpMessages();
    EXPECT_EQ (e.layerTabs.getCurrentTabIndex(), 2);
    EXPECT_EQ (core.currentLayerTab, 2);

    // Another tab group changes no layer tab.
    e.effectTabs->setCurrentTabIndex (1);
    EXPECT_EQ (core.currentLayerTab, 2);
    EXPECT_FALSE (e.infoPanel->isShowing());
    // The recorder is a local object and the loader outlives it, so it has to be unregistered
    // before the test body ends.
    core.getAudioDataLoader()->removeActionListener (&recorder);
}

// Queues messages and starts a load, then deletes the editor before any of it has been delivered.
// Several rounds give the worker thread different chances to overlap with the closing.
TEST_F (Editor, ClosingWhileLoaderMessagesArrive)
{
    for (int round = 0; round < 5; ++round)
    {
        open();
        auto* loader = core.getAudioDataLoader();
        for (auto* m : { "SAMPLE LOADING", "A", "SAMPLE LOADED", "DisablePreview", "Tab Changed", "D" })
            loader->sendActionMessage (m);
        // A real load posts its messages from the worker thread meanwhile.
        auto* mapping = loader->sampleDataContainer->getMapping (0, 0);
        ASSERT_NE (mapping, nullptr);
        loader->loadSampleOrRom (mapping->url, mapping, false);
        // No pumping may happen before this line, otherwise the queued messages would reach a
        // living editor and the case would not be tested. The pump afterwards delivers them with
        // the window gone.
        editor.reset();
        pumpMessages (30);
    }
    // There is no value to compare; the test passes by getting here without a crash.
    SUCCEED();
}

// Being open is judged by two things that must agree: the dialog is a child of the content, and
// the overlay flag in the parameter helper is set. The helper belongs to the core, so the flag
// would otherwise carry over from one editor to the next.
TEST_F (Editor, ServiceControlTogglesItsDialogByTheOverlayFlag)
{
    auto& e = open();
    auto* helper = core.getParamHelper();
    EXPECT_FALSE (helper->overlayDialogOpen);
    // Sends both halves of a click straight to the button's mouse handlers, so no real pointer or
    // window focus is involved.
    auto press = [&e]
    {
        e.serviceControlButton.mouseDown (makeMouseEvent (e.serviceControlButton, { 2.0f, 2.0f }));
        e.serviceControlButton.mouseUp (makeMouseEvent (e.serviceControlButton, { 2.0f, 2.0f }));
    };
    press();
    EXPECT_EQ (e.serviceControlDialog->getParentComponent(), e.content.get());
    EXPECT_TRUE (helper->overlayDialogOpen);
    press();
    EXPECT_EQ (e.serviceControlDialog->getParentComponent(), nullptr);
    EXPECT_FALSE (helper->overlayDialogOpen);

    // Another overlay holds the flag: the press only clears it.
    helper->overlayDialogOpen = true;
    press();
    EXPECT_FALSE (helper->overlayDialogOpen);
    EXPECT_EQ (e.serviceControlDialog->getParentComponent(), nullptr);

    // A new editor starts with no overlay counted as open.
    helper->overlayDialogOpen = true;
    open();
    EXPECT_FALSE (helper->overlayDialogOpen);
}

// Calls timerCallback() by hand in place of waiting for the timer, which makes the values after
// one tick predictable.
TEST_F (Editor, TimerFollowsTheEngineAndTheEmbedParameter)
{
    auto& e = open();
    core.synthEngine->meterLevel[0] = 0.5f;
    core.synthEngine->meterLevel[1] = 0.0f;
    parameter (paramIncludeWaveInPreset).setValueNotifyingHost (1.0f);
    e.timerCallback();
    // The meter does not show the engine level one to one: 0.5 on the left arrives as 0.875, while
    // 0 on the right stays exactly 0.
    EXPECT_NEAR (e.outputMeter->levelLeft, 0.875f, 1e-6f);
    EXPECT_EQ (e.outputMeter->levelRight, 0.0f);
    EXPECT_TRUE (e.embedAudioButton.getToggleState());
    EXPECT_EQ (e.microtuningLabel.getText(), "No Microtuning");
    parameter (paramIncludeWaveInPreset).setValueNotifyingHost (0.0f);
    e.timerCallback();
    EXPECT_FALSE (e.embedAudioButton.getToggleState());

    // L writes the voice-tuning lock.
    e.voiceTuningButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (core.getVoiceTunings().voiceTuningEnabled);
    e.voiceTuningButton.setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (core.getVoiceTunings().voiceTuningEnabled);
}

// Counts what the host hears of one parameter.
struct HostRecorder : juce::AudioProcessorListener
{
    // Takes the parameter's index because the listener callbacks identify parameters by index and
    // not by id.
    explicit HostRecorder (int index) : watched (index) {}
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override
    {
        if (index == watched)
            values.add (v);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // The comparison adds 1 for the watched parameter and 0 for others, so gestures on other
    // parameters leave the counts alone.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begun += index == watched; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ended += index == watched; }
    const int watched;
    juce::Array<float> values;
    int begun = 0, ended = 0;
};

// Builds a zone whose audio exists only in memory, then switches embedding on and off. Switching
// off must not drop or reload the audio, since there is no file to read it from again.
TEST_F (Editor, EmbedAudioTellsTheHostAndKeepsAudioThatExistsOnlyEmbedded)
{
    auto& e = open();
    auto* loader = core.getAudioDataLoader();
    auto* container = loader->sampleDataContainer.get();
    MappedSample* zone = nullptr;
    SampleData* record = nullptr;
    {
        // The container is shared with the loader's worker, so it is changed under the loader's
        // lock. The inner scope releases the lock before the button is clicked.
        const juce::GenericScopedLock<KivRecursiveMutex> l (loader->sampleLoader->lock);
        container->clear (1);
        zone = container->addNewMapping (1);
        const juce::String gone = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("gone")
                                      .getNonexistentSibling()
                                      .getChildFile ("only-embedded.wav")
                                      .getFullPathName();
        record = container->create (gone);
        // 128 values make 64 positions of two values each, which is why length and endsample are
        // 64. The overlap samples are added after the buffer is filled and are not counted in
        // either.
        record->audio.assign (2 * 64, 0.25f);
        record->overlapSamples = KivSampleLoader::addOverlapSamples (&record->audio);
        zone->sampleData = record;
        zone->length = 64;
        zone->endsample = 64;
        zone->url = gone;
    }
    const int index = parameter (paramIncludeWaveInPreset).getParameterIndex();
    HostRecorder host (index);
    core.addListener (&host);
    // Each click has to reach the host as one value inside one complete gesture, so on and off
    // together give the values 1 and 0, two begins and two ends.
    for (const bool on : { true, false })
    {
        e.embedAudioButton.setToggleState (on, juce::sendNotificationSync);
        EXPECT_EQ (parameter (paramIncludeWaveInPreset).getValue(), on ? 1.0f : 0.0f);
        const juce::GenericScopedLock<KivRecursiveMutex> l (loader->sampleLoader->lock);
        ASSERT_EQ (container->getMapping (1, 0), zone);
        // Compares pointers, so a record that was freed and created again with equal audio would
        // not pass.
        EXPECT_EQ (zone->sampleData, record) << on;
        EXPECT_FALSE (zone->loading) << on;
    }
    core.removeListener (&host);
    EXPECT_EQ (host.values, juce::Array<float> ({ 1.0f, 0.0f }));
    EXPECT_EQ (host.begun, 2);
    EXPECT_EQ (host.ended, 2);
}

// Covers the calls the sample browser makes on the editor. A preview temporarily overwrites a
// mapping, so the editor takes a snapshot first and can put the original back.
TEST_F (Editor, BrowserServicesFindMappingsAndRestoreSnapshots)
{
    auto& e = open();
    auto* container = core.getAudioDataLoader()->sampleDataContainer.get();
    auto* saw = container->getMapping (0, 0);
    ASSERT_NE (saw, nullptr);
    ASSERT_TRUE (saw->isromsample);
    EXPECT_EQ (e.getSamplePath (0, 0), juce::File::getCurrentWorkingDirectory().getChildFile (saw->url));
    // An index past the end, a layer that does not exist and a negative index all give an empty
    // File, not an error.
    EXPECT_EQ (e.getSamplePath (0, 99), juce::File());
    EXPECT_EQ (e.getSamplePath (5, 0), juce::File());
    EXPECT_EQ (e.getSamplePath (0, -1), juce::File());

    // The snapshot has to be taken before the fields are changed below, because restoring copies
    // back what was stored here.
    e.setThisAsOriginalPreviewSample (0, 0);
    const auto url = saw->url;
    const int start = saw->startsample, end = saw->endsample;
    saw->url = "/tmp/other.wav";
    saw->isromsample = false;
    saw->startsample = 7;
    saw->endsample = 9;
    saw->lowkey = 40;
    e.restoreOriginalPreviewSample (0, 0);
    EXPECT_EQ (saw->url, url);
    EXPECT_TRUE (saw->isromsample);
    EXPECT_EQ (saw->startsample, start);
    EXPECT_EQ (saw->endsample, end);
    EXPECT_EQ (saw->lowkey, 40); // only the path, the flag and the markers come back

    e.setProperty ("someKey", "someValue");
    // Property names are matched without regard to case, and an unknown name gives an empty
    // string.
    EXPECT_EQ (e.getProperty ("SOMEKEY"), "someValue");
    EXPECT_EQ (e.getProperty ("missing"), "");
    EXPECT_FALSE (e.previewIsPlaying());
}

// A file from the browser that the SFZ import refuses, or imports with
// regions left out, is told as the preset chooser tells it; a clean import
// and a preset say nothing.
TEST_F (Editor, BrowserLoadsTellWhatTheSfzImportRefusedOrLeftOut)
{
    auto& e = open();
    juce::StringArray told;
    // Replaces the presenter so that reports are collected in a list and no message box opens
    // during the test.
    e.errorReporter.presenter = [&told] (const juce::String& message)
    {
        told.add (message);
    };

    // The random part of the name keeps parallel or aborted runs from sharing files. The whole
    // folder is deleted at the end.
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("kiv-editor-sfz-" + juce::Uuid().toDashedString());
    dir.createDirectory();
    {
        juce::AudioBuffer<float> tone (1, 400);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (0.1f * (float) i));
        juce::WavAudioFormat wav;
        // The writer owns the stream and completes the WAV file when it is destroyed, so this
        // block has to close before anything imports tone.wav.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (dir.getChildFile ("tone.wav")), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples());
    }
    dir.getChildFile ("clean.sfz").replaceWithText ("<region> sample=tone.wav lokey=40 hikey=44\n");
    // Five regions that differ only in tuning cover the same keys and velocities, so they compete
    // for the same place in a layer.
    juce::String stacked;
    for (int i = 0; i < 5; ++i)
        stacked << "<region> sample=tone.wav tune=" << i << "\n";
    dir.getChildFile ("stacked.sfz").replaceWithText (stacked);
    core.savePreset (dir.getChildFile ("kit.kivsmpl"));

    struct Case
    {
        const char* file;
        // The selected tab changes how many stacked regions fit: from ALL four of the five are
        // kept and one is reported, from tab 2 three are kept and two are reported.
        int tab;
        juce::String told;
    };
    const Case cases[] {
        { "clean.sfz", 0, {} },
        { "stacked.sfz", 0, "SFZ file: 1 region left out (1 hidden by other regions in every layer)" },
        { "stacked.sfz", 2, "SFZ file: 2 regions left out (2 hidden by other regions in every layer)" },
        { "missing.sfz", 0, "Cannot open SFZ file: " + dir.getChildFile ("missing.sfz").getFullPathName() },
        { "kit.kivsmpl", 0, {} },
    };

    for (auto& c : cases)
    {
        told.clear();
        // Must come before the load, because the expected report depends on the tab.
        e.layerTabs.setCurrentTabIndex (c.tab);
        e.loadSampleOrPreset (dir.getChildFile (c.file), 0, 0, true);
        // Pumps messages until the loader's jobs are done, with a limit of 1000 rounds so that a
        // stuck job cannot hang the test run.
        for (int i = 0; i < 1000 && core.getAudioDataLoader()->threadPool->getNumJobs() > 0; ++i)
            pumpMessages (2);
        // Joining the list checks the number of reports as well: silence gives an empty string,
        // and an extra report would add another line.
        EXPECT_EQ (told.joinIntoString ("\n"), c.told) << c.file << ", tab " << c.tab;
    }
    dir.deleteRecursively();
}
} // namespace

// The processor's messages open boxes only while a window is there to own
// them; a message posted while it was open is dropped with it, and later ones
// are recorded, so nothing opens inside whatever comes next.
TEST_F (Editor, MessageBoxesBelongToTheOpenWindow)
{
    // Looks the presenter up again on every call, since opening and closing the editor swaps it.
    // It returns a pointer so that a failed dynamic_cast gives null.
    auto presenterOf = [this]
    {
        return &core.sampleNotFoundWarning->getPresenter();
    };
    EXPECT_NE (dynamic_cast<HeadlessMissingSampleBoxPresenter*> (presenterOf()), nullptr);

    open();
    EXPECT_NE (dynamic_cast<AlertWindowMissingSampleBoxPresenter*> (presenterOf()), nullptr);
    core.stateTracker->report ("KIV-Sampler: Preset not loaded", "posted while open");

    // The window closes before the message loop has run, so the report above is still waiting when
    // its owner goes away. The pump below would show a box if it had not been dropped.
    editor.reset();
    EXPECT_NE (dynamic_cast<HeadlessMissingSampleBoxPresenter*> (presenterOf()), nullptr);
    pumpMessages (20);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    core.stateTracker->report ("KIV-Sampler: Preset not loaded", "recorded only");
    pumpMessages (20);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The last message joins title and text with a colon, and it is kept even though no window was
    // there to show it.
    EXPECT_EQ (core.stateTracker->getLastMessage(), "KIV-Sampler: Preset not loaded: recorded only");
}
