#pragma once

#include <cstdint>
#include <cmath>
#include "core/RelaxedAtomic.h"
#include "engine/dsp/kernels/StereoPair.h"
#include "samples/MappedSample.h"

class ParamHelper;
class MappedSample;

// The reader at the bottom of a layer's playback chain. It keeps a fractional
// read position in a zone's audio, hands out one linearly interpolated stereo
// frame per call and moves the position by a step, handling start and end
// points, reverse play, the ten loop modes (forward, reverse, inverted and
// ping-pong loops in every combination), loop-point modulation, the crossfade
// around the loop boundary, the zone's attack and release ramps, channel swap,
// polarity and pan. It publishes its position for the editor's play cursors.
//
// Audio thread only. The zone's fields and audio are read without locks: the
// zone list only changes while processing is suspended. playPositions is
// written here and read by the editor's timers; a torn read only misplaces a
// cursor for one repaint.
class KivSampleProvider
{
public:
    static constexpr int numPositionSlots = 5;

    // paramHelper may be null (no modulation: every modulation input reads 0).
    KivSampleProvider (ParamHelper* paramHelper, int layer, int voiceIndex) noexcept;

    // Prepares a note on `mapping`; level is the decimation level 0..5 (the
    // reader then steps 2^level frames per call).
    void setNoteOn (MappedSample* mapping, int level) noexcept;

    // Writes one frame (overwriting), advances by step and returns `ended`.
    [[gnu::always_inline]] bool resample (float* left, float* right, float step) noexcept;

    // Applies the end and loop rules to a position that has just been
    // advanced; true when the position must jump to newPosition.
    [[gnu::always_inline]] bool evaluateIndex (double position, double step, double& newPosition) noexcept;

    // Takes over the prepared loop and prepares the next one.
    void calculateSampleLoopMod (bool swapped) noexcept;

    // One step of a ping-pong loop: the note enters the loop once `entered`
    // holds, then turns down when moving up and `turnDown` holds, and up when
    // moving down and `turnUp` holds, taking over the next loop (`swapped` as
    // calculateSampleLoopMod) at each turn. Never jumps.
    [[gnu::always_inline]] bool bounce (bool entered, bool turnDown, bool turnUp, bool swapped) noexcept
    {
        if (! inLoop)
        {
            if (entered)
                inLoop = true;
            return false;
        }
        if (direction > 0.0f && turnDown)
        {
            calculateSampleLoopMod (swapped);
            direction = -1.0f;
        }
        else if (direction < 0.0f && turnUp)
        {
            calculateSampleLoopMod (swapped);
            direction = 1.0f;
        }
        return false;
    }

    // Works out again which of the zone's per-frame treatments (loop
    // crossfade, channel swap, polarity, attack and release ramps) a frame
    // needs. Called at a note's start, when the loop changes and at the start
    // of every block run, so a zone edited while a note plays is heard from
    // the next block on.
    void refreshZoneFlags() noexcept;

    double position = 0.0;
    double readPosition = 0.0;
    int32_t layerOffset;
    bool ended = true;
    ParamHelper* paramHelper;
    const float* audio = nullptr;
    MappedSample* mapping = nullptr;
    bool pingPong = false;
    bool reverse = false;
    bool invertedLoop = false;
    float direction = 1.0f;
    bool inLoop = false;
    float endPosition = 0.0f;
    float startPosition = 0.0f;
    float loopStart = 0.0f, loopEnd = 0.0f;
    float nextLoopStart = 0.0f, nextLoopEnd = 0.0f;
    int32_t playMode = 0;
    float crossfadeLength = 0.0f;
    float stepMultiplier = 1.0f;
    int32_t voiceIndex;
    // Frames that may be read: the zone's length, never more than its audio
    // record holds.
    int32_t length = 0;

private:
    // How far ahead of the read position the reader asks for the zone's audio.
    static constexpr int64_t prefetchFrames = 16;

    float eff (int layerAIndex) const noexcept;
    void readFrame (double p, double& l, double& r) const noexcept;
    void readFrameAt (int64_t i, double f, double& l, double& r) const noexcept;
    struct TreatedFrame
    {
        float left, right, gain;
    };
    [[gnu::always_inline]] TreatedFrame treatFrame (double p, double d, double l, double r) const noexcept;
    void updateCrossfadeLength() noexcept;

    enum ZoneFlag : uint32_t
    {
        zoneCrossfade = 1,
        zoneSwap = 2,
        zoneInvert = 4,
        zoneRamps = 8
    };
    uint32_t zoneFlags = 0;
    // length as a double, for the per-frame bound.
    double lengthFrames = 0.0;
    // -1 for a reversed zone, else 1.
    float reverseSign = 1.0f;
    // Where this voice's play position is shown, or null for a voice the
    // editor does not track (set at a note's start).
    int* positionSlot = nullptr;

    // ParamHelper's effective values, which other threads write.
    const RelaxedAtomic<float>* effective;
};

// Inline: every layer of every voice reads one frame per source frame.
inline void KivSampleProvider::readFrame (double p, double& l, double& r) const noexcept
{
    // Read positions are never negative (and far below 2^63), where the
    // integer conversion is the floor; adding 0 turns a -0 into the +0 the
    // floor's fraction would give.
    p = p + 0.0;
    const int64_t i = (int64_t) p;
    readFrameAt (i, p - (double) i, l, r);
}

inline void KivSampleProvider::readFrameAt (int64_t i, double f, double& l, double& r) const noexcept
{
    Kernels::interpolatePair (audio + 2 * i, f, l, r);
}

// The zone's per-frame treatments of a frame read at p, moving by d: the
// crossfade at the loop boundary, channel swap, polarity and the ramps.
inline KivSampleProvider::TreatedFrame KivSampleProvider::treatFrame (double p, double d, double l, double r) const noexcept
{
    const MappedSample& m = *mapping;
    // Crossfade around the loop boundary. A loop of length 0 gives a
    // crossfade length of 0, which must not be divided by.
    if ((zoneFlags & zoneCrossfade) != 0)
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
    if ((zoneFlags & zoneSwap) != 0)
    {
        const float t = lf;
        lf = rf;
        rf = t;
    }
    if ((zoneFlags & zoneInvert) != 0)
    {
        lf = -lf;
        rf = -rf;
    }

    float g = 1.0f;
    if ((zoneFlags & zoneRamps) != 0)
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

    return { lf, rf, g };
}

[[gnu::always_inline]] inline bool KivSampleProvider::resample (float* left, float* right, float step) noexcept
{
    if (ended)
    {
        *left = *right = 0.0f;
        return true;
    }

    const MappedSample& m = *mapping;
    const double p = readPosition;
    const double p0 = p + 0.0;
    const int64_t i = (int64_t) p0;
    double l, r;
    readFrameAt (i, p0 - (double) i, l, r);

    const double d = (double) (direction * reverseSign * step * stepMultiplier);

    // Every layer of every voice reads its own stretch of audio: with dozens
    // of such streams the hardware prefetcher loses track, so the frames a
    // few cache lines ahead in the direction of play are asked for here. A
    // prefetch never faults, so an address past either end of the zone needs
    // no clamp; it is formed as an integer so as not to point outside the
    // audio.
    __builtin_prefetch ((const void*) ((uintptr_t) audio +
                                       (uintptr_t) (2 * (i + (d < 0.0 ? -prefetchFrames : prefetchFrames))) * sizeof (float)));

    float lf, rf, g = 1.0f;
    if (zoneFlags == 0)
    {
        lf = (float) l;
        rf = (float) r;
    }
    else
    {
        const TreatedFrame t = treatFrame (p, d, l, r);
        lf = t.left;
        rf = t.right;
        g = t.gain;
    }

    *left = g * lf * m.panLeftGain;
    *right = g * rf * m.panRightGain;

    position += d;
    double jumped;
    if (evaluateIndex (position, d, jumped))
        position = jumped;

    if (positionSlot != nullptr)
        *positionSlot = (int) p;

    if (position >= lengthFrames)
        position = lengthFrames - 1.0;
    readPosition = position > 0.0 ? position : 0.0;
    return ended;
}

inline bool KivSampleProvider::evaluateIndex (double x, double, double& newPosition) noexcept
{
    const double S = loopStart;
    const double E = loopEnd;

    // A forward loop, the most common mode, without the jump table.
    if (playMode == 2)
    {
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
    }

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

        // The ping-pong modes, by the bound that lets the note into the loop
        // and the bounds it turns down and up at.
        case 6: return bounce (x >= S, x >= E, x <= S, false);
        case 7: return bounce (x >= E, x >= S, x <= E, true);
        case 8: return bounce (x < E, x <= S, x >= E, true);
        case 9: return bounce (x < S, x <= E, x >= S, true);

        default: return false;
    }
}
