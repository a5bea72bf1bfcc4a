/*
 * Turns raw bytes into a String by checking every sequence before the framework sees it. decode
 * looks for a byte-order mark first: UTF-16 is converted unit by unit into a UTF-8 buffer,
 * anything else is checked as UTF-8 and copied whole when valid. Otherwise the text is refused, or
 * rebuilt with replacements. Each path ends in fromValidUtf8, which relies on those checks.
 */
#include "core/KivText.h"
#include "core/KivFileReader.h"
#include <string>

namespace
{
// The length of the valid UTF-8 sequence at p (at most `left` bytes), with
// its code point; 0 when the bytes there are not a whole valid sequence.
size_t validSequenceAt (const juce::uint8* p, size_t left, juce::juce_wchar& codePoint)
{
    // Read before any length check, so left must be at least 1.
    const auto b0 = p[0];
    if (b0 < 0x80)
    {
        codePoint = b0;
        // A NUL counts as invalid, so it can't cut a String short.
        return b0 != 0 ? 1 : 0;
    }

    size_t length = 0;
    juce::uint32 value = 0;
    juce::uint8 low = 0x80, high = 0xbf; // the range of the second byte

    // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII characters.
    if (b0 >= 0xc2 && b0 <= 0xdf)
    {
        length = 2;
        value = b0 & 0x1fu;
    }
    else if (b0 == 0xe0)
    {
        length = 3;
        value = b0 & 0x0fu;
        // A lower second byte would be an overlong form of something below U+0800.
        low = 0xa0;
    }
    else if (b0 == 0xed)
    {
        length = 3;
        value = b0 & 0x0fu;
        // A higher second byte would give a surrogate: ED A0 80 would be U+D800.
        high = 0x9f;
    }
    else if (b0 >= 0xe1 && b0 <= 0xef)
    {
        length = 3;
        value = b0 & 0x0fu;
    }
    else if (b0 == 0xf0)
    {
        length = 4;
        value = b0 & 0x07u;
        // A lower second byte would be an overlong form of something below U+10000.
        low = 0x90;
    }
    else if (b0 >= 0xf1 && b0 <= 0xf3)
    {
        length = 4;
        value = b0 & 0x07u;
    }
    else if (b0 == 0xf4)
    {
        length = 4;
        value = b0 & 0x07u;
        // A higher second byte would pass U+10FFFF.
        high = 0x8f;
    }
    else
        return 0;

    if (left < length)
        return 0;

    for (size_t i = 1; i < length; ++i)
    {
        const auto b = p[i];
        if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xbf))
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (b & 0x3fu);
    }

    codePoint = (juce::juce_wchar) value;
    return length;
}

// c must be a valid code point up to U+10FFFF, which needs at most the four bytes of the buffer.
// write moves dest on, so the bytes are taken from buffer.
void appendUtf8 (std::string& out, juce::juce_wchar c)
{
    char buffer[4];
    const auto n = juce::CharPointer_UTF8::getBytesRequiredFor (c);
    juce::CharPointer_UTF8 dest (buffer);
    dest.write (c);
    out.append (buffer, n);
}

// Builds the String from bytes already known to be valid UTF-8 without a NUL.
juce::String fromValidUtf8 (const char* text, size_t numBytes)
{
    // The framework looks at the first byte even of an empty range.
    if (numBytes == 0)
        return {};
    return juce::String (juce::CharPointer_UTF8 (text), juce::CharPointer_UTF8 (text + numBytes));
}

std::optional<juce::String> decodeUtf16 (const juce::uint8* p, size_t numBytes, bool bigEndian, KivText::Invalid invalid,
                                         juce::juce_wchar replacement)
{
    // Reads two bytes, so i + 1 must be below numBytes.
    const auto unitAt = [&] (size_t i) -> juce::uint32
    {
        return bigEndian ? (juce::uint32) ((p[i] << 8) | p[i + 1]) : (juce::uint32) ((p[i + 1] << 8) | p[i]);
    };

    std::string out;
    out.reserve (numBytes);
    size_t i = 0;

    for (; i + 1 < numBytes; i += 2)
    {
        const auto unit = unitAt (i);
        juce::juce_wchar c = (juce::juce_wchar) unit;
        bool valid = unit != 0;

        if (unit >= 0xd800 && unit <= 0xdbff)
        {
            valid = false;
            if (i + 3 < numBytes)
            {
                const auto next = unitAt (i + 2);
                if (next >= 0xdc00 && next <= 0xdfff)
                {
                    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
                    c = (juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (next - 0xdc00));
                    valid = true;
                    // Steps over the low half; the loop then steps over the high one. Without a
                    // matching low half nothing extra is skipped, so the next unit is still
                    // decoded on its own.
                    i += 2;
                }
            }
        }
        else if (unit >= 0xdc00 && unit <= 0xdfff)
        {
            valid = false;
        }

        if (! valid)
        {
            if (invalid == KivText::Invalid::refuse)
                return std::nullopt;
            c = replacement;
        }
        appendUtf8 (out, c);
    }

    if (i < numBytes) // half a unit at the end
    {
        if (invalid == KivText::Invalid::refuse)
            return std::nullopt;
        appendUtf8 (out, replacement);
    }

    return fromValidUtf8 (out.data(), out.size());
}
} // namespace

bool KivText::isValidUtf8 (const void* data, size_t numBytes)
{
    if (numBytes == 0)
        return true;
    if (data == nullptr)
        return false;

    const auto* p = static_cast<const juce::uint8*> (data);
    juce::juce_wchar c;
    for (size_t i = 0; i < numBytes;)
    {
        const auto n = validSequenceAt (p + i, numBytes - i, c);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::optional<juce::String> KivText::decode (const void* data, size_t numBytes, Invalid invalid, juce::juce_wchar replacement)
{
    // Empty input is an empty text even under refuse, so nullopt always means invalid text.
    if (data == nullptr || numBytes == 0)
        return juce::String();

    // An unusable replacement would itself make the output invalid, so it falls back to U+FFFD.
    if (replacement == 0 || ! juce::CharPointer_UTF32::canRepresent (replacement) ||
        (replacement >= 0xd800 && replacement <= 0xdfff))
        replacement = replacementCharacter;

    auto* p = static_cast<const juce::uint8*> (data);

    if (numBytes >= 2 && ((p[0] == 0xff && p[1] == 0xfe) || (p[0] == 0xfe && p[1] == 0xff)))
        return decodeUtf16 (p + 2, numBytes - 2, p[0] == 0xfe, invalid, replacement);

    if (numBytes >= 3 && p[0] == 0xef && p[1] == 0xbb && p[2] == 0xbf)
    {
        // A text of only the mark leaves zero bytes, which pass as valid and give an empty String.
        p += 3;
        numBytes -= 3;
    }

    if (isValidUtf8 (p, numBytes))
        return fromValidUtf8 (reinterpret_cast<const char*> (p), numBytes);

    if (invalid == Invalid::refuse)
        return std::nullopt;

    std::string out;
    out.reserve (numBytes + 16);
    juce::juce_wchar c;

    for (size_t i = 0; i < numBytes;)
    {
        const auto n = validSequenceAt (p + i, numBytes - i, c);
        if (n > 0)
        {
            // Valid sequences are copied unchanged. In C3 28 the lead byte fails and is replaced,
            // but 28 is no continuation byte, so it survives as "(".
            out.append (reinterpret_cast<const char*> (p + i), n);
            i += n;
            continue;
        }

        // One replacement for the lead byte and the continuation bytes that
        // follow it, however many there are.
        appendUtf8 (out, replacement);
        ++i;
        while (i < numBytes && (p[i] & 0xc0) == 0x80)
            ++i;
    }

    return fromValidUtf8 (out.data(), out.size());
}

juce::String KivText::fromBytes (const void* data, size_t numBytes)
{
    // With replace, decode always returns a text, so the fallback is never needed.
    return decode (data, numBytes, Invalid::replace).value_or (juce::String());
}

juce::String KivText::fromBytes (const juce::MemoryBlock& block) { return fromBytes (block.getData(), block.getSize()); }

std::optional<juce::String> KivText::readFile (const juce::File& file, juce::int64 maxBytes, Invalid invalid)
{
    juce::MemoryBlock data;
    if (KivFileReader::readAll (file, maxBytes, data) != KivFileReader::Outcome::ok)
        return std::nullopt;

    // The file's own byte-order mark picks the encoding, and invalid sequences become the default
    // replacement unless the caller refuses them.
    return decode (data.getData(), data.getSize(), invalid);
}
