#include "ui/browser/KivSampleBrowserComponent.h"
#include "core/KivConstants.h"
#include "samples/KivLoaderMessage.h"
#include "ui/shell/KivLookAndFeel.h"

KivSampleBrowserComponent::KivSampleBrowserComponent (IKivSampleBrowser& browser, juce::ActionBroadcaster& messages,
                                                      juce::Array<juce::Component*>)
    : sampleBrowser (browser), broadcaster (messages)
{
    navigation = std::make_unique<KivFileNavigation> (sampleBrowser, *this);
    navigation->fileList->rootFolder = sampleBrowser.getDefaultPresetDirectory();
    addAndMakeVisible (*navigation);

    previewStrip = std::make_unique<KivSamplePreviewComponent> (*this, sampleBrowser);
    addAndMakeVisible (*previewStrip);

    presetsTab = std::make_unique<KivFileBrowserTextButton> ("PRESETS");
    presetsTab->setRadioGroupId (1);
    presetsTab->onClick = [this]
    {
        tabClicked (*presetsTab, true);
    };
    addAndMakeVisible (*presetsTab);

    samplesTab = std::make_unique<KivFileBrowserTextButton> ("SAMPLES");
    samplesTab->setRadioGroupId (1);
    samplesTab->onClick = [this]
    {
        tabClicked (*samplesTab, false);
    };
    samplesTab->setToggleState (true, juce::sendNotificationSync);
    addAndMakeVisible (*samplesTab);

    broadcaster.addActionListener (this);
    setWantsKeyboardFocus (false);
    startTimer (200);
}

KivSampleBrowserComponent::~KivSampleBrowserComponent()
{
    stopTimer();
    broadcaster.removeActionListener (this);
}

void KivSampleBrowserComponent::tabClicked (KivFileBrowserTextButton& tab, bool kits)
{
    // Runs for every click notification, also for the tab the radio group
    // switches off (first) and for a click on the tab that is on already.
    previewStrip->disablePreviewSilent();
    previewStrip->setVisible (! kits);
    if (tab.getToggleState())
    {
        // The user may have chosen another preset folder since.
        navigation->fileList->rootFolder = sampleBrowser.getDefaultPresetDirectory();
        navigation->setKitsMode (kits);
    }
}

void KivSampleBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (KivLookAndFeel::getInstance()->findColour (KivColourIds::background));
}

void KivSampleBrowserComponent::resized()
{
    const int W = getWidth(), H = getHeight(), b = W / 2;
    presetsTab->setBounds (2, 2, b, 24);
    samplesTab->setBounds (b + 4, 2, b, 24);
    navigation->setBounds (0, 34, W, H - 34);
    previewStrip->setBounds (0, H - 38, W, 40);
}

//==============================================================================
void KivSampleBrowserComponent::selectFile (juce::File file)
{
    shownFile = file;
    samplesTab->setToggleState (true, juce::sendNotificationSync);
    navigation->fileSelected (file);
}

void KivSampleBrowserComponent::fileSelected (juce::File file)
{
    // Selecting a preset file does nothing.
    if (file.getFullPathName().endsWith (".kivsmpl"))
        return;
    if (file.isDirectory())
        return;

    if (previewStrip->previewButton->getToggleState())
    {
        const auto current = sampleBrowser.getSamplePath (layerIndex, mappingIndex);
        if (current == juce::File())
        {
            // No mapping to audition in.
            previewStrip->disablePreviewSilent();
        }
        else
        {
            // Only the first selection of an audition keeps what it replaced.
            if (previewStrip->savedSamplePath.isEmpty())
            {
                previewStrip->savedSamplePath = current.getFullPathName();
                setOriginalPreviewSample();
            }
            loadForPreview (file);
        }
    }

    if (previewStrip->autoPlayButton->getToggleState())
    {
        // Off and on again, so the new file plays from its start.
        previewStrip->playButton->setToggleState (false, juce::sendNotificationSync);
        previewStrip->playButton->setToggleState (true, juce::sendNotificationSync);
    }
}

void KivSampleBrowserComponent::loadForPreview (juce::File file)
{
    if (file.getFullPathName().isNotEmpty())
        sampleBrowser.loadSampleOrPreset (file, layerIndex, mappingIndex, true);
}

void KivSampleBrowserComponent::play (float volume)
{
    auto& list = *navigation->fileList;
    const auto file = list.getRowFile (list.selectedIndex);
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        sampleBrowser.previewSample (file, layerIndex, volume, 0, 0);
}

void KivSampleBrowserComponent::stop() { sampleBrowser.previewSampleStop(); }

void KivSampleBrowserComponent::playStopSelectedSample()
{
    auto& button = *previewStrip->playButton;
    button.setToggleState (! button.getToggleState(), juce::sendNotificationSync);
}

void KivSampleBrowserComponent::previewEnabled (bool on)
{
    if (on)
    {
        if (! hasTarget())
        {
            previewStrip->disablePreviewSilent();
            return;
        }
        // The target's own sample and points are kept before the shown file
        // replaces them, so that switching PREVIEW off puts them back.
        if (shownFile.getFullPathName().isNotEmpty() && previewStrip->savedSamplePath.isEmpty())
        {
            previewStrip->savedSamplePath = sampleBrowser.getSamplePath (layerIndex, mappingIndex).getFullPathName();
            if (previewStrip->savedSamplePath.isNotEmpty())
                setOriginalPreviewSample();
        }
        loadForPreview (shownFile);
        return;
    }

    const auto saved = previewStrip->savedSamplePath;
    previewStrip->disablePreviewSilent();
    // The saved sample is reloaded only into the mapping it came from: a
    // mapping that took the target's place (after a restore, a preset load
    // or a deletion) keeps its own. A built-in wave's path has no extension:
    // the mapping's restored stored path is reloaded.
    if (saved.isNotEmpty() && sampleBrowser.restoreOriginalPreviewSample (layerIndex, mappingIndex))
        sampleBrowser.loadSampleOrPreset (juce::File (saved), layerIndex, mappingIndex, false);
}

void KivSampleBrowserComponent::setSelectedMappingIndex (int layer, int mapping)
{
    if (layer == layerIndex && mapping == mappingIndex)
        return;
    previewEnabled (false);
    layerIndex = layer;
    mappingIndex = mapping;
}

void KivSampleBrowserComponent::load (juce::File file)
{
    if (file.getFullPathName().isEmpty())
        return;
    // A file that is refused loads nothing: a running audition goes on, so
    // that switching PREVIEW off still puts the mapping's own sample back.
    const auto result = sampleBrowser.loadSampleOrPreset (file, layerIndex, mappingIndex, true);
    if (result.failed())
    {
        errorReporter.report (result);
        return;
    }
    previewStrip->disablePreviewSilent();
}

void KivSampleBrowserComponent::actionListenerCallback (const juce::String& message)
{
    if (KivLoaderMessages::fromText (message) == KivLoaderMessage::disablePreview)
        previewStrip->disablePreviewSilent();
    else
        endAuditionWithoutTarget();
}

void KivSampleBrowserComponent::timerCallback()
{
    if (! sampleBrowser.previewIsPlaying())
        previewFinished();
    endAuditionWithoutTarget();
}

bool KivSampleBrowserComponent::hasTarget() { return sampleBrowser.getSamplePath (layerIndex, mappingIndex) != juce::File(); }

void KivSampleBrowserComponent::endAuditionWithoutTarget()
{
    if (! previewStrip->previewButton->getToggleState())
        return;
    // The audition ends when its mapping is gone, or when the mapping it
    // saved was replaced (restore, preset load, layer clear, deletion); the
    // snapshot is dropped with it and nothing is put back.
    if (! hasTarget() ||
        (previewStrip->savedSamplePath.isNotEmpty() && ! sampleBrowser.hasOriginalPreviewSample (layerIndex, mappingIndex)))
        previewStrip->disablePreviewSilent();
}

void KivSampleBrowserComponent::previewFinished()
{
    previewStrip->playButton->setToggleState (false, juce::dontSendNotification);
}

void KivSampleBrowserComponent::setOriginalPreviewSample()
{
    sampleBrowser.setThisAsOriginalPreviewSample (layerIndex, mappingIndex);
}

void KivSampleBrowserComponent::restoreOriginalPreviewSample()
{
    sampleBrowser.restoreOriginalPreviewSample (layerIndex, mappingIndex);
}
