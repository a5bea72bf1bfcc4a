/*
 * Picks one font for the whole string, keeping the requested height and style when it switches
 * face.
 */
#include "ui/shell/KivAttributedString.h"

bool KivAttributedString::needsFallbackFont (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = (juce::uint32) p.getAndAdvance();
        // The euro sign U+20AC passes, while the Cyrillic U+0416 ends the scan with true.
        if (c > 0x24e && (c < 0x2000 || c > 0x20cf))
            return true;
    }
    return false;
}

void KivAttributedString::setText (juce::String text, juce::Font font)
{
    juce::AttributedString::setText (text);
    if (needsFallbackFont (text))
        setFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), font.getHeight(), font.getStyleFlags()));
    else
        setFont (font);
    setWordWrap (juce::AttributedString::none);
}
