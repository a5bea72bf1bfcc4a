#pragma once

#include <cstdint>
#include <string>
#include <vector>

/** The on-screen pixels of an X window (with its children), as 0xAARRGGBB.
    Kept apart from JUCE so that Xlib's macros stay out of JUCE code. */
struct X11WindowPixels
{
    int width = 0, height = 0;
    bool clipped = false; // part of the window lay off screen
    std::vector<std::uint32_t> argb;
    std::string error;
};

X11WindowPixels grabX11Window (unsigned long window);
