#include "engine/KivGrainDistributor.h"

#include <cmath>
#include "samples/MappedSample.h"

namespace
{
// Bounds of a grain's pitch step. Far outside what any note asks for; they
// keep a broken spread or pitch from stalling a grain (step 0 or NaN) or
// from reading without end for one output frame.
constexpr float minStep = 1.0f / 65536.0f;
constexpr float maxStep = 4096.0f;

float orZero (float x) noexcept
{
    return x == x ? x : 0.0f;
}
} // namespace

KivGrainDistributor::KivGrainDistributor (int32_t seed) noexcept
    : random (seed)
{
    for (int i = 0; i < numGrains; ++i)
        grains[i].index = i;
}

void KivGrainDistributor::setNoteOn (MappedSample* m) noexcept
{
    mapping = m;
    startPending = burstPending = true;
    sampleCounter = 0;
    panSign = 1.0f;
    grainCount = 0;
    running = 0;
    for (auto& g : grains)
        g.reset();
}

bool KivGrainDistributor::startGrain (int index, float step, int32_t length, int32_t position, float pitchSpread,
                                      float positionSpread, float stereoSpread, float windowType, float direction,
                                      float randomOctave, int32_t windowStart) noexcept
{
    KivGrain& grain = grains[index];
    if (! grain.window.done)
        return false;

    grain.setSource (mapping);
    const int32_t R = grain.frames;

    if (randomOctave > 0.0f)
    {
        const float u = random.nextUnipolar();
        if (u > 1.0f - 0.8f * randomOctave)
            step *= 2.0f;
        if (u > 1.0f - 0.1f * randomOctave)
            step *= 2.0f;
    }

    // Four draws in this order, whatever the settings.
    const float rho1 = random.nextBipolar();
    const float rho2 = random.nextBipolar();
    const float u3 = random.nextUnipolar();
    const float u4 = random.nextUnipolar();

    float offset = orZero (rho1 * (positionSpread * positionSpread) * 88200.0f);
    offset = offset > -1.0e9f ? (offset < 1.0e9f ? offset : 1.0e9f) : -1.0e9f;
    int64_t p = (int64_t) offset + position;
    p = p < (int64_t) R - 1 ? p : (int64_t) R - 1;
    p = p > 0 ? p : 0;

    float e = orZero (rho2 * (pitchSpread * pitchSpread)) + 1.0f;
    e = e > -126.0f ? (e < 126.0f ? e : 126.0f) : -126.0f;
    float pitched = step + step * 0.5f * (fastPow2 (e) - 2.0f);
    pitched = pitched >= minStep ? (pitched <= maxStep ? pitched : maxStep) : minStep;

    float sigma = u3 * stereoSpread * panSign + 0.5f;
    sigma = sigma > 0.0f ? (sigma < 1.0f ? sigma : 1.0f) : (sigma == sigma ? 0.0f : 0.5f);

    int32_t sourceFrames = length < R - 2 ? length : R - 2;
    sourceFrames = sourceFrames > 0 ? sourceFrames : 0;
    const double fit = std::trunc ((double) sourceFrames / (double) pitched);
    const int32_t n = fit < (double) (R - 2) ? (int32_t) fit : (R - 2 > 0 ? R - 2 : 0);

    grain.window.start (n, windowType, windowStart);

    const bool forward = ! (orZero (direction) > u4);
    int32_t start;
    if (forward)
    {
        const int64_t last = (int64_t) R - 1 - sourceFrames;
        start = (int32_t) (p < last ? p : last);
        start = start > 0 ? start : 0;
    }
    else
    {
        const int64_t latest = p < (int64_t) R - 1 ? p : (int64_t) R - 1;
        start = (int32_t) (latest > sourceFrames + 1 ? latest : sourceFrames + 1);
    }

    grain.position = start;
    grain.step = pitched;
    grain.backward = ! forward;
    grain.index = index;
    grain.direction = forward ? 1 : -1;
    grain.gainLeft = 1.0f - sigma * sigma;
    grain.gainRight = 1.0f - (1.0f - sigma) * (1.0f - sigma);

    running |= 1u << index;
    sampleCounter = 0;
    startPending = false;
    ++grainCount;
    panSign = -panSign;
    return true;
}
