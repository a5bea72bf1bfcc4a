#pragma once

#include <juce_core/juce_core.h>

// What the file list reports to the folder navigation. Message thread.
class IKivSelectDirectoryCallback
{
public:
    virtual void directorySelected (juce::File directory) = 0;
    virtual void directoryUp() = 0;
    virtual void setAsFavorite (juce::File directory) = 0;
    virtual void load (juce::File file) = 0;
    virtual void newFileSelected (juce::File file) = 0;
    virtual void playStopSelectedSample() = 0;

protected:
    ~IKivSelectDirectoryCallback() = default;
};
