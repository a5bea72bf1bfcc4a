#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The program's drop-down list: the framework's combo box and popup menu with
// the program's rounded look and a drawn arrow; it ignores the keyboard.
// Message thread.
class KivComboBox : public juce::ComboBox
{
public:
    KivComboBox();
    ~KivComboBox() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }

    // Fills the drop-down arrow at the right end of a component of that size
    // with the graphics' current colour.
    static void drawArrow (juce::Graphics& g, int width, int height);
    static void drawArrow (juce::Graphics& g, juce::Component& component)
    {
        drawArrow (g, component.getWidth(), component.getHeight());
    }
    static juce::Path getArrowPath (int width, int height);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivComboBox)
};
