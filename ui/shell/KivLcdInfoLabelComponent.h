#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/shell/KivDisplayParemterChangedCallback.h"

class KivCore;

// The read-out drawn like a small backlit LCD: the program name, the name
// and value text of the parameter touched last, and a ten-segment stereo
// meter of the engine's output. Every control reports to it; it repaints on
// its own 200 ms timer. Message thread; the engine's peak levels are read
// without a lock (a stale value only delays the meter by one tick).
class KivLcdInfoLabelComponent : public KivDisplayParemterChangedCallback, public juce::Component, public juce::Timer
{
public:
    explicit KivLcdInfoLabelComponent (KivCore* processor);
    ~KivLcdInfoLabelComponent() override;

    void showParameterValue (juce::String name, juce::String value) override;
    void resized() override;
    void timerCallback() override { repaint(); }
    void paint (juce::Graphics& g) override;

    // Whether meter segment i (0 = top) of a column at this level is lit.
    static bool isSegmentLit (int segment, float level, int height);

    juce::String nameLine;
    juce::String valueLine;
    KivCore* processor;
    std::unique_ptr<juce::Image> shadowImage;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivLcdInfoLabelComponent)
};
