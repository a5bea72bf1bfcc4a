#include "core/KivStateXml.h"
#include "core/KivText.h"
#include "core/LeadingInteger.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>

juce::XmlElement* KivStateXml::findChild (const juce::XmlElement* parent, const juce::String& name)
{
    if (parent == nullptr)
        return nullptr;

    for (auto* child : parent->getChildIterator())
        if (isNamed (child, name))
            return child;

    return nullptr;
}

bool KivStateXml::isNamed (const juce::XmlElement* element, const juce::String& name)
{
    return element != nullptr && element->getTagName().equalsIgnoreCase (name);
}

int KivStateXml::readInt (const juce::XmlElement& e, const juce::String& name, int defaultValue)
{
    if (! e.hasAttribute (name))
        return defaultValue;

    return readLeadingInt (e.getStringAttribute (name)).value_or (defaultValue);
}

int KivStateXml::readInt (const juce::XmlElement& e, const juce::String& name, int defaultValue, int minimum, int maximum)
{
    return juce::jlimit (minimum, maximum, readInt (e, name, defaultValue));
}

float KivStateXml::readReal (const juce::XmlElement& e, const juce::String& name, float defaultValue)
{
    if (! e.hasAttribute (name))
        return defaultValue;

    const auto value = (float) e.getDoubleAttribute (name, (double) defaultValue);
    return std::isfinite (value) ? value : defaultValue;
}

float KivStateXml::readReal (const juce::XmlElement& e, const juce::String& name, float defaultValue, float minimum,
                             float maximum)
{
    return juce::jlimit (minimum, maximum, readReal (e, name, defaultValue));
}

bool KivStateXml::readBool (const juce::XmlElement& e, const juce::String& name, bool defaultValue)
{
    return e.getBoolAttribute (name, defaultValue);
}

float KivStateXml::readVersion (const juce::XmlElement& root) { return readReal (root, "version", 1.0f); }

bool KivStateXml::isRestorable (const juce::XmlElement* root, juce::String* whyNot)
{
    auto fail = [whyNot] (const char* text)
    {
        if (whyNot != nullptr)
            *whyNot = text;
        return false;
    };

    if (root == nullptr)
        return fail ("It holds no readable XML.");

    if (! isNamed (root, "kiv"))
        return fail ("It is not a KIV Sampler document.");

    auto* programs = findChild (root, "programs");
    if (programs == nullptr)
        return fail ("It holds no program.");

    if (! isNamed (programs->getFirstChildElement(), "program"))
        return fail ("It holds no program.");

    return true;
}

juce::XmlElement* KivStateXml::getProgram (const juce::XmlElement* root)
{
    return isRestorable (root) ? findChild (root, "programs")->getFirstChildElement() : nullptr;
}

bool KivStateXml::isNestingWithin (const char* text, size_t numBytes, int maxDepth)
{
    auto startsWith = [&] (size_t i, const char* what)
    {
        const auto n = std::strlen (what);
        return i + n <= numBytes && std::memcmp (text + i, what, n) == 0;
    };
    auto skipPast = [&] (size_t i, const char* what)
    {
        const auto n = std::strlen (what);
        for (; i + n <= numBytes; ++i)
            if (std::memcmp (text + i, what, n) == 0)
                return i + n;
        return numBytes;
    };

    int depth = 0;
    bool inTag = false;
    bool seenElement = false;
    char quote = 0;

    for (size_t i = 0; i < numBytes;)
    {
        const char c = text[i];

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
            ++i;
            continue;
        }

        if (inTag && (c == '"' || c == '\''))
        {
            quote = c;
            ++i;
            continue;
        }

        if (c == '<')
        {
            if (startsWith (i, "<!--"))
                i = skipPast (i, "-->");
            else if (startsWith (i, "<![CDATA["))
                i = skipPast (i, "]]>");
            else if (startsWith (i, "<?"))
            {
                // Our documents hold no processing instruction inside an
                // element, and the framework's parser loops forever on one
                // followed by text: such a text is refused unparsed.
                if (depth > 0)
                    return false;
                i = skipPast (i, "?>");
            }
            else if (startsWith (i, "<!"))
            {
                // A declaration has no place inside our elements, and its
                // content could hide an instruction from this scan.
                if (depth > 0)
                    return false;
                i = skipPast (i, ">");
            }
            else if (startsWith (i, "</"))
            {
                --depth;
                i = skipPast (i, ">");
                inTag = false;
            }
            else
            {
                // The framework's parser allows a gap after "<" (blanks,
                // and the instructions and comments it skips with them) and
                // takes digits, dots and dashes in names: whatever follows,
                // short of a closing tag, an instruction or a declaration,
                // opens an element for it.
                auto next = i + 1;
                while (next < numBytes && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) text[next]))
                    ++next;
                if (next < numBytes && std::strchr ("/?!>", text[next]) == nullptr)
                {
                    if (++depth > maxDepth)
                        return false;
                    inTag = true;

                    // The framework's parser loops forever on an instruction
                    // followed by text inside an element, and quotes,
                    // comments or declarations around it can hide it from
                    // this scan. Our documents hold no instruction after
                    // their first element, so any "<?" from here on, in
                    // whatever surrounds it, refuses the text unparsed.
                    if (! seenElement)
                    {
                        seenElement = true;
                        for (size_t j = i + 1; j + 1 < numBytes; ++j)
                            if (text[j] == '<' && text[j + 1] == '?')
                                return false;
                    }
                }
                ++i;
            }
            continue;
        }

        if (inTag && c == '>')
        {
            if (i > 0 && text[i - 1] == '/')
                --depth;
            inTag = false;
        }

        ++i;
    }

    return true;
}

bool KivStateXml::endsInsideHexReference (const char* text, size_t numBytes)
{
    // "&#x" and up to eight hex digits, then the end.
    size_t digits = 0;
    while (digits < numBytes && digits <= 8 &&
           juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[numBytes - 1 - digits]) >= 0)
        ++digits;
    if (digits > 8 || digits + 3 > numBytes)
        return false;
    const char* start = text + numBytes - digits - 3;
    return start[0] == '&' && start[1] == '#' && (start[2] == 'x' || start[2] == 'X');
}

std::unique_ptr<juce::XmlElement> KivStateXml::parseText (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    const auto numBytes = text.getNumBytesAsUTF8();
    if (! isNestingWithin (utf8, numBytes, maxNestingDepth) || endsInsideHexReference (utf8, numBytes))
        return nullptr;
    return juce::XmlDocument (text).getDocumentElement();
}

std::unique_ptr<juce::XmlElement> KivStateXml::parseChunk (const void* data, int sizeInBytes)
{
    // The framework's block: a magic number, the text length, the text.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return nullptr;

    const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stringLength <= 0)
        return nullptr;

    const auto* text = static_cast<const char*> (data) + 8;
    auto length = (size_t) juce::jmin (sizeInBytes - 8, stringLength);

    // The text ends at its terminating NUL, if the length counts it.
    if (const auto* nul = static_cast<const char*> (std::memchr (text, 0, length)))
        length = (size_t) (nul - text);

    // Our chunks hold UTF-8 text; one that isn't valid UTF-8 is refused
    // unparsed rather than guessed at.
    const auto decoded = KivText::decode (text, length, KivText::Invalid::refuse);
    if (! decoded.has_value())
        return nullptr;

    return parseText (*decoded);
}

juce::String KivStateXml::encodeAudio (const float* values, size_t numValues)
{
    if (values == nullptr || numValues == 0)
        return {};

    if constexpr (juce::ByteOrder::isBigEndian())
    {
        std::vector<juce::uint32> swapped (numValues);
        for (size_t i = 0; i < numValues; ++i)
        {
            juce::uint32 bits;
            std::memcpy (&bits, values + i, 4);
            swapped[i] = juce::ByteOrder::swap (bits);
        }
        return juce::Base64::toBase64 (swapped.data(), numValues * 4);
    }
    else
    {
        return juce::Base64::toBase64 (values, numValues * 4);
    }
}

void KivStateXml::decodeAudio (const juce::String& text, std::vector<float>& values, size_t maxFloats)
{
    juce::MemoryOutputStream bytes;
    // The framework stops at the first character outside the alphabet and
    // keeps what it decoded before it.
    juce::Base64::convertFromBase64 (bytes, text);

    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    size_t numFloats = bytes.getDataSize() / 4;
    numFloats -= numFloats % 2; // whole stereo frames only
    numFloats = std::min (numFloats, maxFloats - maxFloats % 2);

    values.reserve (values.size() + numFloats + 32);

    for (size_t i = 0; i < numFloats; ++i)
    {
        const auto bits = juce::ByteOrder::littleEndianInt (data + 4 * i);
        float v;
        std::memcpy (&v, &bits, 4);
        // NaN or infinite values would poison every filter they pass.
        values.push_back (std::isfinite (v) ? v : 0.0f);
    }
}
