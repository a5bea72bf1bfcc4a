#pragma once

#include "ui/shell/KivGraphicHelper.h"
#include "ui/shell/KivTextButtonComponent.h"

// An empty panel frame that holds the place of a panel the editor does not
// build yet, drawn like the panel's own frame (with its title, if it has
// one). A closable one carries an "X" button that takes it off its parent,
// as the overlays it stands for do. Message thread.
class KivPanelPlaceholder : public juce::Component,
                            private juce::Button::Listener
{
public:
    explicit KivPanelPlaceholder (juce::String title = {}, bool untitledFrameIsWider = false, bool closable = false);
    ~KivPanelPlaceholder() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    const juce::String title;
    const bool widerFrame;
    std::unique_ptr<KivTextButtonComponent> closeButton;
    KivGraphicHelper graphicHelper;

private:
    void buttonClicked (juce::Button*) override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivPanelPlaceholder)
};
