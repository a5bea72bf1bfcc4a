#include <cstring>
#include <limits>
#include "engine/dsp/kernels/Kernels.h"
#include "unit/converter/ChainTestSupport.h"

namespace PI = ParamIndex;

namespace
{
// G.711 mu-law on a 16-bit magnitude, written the textbook way (segment
// from a lookup of the biased value's top byte), as an independent check.
int referenceMuLaw (int magnitude)
{
    int exponentOf[256];
    for (int i = 0; i < 256; ++i)
    {
        int e = 0;
        while (e < 7 && (i >> (e + 1)) != 0)
            ++e;
        exponentOf[i] = e;
    }
    static const int segmentBase[8] = { 0, 132, 396, 924, 1980, 4092, 8316, 16764 };

    int sample = std::min (magnitude, 32635) + 0x84;
    const int exponent = exponentOf[(sample >> 7) & 0xff];
    const int mantissa = (sample >> (exponent + 3)) & 0x0f;
    return segmentBase[exponent] + (mantissa << (exponent + 3));
}

struct Converter
{
    Converter()
    {
        dac.mode = resamplerAm6070;
        dac.dacVolume = 1.0f;
        dac.bias = 1.0f;
        dac.currentRatio = 1.0f;
    }

    chaintest::Parameters parameters;
    KivStretch stretch { &parameters.helper, 0, 0, 44100.0f };
    KivDacResampler dac { &stretch, parameters.helper, 1 };
};
} // namespace

TEST (MuLaw, HandComputedMagnitudes)
{
    const struct
    {
        int in, out;
    } cases[] {
        { 0, 0 },         // the bias alone: segment 0, mantissa 0
        { 3, 0 },         // below the first step
        { 8, 8 },         // first step of segment 0
        { 100, 104 },     // 232 -> segment 0, mantissa 13
        { 1000, 988 },    // 1132 -> segment 3, mantissa 1
        { 5000, 5116 },   // 5132 -> segment 5, mantissa 4
        { 32635, 32124 }, // the clip point: segment 7, mantissa 15
        { 40000, 32124 }, // clipped first
        { -5, 0 },        // a magnitude is never negative; treated as 0
    };
    for (const auto& c : cases)
        EXPECT_EQ (KivDacResampler::muLaw (c.in), c.out) << c.in;
}

TEST (MuLaw, MatchesTheTextbookCoderForEveryMagnitude)
{
    for (int m = 0; m <= 33000; ++m)
        ASSERT_EQ (KivDacResampler::muLaw (m), referenceMuLaw (m)) << m;
}

TEST (Quantisers, SampleBitsLevelsTruncateTowardsZero)
{
    // "samplebits" at 0 is 15 levels: q = 7.5, multiples of 1/7.5.
    const struct
    {
        float x, q, out;
    } cases[] {
        { 0.5f, 7.5f, 3.0f / 7.5f }, { -0.5f, 7.5f, -3.0f / 7.5f }, { 0.13f, 7.5f, 0.0f },
        { -0.13f, 7.5f, 0.0f },      { 1.0f, 7.5f, 7.0f / 7.5f },   { 0.70001f, 32767.5f, 22937.0f / 32767.5f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (KivDacResampler::quantiseLevels (c.x, c.q), c.out) << c.x << " " << c.q;

    Converter c;
    c.dac.mode = resamplerVariable;
    for (auto mode : { resamplerVariable, resamplerS1000 })
    {
        c.dac.mode = mode;
        c.parameters.set (PI::samplebits, 15.0f);
        float l = 0.5f, r = -0.3f;
        c.dac.quantise (l, r);
        EXPECT_FLOAT_EQ (l, 0.4f);
        EXPECT_FLOAT_EQ (r, -2.0f / 7.5f);

        // Fewer than one level each way, or a broken value, is one level.
        for (float bits : { 0.0f, -100.0f, std::nanf ("") })
        {
            c.parameters.set (PI::samplebits, bits);
            l = 0.7f, r = -1.5f;
            c.dac.quantise (l, r);
            EXPECT_EQ (l, 0.0f) << bits;
            EXPECT_EQ (r, -1.0f) << bits;
        }
        // Endless levels are the finest the quantiser keeps.
        c.parameters.set (PI::samplebits, INFINITY);
        l = 0.7f, r = -1.5f;
        c.dac.quantise (l, r);
        EXPECT_NEAR (l, 0.7f, 1e-6f);
        EXPECT_EQ (r, -1.5f);
    }

    c.dac.mode = resamplerClean;
    float l = 0.123456f, r = -0.654321f;
    c.dac.quantise (l, r);
    EXPECT_EQ (l, 0.123456f);
    EXPECT_EQ (r, -0.654321f);
}

TEST (Quantisers, BothChannelsQuantiseBitForBitAsOneChannelDoes)
{
    // The converter quantises left and right together; every value, signed
    // zeros, values at and past 2^23 levels, inf and NaN among them, must
    // come out with exactly the bits quantiseLevels gives one channel.
    auto bits = [] (float x)
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    };
    const float levels[] { 7.5f, 0.5f * 65535.0f, 1.0f, 5.0e6f, 1.0e7f };
    const float values[] {
        0.0f,        -0.0f,     0.3f / 7.5f,    -0.3f / 7.5f,     0.5f,
        -0.5f,       1.0f,      -1.0f,          0.999999f,        -0.999999f,
        1.0e-30f,    -1.0e-30f, 1.0e-40f,       0.8388607f,       0.8388608f,
        -0.8388609f, 3.0f,      -17.25f,        1.0e20f,          -1.0e20f,
        INFINITY,    -INFINITY, std::nanf (""), -std::nanf ("1"), std::numeric_limits<float>::signaling_NaN()
    };
    Converter c;
    c.dac.mode = resamplerVariable;
    for (float q : levels)
    {
        c.parameters.set (PI::samplebits, 2.0f * q);
        for (float x : values)
            for (float y : { 0.25f, x, -x })
            {
                float l = x, r = y;
                c.dac.quantise (l, r);
                const float wantL = KivDacResampler::quantiseLevels (x, q), wantR = KivDacResampler::quantiseLevels (y, q);
                if (std::isnan (wantL))
                    EXPECT_TRUE (std::isnan (l)) << x << " at " << q;
                else
                    EXPECT_EQ (bits (l), bits (wantL)) << x << " at " << q;
                if (std::isnan (wantR))
                    EXPECT_TRUE (std::isnan (r)) << y << " at " << q;
                else
                    EXPECT_EQ (bits (r), bits (wantR)) << y << " at " << q;

                // The AVX2 build's quantiser gives the pair's bits, NaNs included.
                // Four frames go through the 256-bit loop, the pair after them
                // through the 128-bit one.
                if (Kernels::avx2Available())
                {
                    float frames[10] { x, y, x, y, x, y, x, y, x, y };
                    Kernels::avx2::table.quantiseRun (frames, 5, q);
                    for (int f : { 0, 4 })
                    {
                        EXPECT_EQ (bits (frames[2 * f]), bits (l)) << x << " at " << q;
                        EXPECT_EQ (bits (frames[2 * f + 1]), bits (r)) << y << " at " << q;
                    }
                }
            }
    }
}

TEST (Quantisers, Am6070CompandsThroughEightBitMuLaw)
{
    Converter c;
    const struct
    {
        float volume, x, out;
    } cases[] {
        { 1.0f, 1.0f, 32124.0f / 32768.0f },   // clipped at 32635 before companding
        { 1.0f, -0.25f, -8316.0f / 32768.0f }, // -8192: segment 6, mantissa 0
        { 1.0f, 0.0f, 0.0f },
        { 0.5f, 0.5f, 8316.0f / 32768.0f / 0.5f }, // the volume scales in and back out
        { 1.0f, 1.0e30f, 32124.0f / 32768.0f },
    };
    for (const auto& k : cases)
    {
        c.dac.dacVolume = k.volume;
        EXPECT_FLOAT_EQ (c.dac.compandMuLaw (k.x), k.out) << k.x;
    }
    EXPECT_EQ (c.dac.compandMuLaw (std::nanf ("")), 0.0f);
}

TEST (Quantisers, EmuIiCodesCompandedDifferences)
{
    Converter c;
    c.dac.mode = resamplerEmuII;

    // 0.5 -> 4096; the difference 4095 compands to 4092.
    EXPECT_FLOAT_EQ (c.dac.codeDifferential (0.5f, 0), 4092.0f / 8000.0f * 1.002f);
    EXPECT_EQ (c.dac.am6070.accumulator[0], 4092);
    // The remaining difference of 3 is below the first step: nothing moves.
    EXPECT_FLOAT_EQ (c.dac.codeDifferential (0.5f, 0), 4092.0f / 8000.0f * 1.002f);
    // Back to 0: -4091 compands to -4092.
    EXPECT_FLOAT_EQ (c.dac.codeDifferential (0.0f, 0), 0.0f);
    // The negative half-wave is not boosted.
    EXPECT_FLOAT_EQ (c.dac.codeDifferential (-0.5f, 0), -4092.0f / 8000.0f);
    // Each channel codes on its own.
    EXPECT_EQ (c.dac.am6070.accumulator[1], 0);

    // The positive half-wave is 0.2 % louder per unit of pitch ratio.
    Converter pitched;
    pitched.dac.currentRatio = 3.0f;
    EXPECT_FLOAT_EQ (pitched.dac.codeDifferential (0.5f, 0), 4092.0f / 8000.0f * 1.006f);

    // Bias at its minimum shaped value lets the coder follow a tenth of each
    // difference: 409 compands to 396.
    Converter leaky;
    leaky.dac.bias = 0.1f;
    EXPECT_FLOAT_EQ (leaky.dac.codeDifferential (0.5f, 0), 396.0f / 8000.0f * 1.002f);
    EXPECT_EQ (leaky.dac.am6070.accumulator[0], 396);

    // Broken samples keep the coder's integers in range.
    Converter broken;
    for (float x : { 1.0e30f, -1.0e30f, std::nanf (""), INFINITY, -INFINITY })
        for (int i = 0; i < 100; ++i)
            ASSERT_TRUE (std::isfinite (broken.dac.codeDifferential (x, 0))) << x;
}

TEST (Quantisers, NoteStartClearsTheDifferentialCoder)
{
    chaintest::Chain chain;
    auto zone = chaintest::Zone::sine (20000, 100.0);
    chain.play (zone.zone, 1.0f, resamplerEmuII, 500);
    EXPECT_NE (chain.dac.am6070.accumulator[0], 0);
    chain.start (zone.zone, 1.0f, resamplerEmuII);
    EXPECT_EQ (chain.dac.am6070.accumulator[0], 0);
    EXPECT_EQ (chain.dac.am6070.previous[1], 0);
}
