#pragma once

#include <juce_core/juce_core.h>

/** Saves what an X window shows on screen, its child windows included, as a
    PNG. The hosted editor draws into a child window of its own, which no
    JUCE snapshot of the host's component would hold, so the picture is read
    back from the X server. */
juce::Result saveWindowAsPng (unsigned long window, const juce::File& pngFile);
