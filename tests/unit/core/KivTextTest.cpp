// Outside bytes into text: what is valid stays, what isn't is replaced by one
// character per bad sequence or refused, and nothing reads past the bytes.

#include <gtest/gtest.h>
#include "core/KivText.h"
#include <vector>

namespace
{
// Goes through CharPointer_UTF8 because a plain const char* is meant for ASCII in a juce::String.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

// Takes ints so that values above 0x7f can stand in the braces without a narrowing error; the cast
// to char keeps their bits.
std::vector<char> bytes (std::initializer_list<int> values)
{
    std::vector<char> out;
    for (auto v : values)
        out.push_back ((char) v);
    return out;
}

// Each case is handed over in a buffer of exactly its size, so that the
// address sanitizer sees any read past it.
std::optional<juce::String> decodeExact (const std::vector<char>& in, KivText::Invalid invalid)
{
    // An empty input still allocates one byte, though the size handed to decode stays 0.
    auto copy = std::make_unique<char[]> (juce::jmax ((size_t) 1, in.size()));
    std::copy (in.begin(), in.end(), copy.get());
    return KivText::decode (copy.get(), in.size(), invalid);
}

// One input with the outcome of both modes: the text when bad bytes are replaced, and whether
// refusing mode accepts it.
struct Case
{
    const char* what;
    std::vector<char> in;
    const char* replaced; // UTF-8 of the replaced text ("?" stands for U+FFFD)
    bool valid;
};
} // namespace

// A bad lead byte takes the continuation bytes after it into the same replacement, so e0 80 af
// gives one character, but a new lead byte starts afresh: e2 c3 a9 gives a replacement and then a
// valid character. A byte-order mark at the start selects UTF-16 and is dropped. There a surrogate
// pair is joined: d83c dfb9 is 0x10000 + (0x3c << 10) + 0x3b9 = U+1F3B9.
TEST (KivText, DecodesValidTextAndReplacesOrRefusesEachBadSequence)
{
    const Case cases[] = {
        { "empty", {}, "", true },
        { "ascii", bytes ({ 'a', 'b' }), "ab", true },
        { "two, three and four byte forms", bytes ({ 0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x8e, 0xb9 }),
          "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9", true },
        { "byte-order mark only", bytes ({ 0xef, 0xbb, 0xbf }), "", true },
        { "byte-order mark dropped", bytes ({ 0xef, 0xbb, 0xbf, 'x' }), "x", true },
        { "overlong NUL", bytes ({ 'u', 0xc0, 0x80, 'p' }), "u?p", false },
        { "overlong slash in three bytes", bytes ({ 0xe0, 0x80, 0xaf }), "?", false },
        { "overlong four bytes", bytes ({ 0xf0, 0x80, 0x80, 0xaf }), "?", false },
        { "surrogate", bytes ({ 0xed, 0xa0, 0x80, 'z' }), "?z", false },
        { "past U+10FFFF", bytes ({ 0xf4, 0x90, 0x80, 0x80 }), "?", false },
        { "lead byte F5", bytes ({ 0xf5, 0x80 }), "?", false },
        { "stray continuation bytes", bytes ({ 'a', 0x80, 0xbf, 'b' }), "a?b", false },
        { "cut two-byte ending", bytes ({ 'a', 0xc3 }), "a?", false },
        { "cut four-byte ending", bytes ({ 'a', 0xf0, 0x9f, 0x8e }), "a?", false },
        { "lead byte followed by a lead byte", bytes ({ 0xe2, 0xc3, 0xa9 }), "?\xc3\xa9", false },
        { "NUL inside", bytes ({ 'a', 0, 'b' }), "a?b", false },
        { "Latin-1", bytes ({ 'c', 'a', 'f', 0xe9 }), "caf?", false },
        { "UTF-16 LE", bytes ({ 0xff, 0xfe, 'h', 0, 0xac, 0x20 }), "h\xe2\x82\xac", true },
        { "UTF-16 BE with a pair", bytes ({ 0xfe, 0xff, 0xd8, 0x3c, 0xdf, 0xb9 }), "\xf0\x9f\x8e\xb9", true },
        { "UTF-16 mark only", bytes ({ 0xff, 0xfe }), "", true },
        { "UTF-16 mark, then the mark as a character", bytes ({ 0xff, 0xfe, 0xff, 0xfe }), "\xef\xbb\xbf", true },
        { "UTF-16 lone surrogate", bytes ({ 0xff, 0xfe, 0x00, 0xd8, 'a', 0 }), "?a", false },
        { "UTF-16 half a unit", bytes ({ 0xff, 0xfe, 'a', 0, 'b' }), "a?", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Swaps each "?" for the real replacement character, so no case can expect a literal
        // question mark.
        const auto expected = utf8 (c.replaced).replace ("?", juce::String::charToString (KivText::replacementCharacter));

        const auto replaced = decodeExact (c.in, KivText::Invalid::replace);
        // Replacing mode must give a text even for bad input; without one the next line would read
        // an empty optional.
        ASSERT_TRUE (replaced.has_value());
        EXPECT_EQ (*replaced, expected);
        // What comes out is a sound String: its length agrees with its bytes.
        EXPECT_EQ (std::strlen (replaced->toRawUTF8()), replaced->getNumBytesAsUTF8());

        const auto refused = decodeExact (c.in, KivText::Invalid::refuse);
        EXPECT_EQ (refused.has_value(), c.valid);
        // For valid input both modes must agree on the text.
        if (refused)
            EXPECT_EQ (*refused, expected);
    }
}

TEST (KivText, UsesTheCallersReplacement)
{
    // c0 80 is one bad sequence of two bytes and ff another of one byte, so five bytes become four
    // characters.
    const auto in = bytes ({ 'a', 0xc0, 0x80, 'b', 0xff });
    EXPECT_EQ (KivText::decode (in.data(), in.size(), KivText::Invalid::replace, '?').value(), "a?b?");
}

TEST (KivText, ReadsFilesWithinTheirLimit)
{
    juce::TemporaryFile temp;
    const auto file = temp.getFile();

    EXPECT_FALSE (KivText::readFile (file, 100).has_value()) << "a missing file";

    // The file ends in the middle of a two-byte character, which is valid up to the cut.
    const auto in = bytes ({ 'x', 0xc3 });
    file.replaceWithData (in.data(), in.size());
    // ef bf bd is U+FFFD in UTF-8, the replacement used when the caller names none.
    EXPECT_EQ (KivText::readFile (file, 100).value(), utf8 ("x\xef\xbf\xbd"));
    EXPECT_FALSE (KivText::readFile (file, 100, KivText::Invalid::refuse).has_value());
    // The limit counts bytes: the file has two, and it is refused whole rather than cut to one.
    EXPECT_FALSE (KivText::readFile (file, 1).has_value()) << "larger than the limit";

    // An empty file that exists must give an empty text, unlike the missing file above, which
    // gives no value. It is deleted first because create leaves an existing file's contents alone.
    file.deleteFile();
    file.create();
    EXPECT_EQ (KivText::readFile (file, 100).value(), juce::String());
}
