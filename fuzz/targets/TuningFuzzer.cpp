// A ".tun" tuning file's text through the reader of its note lines.

#include "FuzzSupport.h"
#include "core/KivMicrotuning.h"
#include <cmath>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    float table[128];
    for (int n = 0; n < 128; ++n)
        table[n] = (float) n;

    const int used = KivMicrotuning::readTuningText (kivfuzz::inputAsText (data, size), table);
    KIV_FUZZ_CHECK (used >= 0);

    // Every pitch a voice may be asked to play is finite and in range.
    for (float pitch : table)
        KIV_FUZZ_CHECK (std::isfinite (pitch) && pitch >= 0.0f && pitch <= KivMicrotuning::maxPitch);

    return 0;
}
