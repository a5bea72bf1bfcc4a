#pragma once

#include <juce_core/juce_core.h>

// The five built-in waves as WAV file images in memory, generated once on
// first use and never changed afterwards. Each is mono at 44100 Hz and holds a
// whole number of cycles, so a loop over the whole wave is seamless and the
// wave sounds at middle C (about 261.63 Hz) when played at its root key 60 at
// 44.1 kHz. "Noise" is white noise from a fixed seed.
struct BuiltInWaves
{
    static constexpr int numWaves = 5;
    static constexpr double sampleRate = 44100.0;

    struct Description
    {
        const char* name;
        int numFrames;
        int bitsPerSample;
        int cycles; // 0 for the noise
    };

    static const Description& getDescription (int index) noexcept;

    // "Saw", "Rect", "Pulse", "Sine", "Noise", in this order.
    static const juce::StringArray& getNames();

    // The WAV image of the wave whose name equals `name` exactly, or null.
    static const juce::MemoryBlock* getWavData (const juce::String& name);

    // The generated samples (-1..1) before they are written as WAV.
    static juce::Array<float> generate (int index);
};
