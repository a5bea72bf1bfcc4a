#pragma once

#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivLcdLabelComponent.h"

struct VoiceTuning;

// One voice's row of the voice tuning dialog: five knobs that edit the
// voice's tuning record directly (cutoff and pitch offsets, attack, decay
// and release factors) and a read-out of the knob touched last. The knobs
// belong to no parameter. Message thread; the audio thread reads the record
// while this row writes it, one whole 32-bit field at a time.
class ServiceControlEntry : public juce::Component, public juce::Slider::Listener, public KivShowOnDisplayCallback
{
public:
    ServiceControlEntry();
    ~ServiceControlEntry() override;

    void setup (int voiceNumber, VoiceTuning* tuning);

    void showSliderValue (juce::Slider* slider) override;
    void sliderValueChanged (juce::Slider* slider) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Sets the knobs from the record without writing anything back.
    void refresh();

    // The knobs in the record's order: cutoff, pitch, attack, decay, release.
    KivKnobComponent knobs[5];
    KivLcdLabelComponent readOut;
    int voiceNumber = 1;
    VoiceTuning* tuning = nullptr;
    // The voice's activity as last copied from the record; not drawn.
    bool active = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ServiceControlEntry)
};
