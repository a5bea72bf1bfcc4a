#pragma once

#include <juce_core/juce_core.h>

// The value rules of the state document, shared by its writers and readers:
// element names are matched ignoring case, attribute names exactly; numbers
// read as far as they are numbers. Every reader that needs a number in a
// range asks for it here, so no value from a document reaches the engine
// unchecked.
struct KivStateXml
{
    static constexpr double currentVersion = 9.0;

    // The first child element whose tag equals the name ignoring case.
    static juce::XmlElement* findChild (const juce::XmlElement* parent, const juce::String& name);
    static bool isNamed (const juce::XmlElement* element, const juce::String& name);

    // An integer attribute: optional blanks, an optional sign and digits,
    // stopping at the first other character ("12.7" reads 12); values beyond
    // the 32-bit range saturate. The default when absent or without digits.
    static int readInt (const juce::XmlElement& e, const juce::String& name, int defaultValue);
    // The same, limited to [minimum, maximum].
    static int readInt (const juce::XmlElement& e, const juce::String& name, int defaultValue, int minimum, int maximum);

    // A real attribute as the framework's decimal reader gets it, narrowed
    // to float. Non-finite results (NaN, 1e400) give the default.
    static float readReal (const juce::XmlElement& e, const juce::String& name, float defaultValue);
    // The same, limited to [minimum, maximum].
    static float readReal (const juce::XmlElement& e, const juce::String& name, float defaultValue, float minimum, float maximum);

    // A boolean attribute: true when its first non-blank character is 1, t,
    // T, y or Y; the default when absent.
    static bool readBool (const juce::XmlElement& e, const juce::String& name, bool defaultValue);

    // The document version of a root element (1.0 when absent or not a
    // finite number).
    static float readVersion (const juce::XmlElement& root);

    // Checks that a document is one this instrument can restore: root "kiv"
    // with a "programs" child whose first child is "program". On failure
    // the text says why, in the words shown to the user.
    static bool isRestorable (const juce::XmlElement* root, juce::String* whyNot = nullptr);
    // The program element of a restorable document, else null.
    static juce::XmlElement* getProgram (const juce::XmlElement* root);

    // Parses document text. Text nested deeper than any document of ours is
    // refused before the framework's parser, which recurses per level, could
    // run out of stack on it, and so is text that ends inside a hexadecimal
    // character reference, which the parser reads past the text's end to
    // finish. Null when the text holds no element.
    static std::unique_ptr<juce::XmlElement> parseText (const juce::String& text);
    // The same for a host chunk in the framework's binary XML block.
    static std::unique_ptr<juce::XmlElement> parseChunk (const void* data, int sizeInBytes);
    // True when the UTF-8 text opens no more than maxDepth elements inside
    // each other (counted generously: every unquoted '<' before a name).
    static bool isNestingWithin (const char* text, size_t numBytes, int maxDepth);
    // True when the UTF-8 text ends in "&#x" and at most eight hex digits.
    static bool endsInsideHexReference (const char* text, size_t numBytes);

    static constexpr int maxNestingDepth = 64;

    // Embedded audio: little-endian float32 frames as standard Base64 (and
    // back). Decoding keeps what was decoded up to the first character
    // outside the alphabet, whole stereo frames only, and never more than
    // maxFloats values; non-finite values become silence.
    static juce::String encodeAudio (const float* values, size_t numValues);
    static void decodeAudio (const juce::String& text, std::vector<float>& values, size_t maxFloats);
};
