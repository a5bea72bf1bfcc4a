/*
 * Checks the cipher for kivwav data on raw blocks, on buffers of many lengths and on files. Data
 * is enciphered in blocks of 8 bytes, and bytes after the last whole block stay as they are, so
 * the length never changes. Keys are 72 bytes, and setting text that yields no such key gives the
 * default one.
 */
#include <gtest/gtest.h>
#include "samples/KivWavCipher.h"

TEST (KivWavCipher, BlocksUseLittleEndianHalves)
{
    // Blowfish's published vector: an all-zero key (the 72-byte zero key
    // schedules the same) turns a zero block into 4EF99745 6198DD78. kivwav
    // stores each half little-endian.
    KivWavCipher cipher (juce::MemoryBlock (72, true));
    juce::uint8 block[8] {};
    cipher.encipher (block, sizeof (block));
    const juce::uint8 expected[8] = { 0x45, 0x97, 0xf9, 0x4e, 0x78, 0xdd, 0x98, 0x61 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (block[i], expected[i]) << i;
}

TEST (KivWavCipher, RoundTripKeepsLengthAndLeavesTheTailPlain)
{
    KivWavCipher cipher;
    juce::Random r (99);

    // The sizes lie on and around multiples of 8, including an empty buffer and ones too short for
    // a single block.
    for (int size : { 0, 1, 5, 7, 8, 9, 12, 15, 16, 17, 1000, 1003 })
    {
        juce::MemoryBlock original ((size_t) size);
        for (int i = 0; i < size; ++i)
            original[i] = (char) r.nextInt (256);

        auto data = original;
        cipher.encipher (data);
        ASSERT_EQ (data.getSize(), (size_t) size);

        // Integer division rounds down to whole blocks: 1003 / 8 * 8 = 1000, leaving a tail of 3
        // bytes.
        const int whole = size / 8 * 8;
        for (int i = whole; i < size; ++i)
            EXPECT_EQ (data[i], original[i]) << "tail byte " << i << " of " << size;
        if (whole > 0)
            EXPECT_NE (std::memcmp (data.getData(), original.getData(), (size_t) whole), 0) << size;

        cipher.decipher (data);
        EXPECT_EQ (data, original) << size;
    }
}

TEST (KivWavCipher, KeyComesFromTheSettingWithTheBuiltInDefault)
{
    const auto def = KivWavCipher::defaultKivWavKey();
    ASSERT_EQ (def.getSize(), 72u);

    EXPECT_EQ (KivWavCipher::keyFromSettingText ({}), def);
    EXPECT_EQ (KivWavCipher::keyFromSettingText ("not base64 at all"), def);
    juce::MemoryBlock shortKey (10, true);
    // The text decodes, but 10 bytes are not a full key, so the default is used.
    EXPECT_EQ (KivWavCipher::keyFromSettingText (shortKey.toBase64Encoding()), def);

    juce::MemoryBlock other (72, true);
    // One changed byte is enough to tell this key from the default in the comparisons below.
    other[3] = 7;
    EXPECT_EQ (KivWavCipher::keyFromSettingText (KivWavCipher::keyToSettingText (other)), other);

    // Different keys encipher differently; the default matches a default cipher.
    juce::MemoryBlock a (16, true), b (16, true), c (16, true);
    KivWavCipher().encipher (a);
    KivWavCipher (def).encipher (b);
    KivWavCipher (other).encipher (c);
    EXPECT_EQ (a, b);
    EXPECT_NE (a, c);
}

TEST (KivWavCipher, FileWriteReplacesAndReadsBack)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-cipher", "");
    dir.createDirectory();
    const auto target = dir.getChildFile ("x.kivwav");
    KivWavCipher cipher;

    juce::MemoryBlock big (100, true), image;
    for (int i = 0; i < 100; ++i)
        big[i] = (char) i;
    // The longer file comes first on purpose: appending 12 bytes would leave 112 and writing over
    // the start would leave 100, so only a replacement gives 12.
    ASSERT_TRUE (cipher.writeFile (big, target));

    juce::MemoryBlock small (12, true);
    // Byte 11 lies past the one whole block, bytes 0 to 7, so it must appear unchanged in the
    // file.
    small[11] = 42;
    ASSERT_TRUE (cipher.writeFile (small, target));
    EXPECT_EQ (target.getSize(), 12); // replaced, not appended to

    juce::MemoryBlock raw;
    target.loadFileAsData (raw);
    EXPECT_EQ (raw[11], 42); // plain tail

    ASSERT_TRUE (cipher.readFile (target, image, 1 << 20));
    EXPECT_EQ (image, small);
    // The file's 12 bytes exceed the limit of 4, so the read is refused.
    EXPECT_FALSE (cipher.readFile (target, image, 4)); // over the size limit
    EXPECT_FALSE (cipher.readFile (dir.getChildFile ("missing.kivwav"), image, 1 << 20));
    dir.deleteRecursively();
}
