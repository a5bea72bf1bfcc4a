#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Receives a slider's report of its current state (the parameter read-out).
class KivShowOnDisplayCallback
{
public:
    virtual ~KivShowOnDisplayCallback() = default;
    virtual void showSliderValue (juce::Slider* slider) = 0;
};
