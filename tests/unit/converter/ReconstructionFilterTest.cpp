#include "unit/converter/ChainTestSupport.h"
#include "engine/dsp/KivAm6070.h"

#include <cstring>
#include <vector>

namespace
{
uint32_t bitsOf (float x)
{
    uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// Steady-state gain of the cascade for a sine of `cycles` per host frame.
double gainAt (KivAm6070& f, double cyclesPerFrame)
{
    for (auto& s : f.sections)
        for (int c = 0; c < 2; ++c)
            s.s1[c] = s.s2[c] = 0.0;
    double peak = 0.0;
    for (int i = 0; i < 20000; ++i)
    {
        float l = (float) std::sin (2.0 * M_PI * cyclesPerFrame * i), r = l;
        f.process (l, r);
        if (i > 15000)
            peak = std::max (peak, (double) std::fabs (l));
    }
    return peak;
}
} // namespace

TEST (ReconstructionFilter, ARateChangeLoadsTheTopCutoff)
{
    KivAm6070 f;
    f.setFrequency (0.2f, 1.0f);
    f.setSampleRate (96000.0f);
    for (const auto& s : f.sections)
    {
        EXPECT_FLOAT_EQ (s.g, 637.36224f);
        EXPECT_FLOAT_EQ (s.b0, 0.99778366f);
        EXPECT_FLOAT_EQ (s.b1, 1.9955673f);
        EXPECT_FLOAT_EQ (s.b2, 0.99778366f);
        EXPECT_FLOAT_EQ (s.a1, 1.9955624f);
        EXPECT_FLOAT_EQ (s.a2, 0.99557227f);
    }
    // The formula at the top cutoff gives the same coefficients.
    f.reset();
    f.setFrequency (0.999f, 1.0f);
    EXPECT_NEAR (f.sections[0].b0, 0.99778366f, 1e-5f);
    EXPECT_NEAR (f.sections[3].a1, 1.9955624f, 1e-5f);
}

TEST (ReconstructionFilter, CutoffFollowsThePhaseStep)
{
    // A step of 0.25 (the converter at a quarter of the host rate) puts the
    // cutoff at a quarter of the host Nyquist: one eighth of the host rate.
    KivAm6070 f;
    f.reset();
    f.setFrequency (0.25f, 1.0f);
    const float g = f.sections[0].g;
    EXPECT_NEAR (g, std::tan (0.25 * M_PI / 2.0), 2e-3);
    EXPECT_NEAR (gainAt (f, 0.01), 1.0, 0.01);
    EXPECT_NEAR (gainAt (f, 0.125), std::pow (0.5, 2.0), 0.03); // -3 dB per section
    EXPECT_LT (gainAt (f, 0.3), 0.003);

    // Above 1 the step folds back: ((1/f)^2 + 1/f) / 2, so 2 gives 0.375.
    KivAm6070 down;
    down.reset();
    down.setFrequency (2.0f, 1.0f);
    EXPECT_NEAR (down.sections[0].g, std::tan (0.375 * M_PI / 2.0), 3e-3);

    // A quality of 0 opens the filter completely.
    KivAm6070 open;
    open.reset();
    open.setFrequency (0.1f, 0.0f);
    EXPECT_FLOAT_EQ (open.sections[0].b0, 0.99778366f);
}

TEST (ReconstructionFilter, CutoffGlidesAndQualityWaitsForItsMove)
{
    KivAm6070 f;
    f.reset();
    f.setFrequency (0.25f, 1.0f);
    const float g0 = f.sections[0].g;

    // A new step glides with the one-pole smoother (200 samples at 44.1 kHz).
    f.setFrequency (0.5f, 1.0f);
    EXPECT_NEAR (f.cutoffSmoother.state, (0.5f + 0.25f * 200.0f) / 201.0f, 1e-6f);
    for (int i = 0; i < 5000; ++i)
        f.setFrequency (0.5f, 1.0f);
    EXPECT_NEAR (f.cutoffSmoother.state, 0.5f, 1e-4f); // float rounding stalls it just short
    const float g1 = f.sections[0].g;
    EXPECT_GT (g1, g0);

    // Once settled, a quality change alone changes nothing until the next
    // note's first call.
    f.setFrequency (0.5f, 0.5f);
    EXPECT_EQ (f.sections[0].g, g1);
    f.reset();
    f.setFrequency (f.cutoffSmoother.state, 0.5f);
    EXPECT_GT (f.sections[0].g, g1);
}

TEST (ReconstructionFilter, NoteStartClearsStatesButKeepsCoefficients)
{
    KivAm6070 f;
    f.reset();
    f.setFrequency (0.3f, 1.0f);
    float l = 1.0f, r = -1.0f;
    f.process (l, r);
    const float b0 = f.sections[2].b0;
    f.reset();
    for (const auto& s : f.sections)
    {
        EXPECT_EQ (s.s1[0], 0.0);
        EXPECT_EQ (s.s2[1], 0.0);
        EXPECT_FLOAT_EQ (s.quality, 0.707f);
    }
    EXPECT_EQ (f.sections[2].b0, b0);
    EXPECT_TRUE (f.firstCall);
}

// The pipelined AVX2 run must hand out every frame and leave every state
// exactly as frame-by-frame processing does, whatever the run's length
// (the pipeline's prologue and epilogue take three frames each) and with
// states carried over from an earlier run.
TEST (ReconstructionFilter, PipelinedRunGivesFrameByFrameResultsBitForBit)
{
    if (! Kernels::avx2Available())
        GTEST_SKIP() << "no AVX2 on this processor";

    for (const int n : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 31, 250, 378 })
    {
        SCOPED_TRACE (n);
        KivAm6070 byFrame, piped;
        for (auto* f : { &byFrame, &piped })
        {
            f->setFrequency (0.37f, 0.8f);
            // States from an earlier run, different in every section and lane.
            for (int k = 0; k < KivAm6070::numSections; ++k)
                for (int c = 0; c < 2; ++c)
                {
                    f->sections[k].s1[c] = 0.1f * (float) (k + 1) - 0.03f * (float) c;
                    f->sections[k].s2[c] = -0.05f * (float) (k + 1) + 0.02f * (float) c;
                }
        }

        std::vector<float> a (2 * (size_t) n + 2), b;
        for (int i = 0; i < n; ++i)
        {
            a[2 * (size_t) i] = (float) std::sin (0.3 * i) + (i == 5 ? 1.0e-39f : 0.0f);
            a[2 * (size_t) i + 1] = i % 7 == 3 ? -0.0f : (float) std::cos (0.11 * i) * 0.7f;
        }
        a[2 * (size_t) n] = a[2 * (size_t) n + 1] = 123.0f; // past the run: left alone
        b = a;
        byFrame.processFrames (Kernels::baseline::table, a.data(), n);
        piped.processFrames (Kernels::avx2::table, b.data(), n);

        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (bitsOf (a[i]), bitsOf (b[i])) << "float " << i;
        for (int k = 0; k < KivAm6070::numSections; ++k)
            for (int c = 0; c < 2; ++c)
            {
                EXPECT_EQ (bitsOf (byFrame.sections[k].s1[c]), bitsOf (piped.sections[k].s1[c])) << k;
                EXPECT_EQ (bitsOf (byFrame.sections[k].s2[c]), bitsOf (piped.sections[k].s2[c])) << k;
            }
    }
}
