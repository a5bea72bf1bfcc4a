/*
 * Empties a grain slot at note start, and binds it to a zone's audio as each grain starts.
 */
#include "engine/KivGrain.h"

#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"

void KivGrain::reset() noexcept
{
    window.done = true;
    for (float& h : history)
        h = 0.0f;
    phase = 0.0f;
    sourcePending = false;
}

void KivGrain::setSource (MappedSample* m) noexcept
{
    mapping = m;
    audio = nullptr;
    // Zero frames fail every position check in render, so null audio is never read.
    frames = 0;
    if (m == nullptr || m->sampleData == nullptr || m->length <= 0)
        return;
    const int32_t held = m->sampleData->getNumFrames();
    audio = m->sampleData->getAudio();
    frames = m->length < held ? m->length : held;
}
