#pragma once

#include <limits>
#include <immintrin.h>
#include "engine/dsp/kernels/KernelIsa.h"
#include "engine/dsp/kernels/StereoPair.h"

namespace Kernels
{
// A stereo history of five nodes, newest first, left and right side by side
// per node (node i at 2 i), so that both channels go through one register.
// Domain classes hold it, so it belongs to no build: its code is always
// inlined.
struct LagrangeHistory
{
    alignas (16) float nodes[12] {};

    // Every node one older; the newest becomes (l, r).
    [[gnu::always_inline]] void push (float l, float r) noexcept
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
};

inline namespace KIV_KERNEL_ISA
{
// The five-point Lagrange polynomial of the converter's two sides through
// h[0] at +2, h[1] at +1, h[2] at 0, h[3] at -1 and h[4] at -2 (h[0] newest),
// for 0 <= x <= 1: P(0) = h[2] and P(1) = h[1].
namespace Lagrange
{
// The five node weights of the polynomial at x (shared by both channels).
constexpr void weights (double x, double* w) noexcept
{
    const double a = -1.0 - x, b = -x, c = 1.0 - x, d = 2.0 - x, e = -2.0 - x;
    // Each weight is the product of the four other factors over its node's
    // denominator (24, 6, 4, 6, 24 with their signs).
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
constexpr Weights weightsAt (double x) noexcept
{
    Weights r {};
    weights (x, r.w);
    return r;
}

// The weights at phase +0, where a converter step of exactly 1 (the zone's
// rate at the converter's) keeps the phase for good.
inline constexpr Weights phaseZero = weightsAt (0.0);

// The polynomial's sum for one channel.
inline double apply (const float* h, const double* w) noexcept
{
    return (double) h[0] * w[0] + (double) h[1] * w[1] + (double) h[2] * w[2] + (double) h[3] * w[3] + (double) h[4] * w[4];
}
} // namespace Lagrange

// The five nodes of a LagrangeHistory held in registers over a loop: nodes 0
// and 1 in `first`, 2 and 3 in `second`, node 4 in the low lanes of
// `fifth`. The upper lanes of the last two only ever reach lanes that are
// dropped.
class LagrangeNodes
{
public:
    explicit LagrangeNodes (const float* h) noexcept
        : first (_mm_loadu_ps (h)), second (_mm_loadu_ps (h + 4)), fifth (_mm_loadu_ps (h + 8))
    {}

    void storeTo (float* h) const noexcept
    {
        _mm_storeu_ps (h, first);
        _mm_storeu_ps (h + 4, second);
        StereoPair (fifth).store (h + 8);
    }

    // LagrangeHistory::push: the pair becomes the newest node.
    void push (StereoPair lr) noexcept
    {
        fifth = _mm_movehl_ps (second, second);
        second = _mm_shuffle_ps (first, second, _MM_SHUFFLE (1, 0, 3, 2));
        first = _mm_movelh_ps (lr.lanes(), first);
    }

    StereoPair node (int i) const noexcept
    {
        switch (i)
        {
            case 0: return StereoPair (first);
            case 1: return StereoPair (_mm_movehl_ps (first, first));
            case 2: return StereoPair (second);
            case 3: return StereoPair (_mm_movehl_ps (second, second));
            default: return StereoPair (fifth);
        }
    }

    // Lagrange::apply for both channels, each lane doing its arithmetic in
    // its order.
    StereoPair apply (const double* w) const noexcept
    {
        auto term = [this, w] (int i)
        {
            return _mm_mul_pd (_mm_cvtps_pd (node (i).lanes()), _mm_set1_pd (w[i]));
        };
        __m128d sum = term (0);
        sum = _mm_add_pd (sum, term (1));
        sum = _mm_add_pd (sum, term (2));
        sum = _mm_add_pd (sum, term (3));
        sum = _mm_add_pd (sum, term (4));
        return StereoPair (_mm_cvtpd_ps (sum));
    }

    // apply (weights (x)). The AVX2 build takes the weights four at a time
    // and two nodes through one register, each lane doing weights' and
    // apply's arithmetic in their order.
    StereoPair applyWeightsAt (double x) const noexcept
    {
#if defined(__AVX2__)
        // (a, b, c, d) = (-1 - x, -x, 1 - x, 2 - x): -0 - x is -x for any
        // phase (which is never NaN).
        const __m256d abcd = _mm256_sub_pd (_mm256_setr_pd (-1.0, -0.0, 1.0, 2.0), _mm256_set1_pd (x));
        const __m256d e = _mm256_set1_pd (-2.0 - x);
        // (ab, ab, cd, cd), then (ab c, ab d, cd a, cd b).
        const __m256d products = _mm256_mul_pd (abcd, _mm256_permute_pd (abcd, 0b0101));
        const __m256d firstFour = _mm256_mul_pd (
            _mm256_mul_pd (_mm256_mul_pd (products, _mm256_permute2f128_pd (abcd, abcd, 1)), e),
            _mm256_setr_pd (1.0 / 24.0, -1.0 / 6.0, 0.25, -1.0 / 6.0));
        const __m128d fifthWeight = _mm_mul_sd (
            _mm_mul_sd (_mm256_castpd256_pd128 (products), _mm256_extractf128_pd (products, 1)), _mm_set_sd (1.0 / 24.0));
        // Nodes 0 and 1, and 2 and 3, each pair in one register.
        const __m256d firstTwo = _mm256_mul_pd (_mm256_cvtps_pd (first), _mm256_permute4x64_pd (firstFour, 0b01010000));
        const __m256d nextTwo = _mm256_mul_pd (_mm256_cvtps_pd (second), _mm256_permute4x64_pd (firstFour, 0b11111010));
        __m128d sum = _mm_add_pd (_mm256_castpd256_pd128 (firstTwo), _mm256_extractf128_pd (firstTwo, 1));
        sum = _mm_add_pd (sum, _mm256_castpd256_pd128 (nextTwo));
        sum = _mm_add_pd (sum, _mm256_extractf128_pd (nextTwo, 1));
        sum = _mm_add_pd (sum, _mm_mul_pd (_mm_cvtps_pd (fifth), _mm_movedup_pd (fifthWeight)));
        return StereoPair (_mm_cvtpd_ps (sum));
#else
        // The same two lanes at a time: (a, b) and (c, d), then (ab, ab) and
        // (cd, cd), then the weights in pairs.
        const __m128d ab = _mm_sub_pd (_mm_setr_pd (-1.0, -0.0), _mm_set1_pd (x));
        const __m128d cd = _mm_sub_pd (_mm_setr_pd (1.0, 2.0), _mm_set1_pd (x));
        const __m128d e = _mm_set1_pd (-2.0 - x);
        const __m128d abProducts = _mm_mul_pd (ab, _mm_shuffle_pd (ab, ab, 1));
        const __m128d cdProducts = _mm_mul_pd (cd, _mm_shuffle_pd (cd, cd, 1));
        const __m128d w01 = _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (abProducts, cd), e), _mm_setr_pd (1.0 / 24.0, -1.0 / 6.0));
        const __m128d w23 = _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (cdProducts, ab), e), _mm_setr_pd (0.25, -1.0 / 6.0));
        const __m128d w4 = _mm_mul_pd (_mm_mul_pd (abProducts, cdProducts), _mm_set1_pd (1.0 / 24.0));
        auto term = [this] (int i, __m128d w)
        {
            return _mm_mul_pd (_mm_cvtps_pd (node (i).lanes()), w);
        };
        __m128d sum = term (0, _mm_unpacklo_pd (w01, w01));
        sum = _mm_add_pd (sum, term (1, _mm_unpackhi_pd (w01, w01)));
        sum = _mm_add_pd (sum, term (2, _mm_unpacklo_pd (w23, w23)));
        sum = _mm_add_pd (sum, term (3, _mm_unpackhi_pd (w23, w23)));
        sum = _mm_add_pd (sum, term (4, w4));
        return StereoPair (_mm_cvtpd_ps (sum));
#endif
    }

    // The polynomial at phase +0. Its weights are 1 for the middle node and
    // signed zeros for the others, so with finite neighbours and a middle
    // sample other than 0 it is that sample exactly; any other case takes
    // the full sum.
    StereoPair applyAtZero() const noexcept
    {
        const __m128 middle = second;
        const __m128 sum = _mm_add_ps (_mm_add_ps (_mm_add_ps (_mm_add_ps (first, node (1).lanes()), middle), node (3).lanes()),
                                       fifth);
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), sum);
        const __m128 exact = _mm_and_ps (_mm_cmple_ps (magnitude, _mm_set1_ps (std::numeric_limits<float>::max())),
                                         _mm_cmpneq_ps (middle, _mm_setzero_ps()));
        if ((_mm_movemask_ps (exact) & 3) == 3)
            return StereoPair (middle);
        const __m128 full = apply (Lagrange::phaseZero.w).lanes();
        return StereoPair (_mm_or_ps (_mm_and_ps (exact, middle), _mm_andnot_ps (exact, full)));
    }

    // (1 - quality) * the middle node + quality * p, per channel.
    StereoPair blend (float quality, StereoPair p) const noexcept
    {
        return StereoPair::both (1.0f - quality) * StereoPair (second) + StereoPair::both (quality) * p;
    }

private:
    __m128 first, second, fifth;
};
} // namespace KIV_KERNEL_ISA
} // namespace Kernels
