#pragma once

#include "ui/shell/KivSetOnDisplay.h"

// A flat horizontal bar with its value as a number in the middle, bipolar
// (from the centre) or from the left; reports hover, drag and wheel to a
// display like the knob. Owners set the range before it is shown.
// Message thread.
class SimpleSlider : public juce::Slider, public KivSetOnDisplay
{
public:
    SimpleSlider() = default;
    ~SimpleSlider() override = default;

    void setOnDisplay (KivShowOnDisplayCallback* callback) override { display = callback; }
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;

    // The bar drawn for the current value, and the number shown.
    juce::Rectangle<float> getBarArea() const;
    juce::String getDisplayText() const;

    bool bipolar = false;
    float displayScale = 1.0f;
    bool integerDisplay = false;
    KivShowOnDisplayCallback* display = nullptr;

private:
    double proportion() const;
    void report();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimpleSlider)
};
