// One sample file through the reader, as a zone of a fresh store. Built once
// per format; KIV_FUZZ_EXTENSION picks the reader (".wav", ".aiff", ".flac",
// ".ogg").

#include "ChecksumRepair.h"
#include "FuzzSupport.h"
#include "samples/KivSampleLoader.h"
#include <cmath>

#ifndef KIV_FUZZ_EXTENSION
 #error "KIV_FUZZ_EXTENSION must name the file type"
#endif

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    return 0;
}

// Ogg pages and FLAC frames carry checksums that nearly every random
// mutation breaks, and the decoders drop such a page or frame before looking
// at it: the mutator rewrites them after each mutation (KIV_FUZZ_CHECKSUMS
// names the format), so that mutations reach the decoders.
#ifdef KIV_FUZZ_CHECKSUMS
extern "C" size_t LLVMFuzzerMutate (std::uint8_t* data, size_t size, size_t maxSize);

extern "C" size_t LLVMFuzzerCustomMutator (std::uint8_t* data, size_t size, size_t maxSize, unsigned int)
{
    size = LLVMFuzzerMutate (data, size, maxSize);
 #if KIV_FUZZ_CHECKSUMS == 1
    kivfuzz::repairOggChecksums (data, size);
 #else
    kivfuzz::repairFlacChecksums (data, size);
 #endif
    return size;
}
#endif

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    static kivfuzz::ParameterRig rig;
    const auto file = kivfuzz::writeInput (data, size, juce::String ("input") + KIV_FUZZ_EXTENSION);

    SampleDataContainer store;
    KivSampleLoader loader (store, &rig.paramHelper);
    auto* zone = store.addNewMapping (0);
    loader.loadSample (file.getFullPathName(), zone, false, true);

    if (zone->length > 0)
    {
        // A loaded zone is one a voice may play: its points lie in the audio
        // and every frame it can reach is there, finite.
        KIV_FUZZ_CHECK (zone->sampleData != nullptr);
        const auto& audio = zone->sampleData->audio;
        KIV_FUZZ_CHECK (audio.size() >= (size_t) zone->length * 2);
        for (int point : { zone->startsample, zone->endsample, zone->loopstartsample, zone->loopendsample })
            KIV_FUZZ_CHECK (0 <= point && point < zone->length);
        KIV_FUZZ_CHECK (std::isfinite (zone->sampleRate) && zone->sampleRate >= KivSampleLoader::minSampleRate);

        for (float v : audio)
            KIV_FUZZ_CHECK (std::isfinite (v));
    }
    else
    {
        KIV_FUZZ_CHECK (zone->statusText.isNotEmpty());
    }

    return 0;
}
