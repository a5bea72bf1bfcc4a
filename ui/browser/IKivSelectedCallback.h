#pragma once

#include <juce_core/juce_core.h>

// What a file-list row reports to its list. Message thread.
class IKivSelectedCallback
{
public:
    virtual void fileDoubleClicked (juce::File file) = 0;
    virtual void fileSelected (juce::File file) = 0;
    virtual void setAsFavorite (juce::File folder) = 0;

protected:
    ~IKivSelectedCallback() = default;
};
