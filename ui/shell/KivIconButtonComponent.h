#pragma once

#include "ui/shell/KivButton.h"

// A button drawn from an SVG icon in three colourings: off, on, and hovered,
// of which one child drawing is visible at a time. The icon's black is
// painted over with the colours, and replaceColour recolours the three
// drawings later (the colour scheme does so for the section locks).
// Message thread.
class KivIconButtonComponent : public KivButton
{
public:
    KivIconButtonComponent (juce::String& svgText, juce::Colour onColour, juce::Colour offColour, bool momentary);
    // From an icon parsed already (null: no drawings), so that many buttons
    // of one icon parse it once.
    KivIconButtonComponent (const juce::Drawable* icon, juce::Colour onColour, juce::Colour offColour, bool momentary);

    // An SVG text as a drawing; null when it does not parse.
    static std::unique_ptr<juce::Drawable> parseIcon (const juce::String& svgText);
    ~KivIconButtonComponent() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void enablementChanged() override {}
    void resized() override;
    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
    void buttonStateChanged() override;

    void updateVisibility();
    void replaceColour (juce::Colour newColour);

    // The drawing visible now (null when the SVG text did not parse).
    juce::Drawable* getVisibleIcon() const;

    std::unique_ptr<juce::Drawable> offIcon;
    std::unique_ptr<juce::Drawable> hoverIcon;
    std::unique_ptr<juce::Drawable> onIcon;
    juce::Colour offColour;
    juce::Colour hoverColour;
    juce::Colour onColour;
    juce::Colour backgroundColour { 0x00ffffffu };
    bool mouseOver = false;

private:
    void init (const juce::Drawable* icon, juce::Colour onColour, juce::Colour offColour);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivIconButtonComponent)
};
