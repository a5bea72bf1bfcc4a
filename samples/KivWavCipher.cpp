#include "samples/KivWavCipher.h"
#include "core/KivFileReader.h"
#include "core/KivFileWriter.h"

namespace
{
// The program's own kivwav key. Files written by earlier versions depend on
// this exact value; change it only through the settings entry.
const juce::uint8 builtInKey[KivWavCipher::keySize] = { 0x4b, 0x1f, 0x93, 0xd2, 0x07, 0x6e, 0xa5, 0x38, 0xc1, 0x5a, 0xe4, 0x2d,
                                                        0x96, 0x0b, 0x7f, 0xb3, 0x51, 0xce, 0x28, 0x84, 0xfa, 0x3c, 0x69, 0x12,
                                                        0xd7, 0x8e, 0x45, 0xa0, 0x1b, 0xf6, 0x63, 0x9d, 0x2a, 0xc8, 0x74, 0x0f,
                                                        0xb9, 0x56, 0xe1, 0x33, 0x8a, 0x17, 0xdc, 0x6b, 0x40, 0xf5, 0x9e, 0x21,
                                                        0x7c, 0xa3, 0x0e, 0xd9, 0x35, 0x82, 0x5f, 0xe8, 0x13, 0xb6, 0x4d, 0x90,
                                                        0xc7, 0x2e, 0x79, 0x04, 0xab, 0x58, 0xf1, 0x3a, 0x86, 0xdd, 0x62, 0x1e };

juce::MemoryBlock usableKey (const juce::MemoryBlock& key)
{
    return key.getSize() == (size_t) KivWavCipher::keySize ? key : KivWavCipher::defaultKivWavKey();
}

inline juce::uint32 readLE (const juce::uint8* p) noexcept
{
    return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24);
}

inline void writeLE (juce::uint8* p, juce::uint32 v) noexcept
{
    p[0] = (juce::uint8) v;
    p[1] = (juce::uint8) (v >> 8);
    p[2] = (juce::uint8) (v >> 16);
    p[3] = (juce::uint8) (v >> 24);
}
} // namespace

KivWavCipher::KivWavCipher() : cipher (builtInKey, keySize) {}

KivWavCipher::KivWavCipher (const juce::MemoryBlock& key) : cipher (usableKey (key).getData(), keySize) {}

juce::MemoryBlock KivWavCipher::defaultKivWavKey() { return juce::MemoryBlock (builtInKey, sizeof (builtInKey)); }

juce::String KivWavCipher::keyToSettingText (const juce::MemoryBlock& key) { return usableKey (key).toBase64Encoding(); }

juce::MemoryBlock KivWavCipher::keyFromSettingText (const juce::String& text)
{
    juce::MemoryBlock key;

    if (text.isNotEmpty() && key.fromBase64Encoding (text.trim()) && key.getSize() == (size_t) keySize)
        return key;

    return defaultKivWavKey();
}

void KivWavCipher::setKey (const juce::MemoryBlock& key)
{
    const auto k = usableKey (key);
    cipher = juce::BlowFish (k.getData(), keySize);
}

// Blowfish's own block calls work on two 32-bit halves; kivwav reads them
// little-endian. The MemoryBlock calls of the library would pad the data, so
// the blocks are walked here and the tail is left alone.
void KivWavCipher::encipher (void* data, size_t numBytes) const noexcept
{
    auto* p = static_cast<juce::uint8*> (data);

    for (size_t i = 0; i + 8 <= numBytes; i += 8)
    {
        auto left = readLE (p + i), right = readLE (p + i + 4);
        cipher.encrypt (left, right);
        writeLE (p + i, left);
        writeLE (p + i + 4, right);
    }
}

void KivWavCipher::decipher (void* data, size_t numBytes) const noexcept
{
    auto* p = static_cast<juce::uint8*> (data);

    for (size_t i = 0; i + 8 <= numBytes; i += 8)
    {
        auto left = readLE (p + i), right = readLE (p + i + 4);
        cipher.decrypt (left, right);
        writeLE (p + i, left);
        writeLE (p + i + 4, right);
    }
}

bool KivWavCipher::readFile (const juce::File& file, juce::MemoryBlock& wavImage, juce::int64 maxBytes) const
{
    // A FIFO or a device named like a sample is refused, not waited on.
    if (KivFileReader::readAll (file, juce::jmin (maxBytes, (juce::int64) std::numeric_limits<int>::max()), wavImage) !=
        KivFileReader::Outcome::ok)
        return false;

    decipher (wavImage);
    return true;
}

bool KivWavCipher::writeFile (const juce::MemoryBlock& wavImage, const juce::File& target) const
{
    juce::MemoryBlock enciphered (wavImage);
    encipher (enciphered);
    return KivFileWriter::replace (target, enciphered).wasOk();
}
