#include "unit/converter/ChainTestSupport.h"

namespace PI = ParamIndex;
using chaintest::Zone;

namespace
{
// A layer's stretch engine read frame by frame, as the converter reads it.
struct Stretcher
{
    explicit Stretcher (MappedSample& zone, int mode, float grainSize = 0.5f) : zone (zone), grainSize (grainSize)
    {
        zone.stretchmode = mode;
        zone.stretchgrainsize = grainSize;
        stretch.setSampleRate (44100.0f);
        stretch.intitialize (44100, 27);
        stretch.setNoteOn (&zone, 0);
        if (zone.length > 0)
            stretch.grainEngine.setNoteOn (&zone);
    }

    float frame (float s, float pitchStep = 1.0f, float* right = nullptr)
    {
        float l = 0.0f, r = 0.0f;
        stretch.resample (&l, &r, s, grainSize, pitchStep);
        ++frames;
        if (right != nullptr)
            *right = r;
        return l;
    }

    std::vector<float> play (int count, float s, float pitchStep = 1.0f)
    {
        std::vector<float> out;
        for (int i = 0; i < count; ++i)
            out.push_back (frame (s, pitchStep));
        return out;
    }

    // Frames handed out until the engine is drained (at most `limit`).
    int lengthUntilEnd (float s, int limit)
    {
        int n = 0;
        while (! stretch.isDrained() && n < limit)
        {
            frame (s);
            ++n;
        }
        return n;
    }

    chaintest::Parameters parameters;
    MappedSample& zone;
    float grainSize;
    KivStretch stretch { &parameters.helper, 0, 0, 44100.0f };
    int frames = 0;
};

constexpr double rate = 44100.0;
} // namespace

TEST (StretchModes, UnknownStoredModesPlayAsOff)
{
    auto zone = Zone::sine (20000, 100.0);
    Stretcher off (zone.zone, 0);
    const auto reference = off.play (5000, 0.5f);
    for (int stored : { 4, 7, -1, 1000 })
    {
        Stretcher odd (zone.zone, stored);
        EXPECT_EQ (odd.stretch.mode, 0) << stored;
        EXPECT_EQ (odd.play (5000, 0.5f), reference) << stored;
    }
}

TEST (IntelligentMode, AtFactorOneAndSizeHalfConsumesWhatItEmits)
{
    auto zone = Zone::sine (400000, 100.0);
    Stretcher s (zone.zone, 2, 0.5f);
    s.frame (1.0f);
    // segment = trunc (2865 * 0.25 + 1322) = 2038, 661 of them overlap.
    EXPECT_EQ (s.stretch.segment, 2038);
    EXPECT_EQ (s.stretch.overlap, 661);
    const int emitted = s.stretch.segment - s.stretch.overlap;
    s.play (emitted - 1, 1.0f); // the rest of the first cycle
    double before = s.stretch.provider.position;
    for (int cycle = 0; cycle < 20; ++cycle)
    {
        s.play (emitted, 1.0f);
        const double now = s.stretch.provider.position;
        EXPECT_EQ (now - before, (double) emitted) << cycle;
        before = now;
    }
}

TEST (StretchModes, OutputLengthAndPitchFollowTheStretchFactor)
{
    // Two seconds of a 441 Hz sine, not looping. Stretched by s, the zone
    // lasts about 2 s / s at its own pitch. Both modes read ahead of what
    // they emit (up to a window), which shortens the end a little, and hand
    // out the cycle in which the reader ends, which lengthens it by up to a
    // segment (2200 frames here).
    const int frames = 88200;
    for (int mode : { 1, 2 })
        for (float s : { 0.5f, 1.0f, 2.0f })
        {
            auto zone = Zone::sine (frames, 100.0);
            Stretcher st (zone.zone, mode, 0.0f);
            const auto out = st.play (20000, s);
            const double hz = voicetest::measureFrequency (out, 2000, out.size(), rate);
            EXPECT_NEAR (voicetest::cents (hz, 441.0), 0.0, 30.0) << mode << " " << s << " " << hz;

            const int length = 20000 + st.lengthUntilEnd (s, 1000000);
            const double expected = frames / s;
            EXPECT_GT (length, 0.85 * expected) << mode << " " << s;
            EXPECT_LT (length, expected + 2300) << mode << " " << s;
        }
}

TEST (CyclicMode, AtFactorOneReproducesTheSource)
{
    auto zone = Zone (30000, [] (int i, int c) { return (float) std::sin (0.01 * i + c); });
    Stretcher st (zone.zone, 1, 0.0f);
    for (int i = 0; i < 20000; ++i)
    {
        float r;
        const float l = st.frame (1.0f, 1.0f, &r);
        ASSERT_NEAR (l, std::sin (0.01 * i), 1e-5) << i;
        ASSERT_NEAR (r, std::sin (0.01 * i + 1), 1e-5) << i;
    }
}

TEST (CyclicMode, SegmentLengthFollowsSizeAndZoneRateDownToATenth)
{
    // L = 4000 at 44.1 kHz; q = size parameter (0.5) + modulation (0) +
    // the zone's grain size.
    const struct
    {
        float zoneRate, grainSize;
        int segment;
    } cases[] {
        { 44100.0f, 0.0f, 2200 },                             // 4000 - 0.9 * 4000 * 0.5
        { 22050.0f, 0.0f, 1100 },                             // scaled by the zone's rate
        { 88200.0f, 0.0f, 4400 },  { 44100.0f, 0.5f, 400 },   // exactly a tenth
        { 22050.0f, 0.5f, 400 },                              // below a tenth: a tenth, not scaled
        { 44100.0f, 3.0f, 400 },                              // negative lengths too
        { 44100.0f, -1.0f, 5800 }, { 44100.0f, -5.0f, 7998 }, // at most 2L - 2
    };
    for (const auto& c : cases)
    {
        auto zone = Zone::sine (40000, 100.0, 0.5f, c.zoneRate);
        Stretcher st (zone.zone, 1, c.grainSize);
        st.frame (1.0f);
        EXPECT_EQ (st.stretch.cyclicSegment, c.segment) << c.zoneRate << " " << c.grainSize;
    }
}

TEST (StretchModes, FactorZeroFreezesAndAboveTwoActsAsTwo)
{
    for (int mode : { 1, 2 })
    {
        auto zone = Zone::sine (200000, 100.0);
        Stretcher frozen (zone.zone, mode);
        frozen.play (30000, 0.0f);
        const double held = frozen.stretch.provider.position;
        const auto later = frozen.play (30000, 0.0f);
        EXPECT_EQ (frozen.stretch.provider.position, held) << mode;
        EXPECT_GT (voicetest::peak (later, 0, later.size()), 0.1f) << mode; // the same material repeats

        auto other = Zone::sine (200000, 100.0);
        Stretcher two (zone.zone, mode), five (other.zone, mode);
        EXPECT_EQ (two.play (30000, 2.0f), five.play (30000, 5.0f)) << mode;
    }
}

TEST (IntelligentMode, EveryCycleEmitsAFrameWhateverThePitchStep)
{
    // A huge pitch step (a very high note in "Linear") scales the segment to
    // nothing; the cycle still emits one frame. A tiny one saturates the
    // window scale at 4.
    for (float pitchStep : { 1.0e5f, 1.0e-6f, 0.0f, -3.0f, std::nanf ("") })
    {
        auto zone = Zone::sine (50000, 100.0);
        zone.zone.loopenabled = true;
        Stretcher st (zone.zone, 2);
        const auto out = st.play (3000, 1.0f, pitchStep);
        EXPECT_TRUE (chaintest::allFinite (out)) << pitchStep;
        EXPECT_GE (st.stretch.segment - st.stretch.overlap, 1) << pitchStep;
        EXPECT_LE (st.stretch.window, 4 * st.stretch.maxWindow) << pitchStep;
    }
}

TEST (IntelligentMode, SizesAreTakenEveryThirtyTwoCycles)
{
    auto zone = Zone::sine (1000000, 100.0);
    zone.zone.loopenabled = true;
    Stretcher st (zone.zone, 2, 0.5f);
    st.frame (1.0f);
    const int first = st.stretch.segment;
    st.parameters.set (PI::samplestretchsizea, 1.0f); // size 1
    while (st.stretch.refreshCounter < 32)
        st.frame (1.0f);
    EXPECT_EQ (st.stretch.segment, first);
    while (st.stretch.refreshCounter < 33)
        st.frame (1.0f);
    EXPECT_EQ (st.stretch.segment, 1322);
}

TEST (StretchBadInput, BrokenFactorsAndSizesPlayFinite)
{
    const float broken[] { std::nanf (""), INFINITY, -INFINITY, 1.0e30f, -1.0e30f };
    for (int mode : { 1, 2, 3 })
        for (float v : broken)
        {
            auto zone = Zone::sine (30000, 100.0);
            zone.zone.loopenabled = true;
            Stretcher bySize (zone.zone, mode, v);
            ASSERT_TRUE (chaintest::allFinite (bySize.play (5000, 1.0f))) << mode << " " << v;

            Stretcher byFactor (zone.zone, mode);
            ASSERT_TRUE (chaintest::allFinite (byFactor.play (5000, v))) << mode << " " << v;

            Stretcher bySizeParameter (zone.zone, mode);
            bySizeParameter.parameters.set (PI::samplestretchsizea, v);
            bySizeParameter.parameters.set (PI::modulationsamplestretchsizea, v);
            ASSERT_TRUE (chaintest::allFinite (bySizeParameter.play (5000, 1.0f))) << mode << " " << v;
        }
}

TEST (StretchBadInput, StoredStretchValuesPlayThroughTheWholeVoice)
{
    // The stored zone values reach the stretch factor through the layer.
    const float broken[] { std::nanf (""), INFINITY, -INFINITY, 1.0e30f, -1.0e30f, 0.0f };
    for (int mode : { 1, 2, 3, 9 })
        for (float v : broken)
        {
            voicetest::EngineRig rig;
            auto& zone = rig.addSineZone (0);
            zone.stretchmode = mode;
            zone.stretchvalue = v;
            zone.stretchgrainsize = v;
            zone.graindensity = v;
            rig.voices().setNoteOn (1, 60, 1.0f);
            const auto f = rig.render (4000);
            for (size_t i = 0; i < f.left.size(); ++i)
                ASSERT_TRUE (std::isfinite (f.left[i]) && std::isfinite (f.right[i])) << mode << " " << v;
        }
}
