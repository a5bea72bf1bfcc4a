#include "ui/mapping/KivSampleLayerOverviewComponent.h"
#include "core/ParamLayout.h"
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/PresetSelector.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivSampleLayerOverviewComponent::KivSampleLayerOverviewComponent (int layer, KivCore* core, KivLcdInfoLabelComponent* display)
    : processor (core), layerIndex (layer)
{
    letter = layer == 0 ? "A" : layer == 1 ? "B" : layer == 2 ? "C" : "D";
    paramIndexBase = ParamLayout::layerOffset (layer);
    setWantsKeyboardFocus (true);

    layerButton = std::make_unique<KivLedTextButtonComponent> (letter, false);
    layerButton->addListener (this);
    addAndMakeVisible (*layerButton);

    auto* helper = processor->getParamHelper();
    auto knob = [&] (std::unique_ptr<KivKnobComponent>& slot, const char* name, int offset, int x)
    {
        slot = std::make_unique<KivKnobComponent> (helper, name, paramIndexBase + offset);
        slot->setBounds (x, 18, 60, 58);
        slot->bipolar = true;
    };
    knob (volumeKnob, "Volume", ParamIndex::samplevolumea, 120);
    knob (panKnob, "Pan", ParamIndex::samplepana, 172);
    knob (fineKnob, "Fine", ParamIndex::samplefinetunea, 224);
    knob (coarseKnob, "Coarse", ParamIndex::layertransposea, 276);
    knob (tuneKnob, "Tune", ParamIndex::sampletunea, 328);
    for (auto* k : { volumeKnob.get(), panKnob.get(), fineKnob.get(), coarseKnob.get(), tuneKnob.get() })
        addAndMakeVisible (*k);

    const auto& x = LayerNames[juce::jlimit (0, 3, layer)];
    auto& state = processor->getParams()->getTreeState();
    layerAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "sampleenabled" + x,
                                                                                              *layerButton);
    auto attach = [&] (std::unique_ptr<KivSliderAttachment>& slot, const char* id, KivKnobComponent& k)
    {
        slot = std::make_unique<KivSliderAttachment> (state, id + x, k, display);
        k.setOnDisplay (slot.get());
        // After the attachment, which would return the knob to the
        // parameter's default: these return to their centre.
        k.setDoubleClickReturnValue (true, 0.5);
    };
    attach (volumeAttachment, "samplevolume", *volumeKnob);
    attach (panAttachment, "samplepan", *panKnob);
    attach (coarseAttachment, "layertranspose", *coarseKnob);
    attach (fineAttachment, "samplefinetune", *fineKnob);
    attach (tuneAttachment, "sampletune", *tuneKnob);

    refreshAlpha();
}

KivSampleLayerOverviewComponent::~KivSampleLayerOverviewComponent()
{
    layerAttachment.reset();
    volumeAttachment.reset();
    panAttachment.reset();
    coarseAttachment.reset();
    fineAttachment.reset();
    tuneAttachment.reset();
}

void KivSampleLayerOverviewComponent::refreshAlpha()
{
    const float alpha = layerButton->getToggleState() ? 1.0f : 0.2f;
    for (auto* k : { volumeKnob.get(), panKnob.get(), coarseKnob.get(), fineKnob.get(), tuneKnob.get() })
        if (k->getAlpha() != alpha)
            k->setAlpha (alpha);
}

// The attachment switches the button with a synchronous click on every
// parameter change, so the knobs follow automation, presets and other tabs.
void KivSampleLayerOverviewComponent::buttonClicked (juce::Button*) { refreshAlpha(); }

void KivSampleLayerOverviewComponent::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    auto* lf = KivLookAndFeel::getInstance();
    graphicHelper.drawTitledBorder (g, " ", W, H, 121, lf->findColour (KivColourIds::border));
    if (dragOver)
    {
        g.setColour (lf->findColour (KivColourIds::text).withAlpha ((juce::uint8) 0x80));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) H, 2.0f);
    }
}

void KivSampleLayerOverviewComponent::resized() { layerButton->setBounds (10, 0, 60, 24); }

//==============================================================================
void KivSampleLayerOverviewComponent::setDragOver (bool on)
{
    dragOver = on;
    repaint();
}

void KivSampleLayerOverviewComponent::fileDragEnter (const juce::StringArray&, int, int) { setDragOver (true); }
void KivSampleLayerOverviewComponent::itemDragEnter (const SourceDetails&) { setDragOver (true); }
void KivSampleLayerOverviewComponent::textDragEnter (const juce::String&, int, int) { setDragOver (true); }
void KivSampleLayerOverviewComponent::fileDragExit (const juce::StringArray&) { setDragOver (false); }
void KivSampleLayerOverviewComponent::itemDragExit (const SourceDetails&) { setDragOver (false); }
void KivSampleLayerOverviewComponent::textDragExit (const juce::String&) { setDragOver (false); }

void KivSampleLayerOverviewComponent::filesDropped (const juce::StringArray& files, int, int)
{
    setDragOver (false);
    const auto file = files.isEmpty() ? juce::File() : juce::File (files[0]);
    // The layer is replaced only by something that can fill it.
    const auto refusal = whyNotReplaceLayerWith (file);
    if (refusal.isNotEmpty())
    {
        errorReporter.report (refusal);
        return;
    }
    auto& loader = *processor->getAudioDataLoader();

    // Processing is suspended for the whole drop, and the voices stopped
    // when one plays the layer, so no voice reads a mapping of the layer
    // while it is replaced; notes held on the other layers play on.
    const auto suspension = loader.suspendStoppingVoicesOfLayer (layerIndex);

    // The import replaces the layer itself once it has read the whole file,
    // so a file it refuses leaves the layer as it was. Its refusal, or the
    // regions it had to leave out, are told as the browser tells them.
    if (file.hasFileExtension ("sfz"))
    {
        errorReporter.report (PresetSelector::loadSfzAllByFileName (*processor, file, layerIndex));
        loader.send (KivLoaderMessage::disablePreview);
        return;
    }

    {
        const auto clearing = loader.suspendStoppingVoicesOfLayer (layerIndex);
        const KivRecursiveMutex::ScopedLockType lock (loader.sampleLoader->lock);
        loader.sampleDataContainer->clear (layerIndex);
    }

    auto* mapping = loader.addMapping (layerIndex);
    mapping->isromsample = false;
    loader.loadSampleOrRom (file.getFullPathName(), mapping, true);

    loader.send (KivLoaderMessage::disablePreview);
}

juce::String KivSampleLayerOverviewComponent::whyNotReplaceLayerWith (const juce::File& file) const
{
    if (file == juce::File() || ! file.existsAsFile() || ! file.hasReadAccess() || file.getSize() <= 0)
        return unusableDropText;
    if (file.hasFileExtension ("sfz"))
        return {};
    if (! file.hasFileExtension (sampleFormats.removeCharacters ("*")))
        return unusableDropText;
    // The header decides before anything of the layer is touched: a file
    // the reader can't open would leave the layer with one empty mapping.
    const auto status = processor->getAudioDataLoader()->sampleLoader->probeSampleFile (file);
    return status.isEmpty() ? juce::String() : KivBrowserErrorReporter::unreadableSampleText (file, status);
}

void KivSampleLayerOverviewComponent::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    if (text.startsWithChar ('~') || text.startsWithChar ('/'))
        filesDropped (juce::StringArray (text), 0, 0);
    else
        setDragOver (false);
}

void KivSampleLayerOverviewComponent::textDropped (const juce::String& text, int, int)
{
    setDragOver (false);
    auto& loader = *processor->getAudioDataLoader();
    const KivSuspension suspension (loader);
    loader.loadByVstXmlInternal (layerIndex, text, loader.sampleLoader->getHighestNote (layerIndex) + 1, nullptr);
}
