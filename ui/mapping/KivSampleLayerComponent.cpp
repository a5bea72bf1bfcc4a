#include "ui/mapping/KivSampleLayerComponent.h"
#include "core/ParamLayout.h"
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "core/KivStateXml.h"
#include "state/PresetHelper.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
using Lock = juce::GenericScopedLock<KivRecursiveMutex>;
// The version handed to the layer reader: above every conversion threshold,
// so the text is taken as it is.
constexpr double clipboardVersion = 99.0;
} // namespace

KivSampleLayerComponent::KivSampleLayerComponent (juce::Component* content, int layer, KivCore* processor,
                                                  KivLcdInfoLabelComponent* display, IKivSelectFileOrPad& browser)
    : core (*processor), layerIndex (layer), layerParamOffset (ParamLayout::layerOffset (layer))
{
    core.keyboardState.addListener (this);
    auto* helper = core.getParamHelper();

    onButton = std::make_unique<KivLedTextButtonComponent> ("On", false);
    addAndMakeVisible (*onButton);

    struct KnobSpec
    {
        std::unique_ptr<KivKnobComponent>* slot;
        const char* label;
        int index;
        bool bipolar;
    };
    const KnobSpec knobs[6] {
        { &volumeKnob, "Volume", ParamIndex::samplevolumea, true },
        { &tuneKnob, "Tune", ParamIndex::sampletunea, true },
        { &fineKnob, "Fine", ParamIndex::samplefinetunea, true },
        { &delayKnob, "Delay", ParamIndex::sampledelaya, false },
        { &stretchKnob, "Stretch", ParamIndex::samplestretcha, true },
        { &sizeKnob, "Size", ParamIndex::samplestretchsizea, true },
    };
    for (const auto& k : knobs)
    {
        *k.slot = std::make_unique<KivKnobComponent> (helper, k.label, k.index + layerParamOffset);
        (*k.slot)->bipolar = k.bipolar;
        addAndMakeVisible (**k.slot);
    }

    auto textButton = [this] (std::unique_ptr<KivTextButtonComponent>& slot, const char* text, bool momentary)
    {
        slot = std::make_unique<KivTextButtonComponent> (text, momentary);
        slot->addListener (this);
        addAndMakeVisible (*slot);
    };
    textButton (copyButton, "COPY", true);
    textButton (pasteButton, "PASTE", true);
    waveFrame = std::make_unique<KivWaveComponent> (content, layerIndex, core, browser, *this);
    addAndMakeVisible (*waveFrame);
    textButton (midiSelectButton, "MIDI SELECT", false);
    samplePanel = std::make_unique<KivVintageSamplerComponent> (*helper, core, waveFrame.get(), layerIndex);
    addAndMakeVisible (*samplePanel);
    textButton (editAllButton, "EDIT ALL", false);

    const auto& letter = LayerNames[juce::jlimit (0, 3, layerIndex)];
    auto& state = core.getParams()->getTreeState();
    onAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, "sampleenabled" + letter,
                                                                                           *onButton);
    const char* ids[6] { "samplevolume", "sampletune", "samplefinetune", "sampledelay", "samplestretch", "samplestretchsize" };
    for (int i = 0; i < 6; ++i)
    {
        auto& knob = **knobs[i].slot;
        knobAttachments[i] = std::make_unique<KivSliderAttachment> (state, ids[i] + letter, knob, display);
        knob.setOnDisplay (knobAttachments[i].get());
        // The bipolar knobs return to their centre; the delay has no value
        // to return to.
        knob.setDoubleClickReturnValue (knobs[i].bipolar, 0.5);
    }
}

KivSampleLayerComponent::~KivSampleLayerComponent()
{
    core.keyboardState.removeListener (this);
    cancelPendingUpdate();
    onAttachment.reset();
    for (auto& attachment : knobAttachments)
        attachment.reset();
}

void KivSampleLayerComponent::paint (juce::Graphics& g)
{
    g.setColour (KivLookAndFeel::getInstance()->findColour (KivColourIds::background));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) (getWidth() - 3), (float) (getHeight() - 4), 4.0f);
}

void KivSampleLayerComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    onButton->setBounds (20, 26, 60, 24);
    int x = 58;
    for (auto* knob : { volumeKnob.get(), tuneKnob.get(), fineKnob.get(), delayKnob.get(), stretchKnob.get(), sizeKnob.get() })
    {
        knob->setBounds (x, 14, 60, 58);
        x += 60 - 6;
    }
    copyButton->setBounds (12, 80, 54, 24);
    pasteButton->setBounds (68, 80, 54, 24);
    waveFrame->setBounds (0, 108, 396, 182);
    waveFrame->resized();
    midiSelectButton->setBounds (124, 80, 100, 24);
    samplePanel->setBounds (0, 290, W, H - 290);
    editAllButton->setBounds (W - 100, 284, 90, 24);
}

void KivSampleLayerComponent::setSelectedMappingIndex (int index) { samplePanel->setSelectedMappingIndex (index); }

//==============================================================================
void KivSampleLayerComponent::buttonClicked (juce::Button* button)
{
    if (button == editAllButton.get())
        samplePanel->editAll = editAllButton->getToggleState();
    else if (button == copyButton.get() && copyButton->getToggleState())
        copyLayer();
    else if (button == pasteButton.get() && pasteButton->getToggleState())
        pasteLayer();
}

juce::String KivSampleLayerComponent::getLayerText()
{
    auto& loader = *core.getAudioDataLoader();
    const auto element = PresetHelper::getMappingsXmlLayer ({}, core.getKivProperties()->getDefaultPresetDirectory(), loader,
                                                            layerIndex, false);
    // The preset file's own text form: the default header, lines wrapped at
    // 60 characters, CR LF line ends.
    return element != nullptr ? element->toString() : juce::String();
}

void KivSampleLayerComponent::copyLayer() { juce::SystemClipboard::copyTextToClipboard (getLayerText()); }

std::unique_ptr<juce::XmlElement> KivSampleLayerComponent::parseLayerText (const juce::String& text)
{
    // The clipboard may hold anything. Text nested deep enough to exhaust
    // the framework parser's stack is refused before parsing, and so is text
    // the parser finds broken (it would otherwise hand back the part it read
    // and the layer would be emptied for it).
    // A document cut short (which the parser also takes) never ends in '>'.
    if (! text.trimEnd().endsWithChar ('>') ||
        ! KivStateXml::isNestingWithin (text.toRawUTF8(), text.getNumBytesAsUTF8(), KivStateXml::maxNestingDepth))
        return {};
    juce::XmlDocument document (text);
    auto element = document.getDocumentElement();
    // Only a layer as COPY writes it replaces the layer: other XML that
    // happens to hold mappings would empty it for what it is not.
    if (element == nullptr || document.getLastParseError().isNotEmpty() || ! isLayerElement (*element))
        return {};
    return element;
}

bool KivSampleLayerComponent::isLayerElement (const juce::XmlElement& element)
{
    const auto name = element.getTagName();
    const auto number = name.fromFirstOccurrenceOf ("samplelayer", false, false);
    return name.startsWith ("samplelayer") && number.length() == 1 && number.containsOnly ("0123") &&
           KivStateXml::findChild (&element, "multisamples") != nullptr;
}

void KivSampleLayerComponent::pasteLayer() { setLayerText (juce::SystemClipboard::getTextFromClipboard()); }

bool KivSampleLayerComponent::setLayerText (const juce::String& text)
{
    const auto element = parseLayerText (text);
    if (element == nullptr)
    {
        // An empty clipboard is no mistake worth a word.
        if (text.trim().isNotEmpty())
            errorReporter.report (noLayerText);
        return false;
    }

    auto& loader = *core.getAudioDataLoader();
    // Voices are stopped and processing suspended for the whole exchange, so
    // no voice reads a mapping that is deleted here.
    KivSuspension suspension (loader);
    {
        const KivSuspension clearing (loader);
        const Lock lock (loader.sampleLoader->lock);
        loader.sampleDataContainer->clear (layerIndex);
    }
    PresetHelper::setMappingsXml (element.get(), {}, core.getKivProperties()->getDefaultPresetDirectory(), clipboardVersion,
                                  loader, layerIndex, false, nullptr);
    suspension.close();
    // The samples were read here, not by the loader's jobs: the views that
    // follow the loader are told as after any load, so the layer's wave and
    // name show the pasted mappings at once.
    loader.send (KivLoaderMessage::sampleLoaded);
    return true;
}

//==============================================================================
void KivSampleLayerComponent::handleNoteOn (KivMidiKeyboardState*, int, int note, float velocity)
{
    const int transpose = (int) core.getParamHelper()->effectiveValues[ParamIndex::layertransposea + layerParamOffset];
    midiNote.store (juce::jlimit (0, 127, note + transpose));
    midiVelocity.store ((int) (velocity * 127.0f));
    triggerAsyncUpdate();
}

void KivSampleLayerComponent::handleAsyncUpdate()
{
    if (! panelIsShowing())
    {
        midiSelectButton->setToggleState (false, juce::dontSendNotification);
        return;
    }
    if (! midiSelectButton->getToggleState())
        return;

    auto& loader = *core.getAudioDataLoader();
    const Lock lock (loader.sampleLoader->lock);
    auto* m = loader.sampleLoader->getPlayingMappingByMidiNote (layerIndex, midiNote.load(), midiVelocity.load());
    if (m == nullptr || m == loader.sampleLoader->defaultMapping.get())
        return;
    const int i = loader.sampleLoader->getMappedSampleIndex (layerIndex, *m);
    setSelectedMappingIndex (i);
    auto& view = getWaveArea();
    if (i != view.selectedMappingIndex)
    {
        view.storeSelectedIndex (i);
        view.repaint();
    }
}
