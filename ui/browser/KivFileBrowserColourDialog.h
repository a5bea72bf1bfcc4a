#pragma once

#include <juce_gui_extra/juce_gui_extra.h>
#include "ui/browser/IFileBrowserColourChangedCallback.h"

// The small colour picker for the favourite of the current folder: a
// saturation/brightness square and a hue strip over the file list. A press
// anywhere else in the process's windows closes it, except in its first
// 200 ms; a right-button press on it closes it too. It watches every press
// as a global mouse listener for its whole life. Message thread.
class KivFileBrowserColourDialog : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    KivFileBrowserColourDialog (IFileBrowserColourChangedCallback& callback, juce::Component& parent);
    ~KivFileBrowserColourDialog() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    void close();

    IFileBrowserColourChangedCallback& callback;
    juce::ColourSelector colourSelector { juce::ColourSelector::showColourspace | juce::ColourSelector::editableColour, 4, 0 };
    bool armed = false;
    juce::Component& parent;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileBrowserColourDialog)
};
