// The enciphered sample format. The input is the plain WAV image: it is
// enciphered with the program's key and written as a kivwav file, so the
// mutations reach the WAV reader behind the decipher step; lengths that are
// no multiple of the cipher's block keep a plain tail.

#include "FuzzSupport.h"
#include "samples/KivSampleLoader.h"
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static kivfuzz::ParameterRig rig;
    static const KivWavCipher cipher;

    juce::MemoryBlock image (data, size);
    cipher.encipher (image);

    // Enciphering and deciphering give back every byte.
    juce::MemoryBlock roundTrip (image);
    cipher.decipher (roundTrip);
    KIV_FUZZ_CHECK (roundTrip.getSize() == size && (size == 0 || std::memcmp (roundTrip.getData(), data, size) == 0));

    const auto file = kivfuzz::writeInput (static_cast<const std::uint8_t*> (image.getData()), image.getSize(), "input.kivwav");

    SampleDataContainer store;
    KivSampleLoader loader (store, &rig.paramHelper);
    auto* zone = store.addNewMapping (0);
    loader.loadSample (file.getFullPathName(), zone, false, true);

    if (zone->length > 0)
    {
        KIV_FUZZ_CHECK (zone->sampleData != nullptr && zone->sampleData->audio.size() >= (size_t) zone->length * 2);
        for (int point : { zone->startsample, zone->endsample, zone->loopstartsample, zone->loopendsample })
            KIV_FUZZ_CHECK (0 <= point && point < zone->length);
        for (float v : zone->sampleData->audio)
            KIV_FUZZ_CHECK (std::isfinite (v));
    }
    else
    {
        KIV_FUZZ_CHECK (zone->statusText.isNotEmpty());
    }

    return 0;
}
