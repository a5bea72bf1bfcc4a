#pragma once

#include <juce_core/juce_core.h>

class MappedSample;

// The zones selected in the key grid, looked up again on every call (null
// where a selected index is past the end of the layer). Message thread.
class IGetSelectedMappings
{
public:
    virtual ~IGetSelectedMappings() = default;
    virtual juce::Array<MappedSample*> getSelectedMappings() = 0;
};
