#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include "engine/KivStretch.h"
#include "engine/dsp/kernels/FilterLanes.h"
#include "engine/dsp/kernels/LagrangeNodes.h"
#include "engine/dsp/kernels/StereoPair.h"
#include "samples/MappedSample.h"

class MappedSample;

// The input-converter side of a layer's converter model: turns the stream of
// source frames from the stretch engine into a stream at the converter rate,
// interpolating with a five-point Lagrange polynomial blended with the plain
// sample value, optionally low-passed by a fourth-order anti-alias filter.
// Works in bursts into a fixed 250-frame buffer. Audio thread only; nothing
// is allocated after construction.
class KivLagrangeResampler
{
public:
    static constexpr int bufferFrames = 250;

    explicit KivLagrangeResampler (KivStretch* stretch) noexcept;

    // Five-point Lagrange polynomial through h[0] at +2, h[1] at +1, h[2] at
    // 0, h[3] at -1 and h[4] at -2 (h[0] newest), for 0 <= x <= 1: P(0) = h[2]
    // and P(1) = h[1].
    static double lagrange (const float* h, double x) noexcept
    {
        double w[5];
        weights (x, w);
        return apply (h, w);
    }

    // The five node weights of the polynomial at x (shared by both channels).
    static constexpr void weights (double x, double* w) noexcept { Kernels::Lagrange::weights (x, w); }

    static double apply (const float* h, const double* w) noexcept { return Kernels::Lagrange::apply (h, w); }

    // Adds the next converter frame to *left and *right (the caller passes
    // zeros). step is source frames per converter frame, quality the blend
    // towards the polynomial (0 = sample and hold). Inline: the converter
    // asks once per converter frame.
    void resampleAndStretch (float* left, float* right, float stretchFactor, float step, float quality, bool filterOn) noexcept
    {
        resampleAndStretch (left, right, settingsFor (stretchFactor, step, quality, filterOn));
    }

    // What the bursts read of their arguments, worked out once for a run of
    // converter frames that share them.
    struct Settings
    {
        float stretchFactor, step, quality, grainSize;
        bool decimating, interpolating;
    };

    Settings settingsFor (float stretchFactor, float step, float quality, bool filterOn) const noexcept
    {
        // A step that is not a positive finite number would never finish a
        // source frame (or never produce one): play at the source rate instead.
        if (! (step > 0.0f) || ! (step <= 1024.0f))
            step = 1.0f;
        return { stretchFactor,
                 step,
                 quality,
                 mapping != nullptr ? mapping->stretchgrainsize : 0.5f,
                 step > 1.0f && filterOn,
                 step <= 1.0f && filterOn };
    }

    [[gnu::always_inline]] void resampleAndStretch (float* left, float* right, const Settings& settings) noexcept
    {
        if (outputCount < 1)
            produceBurst (settings);

        *left += outputBuffer[readIndex];
        *right += outputBuffer[readIndex + 1];
        readIndex += 2;
        outputCount -= 2;
    }

    // Converter frames into out (left and right interleaved), the ones
    // resampleAndStretch would hand out one after the other, until `more`
    // (asked after each) returns false or maxFrames are taken; returns how
    // many. Source frames are read at the same frames as there, and the
    // frames after the last one taken come out of the later calls as they
    // would.
    template <typename More>
    [[gnu::always_inline]] int takeFrames (float* out, int maxFrames, const Settings& settings, More&& more) noexcept;

    void setNoteOn (MappedSample* mapping) noexcept;

    struct AntiAliasFilter
    {
        void computeCoefficients (float step, float quality) noexcept;
        void reset() noexcept;

        // Both channels side by side: s0, s1 (section one) and s2, s3
        // (section two), each a (left, right) pair.
        float states[8] {};
        // b0, (a1, a1, a2, a2), (b1, b1, b2, b2), b0b, (a1b, a1b, a2b, a2b)
        // and (b1b, b1b, b2b, b2b) (the a's carry the sign of the feedback).
        alignas (16) float lanes[6][4] {};
    };

    KivStretch* stretch;
    AntiAliasFilter filter;
    float phase = 0.0f;
    Kernels::LagrangeHistory history;
    float outputBuffer[2 * bufferFrames] {};
    int32_t outputCount = 0;
    int32_t readIndex = 0;
    bool coefficientsDirty = true;
    MappedSample* mapping = nullptr;

private:
    [[gnu::always_inline]] void produceBurst (const Settings& settings) noexcept;
    void prepareBurst (const Settings& settings) noexcept
    {
        if (coefficientsDirty)
        {
            coefficientsDirty = false;
            filter.computeCoefficients (settings.step, settings.quality);
        }
    }
    // The burst's loop over source frames, with the history, the filter's
    // states, the phase and the count in registers (a store into the output
    // buffer could otherwise be taken to change them). While taking (from n
    // up to maxFrames), the converter frames go to out[n...] and `more`
    // decides after each whether to go on; the others go into the burst
    // buffer. It ends after the
    // source frame during which taking stopped or, for a plain burst, after
    // the first source frame that yields frames; a full buffer ends it within
    // a source frame. Returns n.
    template <typename More>
    [[gnu::always_inline]] int burstLoop (const Settings& settings, float* out, int n, int maxFrames, More&& more) noexcept;

    // A source frame whose converter frames did not all fit into the last
    // burst; the next burst finishes it before reading another.
    bool sourcePending = false;
    float pendingLeft = 0.0f, pendingRight = 0.0f;
};

// Inline: it runs once per source frame of every layer, inside the converter's burst.
[[gnu::always_inline]] inline void KivLagrangeResampler::produceBurst (const Settings& settings) noexcept
{
    outputCount = readIndex = 0;
    prepareBurst (settings);
    burstLoop (settings, nullptr, 0, 0, [] { return false; });
}

template <typename More>
[[gnu::always_inline]] inline int KivLagrangeResampler::takeFrames (float* out, int maxFrames, const Settings& settings,
                                                                    More&& more) noexcept
{
    int n = 0;
    // What the last burst left.
    while (outputCount > 0)
    {
        out[2 * n] = 0.0f + outputBuffer[readIndex];
        out[2 * n + 1] = 0.0f + outputBuffer[readIndex + 1];
        readIndex += 2;
        outputCount -= 2;
        ++n;
        if (! more() || n == maxFrames)
            return n;
    }

    outputCount = readIndex = 0;
    prepareBurst (settings);
    return burstLoop (settings, out, n, maxFrames, more);
}

template <typename More>
[[gnu::always_inline]] inline int KivLagrangeResampler::burstLoop (const Settings& settings, float* out, int n, int maxFrames,
                                                                   More&& more) noexcept
{
    const float stretchFactor = settings.stretchFactor, step = settings.step, quality = settings.quality;
    const float grainSize = settings.grainSize;
    const bool decimating = settings.decimating;
    const bool interpolating = settings.interpolating;
    bool taking = n < maxFrames;
    const bool tookFrames = taking;

    Kernels::LagrangeNodes nodes (history.nodes);
    Kernels::AntiAliasStates filterStates (filter.states, filter.lanes[0]);
    const auto filterFrame = [&filterStates] (float& l, float& r)
    {
        filterStates.step (l, r).split (l, r);
    };
    float ph = phase;
    int32_t count = 0;
    for (;;)
    {
        if (! sourcePending)
        {
            float l = 0.0f, r = 0.0f;
            stretch->resample (&l, &r, stretchFactor, grainSize, 1.0f);
            if (decimating)
                filterFrame (l, r);
            pendingLeft = l;
            pendingRight = r;
            sourcePending = true;
        }

        bool full = false;
        while (ph < 1.0f)
        {
            // The burst buffer is full: the rest of this source frame's
            // output comes in the next burst, from the same phase.
            if (count >= 2 * bufferFrames)
            {
                full = true;
                break;
            }

            // Phase +0 exactly: all bits clear.
            uint32_t phaseBits;
            std::memcpy (&phaseBits, &ph, sizeof (phaseBits));
            const Kernels::StereoPair p = phaseBits == 0 ? nodes.applyAtZero() : nodes.applyWeightsAt ((double) ph);
            float yl, yr;
            nodes.blend (quality, p).split (yl, yr);
            if (interpolating)
                filterFrame (yl, yr);
            if (taking)
            {
                // As resampleAndStretch adds the frame to a cleared one (a -0 comes out as +0).
                out[2 * n] = 0.0f + yl;
                out[2 * n + 1] = 0.0f + yr;
                ++n;
                taking = more() && n < maxFrames;
            }
            else
            {
                outputBuffer[count] = yl;
                outputBuffer[count + 1] = yr;
                count += 2;
            }
            ph += step;
        }
        if (full)
            break;

        ph -= 1.0f;
        nodes.push ({ pendingLeft, pendingRight });
        sourcePending = false;

        if (! taking && (tookFrames || count > 0))
            break;
    }

    phase = ph;
    outputCount = count;
    nodes.storeTo (history.nodes);
    filterStates.storeTo (filter.states);
    return n;
}
