#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The frame around the file list; it never scrolls by key, so the arrow keys
// reach the list. Message thread.
class KivViewport : public juce::Viewport
{
public:
    KivViewport() = default;
    ~KivViewport() override = default;

    bool keyPressed (const juce::KeyPress&) override { return false; }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivViewport)
};
