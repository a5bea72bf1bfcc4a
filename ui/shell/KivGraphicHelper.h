#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws the frame of every panel: a rounded rectangle with a gentle vertical
// gradient of the background colour and, for a titled panel, a title bar
// with the title. Owners keep one as a member (never shown) and call it from
// their paint. Message thread.
class KivGraphicHelper : public juce::Component
{
public:
    KivGraphicHelper() = default;
    ~KivGraphicHelper() override = default;

    void drawTitledBorder (juce::Graphics& g, juce::String title, int width, int height, int titleWidth,
                           juce::Colour titleColour);

    // Where drawTitledBorder puts a title: x 4 centred when the title is as
    // wide as the frame, else x 14 centred left.
    static juce::Rectangle<float> getTitleArea (int width, int titleWidth);
    static juce::Justification getTitleJustification (int width, int titleWidth);

private:
    JUCE_DECLARE_NON_COPYABLE (KivGraphicHelper)
};
