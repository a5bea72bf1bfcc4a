#include "engine/KivSampleProvider.h"
#include "core/ParamLayout.h"

#include <cmath>
#include "core/ParamHelper.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"

namespace
{
// Stands in for the modulation of a reader that has no parameters.
const RelaxedAtomic<float> noModulation[ParamIndex::count] {};

// How far ahead of the read position the reader asks for the zone's audio.
constexpr int64_t prefetchFrames = 16;
} // namespace

KivSampleProvider::KivSampleProvider (ParamHelper* ph, int layer, int voice) noexcept
    : layerOffset (ParamLayout::layerOffset (layer)),
      paramHelper (ph),
      voiceIndex (voice),
      effective (ph != nullptr ? ph->effectiveValues : noModulation)
{
}

float KivSampleProvider::eff (int layerAIndex) const noexcept
{
    return effective[layerAIndex + layerOffset];
}

void KivSampleProvider::updateCrossfadeLength() noexcept
{
    if (mapping->fadeinsamples == 0.0f)
    {
        crossfadeLength = 0.0f;
        return;
    }
    const float next = std::fabs (std::trunc (nextLoopEnd) - std::trunc (nextLoopStart));
    const float current = std::fabs (std::trunc (loopEnd) - std::trunc (loopStart));
    crossfadeLength = mapping->fadeinsamples * (next < current ? next : current);
}

void KivSampleProvider::setNoteOn (MappedSample* m, int level) noexcept
{
    mapping = m;
    ended = true;
    if (m == nullptr || m->length <= 0 || m->sampleData == nullptr)
        return;

    // Interpolation reads up to frame length + 1: keep two frames of the
    // record's tail (its overlap floats) beyond the last frame played.
    const int64_t safeFrames = (int64_t) m->sampleData->audio.size() / 2 - 2;
    length = (int64_t) m->length < safeFrames ? m->length : (int32_t) (safeFrames > 0 ? safeFrames : 0);
    if (length <= 0)
        return;

    invertedLoop = m->loopenabled && m->loopendsample < m->loopstartsample;
    reverse = m->reverse;
    pingPong = m->loopenabled && m->pingpongloop;

    if (! m->loopenabled)
        playMode = reverse ? 1 : 0;
    else if (! pingPong)
        playMode = (invertedLoop ? 4 : 2) + (reverse ? 1 : 0);
    else if (! reverse)
        playMode = invertedLoop ? 7 : 6;
    else
        playMode = invertedLoop ? 9 : 8;

    audio = m->sampleData->getAudio();
    stepMultiplier = level > 0 ? (float) std::exp2 ((double) level) : 1.0f;

    const float s = (float) m->startsample;
    const float e = (float) m->endsample;
    const float span = e - s;
    const float ms = eff (ParamIndex::samplestarta);
    const float me = eff (ParamIndex::sampleenda);
    const float len = (float) length;

    float p = reverse ? e - span * ms : s + span * ms;
    if (p < 0.0f)
        p = 0.0f;
    else if (p > len)
        p = len;
    position = readPosition = p;

    startPosition = s + span * ms;
    const float end = reverse ? s + span * me : e - span * me;
    endPosition = end < 0.0f ? 0.0f : (end > len ? len : end);

    loopStart = nextLoopStart = (float) m->loopstartsample;
    loopEnd = nextLoopEnd = (float) m->loopendsample;
    calculateSampleLoopMod (false);
    updateCrossfadeLength();

    direction = 1.0f;
    position = (float) position;
    readPosition = (float) readPosition;
    ended = false;
    inLoop = false;
    if (voiceIndex >= 0 && voiceIndex < numPositionSlots)
        m->playPositions[voiceIndex] = (int) position;
}

void KivSampleProvider::calculateSampleLoopMod (bool swapped) noexcept
{
    loopStart = nextLoopStart;
    loopEnd = nextLoopEnd;

    const float ls = eff (ParamIndex::sampleloopstarta);
    const float le = eff (ParamIndex::sampleloopenda);
    const float a = (float) mapping->loopstartsample;
    const float b = (float) mapping->loopendsample;
    const float span = std::fabs (b - a);
    const float first = swapped ? b : a;
    const float second = swapped ? a : b;
    const float len = (float) length;
    const float tail = len - second;

    const float off = std::trunc ((ls > 0.0f ? tail : first) * ls);
    float newFirst = first + off;
    newFirst = newFirst < 0.0f ? 0.0f : newFirst;
    newFirst = newFirst > len ? len : newFirst;

    float newSecond = (le > 0.0f ? tail : span) * le + (second + off);
    newSecond = newSecond < 0.0f ? 0.0f : (newSecond > len ? len : newSecond);

    if (newFirst == newSecond)
    {
        newFirst = newSecond - 1.0f;
        if (newFirst < 0.0f)
        {
            newFirst = 0.0f;
            newSecond = 1.0f;
        }
    }

    nextLoopStart = swapped ? newSecond : newFirst;
    nextLoopEnd = swapped ? newFirst : newSecond;
    updateCrossfadeLength();
}

void KivSampleProvider::readFrame (double p, double& l, double& r) const noexcept
{
    const double i = std::floor (p);
    const double f = p - i;
    const float* frame = audio + 2 * (int64_t) i;
    l = (double) frame[0] + f * ((double) frame[2] - (double) frame[0]);
    r = (double) frame[1] + f * ((double) frame[3] - (double) frame[1]);
}

bool KivSampleProvider::resample (float* left, float* right, float step) noexcept
{
    if (ended)
    {
        *left = *right = 0.0f;
        return true;
    }

    const MappedSample& m = *mapping;
    const double p = readPosition;
    double l, r;
    readFrame (p, l, r);

    const double d = (double) (direction * (reverse ? -1.0f : 1.0f) * step * stepMultiplier);

    // Every layer of every voice reads its own stretch of audio: with dozens
    // of such streams the hardware prefetcher loses track, so the frames a
    // few cache lines ahead in the direction of play are asked for here.
    {
        const int64_t ahead = (int64_t) p + (d < 0.0 ? -prefetchFrames : prefetchFrames);
        __builtin_prefetch (audio + 2 * (ahead < 0 ? 0 : (ahead < length ? ahead : (int64_t) length)));
    }

    // Crossfade around the loop boundary. A loop of length 0 gives a
    // crossfade length of 0, which must not be divided by.
    if (m.loopenabled && m.fadeinsamples > 0.0f && crossfadeLength > 0.0f)
    {
        const double lo = nextLoopStart < nextLoopEnd ? nextLoopStart : nextLoopEnd;
        const double hi = nextLoopStart < nextLoopEnd ? nextLoopEnd : nextLoopStart;
        if (p >= lo - 32.0 && p <= hi + 32.0)
        {
            bool toEnd = d > 0.0 && (pingPong || ! reverse);
            double delta = 0.0, q = -1.0;
            bool mirrored = pingPong;

            if (invertedLoop)
            {
                if (! reverse || pingPong)
                    toEnd = ! toEnd;
                else
                    toEnd = toEnd != (direction > 0.0f);
                mirrored = direction > 0.0f ? true : pingPong;
            }

            const double B = toEnd ? nextLoopEnd : nextLoopStart;
            const double other = toEnd ? nextLoopStart : nextLoopEnd;
            if (mirrored)
            {
                delta = (p - B) - d;
                q = B - delta;
            }
            else
            {
                delta = d + (B - p);
                q = other - delta;
            }

            if (q >= 0.0)
            {
                const double cf = crossfadeLength;
                double w = (cf - std::fabs (delta)) / cf;
                w = w < 1.0 ? w : 1.0;
                if (w > 0.0 && q <= (double) length)
                {
                    double ql, qr;
                    readFrame (q, ql, qr);
                    l = w * ql + (1.0 - w) * l;
                    r = w * qr + (1.0 - w) * r;
                }
            }
        }
    }

    float lf = (float) l, rf = (float) r;
    if (m.stereoinverse)
    {
        const float t = lf;
        lf = rf;
        rf = t;
    }
    if (m.phaseinverse)
    {
        lf = -lf;
        rf = -rf;
    }

    float g = 1.0f;
    if (m.attack != 0.0f || m.release != 0.0f)
    {
        const float k = std::trunc ((float) p);
        const float st = (float) m.startsample;
        const float n = (float) m.endsample - st;
        const float x = k - st;
        if (k < st || m.attack * n <= x)
        {
            if (k < (float) m.endsample)
            {
                const float R = m.release * n;
                const float y = std::trunc ((R - n) + x);
                if (y > 0.0f && R > 0.0f)
                    g = 1.0f - y / R;
            }
        }
        else
        {
            g = x / (m.attack * n);
        }
    }

    *left = g * lf * m.panLeftGain;
    *right = g * rf * m.panRightGain;

    position += d;
    double jumped;
    if (evaluateIndex (position, d, jumped))
        position = jumped;

    if (voiceIndex >= 0 && voiceIndex < numPositionSlots)
        mapping->playPositions[voiceIndex] = (int) p;

    if (position >= (double) length)
        position = (double) length - 1.0;
    readPosition = position > 0.0 ? position : 0.0;
    return ended;
}

bool KivSampleProvider::evaluateIndex (double x, double, double& newPosition) noexcept
{
    const double S = loopStart;
    const double E = loopEnd;

    switch (playMode)
    {
        case 0:
            if (x >= (double) endPosition)
                ended = true;
            return false;

        case 1:
            if (x <= (double) startPosition)
                ended = true;
            return false;

        case 2:
            if (! inLoop && x >= S)
            {
                inLoop = true;
                return false;
            }
            direction = 1.0f;
            if (x >= E + 1.0)
            {
                calculateSampleLoopMod (false);
                newPosition = (x - (E + 1.0)) + (double) loopStart;
                return true;
            }
            return false;

        case 3:
            if (! inLoop && x <= E)
            {
                inLoop = true;
                return false;
            }
            direction = 1.0f;
            if (x <= S - 1.0)
            {
                calculateSampleLoopMod (false);
                newPosition = (double) loopEnd - ((S - 1.0) - x);
                return true;
            }
            return false;

        case 4:
            if (direction > 0.0f && x >= S)
            {
                inLoop = true;
                direction = -1.0f;
                return false;
            }
            if (direction < 0.0f && x <= E - 1.0)
            {
                calculateSampleLoopMod (true);
                newPosition = (double) loopStart - ((E - 1.0) - x);
                return true;
            }
            return false;

        case 5:
            if (direction > 0.0f && x <= E)
            {
                inLoop = true;
                direction = -1.0f;
                return false;
            }
            if (direction < 0.0f && x >= S + 1.0)
            {
                calculateSampleLoopMod (true);
                newPosition = (x - (S + 1.0)) + (double) loopEnd;
                return true;
            }
            return false;

        case 6:
            if (! inLoop)
            {
                if (x >= S)
                    inLoop = true;
                return false;
            }
            if (direction > 0.0f && x >= E)
            {
                calculateSampleLoopMod (false);
                direction = -1.0f;
            }
            else if (direction < 0.0f && x <= S)
            {
                calculateSampleLoopMod (false);
                direction = 1.0f;
            }
            return false;

        case 7:
            if (! inLoop)
            {
                if (x >= E)
                    inLoop = true;
                return false;
            }
            if (direction > 0.0f && x >= S)
            {
                calculateSampleLoopMod (true);
                direction = -1.0f;
            }
            else if (direction < 0.0f && x <= E)
            {
                calculateSampleLoopMod (true);
                direction = 1.0f;
            }
            return false;

        case 8:
            if (! inLoop)
            {
                if (x < E)
                    inLoop = true;
                return false;
            }
            if (direction > 0.0f && x <= S)
            {
                calculateSampleLoopMod (true);
                direction = -1.0f;
            }
            else if (direction < 0.0f && x >= E)
            {
                calculateSampleLoopMod (true);
                direction = 1.0f;
            }
            return false;

        case 9:
            if (! inLoop)
            {
                if (x < S)
                    inLoop = true;
                return false;
            }
            if (direction < 0.0f && x >= S)
            {
                calculateSampleLoopMod (true);
                direction = 1.0f;
            }
            else if (direction > 0.0f && x <= E)
            {
                calculateSampleLoopMod (true);
                direction = -1.0f;
            }
            return false;

        default:
            return false;
    }
}
