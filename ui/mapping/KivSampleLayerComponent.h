#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/KivMidiKeyboardState.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/mapping/IMappingSelected.h"
#include "ui/mapping/KivWaveComponent.h"
#include "ui/panels/KivVintageSamplerComponent.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"
#include "ui/shell/KivSliderAttachment.h"
#include "ui/shell/KivTextButtonComponent.h"

class KivLcdInfoLabelComponent;

// The content of one layer tab: the layer's on switch and six level, tuning
// and stretch knobs bound to the layer's parameters, COPY and PASTE of the
// whole layer through the system clipboard as layer XML, "MIDI SELECT"
// (the current mapping follows the notes played), "EDIT ALL" (the sample
// panel edits every mapping of the layer), the wave frame with the layer's
// wave view, and the sample panel, to which it passes the wave view's
// current mapping.
//
// Message thread, except handleNoteOn, which the keyboard state calls on the
// audio thread for host MIDI: it stores the note and velocity and defers the
// look-up to handleAsyncUpdate.
class KivSampleLayerComponent : public juce::Component,
                                public juce::Button::Listener,
                                public KivMidiKeyboardState::Listener,
                                public juce::ComboBox::Listener,
                                public juce::AsyncUpdater,
                                public IMappingSelected
{
public:
    KivSampleLayerComponent (juce::Component* content, int layerIndex, KivCore* core, KivLcdInfoLabelComponent* display,
                             IKivSelectFileOrPad& browser);
    ~KivSampleLayerComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void comboBoxChanged (juce::ComboBox*) override {}
    void setSelectedMappingIndex (int index) override;
    void handleAsyncUpdate() override;
    void handleNoteOn (KivMidiKeyboardState* state, int channel, int note, float velocity) override;
    void handleNoteOff (KivMidiKeyboardState*, int, int, float) override {}
    void buttonClicked (juce::Button* button) override;

    // The clipboard actions of COPY and PASTE.
    void copyLayer();
    void pasteLayer();
    // The layer as the clipboard text COPY writes.
    juce::String getLayerText();
    // Replaces the layer's mappings by those the text describes; text that
    // is not the XML of a layer changes nothing and, unless it is empty, is
    // reported. False then.
    bool setLayerText (const juce::String& text);
    // The text's outermost element when it is well-formed XML of a layer
    // (any element with a "multisamples" child), else null.
    static std::unique_ptr<juce::XmlElement> parseLayerText (const juce::String& text);
    // A layer element as COPY writes it: "samplelayer0" to "samplelayer3"
    // holding a "multisamples" element.
    static bool isLayerElement (const juce::XmlElement& element);

    // Tells the user why a paste changed nothing.
    KivBrowserErrorReporter errorReporter;
    static inline const juce::String noLayerText { "The clipboard holds no sample layer: nothing was pasted." };

    KivWaveAreaComponent& getWaveArea() { return *waveFrame->waveArea; }

    KivCore& core;
    const int layerIndex;
    const int layerParamOffset;

    // The last note-on, transposed, and its velocity: written by
    // handleNoteOn on the keyboard state's thread, read by
    // handleAsyncUpdate on the message thread.
    std::atomic<int> midiNote { 0 };
    std::atomic<int> midiVelocity { 0 };

    std::unique_ptr<KivLedTextButtonComponent> onButton;
    std::unique_ptr<KivKnobComponent> volumeKnob, tuneKnob, fineKnob, delayKnob, stretchKnob, sizeKnob;
    std::unique_ptr<KivTextButtonComponent> copyButton, pasteButton;
    std::unique_ptr<KivWaveComponent> waveFrame;
    std::unique_ptr<KivTextButtonComponent> midiSelectButton;
    std::unique_ptr<KivVintageSamplerComponent> samplePanel;
    std::unique_ptr<KivTextButtonComponent> editAllButton;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> onAttachment;
    std::unique_ptr<KivSliderAttachment> knobAttachments[6];

protected:
    // Whether the panel is on screen now (tests stand in for a window).
    virtual bool panelIsShowing() const { return isShowing(); }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivSampleLayerComponent)
};
