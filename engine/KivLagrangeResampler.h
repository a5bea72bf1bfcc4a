#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <emmintrin.h>
#include <immintrin.h>
#include "core/WideInstructions.h"
#include "core/StereoLanes.h"
#include "engine/KivStretch.h"
#include "samples/MappedSample.h"

class ParamHelper;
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

    KivLagrangeResampler (KivStretch* stretch, ParamHelper* paramHelper) noexcept;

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
    static constexpr void weights (double x, double* w) noexcept
    {
        const double a = -1.0 - x, b = -x, c = 1.0 - x, d = 2.0 - x, e = -2.0 - x;
        // Each weight is the product of the four other factors over its
        // node's denominator (24, 6, 4, 6, 24 with their signs).
        const double ab = a * b, cd = c * d;
        w[0] = ab * c * e * (1.0 / 24.0);
        w[1] = -(ab * d * e) * (1.0 / 6.0);
        w[2] = a * cd * e * 0.25;
        w[3] = -(b * cd * e) * (1.0 / 6.0);
        w[4] = ab * cd * (1.0 / 24.0);
    }

    struct Weights
    {
        double w[5];
    };
    static constexpr Weights weightsAt (double x) noexcept
    {
        Weights r {};
        weights (x, r.w);
        return r;
    }

    static double apply (const float* h, const double* w) noexcept
    {
        return (double) h[0] * w[0] + (double) h[1] * w[1] + (double) h[2] * w[2] + (double) h[3] * w[3] + (double) h[4] * w[4];
    }

    // A stereo history of five nodes, newest first, left and right side by
    // side per node, so that both channels go through one register.
    struct StereoHistory
    {
        alignas (16) float nodes[12] {};

        // Node i as (left, right, 0, 0).
        __m128 node (int i) const noexcept { return StereoLanes::loadPair (nodes + 2 * i); }

        // Every node one older; the newest becomes (l, r).
        void push (float l, float r) noexcept
        {
            const __m128 older = _mm_loadu_ps (nodes + 4);
            const __m128 newer = _mm_load_ps (nodes);
            _mm_storeu_ps (nodes + 6, older);
            _mm_storeu_ps (nodes + 2, newer);
            nodes[0] = l;
            nodes[1] = r;
        }

        void clear() noexcept
        {
            for (auto& n : nodes)
                n = 0.0f;
        }

        // apply for both channels (left, right, 0, 0), each lane doing
        // apply's arithmetic in the same order.
        __m128 apply (const double* w) const noexcept
        {
            return applyToNodes ([this] (int i) { return node (i); }, w);
        }

        // apply's sum over nodeAt (i) (node i in the low lanes).
        template <typename NodeAt>
        static __m128 applyToNodes (NodeAt&& nodeAt, const double* w) noexcept
        {
            auto term = [&nodeAt, w] (int i)
            {
                return _mm_mul_pd (_mm_cvtps_pd (nodeAt (i)), _mm_set1_pd (w[i]));
            };
            __m128d sum = term (0);
            sum = _mm_add_pd (sum, term (1));
            sum = _mm_add_pd (sum, term (2));
            sum = _mm_add_pd (sum, term (3));
            sum = _mm_add_pd (sum, term (4));
            return _mm_cvtpd_ps (sum);
        }

        // apply (weights (x)) with four lanes of doubles (AVX2): the
        // weights come four at a time and two nodes go through one register,
        // each lane doing weights' and apply's arithmetic in their order.
        KIV_WIDE_TARGET __m128 applyWeightsAt (double x) const noexcept
        {
            return applyWeightsTo (_mm_loadu_ps (nodes), _mm_loadu_ps (nodes + 4), node (4), x);
        }

        // applyWeightsAt for nodes held in registers: nodes 0 and 1 in
        // `first`, 2 and 3 in `second`, node 4 in the low lanes of `fifth`.
        static KIV_WIDE_TARGET __m128 applyWeightsTo (__m128 firstNodes, __m128 secondNodes, __m128 fifthNode, double x) noexcept
        {
            // (a, b, c, d) = (-1 - x, -x, 1 - x, 2 - x): -0 - x is -x for any
            // phase (which is never NaN).
            const __m256d abcd = _mm256_sub_pd (_mm256_setr_pd (-1.0, -0.0, 1.0, 2.0), _mm256_set1_pd (x));
            const __m256d e = _mm256_set1_pd (-2.0 - x);
            // (ab, ab, cd, cd), then (ab c, ab d, cd a, cd b).
            const __m256d products = _mm256_mul_pd (abcd, _mm256_permute_pd (abcd, 0b0101));
            const __m256d firstFour = _mm256_mul_pd (
                _mm256_mul_pd (_mm256_mul_pd (products, _mm256_permute2f128_pd (abcd, abcd, 1)), e),
                _mm256_setr_pd (1.0 / 24.0, -1.0 / 6.0, 0.25, -1.0 / 6.0));
            const __m128d fifth = _mm_mul_sd (_mm_mul_sd (_mm256_castpd256_pd128 (products), _mm256_extractf128_pd (products, 1)),
                                              _mm_set_sd (1.0 / 24.0));
            // Nodes 0 and 1, and 2 and 3, each pair in one register.
            const __m256d first = _mm256_mul_pd (_mm256_cvtps_pd (firstNodes), _mm256_permute4x64_pd (firstFour, 0b01010000));
            const __m256d second = _mm256_mul_pd (_mm256_cvtps_pd (secondNodes), _mm256_permute4x64_pd (firstFour, 0b11111010));
            __m128d sum = _mm_add_pd (_mm256_castpd256_pd128 (first), _mm256_extractf128_pd (first, 1));
            sum = _mm_add_pd (sum, _mm256_castpd256_pd128 (second));
            sum = _mm_add_pd (sum, _mm256_extractf128_pd (second, 1));
            sum = _mm_add_pd (sum, _mm_mul_pd (_mm_cvtps_pd (fifthNode), _mm_movedup_pd (fifth)));
            return _mm_cvtpd_ps (sum);
        }

        // The five nodes held in registers over a loop: nodes 0 and 1 in
        // `first`, 2 and 3 in `second`, node 4 in the low lanes of `fifth`.
        // The upper lanes of the last two only ever reach lanes that are
        // dropped.
        struct Held
        {
            __m128 first, second, fifth;

            explicit Held (const StereoHistory& h) noexcept
                : first (_mm_loadu_ps (h.nodes)), second (_mm_loadu_ps (h.nodes + 4)), fifth (_mm_loadu_ps (h.nodes + 8))
            {}

            void storeTo (StereoHistory& h) const noexcept
            {
                _mm_storeu_ps (h.nodes, first);
                _mm_storeu_ps (h.nodes + 4, second);
                StereoLanes::storePair (h.nodes + 8, fifth);
            }

            // StereoHistory::push: lr's low lanes become the newest node.
            void push (__m128 lr) noexcept
            {
                fifth = _mm_movehl_ps (second, second);
                second = _mm_shuffle_ps (first, second, _MM_SHUFFLE (1, 0, 3, 2));
                first = _mm_movelh_ps (lr, first);
            }

            // Node i in the low lanes.
            __m128 node (int i) const noexcept
            {
                switch (i)
                {
                    case 0: return first;
                    case 1: return _mm_movehl_ps (first, first);
                    case 2: return second;
                    case 3: return _mm_movehl_ps (second, second);
                    default: return fifth;
                }
            }

            // StereoHistory::apply and applyWeightsAt on the held nodes.
            __m128 apply (const double* w) const noexcept
            {
                return applyToNodes ([this] (int i) { return node (i); }, w);
            }
            KIV_WIDE_TARGET __m128 applyWeightsAt (double x) const noexcept { return applyWeightsTo (first, second, fifth, x); }

            __m128 blend (float quality, __m128 p) const noexcept { return blendWith (quality, second, p); }
        };

        // (1 - quality) * the middle node + quality * p, per lane.
        __m128 blend (float quality, __m128 p) const noexcept { return blendWith (quality, node (2), p); }

        static __m128 blendWith (float quality, __m128 middle, __m128 p) noexcept
        {
            return _mm_add_ps (_mm_mul_ps (_mm_set1_ps (1.0f - quality), middle), _mm_mul_ps (_mm_set1_ps (quality), p));
        }
    };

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
    template <bool wideLoops, typename More>
    [[gnu::always_inline]] int takeFrames (float* out, int maxFrames, const Settings& settings, More&& more) noexcept;

    void setNoteOn (MappedSample* mapping, int level) noexcept;

    struct AntiAliasFilter
    {
        void computeCoefficients (float step, float quality) noexcept;
        // Both channels side by side. A section's two states (first left,
        // first right, second left, second right) are one register; the new
        // states are (a1, a1, a2, a2) y + (b1, b1, b2, b2) x + (s1, -0):
        // adding -0 leaves the second state's sum exactly as the scalar
        // a2 y + b2 x.
        void process (float& l, float& r) noexcept
        {
            __m128 first = _mm_loadu_ps (s0), second = _mm_loadu_ps (s2);
            const __m128 z = step (first, second, l, r);
            _mm_storeu_ps (s0, first);
            _mm_storeu_ps (s2, second);
            StereoLanes::split (z, lastOutput[0], lastOutput[1]);
            StereoLanes::split (z, l, r);
        }

        // process on states held in registers over a loop: `first` is
        // (s0, s1) and `second` (s2, s3), as process loads them. Returns the
        // output as (left, right, left, right).
        __m128 step (__m128& first, __m128& second, float l, float r) const noexcept
        {
            auto coefficient = [this] (int k)
            {
                return _mm_load_ps (lanes[k]);
            };
            const __m128 negativeZero = _mm_set1_ps (-0.0f);
            const __m128 in = _mm_setr_ps (l, r, l, r);
            // Section 1: y = b0 x + s0, then s0 and s1 anew.
            const __m128 y1 = _mm_add_ps (_mm_mul_ps (coefficient (0), in), first);
            const __m128 y = _mm_movelh_ps (y1, y1);
            first = _mm_add_ps (_mm_add_ps (_mm_mul_ps (coefficient (1), y), _mm_mul_ps (coefficient (2), in)),
                                _mm_movehl_ps (negativeZero, first));
            // Section 2: z = b0b y + s2, then s2 and s3 anew.
            const __m128 z1 = _mm_add_ps (_mm_mul_ps (coefficient (3), y), second);
            const __m128 z = _mm_movelh_ps (z1, z1);
            second = _mm_add_ps (_mm_add_ps (_mm_mul_ps (coefficient (4), z), _mm_mul_ps (coefficient (5), y)),
                                 _mm_movehl_ps (negativeZero, second));
            return z;
        }
        void reset() noexcept;

        static constexpr float H = 0.70897055f;
        static constexpr float lambda = 1.5026392f;
        float m = 0.0f, v = 0.0f, lp = 0.0f, hp = 0.0f;
        // Section 1 and section 2 coefficients (the a's carry the sign of the feedback).
        float a1 = 0.0f, a2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;
        float a1b = 0.0f, a2b = 0.0f, b0b = 0.0f, b1b = 0.0f, b2b = 0.0f;
        float norm1 = 0.0f, norm2 = 0.0f;
        // b0, (a1, a1, a2, a2), (b1, b1, b2, b2), b0b, (a1b, a1b, a2b, a2b)
        // and (b1b, b1b, b2b, b2b).
        alignas (16) float lanes[6][4] {};
        float s0[2] {}, s1[2] {}, s2[2] {}, s3[2] {};
        float lastOutput[2] {};
    };

    KivStretch* stretch;
    AntiAliasFilter filter;
    float phase = 0.0f;
    StereoHistory history;
    float outputBuffer[2 * bufferFrames] {};
    int32_t outputCount = 0;
    int32_t readIndex = 0;
    float lastQuality = -1.0f;
    int32_t level = 0;
    bool coefficientsDirty = true;
    ParamHelper* paramHelper;
    MappedSample* mapping = nullptr;

private:
    [[gnu::always_inline]] void produceBurst (const Settings& settings) noexcept;
    void prepareBurst (const Settings& settings) noexcept
    {
        if (coefficientsDirty)
        {
            lastQuality = settings.quality;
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
    template <bool wideLoops, typename More>
    [[gnu::always_inline]] int burstLoop (const Settings& settings, float* out, int n, int maxFrames, More&& more) noexcept;

    // A source frame whose converter frames did not all fit into the last
    // burst; the next burst finishes it before reading another.
    bool sourcePending = false;
    float pendingLeft = 0.0f, pendingRight = 0.0f;
};

// The node weights at phase +0, where a converter step of exactly 1 (the
// zone's rate at the converter's) keeps the phase for good.
namespace LagrangeNodes
{
inline constexpr KivLagrangeResampler::Weights phaseZero = KivLagrangeResampler::weightsAt (0.0);
} // namespace LagrangeNodes

// Inline: it runs once per source frame of every layer, inside the converter's burst.
[[gnu::always_inline]] inline void KivLagrangeResampler::produceBurst (const Settings& settings) noexcept
{
    outputCount = readIndex = 0;
    prepareBurst (settings);
    burstLoop<false> (settings, nullptr, 0, 0, [] { return false; });
}

template <bool wideLoops, typename More>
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
    return burstLoop<wideLoops> (settings, out, n, maxFrames, more);
}

template <bool wideLoops, typename More>
[[gnu::always_inline]] inline int KivLagrangeResampler::burstLoop (const Settings& settings, float* out, int n, int maxFrames,
                                                                   More&& more) noexcept
{
    const float stretchFactor = settings.stretchFactor, step = settings.step, quality = settings.quality;
    const float grainSize = settings.grainSize;
    const bool decimating = settings.decimating;
    const bool interpolating = settings.interpolating;
    bool taking = n < maxFrames;
    const bool tookFrames = taking;

    StereoHistory::Held nodes (history);
    __m128 firstStates = _mm_loadu_ps (filter.s0), secondStates = _mm_loadu_ps (filter.s2);
    bool filtered = false;
    __m128 lastFiltered = _mm_setzero_ps();
    const auto filterFrame = [&] (float& l, float& r)
    {
        lastFiltered = filter.step (firstStates, secondStates, l, r);
        filtered = true;
        StereoLanes::split (lastFiltered, l, r);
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

            __m128 y;
            // Phase +0 exactly: all bits clear.
            uint32_t phaseBits;
            std::memcpy (&phaseBits, &ph, sizeof (phaseBits));
            if (phaseBits == 0)
            {
                // At phase +0 the weights are 1 for the middle node and
                // signed zeros for the others, so with finite neighbours and a
                // middle sample other than 0 the polynomial is that sample
                // exactly; any other case takes the full sum.
                const __m128 middle = nodes.node (2);
                const __m128 sum = _mm_add_ps (
                    _mm_add_ps (_mm_add_ps (_mm_add_ps (nodes.node (0), nodes.node (1)), middle), nodes.node (3)),
                    nodes.node (4));
                const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), sum);
                const __m128 exact = _mm_and_ps (_mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())),
                                                 _mm_cmpneq_ps (middle, _mm_setzero_ps()));
                __m128 p = middle;
                if ((_mm_movemask_ps (exact) & 3) != 3)
                {
                    const __m128 full = nodes.apply (LagrangeNodes::phaseZero.w);
                    p = _mm_or_ps (_mm_and_ps (exact, middle), _mm_andnot_ps (exact, full));
                }
                y = nodes.blend (quality, p);
            }
            else if constexpr (wideLoops)
            {
                y = nodes.blend (quality, nodes.applyWeightsAt ((double) ph));
            }
            else
            {
                double w[5];
                weights ((double) ph, w);
                y = nodes.blend (quality, nodes.apply (w));
            }
            float yl, yr;
            StereoLanes::split (y, yl, yr);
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
        nodes.push (_mm_setr_ps (pendingLeft, pendingRight, 0.0f, 0.0f));
        sourcePending = false;

        if (! taking && (tookFrames || count > 0))
            break;
    }

    phase = ph;
    outputCount = count;
    nodes.storeTo (history);
    _mm_storeu_ps (filter.s0, firstStates);
    _mm_storeu_ps (filter.s2, secondStates);
    if (filtered)
        StereoLanes::split (lastFiltered, filter.lastOutput[0], filter.lastOutput[1]);
    return n;
}
