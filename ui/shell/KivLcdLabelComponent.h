#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A label drawn in the LCD style of the read-out, right-aligned; clicks do
// nothing. The voice tuning dialog's value read-outs. Message thread.
class KivLcdLabelComponent : public juce::Label
{
public:
    KivLcdLabelComponent();
    ~KivLcdLabelComponent() override;

    void mouseDown (const juce::MouseEvent&) override {}
    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivLcdLabelComponent)
};
