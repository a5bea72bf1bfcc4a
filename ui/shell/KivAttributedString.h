#pragma once

#include <juce_graphics/juce_graphics.h>

// An attributed string whose text falls back to the system's sans-serif face
// when it holds characters the embedded fonts lack (beyond Latin Extended-B,
// apart from punctuation, super- and subscripts and currency signs).
class KivAttributedString : public juce::AttributedString
{
public:
    void setText (juce::String text, juce::Font font);

    // Whether the text needs the fallback face.
    static bool needsFallbackFont (const juce::String& text);
};
