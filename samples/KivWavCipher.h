#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

// The enciphered sample format "kivwav": the byte image of a WAV file whose
// whole 8-byte blocks are Blowfish-enciphered in place (ECB, each half read
// and written little-endian); the 0..7 bytes after the last whole block stay
// plain, so the file keeps its length. The 72-byte key comes from the user
// settings; defaultKivWavKey() is the program's own value, which every
// existing kivwav file was written with. The key is never logged or shown.
class KivWavCipher
{
public:
    static constexpr int keySize = 72;

    // Uses the default key.
    KivWavCipher();
    // A key of any other length than 72 bytes falls back to the default key.
    explicit KivWavCipher (const juce::MemoryBlock& key);

    static juce::MemoryBlock defaultKivWavKey();

    // The key as the settings file stores it (Base64), and back. Text that
    // does not decode to exactly 72 bytes gives the default key.
    static juce::String keyToSettingText (const juce::MemoryBlock& key);
    static juce::MemoryBlock keyFromSettingText (const juce::String& text);

    void setKey (const juce::MemoryBlock& key);

    // In place; the length never changes.
    void encipher (void* data, size_t numBytes) const noexcept;
    void decipher (void* data, size_t numBytes) const noexcept;
    void encipher (juce::MemoryBlock& data) const noexcept { encipher (data.getData(), data.getSize()); }
    void decipher (juce::MemoryBlock& data) const noexcept { decipher (data.getData(), data.getSize()); }

    // Reads a whole kivwav file and deciphers it; false when it can't be read
    // or is larger than maxBytes.
    bool readFile (const juce::File& file, juce::MemoryBlock& wavImage, juce::int64 maxBytes) const;
    // Enciphers a WAV image and writes it as the whole content of `target`
    // (replaced, never appended to); false when writing failed.
    bool writeFile (const juce::MemoryBlock& wavImage, const juce::File& target) const;

private:
    juce::BlowFish cipher;
};

// Settings key under which the kivwav key is stored (Base64 of 72 bytes).
inline const juce::String kivWavKeyProperty { "kivWavKeyProperty" };
