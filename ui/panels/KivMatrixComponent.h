#pragma once

#include "ui/panels/KivMatrixComponentView.h"
#include "ui/shell/KivGraphicHelper.h"

class KivLcdInfoLabelComponent;

// The MOD-MATRIX panel: ten matrix slots in a viewport. Its 100 ms timer
// brings the slots up to date whenever anything changed the matrix (a
// preset, the default preset, a knob click that completed a learn) and then
// repaints the whole editor, so every knob shows its new modulation. Message
// thread.
class KivMatrixComponent : public juce::Component, public juce::Timer
{
public:
    KivMatrixComponent();
    ~KivMatrixComponent() override;

    void initialize (KivCore* processor, KivLcdInfoLabelComponent* display, juce::Component* repaintTarget);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    KivCore* processor = nullptr;
    juce::Component* repaintTarget = nullptr;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<KivMatrixComponentView> view;
    KivGraphicHelper graphicHelper;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivMatrixComponent)
};
