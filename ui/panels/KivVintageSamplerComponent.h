#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include "ui/panels/KivGrainWindowKnobComponent.h"
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLedTextButtonComponent.h"

class KivCore;
class MappedSample;
class ParamHelper;

// The sample settings of one layer's current mapping: start, end and loop
// points, the loop switch, the mapping's filter, its time-stretch mode and
// the grain settings. The controls are bound to no parameter: every edit is
// written straight into the selected mapping (or into every mapping of the
// layer while "edit all" is on) under the sample loader's lock, as single
// 32-bit stores the engine picks up at its next read. Each knob carries the
// index of the parameter of the same meaning for the matrix learn.
//
// Message thread, except parameterChanged, which the parameter tree may call
// on the audio thread (a learned controller driving a UI point parameter);
// it only stores the value and hands it over through the async updater.
class KivVintageSamplerComponent : public juce::Component,
                                   public juce::Button::Listener,
                                   public juce::ComboBox::Listener,
                                   public juce::Slider::Listener,
                                   public juce::AudioProcessorValueTreeState::Listener,
                                   private juce::AsyncUpdater
{
public:
    KivVintageSamplerComponent (ParamHelper& paramHelper, KivCore& core, juce::Component* repaintTarget, int layerIndex);
    ~KivVintageSamplerComponent() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void comboBoxChanged (juce::ComboBox* combo) override;
    void sliderValueChanged (juce::Slider* knob) override;
    void buttonClicked (juce::Button* button) override;
    void resized() override;

    // Shows the mapping at `index` of the layer (nothing changes on screen
    // when there is none) and makes it the one edited.
    void setSelectedMappingIndex (int index);
    // Writes one knob's value into one mapping; other sliders write nothing.
    void updateSliderValues (MappedSample* mapping, juce::Slider* knob);

    // The knobs' value texts.
    static juce::String percentText (double v);
    static juce::String bipolarPercentText (double v);
    static juce::String frequencyText (double v);

    KivCore& core;
    ParamHelper& paramHelper;
    juce::Component* repaintTarget;
    const int layerIndex;
    int selectedMappingIndex = 0;
    bool editAll = false;

    std::unique_ptr<KivKnobComponent> startKnob, endKnob, loopStartKnob, loopEndKnob;
    std::unique_ptr<KivLedTextButtonComponent> loopButton;
    std::unique_ptr<KivComboBox> filterCombo;
    std::unique_ptr<KivKnobComponent> lowPassKnob, highPassKnob, cutoffKnob, resonanceKnob;
    std::unique_ptr<KivComboBox> stretchCombo;
    std::unique_ptr<KivKnobComponent> stretchKnob, sizeKnob;
    std::unique_ptr<KivKnobComponent> positionSpreadKnob, pitchSpreadKnob, densityKnob, stereoSpreadKnob;
    std::unique_ptr<KivGrainWindowKnobComponent> windowKnob;
    std::unique_ptr<KivKnobComponent> directionKnob, octaveKnob;

protected:
    // Whether the panel is on screen now (tests stand in for a window).
    virtual bool panelIsShowing() const { return isShowing(); }

private:
    void handleAsyncUpdate() override;

    // The mapping at `index` of the layer, or null. The caller holds the
    // sample loader's lock; the store lock is taken only for the look-up.
    MappedSample* lookUp (int index) const;
    int mappingCount() const;
    // Runs `write` on the selected mapping, or on every mapping of the layer
    // while editAll is on. The caller holds the sample loader's lock.
    template <typename Write>
    void forEachTarget (MappedSample& selected, Write&& write);

    // The visibility and alpha rules of a filter or stretch mode id.
    void showFilterMode (int id);
    void showStretchMode (int id);
    void setLoopAlpha (bool on);
    juce::Array<KivKnobComponent*> grainKnobs() const;

    // Handed from parameterChanged (any thread) to the message thread:
    // written by the notifying thread, read and cleared by handleAsyncUpdate.
    static constexpr int numUiPoints = 4;
    std::atomic<float> pendingPointValues[numUiPoints];
    std::atomic<bool> pendingPoints[numUiPoints];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivVintageSamplerComponent)
};
