#pragma once

#include <juce_core/juce_core.h>

// What the folder navigation passes on to the browser column: a file to
// load, the selection that moved, and the play/stop key. Message thread.
class IKivLoadFile
{
public:
    virtual void load (juce::File file) = 0;
    virtual void fileSelected (juce::File file) = 0;
    virtual void playStopSelectedSample() = 0;

protected:
    ~IKivLoadFile() = default;
};
