#pragma once

#include "ui/shell/KivTextButtonComponent.h"

class KivCore;

// A message overlay with one OK button, covering its parent. Whoever shows it
// sets the message, adds it to the parent and marks an overlay as open; OK
// (on press) takes it off the parent and clears the mark. Message thread.
class InfoDialog : public juce::Component, public juce::Button::Listener
{
public:
    InfoDialog (juce::Component* parent, KivCore* processor);
    ~InfoDialog() override;

    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button* button) override;

    juce::Rectangle<int> getBoxArea() const;

    KivTextButtonComponent okButton { "OK", true };
    juce::Label messageLabel;
    juce::Component* parentComponent;
    KivCore* processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoDialog)
};
