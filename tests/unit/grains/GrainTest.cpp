#include "unit/converter/ChainTestSupport.h"
#include "engine/KivGrainDistributor.h"
#include "engine/KivGrainVco.h"
#include "engine/dsp/KivGrainWindowMulti.h"
#include "engine/dsp/kernels/Kernels.h"
#include <cstring>
#include <random>

namespace PI = ParamIndex;
using chaintest::Zone;

namespace
{
std::vector<float> windowValues (int frames, float type, int start = 0)
{
    KivGrainWindowMulti w;
    w.start (frames, type, start);
    std::vector<float> v;
    while (! w.done && v.size() < 1000000)
        v.push_back (w.process());
    return v;
}

// A grain engine on its own, driven frame by frame as the stretch engine
// drives it in grain mode.
struct Granulator
{
    explicit Granulator (MappedSample& z) : zone (z)
    {
        zone.grainpitchspread = 0.0f;
        zone.grainpositionspread = 0.0f;
        zone.grainstereospread = 0.0f;
        zone.grainrandomoctave = 0.0f;
    }

    void start() { vco.setNoteOn (&zone); }

    std::vector<float> play (int frames, float s = 1.0f, float pitchStep = 1.0f, std::vector<float>* right = nullptr)
    {
        std::vector<float> out;
        for (int i = 0; i < frames; ++i)
        {
            float l = 0.0f, r = 0.0f;
            vco.process (&l, &r, s, pitchStep);
            out.push_back (l);
            if (right != nullptr)
                right->push_back (r);
        }
        return out;
    }

    int activeGrains() const
    {
        int n = 0;
        for (const auto& g : vco.distributor.grains)
            n += g.window.done ? 0 : 1;
        return n;
    }

    chaintest::Parameters parameters;
    MappedSample& zone;
    KivGrainVco vco { &parameters.helper, 0, 12345 };
};

// A scheduler over a long zone, for starting grains by hand.
struct Scheduler
{
    Scheduler() : zone (Zone::ramp (400000, 1.0e-6f)) { dist.setNoteOn (&zone.zone); }

    bool start (float pitch = 0.0f, float position = 0.0f, float stereo = 0.0f, float direction = 0.0f, float octave = 0.0f,
                int index = 0)
    {
        dist.grains[index].window.done = true;
        return dist.startGrain (index, 1.0f, 1000, 200000, pitch, position, stereo, 0.0f, direction, octave, 0);
    }

    Zone zone;
    KivGrainDistributor dist { 4242 };
};
} // namespace

TEST (GrainWindow, TypeBlendsRectangleTriangleAndRaisedCosine)
{
    const int n = 100;
    const auto rectangle = windowValues (n, 0.0f);
    ASSERT_EQ (rectangle.size(), (size_t) n); // n - 1 values, then the one that ends it
    for (int c = 0; c < n - 1; ++c)
        EXPECT_EQ (rectangle[(size_t) c], 1.0f) << c;
    EXPECT_EQ (rectangle.back(), 0.0f);

    const auto triangle = windowValues (n, 0.5f);
    EXPECT_EQ (triangle[0], 0.0f);
    EXPECT_FLOAT_EQ (triangle[25], 0.5f);
    EXPECT_FLOAT_EQ (triangle[50], 1.0f);
    EXPECT_FLOAT_EQ (triangle[75], 0.5f);

    const auto trapezoid = windowValues (n, 0.25f);
    EXPECT_FLOAT_EQ (trapezoid[10], 0.4f);
    EXPECT_FLOAT_EQ (trapezoid[50], 1.0f);
    EXPECT_FLOAT_EQ (trapezoid[90], 0.4f);

    const auto hann = windowValues (n, 1.0f);
    const auto blend = windowValues (n, 0.75f);
    for (int c = 0; c < n - 1; ++c)
    {
        const double h = 0.5 * (1.0 - std::cos (2.0 * M_PI * c / n));
        EXPECT_NEAR (hann[(size_t) c], h, 1e-4) << c;
        EXPECT_NEAR (blend[(size_t) c], 0.5 * h + 0.5 * triangle[(size_t) c], 1e-4) << c;
    }

    // Out-of-range types act as their nearest end.
    EXPECT_EQ (windowValues (n, -3.0f), rectangle);
    EXPECT_EQ (windowValues (n, std::nanf ("")), rectangle);
    EXPECT_EQ (windowValues (n, 7.0f), hann);

    // A window started part of the way through ends early.
    EXPECT_EQ (windowValues (n, 0.0f, 90).size(), 10u);
    EXPECT_EQ (windowValues (0, 1.0f).size(), 1u);
}

TEST (GrainStart, RandomDrawsComeInTheirOrder)
{
    Scheduler s;
    for (int i = 0; i < 50; ++i)
    {
        ParkMiller draws (s.dist.random.seed);
        const float rho1 = draws.nextBipolar(), rho2 = draws.nextBipolar();
        const float u3 = draws.nextUnipolar(), u4 = draws.nextUnipolar();
        const float panSign = s.dist.panSign;

        ASSERT_TRUE (s.start (1.0f, 0.5f, 1.0f, 0.5f));
        const KivGrain& g = s.dist.grains[0];
        EXPECT_EQ (s.dist.random.seed, draws.seed);

        // Position spread 0.5: +-22050 frames around the main position.
        const int p = (int) (rho1 * 0.25f * 88200.0f) + 200000;
        const bool forward = 0.5f <= u4;
        EXPECT_EQ (g.direction, forward ? 1 : -1);
        EXPECT_EQ (g.backward, ! forward);
        EXPECT_EQ (g.position, forward ? p : std::max (p, 1001)) << i;
        // Pitch spread 1: up to an octave either way.
        EXPECT_NEAR (g.step, std::pow (2.0, rho2), 2e-3 * std::pow (2.0, rho2)) << i;
        const float sigma = std::min (1.0f, std::max (0.0f, u3 * panSign + 0.5f));
        EXPECT_FLOAT_EQ (g.gainLeft, 1.0f - sigma * sigma);
        EXPECT_FLOAT_EQ (g.gainRight, 1.0f - (1.0f - sigma) * (1.0f - sigma));
    }
    EXPECT_EQ (s.dist.grainCount, 50);
}

TEST (GrainStart, RandomOctaveOfOneSplitsTwoSevenOne)
{
    Scheduler s;
    int counts[3] {};
    const int starts = 20000;
    for (int i = 0; i < starts; ++i)
    {
        ASSERT_TRUE (s.start (0.0f, 0.0f, 0.0f, 0.0f, 1.0f));
        const float ratio = s.dist.grains[0].step;
        const int octave = ratio > 3.0f ? 2 : (ratio > 1.5f ? 1 : 0);
        EXPECT_NEAR (ratio, (float) (1 << octave), 1e-3f);
        ++counts[octave];
    }
    EXPECT_NEAR (counts[0] / (double) starts, 0.2, 0.02);
    EXPECT_NEAR (counts[1] / (double) starts, 0.7, 0.02);
    EXPECT_NEAR (counts[2] / (double) starts, 0.1, 0.02);

    // Without it, no extra draw is made: four steps of the generator a start.
    ParkMiller four (s.dist.random.seed);
    for (int k = 0; k < 4; ++k)
        four.next();
    s.start();
    EXPECT_EQ (s.dist.random.seed, four.seed);
    EXPECT_NEAR (s.dist.grains[0].step, 1.0f, 1e-3f);
}

TEST (GrainStart, SpreadsPanAndDirection)
{
    Scheduler centred;
    for (int i = 0; i < 10; ++i)
    {
        centred.start();
        EXPECT_FLOAT_EQ (centred.dist.grains[0].gainLeft, 0.75f);
        EXPECT_FLOAT_EQ (centred.dist.grains[0].gainRight, 0.75f);
    }

    // With stereo spread, successive grains take alternate sides.
    Scheduler spread;
    for (int i = 0; i < 40; ++i)
    {
        spread.start (0.0f, 0.0f, 1.0f);
        const KivGrain& g = spread.dist.grains[0];
        if (i % 2 == 0)
            EXPECT_LE (g.gainLeft, g.gainRight) << i;
        else
            EXPECT_GE (g.gainLeft, g.gainRight) << i;
    }

    Scheduler forwards, backwards;
    int minOffset = 0, maxOffset = 0;
    for (int i = 0; i < 500; ++i)
    {
        forwards.start (0.0f, 1.0f, 0.0f, 0.0f);
        EXPECT_EQ (forwards.dist.grains[0].direction, 1);
        const int offset = forwards.dist.grains[0].position - 200000;
        minOffset = std::min (minOffset, offset);
        maxOffset = std::max (maxOffset, offset);
        backwards.start (0.0f, 0.0f, 0.0f, 1.0f);
        EXPECT_EQ (backwards.dist.grains[0].direction, -1);
    }
    // A position spread of 1 scatters by up to two seconds either way.
    EXPECT_GE (minOffset, -88200);
    EXPECT_LE (maxOffset, 88200);
    EXPECT_LT (minOffset, -80000);
    EXPECT_GT (maxOffset, 80000);
}

TEST (GrainStart, StartsAreClampedIntoTheZone)
{
    auto zone = Zone::ramp (3000, 1.0e-3f);
    KivGrainDistributor dist (99);
    dist.setNoteOn (&zone.zone);
    for (int i = 0; i < 300; ++i)
    {
        dist.grains[0].window.done = true;
        ASSERT_TRUE (dist.startGrain (0, 1.0f, 2000, 1500, 0.0f, 1.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0));
        const KivGrain& g = dist.grains[0];
        // Forward grains fit their 2000 frames before the end, backward
        // ones after the start.
        if (g.direction > 0)
            EXPECT_LE (g.position, 3000 - 1 - 2000);
        else
            EXPECT_GE (g.position, 2001);
        EXPECT_GE (g.position, 0);
        EXPECT_LE (g.position, 2999);
    }
    // A slot whose window still runs is busy.
    EXPECT_FALSE (dist.startGrain (0, 1.0f, 2000, 1500, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0));
}

TEST (GrainEngine, OpeningBurstFollowsTheZoneDensity)
{
    const struct
    {
        float density;
        int burst;
    } cases[] { { 0.25f, 6 }, { 0.3f, 7 }, { 1.0f, 7 }, { 0.04f, 0 }, { 1.0f / 24.0f + 1e-4f, 1 } };
    for (const auto& c : cases)
    {
        auto zone = Zone::sine (200000, 100.0);
        Granulator g (zone.zone);
        g.zone.graindensity = c.density;
        g.start();
        g.play (1);
        // The burst, then the regular start due at the first frame.
        EXPECT_EQ (g.vco.distributor.grainCount, c.burst + 1) << c.density;
        EXPECT_FALSE (g.vco.distributor.burstPending);
        g.play (500); // shorter than the regular period at any of these densities
        EXPECT_EQ (g.vco.distributor.grainCount, c.burst + 1) << c.density;
    }
}

TEST (GrainEngine, DensitySetsTheStartRateAndSizeTheGrainLength)
{
    // Size: 2 (0.5 - 0.5) + the zone's grain size: 0.5 gives 22000 source
    // frames a grain; the density sum 0 starts one a grain length, 1 gives 23.
    for (const float density : { 0.0f, 1.0f })
    {
        auto zone = Zone::sine (400000, 100.0);
        Granulator g (zone.zone);
        g.zone.graindensity = 0.0f; // no burst
        g.zone.stretchgrainsize = 0.5f;
        g.parameters.set (PI::graindensitya, density);
        g.start();
        g.play (88000);
        const int period = density > 0.0f ? 22000 / 23 : 22000;
        EXPECT_EQ (g.vco.distributor.grainCount, 88000 / period + (88000 % period ? 1 : 0)) << density;
        EXPECT_EQ (g.vco.distributor.grains[0].window.end, 22000);
    }

    for (const auto& [grainSize, frames] : std::vector<std::pair<float, int>> { { 0.0f, 100 }, { 1.0f, 44000 }, { -3.0f, 100 } })
    {
        auto zone = Zone::sine (400000, 100.0);
        Granulator g (zone.zone);
        g.zone.stretchgrainsize = grainSize;
        g.start();
        g.play (1);
        EXPECT_EQ (g.vco.distributor.grains[0].window.end, frames) << grainSize;
    }
}

TEST (GrainEngine, GrainsKeepThePitchStepAndChannelsComeOutExchanged)
{
    for (const float pitchStep : { 1.0f, 2.0f })
    {
        // Left: a 441 Hz sine; right: silence.
        auto zone = Zone (200000, [] (int i, int c) { return c == 0 ? 0.5f * (float) std::sin (2.0 * M_PI * i / 100.0) : 0.0f; });
        zone.zone.loopenabled = true;
        Granulator g (zone.zone);
        g.zone.graindensity = 1.0f;
        g.zone.grainwindowtype = 1.0f;
        g.start();
        std::vector<float> right;
        const auto left = g.play (30000, 1.0f, pitchStep, &right);
        EXPECT_LT (voicetest::peak (left, 0, left.size()), 1e-6f);
        EXPECT_GT (voicetest::peak (right, 5000, right.size()), 0.3f);
        const double hz = voicetest::measureFrequency (right, 5000, right.size(), 44100.0);
        EXPECT_NEAR (voicetest::cents (hz, 441.0 * pitchStep), 0.0, 20.0) << pitchStep << " " << hz;
    }
}

TEST (GrainEngine, MainPositionSetsTheLengthOfAZone)
{
    // A one-second zone, not looping: the main position moves by s * st a
    // frame, so s = 0.5 lasts two seconds and s = 2 half a second.
    for (const float s : { 0.5f, 2.0f })
    {
        auto zone = Zone::sine (44100, 100.0);
        zone.zone.stretchmode = 3;
        chaintest::Parameters parameters;
        KivStretch stretch (&parameters.helper, 0, 0, 44100.0f);
        stretch.setNoteOn (&zone.zone, 0);
        stretch.grainEngine.setNoteOn (&zone.zone);
        int frames = 0;
        while (! stretch.isDrained() && frames < 1000000)
        {
            float l = 0.0f, r = 0.0f;
            stretch.resample (&l, &r, s, 0.5f, 1.0f);
            ++frames;
        }
        EXPECT_NEAR (frames, 44100.0 / s, 2.0) << s;
    }
}

// The stretch engine plays the grain engine in runs: within a run only the
// frames that start a grain, begin a chunk, end a window or bring the main
// position near a loop point or the end work everything out. The frames
// must come out bit for bit as when every frame works everything out, in
// every play mode, whatever the run lengths and with the stretch factor,
// pitch step and settings changing between runs.
TEST (GrainEngine, RunsPlayBitForBitAsFramesOneByOne)
{
    struct Case
    {
        const char* name;
        bool loop, pingPong, reverse;
        int loopStart, loopEnd;
        float s;
    };
    const Case cases[] {
        { "one shot", false, false, false, 0, 0, 1.0f },           { "reversed one shot", false, false, true, 0, 0, 1.3f },
        { "forward loop", true, false, false, 3000, 9000, 1.7f },  { "short forward loop", true, false, false, 5000, 5040, 0.9f },
        { "inverted loop", true, false, false, 9000, 3000, 1.7f }, { "reversed loop", true, false, true, 3000, 9000, 1.1f },
        { "ping-pong loop", true, true, false, 3000, 9000, 2.3f }
    };
    const auto bits = [] (float x)
    {
        uint32_t b;
        std::memcpy (&b, &x, sizeof (b));
        return b;
    };
    for (const Case& c : cases)
    {
        auto zone = Zone::sine (20000, 93.0);
        zone.zone.endsample = 19999;
        zone.zone.loopenabled = c.loop;
        zone.zone.pingpongloop = c.pingPong;
        zone.zone.reverse = c.reverse;
        zone.zone.loopstartsample = c.loopStart;
        zone.zone.loopendsample = c.loopEnd;
        zone.zone.stretchgrainsize = 0.2f;
        zone.zone.graindensity = 0.7f;
        chaintest::Parameters parameters;
        KivGrainVco single (&parameters.helper, 1, 777), runs (&parameters.helper, 1, 777);
        single.setNoteOn (&zone.zone);
        runs.setNoteOn (&zone.zone);

        std::mt19937 random (7);
        float s = c.s, pitchStep = 1.0f;
        int frame = 0;
        while (frame < 60000)
        {
            // Between runs: the stretch factor, pitch step, density or size.
            switch (random() % 6)
            {
                case 0: s *= 0.9f; break;
                case 1: pitchStep = pitchStep == 1.0f ? 1.5f : 1.0f; break;
                case 2: parameters.set (PI::graindensityb, (float) (random() % 100) / 200.0f); break;
                case 3: parameters.set (PI::samplestretchsizeb, (float) (random() % 100) / 400.0f); break;
                default: break;
            }
            runs.beginRun();
            const int length = 1 + (int) (random() % 400);
            for (int i = 0; i < length; ++i, ++frame)
            {
                float l1 = 0.0f, r1 = 0.0f, l2 = 0.0f, r2 = 0.0f;
                const bool ended1 = single.process (&l1, &r1, s, pitchStep);
                const bool ended2 = runs.runFrame (&l2, &r2, s, pitchStep);
                ASSERT_EQ (bits (l1), bits (l2)) << c.name << " frame " << frame;
                ASSERT_EQ (bits (r1), bits (r2)) << c.name << " frame " << frame;
                ASSERT_EQ (ended1, ended2) << c.name << " frame " << frame;
                ASSERT_EQ (single.mainReader.position, runs.mainReader.position) << c.name << " frame " << frame;
            }
        }
        EXPECT_EQ (single.distributor.grainCount, runs.distributor.grainCount) << c.name;
    }
}

TEST (Grain, VerySlowStepsStayInsideTheBufferAndKeepGoing)
{
    // A step of about 1/1000: every source frame gives some 1000 output
    // frames, more than one buffer holds.
    auto zone = Zone::ramp (30000, 1.0f);
    KivGrainDistributor dist (7);
    dist.setNoteOn (&zone.zone);
    ASSERT_TRUE (dist.startGrain (0, 0.001f, 1000, 100, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0));
    ASSERT_GT (dist.grains[0].window.end, 20000);
    const float slope = dist.grains[0].step * dist.grains[0].gainLeft; // the ramp rises by 1 a frame
    float previous = 0.0f;
    for (int i = 0; i < 20000; ++i)
    {
        float a = 0.0f, b = 0.0f;
        dist.process (&a, &b);
        ASSERT_LE (dist.buffered[0], KivGrain::bufferFrames);
        if (i > 5000)
            ASSERT_NEAR (a - previous, slope, 1e-4f) << i;
        previous = a;
    }
}

TEST (GrainBadInput, BrokenGrainSettingsPlayFinite)
{
    const float broken[] { std::nanf (""), INFINITY, -INFINITY, 1.0e30f, -1.0e30f };
    float MappedSample::*fields[] { &MappedSample::graindensity,      &MappedSample::grainpositionspread,
                                    &MappedSample::grainpitchspread,  &MappedSample::grainstereospread,
                                    &MappedSample::grainwindowtype,   &MappedSample::graindirection,
                                    &MappedSample::grainrandomoctave, &MappedSample::stretchgrainsize };
    const int parameters[] { PI::graindensitya,    PI::grainpositionspreada, PI::grainpitchspreada,  PI::grainstereospreada,
                             PI::grainwindowtypea, PI::graindirectiona,      PI::grainrandomoctavea, PI::samplestretchsizea };
    for (int k = 0; k < 8; ++k)
        for (float v : broken)
        {
            auto zone = Zone::sine (20000, 100.0);
            zone.zone.loopenabled = true;
            Granulator byZone (zone.zone);
            byZone.zone.*fields[k] = v;
            byZone.start();
            ASSERT_TRUE (chaintest::allFinite (byZone.play (4000))) << k << " " << v;

            auto other = Zone::sine (20000, 100.0);
            Granulator byParameter (other.zone);
            byParameter.parameters.set (parameters[k], v);
            byParameter.start();
            ASSERT_TRUE (chaintest::allFinite (byParameter.play (4000))) << k << " " << v;
        }

    // Broken factors and steps from the stretch engine.
    for (float v : broken)
    {
        auto zone = Zone::sine (20000, 100.0);
        Granulator g (zone.zone);
        g.start();
        ASSERT_TRUE (chaintest::allFinite (g.play (2000, v, 1.0f))) << v;
        g.start();
        ASSERT_TRUE (chaintest::allFinite (g.play (2000, 1.0f, v))) << v;
    }
}

namespace
{
// The grain played one frame at a time in plain scalar code: the window
// stepped by its own process(), every refill interpolating its frames into
// a buffer that later frames read. The distributor, rendering each grain
// a chunk ahead, must give the same bits.
struct ReferenceGrain
{
    void process (float* a, float* b)
    {
        if (window.done)
            return;
        const float v = window.process();
        if (window.done)
            return;
        if (outputCount < 1)
        {
            readIndex = 0;
            for (;;)
            {
                if (! sourcePending)
                {
                    if (position < 0 || position >= frames || audio == nullptr)
                        return;
                    for (int i = 4; i > 0; --i)
                    {
                        left[i] = left[i - 1];
                        right[i] = right[i - 1];
                    }
                    left[0] = audio[2 * position];
                    right[0] = audio[2 * position + 1];
                    sourcePending = true;
                }
                while (phase <= 1.0f && outputCount < 2 * KivGrain::bufferFrames)
                {
                    float w[5];
                    KivGrainMaths::lagrangeWeights (phase, w);
                    buffer[outputCount] = left[0] * w[0] + left[1] * w[1] + left[2] * w[2] + left[3] * w[3] + left[4] * w[4];
                    buffer[outputCount + 1] = right[0] * w[0] + right[1] * w[1] + right[2] * w[2] + right[3] * w[3] +
                                              right[4] * w[4];
                    outputCount += 2;
                    phase += step;
                }
                if (phase <= 1.0f)
                    break;
                phase -= 1.0f;
                if (index < MappedSample::numTrackedVoices)
                    playPositions[index] = position;
                position += direction;
                sourcePending = false;
                if (outputCount > 0)
                    break;
            }
        }
        *a += buffer[readIndex] * v * gainLeft;
        *b += buffer[readIndex + 1] * v * gainRight;
        readIndex += 2;
        outputCount -= 2;
        if (outputCount == 0)
            readIndex = 0;
    }

    // Takes over what the distributor's start gave slot `index`; history,
    // phase and buffer stay from the grain before.
    void startLike (const KivGrain& g)
    {
        window = g.window;
        position = g.position;
        step = g.step;
        direction = g.direction;
        gainLeft = g.gainLeft;
        gainRight = g.gainRight;
        audio = g.audio;
        frames = g.frames;
    }

    KivGrainWindowMulti window;
    float left[5] {}, right[5] {}, buffer[2 * KivGrain::bufferFrames] {};
    int outputCount = 0, readIndex = 0;
    float phase = 0.0f, step = 1.0f, gainLeft = 1.0f, gainRight = 1.0f;
    int position = 0, direction = 1, frames = 0, index = 0;
    const float* audio = nullptr;
    bool sourcePending = false;
    int* playPositions = nullptr;
};

uint32_t bits (float x)
{
    uint32_t u;
    std::memcpy (&u, &x, sizeof u);
    return u;
}
} // namespace

TEST (GrainLanes, PlayBitForBitAsOneGrainAtATime)
{
    // Starts in the lowest free slot at random frames, with every window
    // shape, steps from far below 1 to above 3, both directions, grains
    // ending at the zone's edges (a short zone, a wide position spread),
    // windows started part of the way in, some so far that they end in the
    // frame they start. Several grains run in a slot one after the other,
    // taking over its history, phase and what is left in its buffer.
    // Both builds of the grain loops (the AVX2 one where the processor has it).
    const float windowTypes[] { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 0.1f, 0.9f };
    const float steps[] { 1.0f, 0.5f, 1.7f, 3.1f, 0.003f, 0.37f, 1.0f / 3.0f };
    std::vector<const Kernels::Table*> builds { &Kernels::baseline::table };
    if (Kernels::avx2Available())
        builds.push_back (&Kernels::avx2::table);
    for (const Kernels::Table* build : builds)
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE (build->name);
            auto zone = Zone (round == 2 ? 600 : 5000, [] (int i, int c)
                              { return std::sin (0.05f * (float) i + (float) c) * (1.0f + 0.001f * (float) i); });
            KivGrainDistributor dist (1000 + round);
            dist.kernels = build;
            dist.setNoteOn (&zone.zone);
            ReferenceGrain reference[KivGrainDistributor::numGrains];
            int positions[MappedSample::numTrackedVoices] {};
            for (int i = 0; i < KivGrainDistributor::numGrains; ++i)
            {
                reference[i].index = i;
                reference[i].playPositions = positions;
            }

            std::mt19937 pick (77u + (unsigned) round);
            for (int frame = 0; frame < 40000; ++frame)
            {
                if (pick() % (round == 1 ? 5u : 40u) == 0)
                {
                    const float step = steps[pick() % 7];
                    const float window = windowTypes[pick() % 7];
                    const int length = 50 + (int) (pick() % 3000);
                    const int at = (int) (pick() % (unsigned) zone.zone.length);
                    const int windowStart = pick() % 4 == 0 ? (int) (pick() % 4000) : 0;
                    for (int i = 0; i < KivGrainDistributor::numGrains; ++i)
                        if (dist.startGrain (i, step, length, at, 0.3f, 0.05f, 0.7f, window, 0.5f, 0.4f, windowStart))
                        {
                            reference[i].startLike (dist.grains[i]);
                            break;
                        }
                }

                float l = 0.0f, r = 0.0f, expectedLeft = 0.0f, expectedRight = 0.0f;
                dist.process (&l, &r);
                for (auto& g : reference)
                    g.process (&expectedLeft, &expectedRight);
                ASSERT_EQ (bits (l), bits (expectedLeft)) << round << " " << frame;
                ASSERT_EQ (bits (r), bits (expectedRight)) << round << " " << frame;
                for (int i = 0; i < KivGrainDistributor::numGrains; ++i)
                    ASSERT_EQ (dist.grains[i].window.done, reference[i].window.done) << round << " " << frame << " " << i;
                // The play cursors may run a chunk ahead while a grain plays;
                // once it is over they show where it ended.
                for (int i = 0; i < MappedSample::numTrackedVoices; ++i)
                    if (dist.grains[i].window.done)
                        ASSERT_EQ (zone.zone.playPositions[i], positions[i]) << round << " " << frame << " " << i;
            }
            EXPECT_GT (dist.grainCount, 100) << round;
        }
}
