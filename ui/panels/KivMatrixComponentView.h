#pragma once

#include "ui/panels/KivMatrixEntryComponent.h"

// The content of the matrix panel's viewport: the ten slots in two columns
// of five. Closing the editor (destroying the view) ends any pending learn.
// Message thread.
class KivMatrixComponentView : public juce::Component
{
public:
    KivMatrixComponentView (KivCore* processor, juce::Viewport* viewport);
    ~KivMatrixComponentView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void refreshParameters();

    KivCore* processor;
    juce::Viewport* viewport;
    juce::OwnedArray<KivMatrixEntryComponent> entries;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivMatrixComponentView)
};
