#pragma once

#include <juce_core/juce_core.h>

// What the layer views and the mapping editor ask of the sample browser
// column: show a sample file in it, and name the (layer, mapping) that its
// loads and auditions go to. Message thread.
class IKivSelectFileOrPad
{
public:
    virtual void selectFile (juce::File file) = 0;
    virtual void setSelectedMappingIndex (int layer, int mapping) = 0;

protected:
    ~IKivSelectFileOrPad() = default;
};
