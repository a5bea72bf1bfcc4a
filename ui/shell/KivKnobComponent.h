#pragma once

#include "ui/shell/KivSetOnDisplay.h"

class ParamHelper;

// The rotary control of every continuous parameter: a slider drawn entirely
// here, with a name label under (or beside) the dial that gives way to the
// value label while the pointer is over it. A single click while a matrix
// slot waits for a destination makes this knob's parameter that slot's
// destination; SHIFT-dragging a matrix amount knob snaps the amount to whole
// units of its destination. Message thread.
class KivKnobComponent : public juce::Slider, public KivSetOnDisplay
{
public:
    KivKnobComponent();
    KivKnobComponent (ParamHelper* paramHelper, juce::String name, int paramIndex);
    ~KivKnobComponent() override;

    void initialize (juce::String name, int paramIndex);
    void setOnDisplay (KivShowOnDisplayCallback* callback) override { display = callback; }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void valueChanged() override;

    // Whether the knob is drawn highlighted (a learn is waiting and the
    // pointer is over it, or its parameter is a matrix destination).
    bool isHighlighted() const;
    // The knob value that puts matrix amount slot `slot` on whole units of
    // its destination, or -1 when the slot has no destination.
    double quantisedMatrixAmount (int slot) const;

    bool bipolar = false;
    bool showCap = true;
    int paramIndex = 0;
    bool mouseOver = false;
    bool keepNameOnHover = false;
    ParamHelper* paramHelper = nullptr;
    bool acceptsMatrixDestination = true;
    KivShowOnDisplayCallback* display = nullptr;
    std::unique_ptr<juce::Label> nameLabel;
    std::unique_ptr<juce::Label> valueLabel;
    bool labelsRight = false;
    bool editOnClick = false;
    int labelOffsetY = 0;

private:
    void report();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivKnobComponent)
};
