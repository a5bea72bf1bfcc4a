#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <cstring>
#include "core/DspPrimitives.h"
#include "engine/KivDacResampler.h"
#include "engine/dsp/kernels/Kernels.h"

namespace
{
uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

// "S 1000"'s windowed sinc one tap at a time, as plain float arithmetic: the
// kernels' registers must give exactly this.
void scalarSinc (const float* history, const float* window, float scale, float tableSpan, float phase, float* out)
{
    float yl = 0.0f, yr = 0.0f;
    for (int k = 0; k < 8; ++k)
    {
        const float x = (float) (k - 4) + phase;
        int index = (int) ((x * 0.125f + 0.5f) * tableSpan + 0.5f);
        index = index < 0 ? 0 : (index > 319 ? 319 : index);
        float sinc = 1.0f;
        if (x != 0.0f)
        {
            const float a = scale * x;
            const float h = a >= 0.0f ? 0.5f : -0.5f;
            const float w = Dsp::twoPi * (std::trunc (a * Dsp::invTwoPi) + h) - a;
            sinc = fastSin (w) / a;
        }
        const float weight = window[index] * sinc;
        yl += history[2 * k] * weight;
        yr += history[2 * k + 1] * weight;
    }
    out[0] = yl;
    out[1] = yr;
}
} // namespace

// Both builds of the sinc, at the phases where a tap sits on a node (0 and
// 1), just off them, in between, and with the sinc widened by steps above 1;
// with signed zeros and a denormal among the nodes.
TEST (SincKernel, BothBuildsGiveTheScalarSumBitForBit)
{
    float window[320];
    for (int j = 0; j < 320; ++j)
        window[j] = j < 256 ? (float) std::sin (M_PI * j / 256.0) + 0.001f * (float) (j % 7) : 0.0f;
    float history[16];
    for (int i = 0; i < 16; ++i)
        history[i] = (float) std::cos (0.7 * i) * (i % 2 == 0 ? 0.9f : -0.4f);
    history[5] = -0.0f;
    history[8] = 0.0f;
    history[11] = 1.0e-40f;

    std::vector<const Kernels::Table*> tables { &Kernels::baseline::table };
    if (Kernels::avx2Available())
        tables.push_back (&Kernels::avx2::table);

    for (const float step : { 1.0f, 0.37f, 1.9f, 7.5f, 900.0f })
    {
        const float scale = step > 1.0f ? Dsp::pi / step : Dsp::pi;
        for (const float tableSpan : { 256.0f, 8.0f * 40.0f })
            for (const float phase : { 0.0f, 1.0f, 1.0e-7f, 0.999999f, 0.125f, 0.5f, 0.73f, 1.0e-30f })
            {
                SCOPED_TRACE (std::to_string (step) + " " + std::to_string (tableSpan) + " " + std::to_string (phase));
                float want[2];
                scalarSinc (history, window, scale, tableSpan, phase, want);
                for (const Kernels::Table* t : tables)
                {
                    float got[2];
                    t->sincFrame ({ history, window, scale, tableSpan }, phase, got);
                    EXPECT_EQ (bitsOf (got[0]), bitsOf (want[0])) << t->name;
                    EXPECT_EQ (bitsOf (got[1]), bitsOf (want[1])) << t->name;
                }
            }
    }
}
