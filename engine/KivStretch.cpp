#include "engine/KivStretch.h"

#include <algorithm>
#include <cmath>
#include "engine/DspPrimitives.h"
#include "samples/MappedSample.h"

KivStretch::KivStretch (ParamHelper* ph, int layerIndex, int voiceIndex, float rate)
    : sampleRate (rate),
      provider (ph, layerIndex, voiceIndex),
      paramHelper (ph),
      layerOffset (21 * layerIndex),
      grainEngine (ph, layerIndex),
      layer (layerIndex)
{
    prepare (rate);
}

KivStretch::Sizes KivStretch::sizesFor (int rate) noexcept
{
    Sizes s {};
    s.overlapBase = rate * 15 / 1000;
    s.maxSegment = rate * 35 / 1000 + 2 * s.overlapBase;
    s.maxWindow = std::max (s.maxSegment, s.overlapBase + (int32_t) (4.0f * (float) (s.maxSegment - s.overlapBase) + 0.5f));
    s.cyclicBase = (int32_t) ((float) rate * 4000.0f / 44100.0f);
    s.output = 20 * s.maxWindow;
    s.reference = 10 * s.overlapBase;
    s.candidate = 10 * s.maxWindow;
    s.cyclic = 12 * s.cyclicBase;
    return s;
}

void KivStretch::prepare (float rate)
{
    const int r = rate > 0.0f ? (int) rate : 44100;
    const Sizes s = sizesFor (r);
    outputBuffer.assign ((size_t) s.output, 0.0f);
    reference.assign ((size_t) s.reference, 0.0f);
    fadedReference.assign ((size_t) s.reference, 0.0f);
    candidate.assign ((size_t) s.candidate, 0.0f);
    cyclicBuffer.assign ((size_t) s.cyclic, 0.0f);
    preparedRate = r;
    intitialize (r, 17);
}

void KivStretch::intitialize (int rate, int periodMs) noexcept
{
    if (rate <= 0)
        rate = 44100;
    // Only derive counts that fit what prepare allocated.
    const int usable = rate > preparedRate ? preparedRate : rate;
    const Sizes s = sizesFor (usable);

    overlapBase = s.overlapBase;
    maxSegment = s.maxSegment;
    maxWindow = s.maxWindow;
    cyclicBase = s.cyclicBase;
    cyclicCapacity = 2 * cyclicBase;
    searchLength = usable * periodMs / 1000;
    outputSize = s.output;
    referenceSize = s.reference;
    candidateSize = s.candidate;
    cyclicSize = s.cyclic;

    std::fill (reference.begin(), reference.end(), 0.0f);
    std::fill (fadedReference.begin(), fadedReference.end(), 0.0f);
    std::fill (candidate.begin(), candidate.end(), 0.0f);
    std::fill (cyclicBuffer.begin(), cyclicBuffer.end(), 0.0f);

    outputCount = readIndex = 0;
    first = false;
    mode = 0;
    sourceEnded = false;
    ended = false;
    size = 0.0f;
}

void KivStretch::setSampleRate (float rate) noexcept
{
    sampleRate = rate;
    grainEngine.setSampleRate (rate);
}

void KivStretch::setNoteOn (MappedSample* mapping, int level) noexcept
{
    outputCount = readIndex = 0;
    refreshCounter = 0;
    first = true;
    provider.setNoteOn (mapping, level);
    mode = mapping != nullptr ? mapping->stretchmode : 0;
    levelFactor = 1.0f / (float) (level + 1);
    stepMultiplier = level > 0 ? fastPow2 ((float) level) : 1.0f;
    sourceEnded = ended = false;
}

void KivStretch::resample (float* left, float* right, float stretchFactor, float newGrainSize, float pitchStep) noexcept
{
    if (outputCount > 0)
    {
        *left = outputBuffer[(size_t) readIndex];
        *right = outputBuffer[(size_t) readIndex + 1];
        readIndex += 2;
        outputCount -= 2;
        return;
    }

    if (ended)
        return;

    // Stretch modes 1 to 3 read the source unstretched until their cycles
    // are filled in; every mode then behaves as mode 0.
    (void) stretchFactor;
    (void) newGrainSize;
    if (provider.resample (left, right, pitchStep))
        ended = true;
}
