#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The navigation's search field. It accepts the keyboard focus only while
// the pointer is over it, so the file list keeps the arrow keys otherwise;
// a click into it takes the focus. Message thread.
class KivFileBrowserTextEditorFocus : public juce::TextEditor
{
public:
    KivFileBrowserTextEditorFocus() { setWantsKeyboardFocus (false); }
    ~KivFileBrowserTextEditorFocus() override = default;

    void mouseEnter (const juce::MouseEvent& e) override
    {
        setWantsKeyboardFocus (true);
        juce::TextEditor::mouseEnter (e);
    }

    void mouseExit (const juce::MouseEvent& e) override
    {
        setWantsKeyboardFocus (false);
        juce::TextEditor::mouseExit (e);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileBrowserTextEditorFocus)
};
