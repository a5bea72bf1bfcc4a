#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KivCore;

// The synth page's tab container: tabs at the top, 22 pixels deep, only the
// current page visible, no background of its own. With a processor set (the
// layer tabs) every switch sends "Tab Changed" on the main loader's channel
// and is stored as the processor's current layer tab. Message thread.
class KivTabbedComponent : public juce::TabbedComponent
{
public:
    explicit KivTabbedComponent (juce::TabbedButtonBar::Orientation orientation = juce::TabbedButtonBar::TabsAtTop);
    ~KivTabbedComponent() override;

    void paint (juce::Graphics&) override {}
    void currentTabChanged (int newIndex, const juce::String& name) override;

    KivCore* processor = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivTabbedComponent)
};
