#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The navigation's path box: it draws the current folder's path itself
// (right-aligned, so a long path shows its end) and offers the file-system
// roots as items. It ignores every key, so the arrow keys reach the file
// list. Message thread.
class KivFileBrowserComboBoxComponent : public juce::ComboBox
{
public:
    KivFileBrowserComboBoxComponent() = default;
    ~KivFileBrowserComboBoxComponent() override = default;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress&) override { return false; }

    juce::Colour textColour;
    bool alignRight = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileBrowserComboBoxComponent)
};
