#pragma once

#include "engine/dsp/VoiceTuning.h"
#include "ui/panels/ServiceControlEntry.h"
#include "ui/shell/KivTextButtonComponent.h"

class KivCore;

// The voice tuning overlay ("Service Control / Voice Tuning"): one row per
// voice with its five tuning knobs, and a RANDOM button that scatters every
// voice's values by the INTENSITY knob. It edits the engine's voice tuning
// table directly; its 200 ms timer brings the knobs up to date while it is
// showing (a preset may have been loaded). Built once by the editor; a child
// of the editor's content only while open. Message thread.
class ServiceControlDialog : public juce::Component,
                             public juce::Button::Listener,
                             public juce::Slider::Listener,
                             public juce::Timer
{
public:
    ServiceControlDialog (juce::Component* parent, KivCore* processor);
    ~ServiceControlDialog() override;

    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;
    void sliderValueChanged (juce::Slider*) override {}
    void paint (juce::Graphics& g) override;

    // Sets every row's knobs from the table, writing nothing back.
    void refreshRows();
    // Draws new values for every voice, spread by the intensity knob.
    void randomise();

    ServiceControlEntry entries[VoiceTunings::count];
    KivKnobComponent intensityKnob;
    KivTextButtonComponent randomButton { "RANDOM", true };
    KivTextButtonComponent okButton { "OK", true };
    juce::Component* parent;
    KivCore* processor;
    int margin = 10;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceControlDialog)
};
