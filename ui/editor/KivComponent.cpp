/*
 * Builds the plugin's editor window and keeps it in step with the processor. The controls sit on
 * one content component with a fixed design height, which is scaled as a whole to the window. The
 * constructor builds the top bar, then the panels, then the overlays and parameter attachments;
 * only after that may updateBrowser set the window size, because the resize runs a layout that
 * dereferences nearly all of them. From then on button clicks, a timer and messages from the audio
 * data loader drive the display, while the sample browser calls back in to load, preview and
 * restore samples. State that must outlast the window, such as the browser's mode and the zoom, is
 * kept in the processor or its properties.
 */
#include "ui/editor/KivComponent.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include <cmath>
#include "KivBinaryData.h"
#include "core/processor/KivCore.h"
#include "core/KivText.h"
#include "engine/SynthEngine.h"
#include "engine/dsp/VoiceTuning.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/MissingSamples.h"
#include "samples/PresetSelector.h"
#include "samples/WavPreview.h"
#include "ui/shell/KivBackgroundComponent.h"
#include "ui/shell/KivLookAndFeel.h"
#include "ui/editor/KivMessageBoxPresenters.h"

namespace
{
// Both colours are set on the top bar's buttons themselves. In JUCE a colour set on a component
// takes precedence over the look and feel's, so a change of colour scheme doesn't replace them.
const juce::Colour topBarText { 0xffb7b7b7u };
const juce::Colour topBarBase { 0xff393838u };
// The icons' pressed colour: each of red, green and blue of the idle colour
// times 0.71428573, truncated.
const juce::Colour iconPressed { 0xff828282u };
const juce::Colour iconIdle { 0xffb7b7b7u };

// A name that is not in the binary data, or an entry of size 0, gives an empty string, so callers
// get text in either case and no null pointer.
juce::String resourceText (const char* name)
{
    int size = 0;
    const char* data = KivBinaryData::getNamedResource (name, size);
    return data != nullptr && size > 0 ? KivText::fromBytes (data, (size_t) size) : juce::String();
}

// Shrinks each channel's distance to 255 by the factor, so a smaller factor gives a lighter colour
// and 1 leaves it as it is. With factor 0.7142857 a channel of 57 is 198 away from 255; that
// becomes 141.4, and the result is 113 after truncation. The factor must stay within 0..1 for the
// value to fit the byte it is cast to. Alpha is passed through.
juce::Colour brighterBy (juce::Colour c, float factor)
{
    auto channel = [factor] (juce::uint8 v)
    {
        return (juce::uint8) (255.0f - factor * (float) (255 - v));
    };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

// The largest channel decides, as in the HSB model, so a saturated blue counts as bright as white.
// At the 0.5 limit used by colourChanged, a largest channel of 128 is light (0.502) and 127 is
// dark (0.498).
float brightnessOf (juce::Colour c) { return (float) juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) / 255.0f; }
} // namespace

// The position in this table is the lock's index everywhere else: lockIcons[i] is attached to
// entry i, and resized places the icons by the same numbers. Chorus is last here although its tab
// comes second, so the tab order can't be used as an index. The table holds addresses, so it
// doesn't depend on the strings having been constructed before it.
const juce::String* const KivComponent::lockParameterIds[8] { &paramFilterLock, &paramMasterLock, &paramMatrixLock,
                                                              &paramDacLock,    &paramEqLock,     &paramDelayLock,
                                                              &paramReverbLock, &paramChorusLock };

// The order of the steps matters. Content comes first because the dialogs and panels are given a
// pointer to it, and lcdDisplay is created before the panels that receive it. The call to
// updateBrowser stands near the end because it sizes the window, and that runs resized over the
// finished set of components.
KivComponent::KivComponent (KivCore* core) : juce::AudioProcessorEditor (core), processor (core)
{
    auto* lf = KivLookAndFeel::getInstance();
    juce::LookAndFeel::setDefaultLookAndFeel (lf);

    content = std::make_unique<KivScalableComponent>();
    content->setSize (defaultWidth, defaultHeight);

    serviceControlDialog = std::make_unique<ServiceControlDialog> (content.get(), processor);

    colourDialog = std::make_unique<ColourDialog> (*processor, content.get(), this);

    lcdDisplay = std::make_unique<KivLcdInfoLabelComponent> (processor);

    presetBar = std::make_unique<PresetComponent> (*processor, content.get(), this);
    // The preset chooser has no colour dialog of its own; it calls back here to open the one the
    // editor owns. Capturing this is sound because the editor owns presetBar.
    presetBar->chooser->openColourDialog = [this]
    {
        openColourDialog();
    };
    content->addAndMakeVisible (*presetBar);

    outputMeter = std::make_unique<KivMeterComponent>();
    outputMeter->setOpaque (true);
    content->addAndMakeVisible (*outputMeter);

    buildTopBar();

    // At this point there is no matrix panel, so the call only applies the colour scheme and
    // returns early. The panels built below therefore start with the scheme's colours in place;
    // the second call further down reaches the lock icons and the matrix.
    colourChanged();
    setLookAndFeel (lf);

    buildSynthPage();
    buildOverlaysAndAttachments();
    // Created after buildSynthPage because the dialogs are given the sample browser and the wave
    // area of each of the four layer views, which have to exist by then.
    mappingDialogs = std::make_unique<KivMappingDialogs> (*content, *processor);
    mappingDialogs->setBrowser (sampleBrowser.get());
    for (int layer = 0; layer < 4; ++layer)
        mappingDialogs->setLeaveCallback (layer, &layerViews[layer]->getWaveArea());

    // One tick every 40 ms, or 25 a second. JUCE runs timer callbacks on the message thread, so no
    // tick can arrive until this constructor has returned.
    startTimer (40);
    addAndMakeVisible (*content);
    // The stored colours are loaded first and then applied, this time with the lock icons and the
    // matrix in place to take them.
    processor->getKivProperties()->loadAllColours();
    colourChanged();
    updateBrowser();
    // The browser and the editor are registered separately, and the loader doesn't own them. The
    // destructor has to remove both while sampleBrowser still exists, or a later message would go
    // to a deleted object.
    processor->getAudioDataLoader()->addActionListener (sampleBrowser.get());
    processor->getAudioDataLoader()->addActionListener (this);

    // While the window is open the processor's messages open boxes in it.
    processor->stateTracker->setPresenter (std::make_unique<AlertWindowMessagePresenter>());
    // The processor takes ownership of the presenter, and it outlives this window. The destructor
    // hands it a null presenter so that no box is opened for an editor that is gone.
    processor->sampleNotFoundWarning->setPresenter (std::make_unique<AlertWindowMissingSampleBoxPresenter>());
}

KivComponent::~KivComponent()
{
    // Boxes still open close with the window; later messages are recorded.
    processor->stateTracker->setPresenter (nullptr);
    processor->sampleNotFoundWarning->setPresenter (nullptr);
    // Both listeners go before anything is destroyed, so the loader can't send a message to a
    // half-dismantled window.
    processor->getAudioDataLoader()->removeActionListener (sampleBrowser.get());
    processor->getAudioDataLoader()->removeActionListener (this);
    // Read from the tab button while the browser still exists, then stored in the processor. The
    // next editor picks it up in buildSynthPage.
    browserShowsPresets = sampleBrowser->presetsTab->getToggleState();
    processor->browserShowsPresets = browserShowsPresets;
    // The mapping dialogs and layerBrowser hold plain pointers to sampleBrowser, which is about to
    // be destroyed with the other members. Clearing them means nothing can follow those pointers
    // during the teardown.
    if (mappingDialogs != nullptr)
        mappingDialogs->setBrowser (nullptr);
    layerBrowser.target = nullptr;
    stopTimer();
    // An attachment listens to its button and removes itself from it when destroyed, so it has to
    // go while the button is alive.
    for (auto& attachment : topBarAttachments)
        attachment.reset();
    // JUCE requires a component to let go of a look and feel set on it before that object may be
    // deleted; the instance is shared and not owned by the editor.
    setLookAndFeel (nullptr);
    // The remaining members go in reverse order of declaration: every
    // attachment before its control, the overlays and panels before the
    // content they may be attached to.
}

//==============================================================================
void KivComponent::buildTopBar()
{
    // With editorListens false a button's clicks don't reach buttonClicked. MPE is set up that way
    // because its parameter attachment does all the work. Since the listener is added in here, any
    // initial toggle state set afterwards must be sent without notification.
    auto styleTextButton = [this] (KivTextButtonComponent& button, const juce::String& text, bool momentary, bool editorListens)
    {
        button.setButtonText (text);
        button.momentary = momentary;
        button.setColour (KivColourIds::textButtonForeground, topBarText);
        button.setColour (KivColourIds::textButtonBase, topBarBase);
        if (editorListens)
            button.addListener (this);
        content->addAndMakeVisible (button);
    };

    styleTextButton (clearButton, "CLEAR", true, true);
    styleTextButton (lockButton, "LOCK", false, true);
    styleTextButton (midiLearnButton, "MIDI LEARN", false, true);

    auto settingsSvg = resourceText ("settings_black_24dp_svg");
    settingsButton = std::make_unique<KivIconButtonComponent> (settingsSvg, iconPressed, iconIdle, true);
    // The settings page is created later, in buildOverlaysAndAttachments, hence the null test. The
    // page may also have been taken out of the content since it was last shown, so the parent is
    // checked on each click and the page is added again if needed.
    settingsButton->onClick = [this]
    {
        if (settingsPage == nullptr)
            return;
        if (settingsPage->getParentComponent() != content.get())
            content->addChildComponent (*settingsPage);
        settingsPage->setVisible (true);
        settingsPage->toFront (false);
    };
    content->addAndMakeVisible (*settingsButton);

    auto saveSvg = resourceText ("save24px_svg");
    saveButton = std::make_unique<KivIconButtonComponent> (saveSvg, iconPressed, iconIdle, true);
    saveButton->addListener (this);
    content->addAndMakeVisible (*saveButton);

    styleTextButton (serviceControlButton, "SC", true, true);
    styleTextButton (voiceTuningButton, "L", false, true);
    // Takes the current state from the processor, which may have been running before this window
    // opened. No notification is sent, as buttonClicked would just write the same value back.
    voiceTuningButton.setToggleState (processor->getVoiceTunings().voiceTuningEnabled, juce::dontSendNotification);
    styleTextButton (mpeButton, "MPE", false, false);
    styleTextButton (embedAudioButton, "EMBED AUDIO", false, true);

    browserButton = std::make_unique<KivTextButtonComponent> ("BROWSER", false);
    styleTextButton (*browserButton, "BROWSER", false, true);
    // An empty property means the browser is shown, so the button starts switched on when nothing
    // has been stored. A notification here would reach buttonClicked and then updateBrowser, which
    // would lay out panels that have not been built yet.
    browserButton->setToggleState (getProperty (KivProperties::hideBrowserProperty).isEmpty(), juce::dontSendNotification);
}

void KivComponent::buildSynthPage()
{
    browserBackground = std::make_unique<KivBackgroundComponent>();
    content->addAndMakeVisible (*browserBackground);

    // The browser column keeps its mode across editors through the processor.
    sampleBrowser = std::make_unique<KivSampleBrowserComponent> (*this, *this);
    // The notification is sent synchronously so that the browser reacts to its tab as if it had
    // been clicked. The default mode needs no such push, so the call is made only for presets.
    browserShowsPresets = processor->browserShowsPresets;
    if (browserShowsPresets)
        sampleBrowser->presetsTab->setToggleState (true, juce::sendNotificationSync);

    // Set before the layer views receive layerBrowser, so they never see it without a target.
    layerBrowser.target = sampleBrowser.get();
    for (int layer = 0; layer < 4; ++layer)
        layerViews[layer] = std::make_unique<KivSampleLayerComponent> (content.get(), layer, processor, lcdDisplay.get(),
                                                                       layerBrowser);
    for (int layer = 0; layer < 4; ++layer)
    {
        layerTiles[layer] = std::make_unique<KivSampleLayerOverviewComponent> (layer, processor, lcdDisplay.get());
        layerOverview.addTile (*layerTiles[layer]);
    }

    const juce::Colour transparent (0x00000000u);
    // The last argument of addTab is false throughout this method: the tab component must not
    // delete its pages, because members of the editor already own them and would delete them a
    // second time.
    layerTabs.addTab ("ALL", transparent, &layerOverview, false);
    for (int layer = 0; layer < 4; ++layer)
        layerTabs.addTab ("LAYER " + juce::String::charToString ((juce::juce_wchar) ('A' + layer)), transparent,
                          layerViews[layer].get(), false);
    layerTabs.processor = processor;
    // The tab index is read from the processor and limited to 0..4, the five tabs just added: 0 is
    // ALL and 1..4 are the layers A to D. A value outside that range ends up on the nearest tab.
    layerTabs.getTabbedButtonBar().setCurrentTabIndex (juce::jlimit (0, 4, processor->currentLayerTab), true);
    content->addAndMakeVisible (layerTabs);

    filterPanel.initialize (processor, lcdDisplay.get());
    content->addAndMakeVisible (filterPanel);
    masterPanel = std::make_unique<KivMasterComponent>();
    masterPanel->initialize (processor, lcdDisplay.get());
    content->addAndMakeVisible (*masterPanel);
    resamplerPanel = std::make_unique<KivVintageComponent> (processor, lcdDisplay.get());
    content->addAndMakeVisible (*resamplerPanel);

    for (int i = 0; i < 3; ++i)
        envelopePanels[i] = std::make_unique<KivModularEnvelopeComponent> (i, processor, lcdDisplay.get());
    for (int i = 0; i < 3; ++i)
        lfoPanels[i] = std::make_unique<KivModularLfoComponent> (i, *processor, lcdDisplay.get());

    lfoTabs = std::make_unique<KivTabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    for (int i = 0; i < 3; ++i)
        lfoTabs->addTab ("LFO " + juce::String (i + 1), transparent, lfoPanels[i].get(), false);
    content->addAndMakeVisible (*lfoTabs);

    envelopeTabs = std::make_unique<KivTabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    for (int i = 0; i < 3; ++i)
        envelopeTabs->addTab ("ENV " + juce::String (i + 1), transparent, envelopePanels[i].get(), false);
    content->addAndMakeVisible (*envelopeTabs);

    performancePanel = std::make_unique<KivPerformanceComponent> (processor, lcdDisplay.get());
    chorusPanel = std::make_unique<KivChorusComponent> (processor);
    eqPanel = std::make_unique<KivEqComponent> (processor, lcdDisplay.get());
    delayPanel = std::make_unique<KivDelayComponent> (processor, lcdDisplay.get());
    reverbPanel = std::make_unique<KivReverbComponent> (processor, lcdDisplay.get());

    effectTabs = std::make_unique<KivTabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    effectTabs->addTab ("PARAM", transparent, performancePanel.get(), false);
    effectTabs->addTab ("EQ", transparent, eqPanel.get(), false);
    effectTabs->addTab ("CHORUS", transparent, chorusPanel.get(), false);
    effectTabs->addTab ("DELAY", transparent, delayPanel.get(), false);
    effectTabs->addTab ("REVERB", transparent, reverbPanel.get(), false);
    content->addAndMakeVisible (*effectTabs);

    infoPanel = std::make_unique<KivInfoComponent> (processor);
    // The info panel is a child of the PARAM page and not of the content, so it shows and hides
    // with that tab, and resized gives it coordinates relative to the page.
    performancePanel->addAndMakeVisible (*infoPanel);

    // One SVG text for all eight lock icons; the filter's is added before the
    // matrix so the stacking matches the panels it sits on.
    auto lockSvg = resourceText ("lock_black_24dp_svg");
    auto makeLock = [this, &lockSvg] (int index)
    {
        lockIcons[index] = std::make_unique<KivIconButtonComponent> (lockSvg, iconPressed, iconIdle, false);
        content->addAndMakeVisible (*lockIcons[index]);
    };
    makeLock (0);

    // JUCE draws later children over earlier ones. The matrix is added before its own lock is made
    // below, otherwise the panel would cover the icon.
    matrixPanel = std::make_unique<KivMatrixComponent>();
    matrixPanel->initialize (processor, lcdDisplay.get(), this);
    content->addAndMakeVisible (*matrixPanel);

    // Together with index 0 made above, the list covers all eight indices. None may be left out,
    // because the attachments and resized dereference each entry of lockIcons without a test.
    for (int index : { 2, 1, 3, 4, 5, 6, 7 })
        makeLock (index);
}

void KivComponent::buildOverlaysAndAttachments()
{
    microtuningLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    microtuningLabel.setJustificationType (juce::Justification::centredLeft);
    microtuningLabel.setAlpha (0.8f);
    performancePanel->addAndMakeVisible (microtuningLabel);

    sampleNotFoundDialog = std::make_unique<SampleNotFoundDialog> (*processor, content.get());
    sampleNotFoundDialog->setVisible (false);

    infoDialog = std::make_unique<InfoDialog> (content.get(), processor);

    // The flag lives in the processor's helper and so survives a window that was closed with an
    // overlay still open. If it stayed set, the first click on the SC button would take the
    // closing branch and open nothing.
    processor->getParamHelper()->overlayDialogOpen = false;

    auto& state = processor->getParams()->getTreeState();
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    // Each attachment ties a button to its parameter in both directions and sets the button to the
    // parameter's present value at once. This is why the buttons and lock icons have to exist
    // before this point.
    topBarAttachments[0] = std::make_unique<ButtonAttachment> (state, paramMidiLearn, midiLearnButton);
    topBarAttachments[1] = std::make_unique<ButtonAttachment> (state, paramMidiLearnLock, lockButton);
    topBarAttachments[2] = std::make_unique<ButtonAttachment> (state, paramMidiLearnDelete, clearButton);
    topBarAttachments[3] = std::make_unique<ButtonAttachment> (state, paramMpeEnabled, mpeButton);
    for (int i = 0; i < 8; ++i)
        lockAttachments[i] = std::make_unique<ButtonAttachment> (state, *lockParameterIds[i], *lockIcons[i]);

    setResizable (true, true);

    // Added after the panels, so it is drawn over them and over the background that was added
    // first in buildSynthPage.
    content->addAndMakeVisible (*sampleBrowser);

    settingsPage = std::make_unique<KivSettingsComponent> (*processor, *content);
    settingsPage->setVisible (false);
}

//==============================================================================
void KivComponent::openColourDialog() { colourDialog->open(); }

bool KivComponent::isBrowserShown() { return getProperty (KivProperties::hideBrowserProperty).isEmpty(); }

// Sets the window for the design width with or without the browser, keeping the stored zoom.
// Callers must have brought the button and the hide property into agreement first: the width is
// taken from the button here, while resized asks the property.
void KivComponent::updateBrowser()
{
    const int width = browserButton->getToggleState() ? defaultWidth : widthWithoutBrowser;
    auto* properties = processor->getKivProperties();
    // A stored zoom that is not a number or lies outside 0.1..6 (a settings
    // file edited by hand or from elsewhere) counts as the default, and the
    // window never opens below the smallest size a resize allows.
    const double stored = properties->getProperty (properties->scaleKey, "1.0").getDoubleValue();
    const bool usable = std::isfinite (stored) && stored >= 0.1 && stored <= 6.0;
    // The ratio minimumHeight / defaultHeight is the zoom at which the window is exactly as high
    // as the constrainer allows. A stored value below it is raised to it; an unusable one is first
    // replaced by 1.
    const float zoom = juce::jmax (usable ? (float) stored : 1.0f, (float) minimumHeight / (float) defaultHeight);

    if (auto* constrainer = getConstrainer())
    {
        // The aspect ratio depends on the width, so it is renewed each time the browser is shown
        // or hidden, and before setSize so that the new shape matches the constrainer.
        constrainer->setFixedAspectRatio ((double) width / (double) defaultHeight);
        constrainer->setSizeLimits ((int) (width * 0.2), minimumHeight, 8000, 8000);
    }
    // The content gets its design size before the window does, because setSize leads to resized,
    // which reads the content's width and height for the whole layout.
    content->setSize (width, defaultHeight);
    setSize ((int) ((float) width * zoom), (int) ((float) defaultHeight * zoom));
    for (auto& view : layerViews)
        if (view != nullptr)
            view->resized();
}

void KivComponent::resized()
{
    // A resize can arrive before the content exists or while the window has no height. Going on
    // with height 0 would give a zoom of 0, which would be stored as 0.1 and replace the user's
    // zoom before updateBrowser has read it.
    if (content == nullptr || getHeight() <= 0)
        return;

    // B is the shift that moves the main panels to the right of the browser column, and 0 when it
    // is hidden.
    const bool shown = isBrowserShown();
    const int B = shown ? browserWidth : 0;

    // The zoom comes from the height alone; the fixed aspect ratio makes the width follow.
    // Everything below works in unscaled design units, and the transform enlarges the result. Each
    // resize also stores the zoom, so the next window opens at the size the user left.
    const float zoom = (float) getHeight() / (float) defaultHeight;
    content->setTransform (juce::AffineTransform::scale (zoom));
    auto* properties = processor->getKivProperties();
    properties->setProperty (properties->scaleKey, juce::String (juce::jlimit (0.1f, 6.0f, zoom)));

    const int W = content->getWidth(), H = content->getHeight();

    // Centres the 270 wide bar in the space to the right of the browser. With W 1000 and B 300 the
    // space runs from 300 to 1000, its centre is 650 and the bar starts at 515.
    presetBar->setBounds (W / 2 + B / 2 - 135, 5, 270, 24);
    outputMeter->setBounds (W - 54, 5, 44, 24);
    // The top bar is laid out as chains: one goes left from the meter, one right and one left from
    // the preset bar. Each button reads the bounds its neighbour has just been given, so the calls
    // can't be reordered. With W 1000 the meter starts at 946, CLEAR at 900, LOCK at 854 and MIDI
    // LEARN at 772.
    clearButton.setBounds (outputMeter->getX() - 46, 5, 44, 24);
    lockButton.setBounds (clearButton.getX() - 46, 5, 44, 24);
    midiLearnButton.setBounds (lockButton.getX() - 82, 5, 80, 24);
    settingsButton->setBounds (presetBar->getRight() + 5, 5, 30, 24);
    saveButton->setBounds (settingsButton->getRight(), settingsButton->getY() - 1, 30, 26);
    serviceControlButton.setBounds (saveButton->getRight() + 2, 5, 40, 24);
    voiceTuningButton.setBounds (serviceControlButton.getRight() + 2, 5, 20, 24);
    mpeButton.setBounds (presetBar->getX() - 53, 5, 50, 24);
    embedAudioButton.setBounds (mpeButton.getX() - 92, 5, 90, 24);
    browserButton->setBounds (embedAudioButton.getX() - 76, 5, 74, 24);

    // The height leaves room for the resampler panel below. The tabs run from 37 to H - 161, and
    // the panel's 157 then end at H - 4.
    layerTabs.setBounds (B + 4, 37, 399, H - 198);
    filterPanel.setBounds (layerTabs.getRight() + 2, 36, 225, 187);
    masterPanel->setBounds (filterPanel.getRight(), filterPanel.getY(), 379, filterPanel.getHeight());
    // The right-hand side is stacked from the filter panel down: it ends at 223, the LFO and
    // envelope tabs run from 227 to 388, the matrix from 390 to 597 and the effect tabs from 601
    // to 717. A changed height moves everything placed after it.
    lfoTabs->setBounds (filterPanel.getX() - 1, filterPanel.getBottom() + 4, filterPanel.getWidth() - 2, 161);
    envelopeTabs->setBounds (masterPanel->getX() - 1, filterPanel.getBottom() + 4, masterPanel->getWidth() - 2,
                             lfoTabs->getHeight());
    matrixPanel->setBounds (filterPanel.getX(), lfoTabs->getBottom() + 2, masterPanel->getRight() - filterPanel.getX(), 207);
    effectTabs->setBounds (lfoTabs->getX(), matrixPanel->getBottom() + 4, matrixPanel->getWidth() - 2, 116);
    resamplerPanel->setBounds (layerTabs.getX() + 1, layerTabs.getBottom(), layerTabs.getWidth() + 1, 157);
    // This label and the info panel are children of the performance panel, so the positions are
    // relative to it. They come after the effect tabs have been given their bounds, since those
    // determine the width read here.
    microtuningLabel.setBounds (performancePanel->getWidth() / 2, 10, 200, 20);
    infoPanel->setBounds (performancePanel->getWidth() / 2, 40, effectTabs->getWidth(), 124);
    lcdDisplay->setBounds (B + 414, 335, 217, 71);

    auto placeLockOnPanel = [this] (int index, juce::Component& panel)
    {
        lockIcons[index]->setBounds (panel.getRight() - 24, panel.getY() + 4, 16, 16);
    };
    placeLockOnPanel (0, filterPanel);
    placeLockOnPanel (1, *masterPanel);
    placeLockOnPanel (2, *matrixPanel);
    placeLockOnPanel (3, *resamplerPanel);

    // The four effect locks sit at the right end of the EQ, CHORUS, DELAY and
    // REVERB tab headers, each a fifth of the bar wide.
    const int F = effectTabs->getWidth() / 5;
    auto& eqLock = *lockIcons[4];
    eqLock.setBounds (effectTabs->getX() + 2 * F - 23, matrixPanel->getBottom() + 6, 16, 16);
    auto& chorusLock = *lockIcons[7];
    chorusLock.setBounds (eqLock.getRight() + F - 17, eqLock.getY(), 16, 16);
    auto& delayLock = *lockIcons[5];
    delayLock.setBounds (chorusLock.getRight() + F - 17, eqLock.getY(), 16, 16);
    lockIcons[6]->setBounds (delayLock.getRight() + F - 17, eqLock.getY(), 16, 16);

    // The height is kept from going negative: a content height below 40 gives 0. With the browser
    // hidden B is 0 and the background has no width either.
    browserBackground->setBounds (5, 36, B, juce::jmax (H, 40) - 40);
    sampleBrowser->setBounds (12, 44, shown ? 300 : 0, juce::jmax (0, H - 60));
    sampleNotFoundDialog->setBounds (0, 0, W, H);
    settingsPage->setBounds (W / 2 - 400, H / 2 - 200, 800, 400);
    // The mapping dialogs are created after all the other overlays, so a resize that comes during
    // construction may find none.
    if (mappingDialogs != nullptr)
        mappingDialogs->resized();

    microtuningLabel.setAlpha (0.6f);
    browserBackground->setVisible (shown);
    sampleBrowser->setVisible (shown);
    setWantsKeyboardFocus (true);
}

void KivComponent::paint (juce::Graphics& g) { g.fillAll (findColour (KivColourIds::background2)); }

//==============================================================================
void KivComponent::colourChanged()
{
    // The scheme is applied before any colour is read, because the values below are looked up in
    // the look and feel and would otherwise belong to the previous scheme.
    auto* lf = KivLookAndFeel::getInstance();
    lf->applyColourScheme (*processor->getKivProperties());

    if (matrixPanel == nullptr)
        return;

    const auto B = lf->findColour (KivColourIds::background);
    // Three tenths of the way from the button base to its text colour. A base channel of 57 and a
    // text channel of 183 give about 95, which keeps the icons visible but quieter than text.
    const auto I = lf->findColour (KivColourIds::textButtonBase)
                       .interpolatedWith (lf->findColour (KivColourIds::textButtonForeground), 0.3f);
    for (auto& icon : lockIcons)
    {
        if (icon == nullptr)
            continue;
        if (brightnessOf (B) >= 0.5f)
        {
            icon->replaceColour (I);
            continue;
        }
        // On a dark background the on and hover drawings are lighter than
        // the idle one.
        const auto on = brighterBy (I, 0.7142857f);
        const auto hover = brighterBy (I, 0.9090909f);
        // The replacement looks for the old colour inside the drawing, so it needs the colour used
        // last time. The three fields are therefore updated after the drawings; the other way
        // round nothing would match and the icons would keep their old look. The one null test
        // stands for all three drawings, which must exist together.
        if (icon->offIcon != nullptr)
        {
            icon->offIcon->replaceColour (icon->offColour, I);
            icon->onIcon->replaceColour (icon->onColour, on);
            icon->hoverIcon->replaceColour (icon->hoverColour, hover);
        }
        icon->offColour = I;
        icon->onColour = on;
        icon->hoverColour = hover;
    }

    // The entries and the scroll bar take colours explicitly, so they have to be told about a new
    // scheme here.
    for (auto* entry : matrixPanel->view->entries)
        entry->updateLabels();
    auto& matrixScrollBar = matrixPanel->viewport->getVerticalScrollBar();
    for (int id : { juce::ScrollBar::backgroundColourId, juce::ScrollBar::trackColourId, juce::ScrollBar::thumbColourId })
        matrixScrollBar.setColour (id, brighterBy (B, 0.9090909f));
}

//==============================================================================
void KivComponent::buttonClicked (juce::Button* button)
{
    auto* helper = processor->getParamHelper();

    // Acts only while the toggle state is on, so a notification that arrives with the button
    // switched off is ignored. The save button below is handled the same way.
    if (button == &serviceControlButton && serviceControlButton.getToggleState())
    {
        if (helper->overlayDialogOpen)
        {
            // Removal is tied to the parent check because the dialog may already have left the
            // content while the flag was still set.
            if (serviceControlDialog->getParentComponent() == content.get())
                content->removeChildComponent (serviceControlDialog.get());
            helper->overlayDialogOpen = false;
        }
        else
        {
            helper->overlayDialogOpen = true;
            // The rows are brought up to date before the dialog becomes visible, so it doesn't
            // first appear with those from its last use.
            serviceControlDialog->refreshRows();
            content->addAndMakeVisible (*serviceControlDialog);
            serviceControlDialog->toFront (false);
        }
    }

    if (button == &voiceTuningButton)
        processor->getVoiceTunings().voiceTuningEnabled = voiceTuningButton.getToggleState();

    if (button == browserButton.get())
    {
        // The property says "hide", so its sense is the reverse of the button's: on stores an
        // empty string, off stores "true". It is written before updateBrowser, because the layout
        // that call triggers reads the property to decide whether the column is shown.
        setProperty (KivProperties::hideBrowserProperty,
                     browserButton->getToggleState() ? juce::String() : juce::String ("true"));
        updateBrowser();
    }

    if (button == saveButton.get() && saveButton->getToggleState())
        presetBar->chooser->presetBrowser->presetSave (false);

    if (button == &embedAudioButton)
    {
        // The switch only decides what the next save writes. Reloading here
        // would cut every note and silence audio that exists only embedded.
        if (auto* parameter = processor->getParams()->getParameter (paramIncludeWaveInPreset))
        {
            // The begin and end calls frame the change as one user gesture, which hosts rely on
            // when recording automation. The value is in the normalised 0..1 range, with the
            // switch at either end.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (embedAudioButton.getToggleState() ? 1.0f : 0.0f);
            parameter->endChangeGesture();
        }
    }
}

void KivComponent::timerCallback()
{
    // The engine may be absent, in which case the meter keeps its last levels and the rest of the
    // tick still runs.
    if (auto* engine = processor->synthEngine.get())
    {
        auto shape = [] (float peak)
        {
            // Lifts quiet signals so that they show on the meter: a peak of 0.1 is drawn at 0.271
            // and one of 0.5 at 0.875. The peak is limited to 0..1 first, as a peak of 1.5 would
            // otherwise come out at 1.125, beyond full scale.
            return 1.0f - std::pow (1.0f - juce::jlimit (0.0f, 1.0f, peak), 3.0f);
        };
        outputMeter->levelLeft = shape (engine->meterLevel[0]);
        outputMeter->levelRight = shape (engine->meterLevel[1]);
        outputMeter->repaint();
    }

    // This button has no attachment, so changes made by the host or by a loaded preset are picked
    // up by polling. Setting the state without notification keeps buttonClicked from writing the
    // value back to the parameter as a new user edit.
    const bool embed = processor->getParams()->getValue (paramIncludeWaveInPreset) >= 0.5f;
    if (embed != embedAudioButton.getToggleState())
        embedAudioButton.setToggleState (embed, juce::dontSendNotification);

    const auto name = processor->getParams()->microtuning.getMicrotuningName();
    microtuningLabel.setText (name.isEmpty() ? juce::String ("No Microtuning") : name, juce::dontSendNotification);

    // A load reported a missing sample file: offer to fix it, once.
    if (! processor->getParamHelper()->allSamplesFound && ! sampleNotFoundDialog->isShowing() &&
        ! processor->getParams()->sampleNotFoundDialogDone)
    {
        // The tests above keep the next tick, 40 ms later, from putting the dialog up again:
        // isShowing holds while it is open, and sampleNotFoundDialogDone takes over once it has
        // been dealt with.
        sampleNotFoundDialog->setVisible (true);
        content->addAndMakeVisible (*sampleNotFoundDialog);
        sampleNotFoundDialog->toFront (false);
        sampleNotFoundDialog->setData();
    }
}

void KivComponent::actionListenerCallback (const juce::String& message)
{
    repaint();
    // The text may be one that doesn't parse, or a message that names no layer. Either way the
    // optional is empty and the repaint is the only effect.
    const auto received = KivLoaderMessages::fromText (message);
    if (const auto layer = received ? KivLoaderMessages::layerShown (*received) : std::nullopt)
    {
        // Tab 0 is ALL, so layer 2 is tab 3, "LAYER C". The tab is changed first so that the
        // layer's view is in front when its overlay opens.
        layerTabs.getTabbedButtonBar().setCurrentTabIndex (1 + *layer, true);
        // Through the layer's wave view, which opens the overlay on the
        // mapping it shows.
        layerViews[*layer]->getWaveArea().openMappingDialog();
    }
}

void KivComponent::openMappingDialog (int layer, MappedSample* current)
{
    // A layer outside 0..3 is ignored without a message.
    if (mappingDialogs != nullptr && layer >= 0 && layer < 4)
        mappingDialogs->open (layer, current);
}

bool KivComponent::getMappingDialogMapping (int layer, MappedSample*& current)
{
    // On false the caller's pointer is left untouched. True means that the dialogs exist; the
    // pointer is passed on without being tested.
    if (mappingDialogs == nullptr)
        return false;
    current = mappingDialogs->get (layer).view->currentMapping;
    return true;
}

//==============================================================================
void KivComponent::setProperty (juce::String key, juce::String value) { processor->getKivProperties()->setProperty (key, value); }

// A key that has not been stored reads as an empty string, so callers can't tell it from one
// stored empty. The hide property depends on this: unset and empty both mean that the browser is
// shown.
juce::String KivComponent::getProperty (juce::String key) { return processor->getKivProperties()->getProperty (key, {}); }

void KivComponent::saveKitsFavorites (juce::StringArray& list)
{
    auto* properties = processor->getKivProperties();
    properties->saveKitsFavorites (list, properties->kitsFavoritesFileName);
}

juce::StringArray KivComponent::getKitsFavorites()
{
    auto* properties = processor->getKivProperties();
    return properties->getFavorites (properties->kitsFavoritesFileName);
}

void KivComponent::saveSamplesFavorites (juce::StringArray& list)
{
    auto* properties = processor->getKivProperties();
    // The function is the one used for kits; the file name alone decides which of the two lists is
    // written.
    properties->saveKitsFavorites (list, properties->samplesFavoritesFileName);
}

juce::StringArray KivComponent::getSamplesFavorites()
{
    auto* properties = processor->getKivProperties();
    return properties->getFavorites (properties->samplesFavoritesFileName);
}

juce::File KivComponent::getSamplePath (int layer, int index)
{
    juce::File result;
    // The path is worked out inside the callback, where the mapping is at hand, and only the
    // resulting file is carried out. If the callback isn't run, an empty file is returned. A
    // relative url is resolved against the working directory, while getChildFile takes an absolute
    // one as it is.
    processor->getAudioDataLoader()->withMapping (
        layer, index,
        [&result] (MappedSample& mapping) { result = juce::File::getCurrentWorkingDirectory().getChildFile (mapping.url); });
    return result;
}

juce::File KivComponent::getDefaultPresetDirectory()
{
    return juce::File (processor->getKivProperties()->getDefaultPresetDirectory());
}

void KivComponent::previewSampleStop() { processor->stopPreview(); }

bool KivComponent::previewIsPlaying() { return processor->wavPreview != nullptr && processor->wavPreview->isActive(); }

// Picks the loader by the end of the path: preset, SFZ, or else a sample for the given mapping.
// The first two ignore layer and index and return ok even if loading failed, since the error
// reporter has already dealt with it. A failed result therefore means an unreadable sample, and
// its text is left for the caller to show.
juce::Result KivComponent::loadSampleOrPreset (juce::File file, int layer, int index, bool freeUnusedAudio)
{
    const auto path = file.getFullPathName();
    if (path.endsWithIgnoreCase (presetFileNameExtension))
    {
        errorReporter.report (PresetSelector::loadPresetByFileName (*processor, file));
        return juce::Result::ok();
    }
    // A refused import, or one that left regions out, is told as the preset
    // chooser tells it.
    if (path.endsWithIgnoreCase ("sfz"))
    {
        // The open tab chooses the target. With tab 3 in front the import goes to layer 2, the
        // third one; on ALL, tab 0, no layer is passed on.
        const int tab = layerTabs.getCurrentTabIndex();
        errorReporter.report (tab >= 1 && tab <= 4 ? PresetSelector::loadSfzAllByFileName (*processor, file, tab - 1)
                                                   : PresetSelector::loadSfzAllByFileName (*processor, file));
        return juce::Result::ok();
    }
    auto* loader = processor->getAudioDataLoader();
    if (file.getFileExtension().isNotEmpty())
    {
        // The header is read first: a file the reader can't open would
        // replace the mapping's sample with nothing.
        const auto status = loader->sampleLoader->probeSampleFile (file);
        if (status.isNotEmpty())
            return juce::Result::fail (KivBrowserErrorReporter::unreadableSampleText (file, status));
    }
    // A file without an extension is not opened at all: the mapping's own url is handed to
    // loadSampleOrRom in its place. The callback captures locals by reference, so it must have run
    // by the time withMapping returns.
    loader->withMapping (layer, index,
                         [&] (MappedSample& mapping)
                         {
                             if (file.getFileExtension().isNotEmpty())
                                 loader->loadSample (file, &mapping, freeUnusedAudio);
                             else
                                 loader->loadSampleOrRom (mapping.url, &mapping, freeUnusedAudio);
                         });
    return juce::Result::ok();
}

void KivComponent::previewSample (juce::File file, int, float volume, int, int)
{
    // The browser's volume is multiplied by the current shaped volume parameter, so previews
    // follow the main level: 0.5 at a setting of 0.8 plays at 0.4. The unnamed arguments have no
    // effect here.
    processor->playPreview (file, volume * processor->getParamHelper()->shapedValues[ParamIndex::volume]);
}

void KivComponent::setThisAsOriginalPreviewSample (int layer, int index)
{
    // Zone id 0 marks the snapshot as empty. It is set before the lookup so that a mapping that
    // can't be found leaves no snapshot, instead of an older one from another zone.
    previewSnapshot.zoneId = 0;
    processor->getAudioDataLoader()->withMapping (layer, index, [this] (MappedSample& mapping) { previewSnapshot = mapping; });
}

bool KivComponent::restoreOriginalPreviewSample (int layer, int index)
{
    bool restored = false;
    if (previewSnapshot.zoneId != 0)
    {
        processor->getAudioDataLoader()->withMapping (layer, index,
                                                      [this, &restored] (MappedSample& mapping)
                                                      {
                                                          // The same layer and index can refer to a different
                                                          // zone by now, for instance after a mapping was
                                                          // removed. Comparing ids keeps the old sample from
                                                          // being written into the wrong one.
                                                          if (mapping.zoneId != previewSnapshot.zoneId)
                                                              return;
                                                          // Only the sample reference and its start, end and
                                                          // loop points go back; edits to other fields of the
                                                          // mapping stay. No audio is loaded here, so true
                                                          // tells the caller that the fields changed and
                                                          // nothing more.
                                                          mapping.isromsample = previewSnapshot.isromsample;
                                                          mapping.url = previewSnapshot.url;
                                                          mapping.loopstartsample = previewSnapshot.loopstartsample;
                                                          mapping.loopendsample = previewSnapshot.loopendsample;
                                                          mapping.startsample = previewSnapshot.startsample;
                                                          mapping.endsample = previewSnapshot.endsample;
                                                          restored = true;
                                                      });
    }
    // A snapshot serves for one attempt. It is dropped even when the ids didn't match, so a second
    // call returns false.
    previewSnapshot.zoneId = 0;
    return restored;
}

bool KivComponent::hasOriginalPreviewSample (int layer, int index)
{
    bool kept = false;
    if (previewSnapshot.zoneId != 0)
        processor->getAudioDataLoader()->withMapping (
            layer, index, [this, &kept] (MappedSample& mapping) { kept = mapping.zoneId == previewSnapshot.zoneId; });
    // Asking also clears up: when the mapping at this place isn't the one the snapshot was taken
    // from, the snapshot is discarded. A later restore then does nothing, even if it is given the
    // original layer and index.
    if (! kept)
        previewSnapshot.zoneId = 0;
    return kept;
}
