#pragma once

#include <juce_graphics/juce_graphics.h>

// Told by the favourites' colour picker when the user picks a colour.
// Message thread.
class IFileBrowserColourChangedCallback
{
public:
    virtual void colourChanged (juce::Colour colour) = 0;

protected:
    ~IFileBrowserColourChangedCallback() = default;
};
