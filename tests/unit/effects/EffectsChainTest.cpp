/*
 * Drives the equaliser, chorus, delay and reverb one stereo frame at a time. The first test pushes
 * deliberately absurd settings through all four in series and checks that the output stays finite
 * and bounded. The others build settings from a KivCore's parameters and compare them with
 * expected numbers, with a measured gain at the band centre, or with the position of an echo.
 * Filters, lines and smoothers keep state between frames, so the tests build new processors for
 * each case.
 */
#include <gtest/gtest.h>
#include "core/processor/KivCore.h"
#include "core/ParamIds.h"
#include "engine/dsp/ChorusEngine.h"
#include "engine/dsp/DelayEngine.h"
#include "engine/dsp/KivReverb.h"
#include "engine/dsp/PeakEq.h"
#include "unit/effects/EffectsTestSupport.h"

namespace
{
// The global chain as the render loop runs it, every section switched on.
struct Chain
{
    explicit Chain (float rate) : band (rate), chorus (rate), delay (rate), reverb (rate)
    {
        // The ratio is held at 1 for rates up to 44.1 kHz and falls above it: 8000 Hz gives 1,
        // 96000 Hz gives about 0.459.
        highPass.rateRatio = std::min (1.0f, 44100.0f / rate);
        chorus.setStageSwitch (0, true);
        chorus.setStageSwitch (1, true);
    }

    void process (float& l, float& r)
    {
        processEqualiser (band, highPass, l, r, eq);
        chorus.process (l, r);
        delay.process (l, r, delaySettings);
        reverb.process (l, r, reverbSettings);
    }

    PeakEq band;
    KivSvfStereo highPass;
    ChorusEngine chorus;
    DelayEngine delay;
    KivReverb reverb;
    EqualiserSettings eq;
    DelayEngine::Settings delaySettings;
    KivReverb::Settings reverbSettings;
};

struct Extreme
{
    const char* name;
    float low;  // every knob-like value
    float high; // every switch-like or amount value
};

// Spreads two numbers over all settings, mostly beyond their normal ranges. With v = 1 the first
// equaliser value is 40 + 14960 * 100 = 1496040, while v = 0.001 gives about 41.5; terms such as v
// * 3 - 1 run from -1 to 2. The braces fill by position, so reordering the fields of a settings
// struct silently changes what is tested.
void setAll (Chain& c, float v, float amount)
{
    c.eq = { 40.0f + 14960.0f * v * v * 100.0f, v * 10.0f - 2.0f, amount, v * 3.0f };
    c.delaySettings = { amount, amount * 2.0f, v * 4.0f - 1.0f, v * 3.0f - 1.0f, v * 2.0f,
                        v,      v * 1000.0f,   v * 3.0f - 1.0f, v * 3.0f - 1.0f };
    c.reverbSettings = { amount, v * 3.0f - 1.0f, v * 3.0f - 1.0f, v * 3.0f - 1.0f, v * 3.0f - 1.0f };
}
} // namespace

// Modulation offsets can push effective values far outside the knobs'
// ranges; whatever they are, finite input must give finite output.
TEST (EffectsChain, ExtremeValuesNeverProduceNanOrInf)
{
    for (float rate : { 8000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f })
    {
        for (float v : { 0.0f, 0.001f, 0.5f, 1.0f })
        {
            for (float amount : { -1.0f, 0.0f, 1.0f, 3.0f })
            {
                SCOPED_TRACE (testing::Message() << "rate " << rate << " v " << v << " amount " << amount);
                Chain chain (rate);
                setAll (chain, v, amount);
                EffectsTest::Noise noise (4.0f);
                // One and a half seconds, split into three equal parts: at 8000 Hz that is 12000
                // frames, 4000 each of noise, DC and silence.
                const int frames = (int) (rate * 1.5f);
                for (int n = 0; n < frames; ++n)
                {
                    // Loud noise, then loud DC, then silence.
                    float x = n < frames / 3 ? noise.next() : (n < 2 * frames / 3 ? 4.0f : 0.0f);
                    // Opposite signs on the two channels, so the sections see a pure side signal
                    // with no mono part.
                    float l = x, r = -x;
                    chain.process (l, r);
                    ASSERT_TRUE (std::isfinite (l) && std::isfinite (r)) << "frame " << n;
                    // A feedback path that grows without limit is caught here long before it
                    // reaches infinity.
                    ASSERT_LT (std::fabs (l) + std::fabs (r), 1e6f) << "frame " << n;
                }
            }
        }
    }
}

TEST (EffectsChain, SettingsFromTheParameterDefaults)
{
    KivCore core;
    auto& ph = *core.paramHelper;

    // 3780 is 40 + 14960 * 0.5 * 0.5, the squared curve that setAll also uses, for a knob at its
    // middle.
    const auto eq = EqualiserSettings::fromParams (ph);
    EXPECT_FLOAT_EQ (eq.freq, 3780.0f);
    EXPECT_NEAR (eq.bandwidth, 1.05f, 1e-6f);
    EXPECT_FLOAT_EQ (eq.gain, 0.5f);
    EXPECT_EQ (eq.highPassCutoff, 0.0f);

    const auto rv = KivReverb::Settings::fromParams (ph);
    // Comparing with a default-constructed struct keeps the struct's own initial values and the
    // parameter defaults from drifting apart.
    const KivReverb::Settings rvDefaults;
    EXPECT_FLOAT_EQ (rv.wet, rvDefaults.wet);
    EXPECT_FLOAT_EQ (rv.delay, rvDefaults.delay);
    EXPECT_NEAR (rv.size, rvDefaults.size, 1e-5f);
    EXPECT_FLOAT_EQ (rv.low, rvDefaults.low);
    EXPECT_FLOAT_EQ (rv.high, rvDefaults.high);

    const auto dl = DelayEngine::Settings::fromParams (ph);
    EXPECT_FLOAT_EQ (dl.wet, 0.5f);
    EXPECT_NEAR (dl.time, 0.13f, 1e-6f);
    EXPECT_FLOAT_EQ (dl.feedback, 0.5f);
    EXPECT_FLOAT_EQ (dl.timeSpread, 0.5f);
}

TEST (EffectsChain, EqAmountThroughTheParameters)
{
    KivCore core;
    auto& params = *core.params;
    auto& ph = *core.paramHelper;
    struct Case
    {
        float amount;
        double db;
    };
    // The amount is linear in dB around its middle, (amount - 0.5) * 24, so 1 gives +12, 0 gives
    // -12 and 0.5 leaves the level alone.
    for (const Case c : { Case { 1.0f, 12.0 }, Case { 0.0f, -12.0 }, Case { 0.5f, 0.0 } })
    {
        SCOPED_TRACE (c.amount);
        params.getParameter (paramEffectEq1Amount)->setValueNotifyingHost (c.amount);
        PeakEq band (44100.0f);
        KivSvfStereo highPass;
        const auto settings = EqualiserSettings::fromParams (ph);
        const double db = EffectsTest::sineGainDb (
            44100.0f, 3780.0, [&] (float& l, float& r) { processEqualiser (band, highPass, l, r, settings); });
        EXPECT_NEAR (db, c.db, 0.05);
    }
}

TEST (EffectsChain, SyncedDelayFollowsTheHostTempo)
{
    KivCore core;
    auto& params = *core.params;
    auto& ph = *core.paramHelper;
    ph.sampleRate = 44100.0f;
    params.getParameter (paramEffectDelaySync)->setValueNotifyingHost (1.0f);

    struct Case
    {
        float bpm;
        double seconds; // "1/4D", the default time 0.5 in sync
    };
    // A dotted quarter lasts 1.5 beats: at 120 bpm a beat is 0.5 s, so 0.75 s; at 180 bpm it is
    // 1.5 / 3 = 0.5 s.
    for (const Case c : { Case { 120.0f, 0.75 }, Case { 60.0f, 1.5 }, Case { 180.0f, 0.5 } })
    {
        SCOPED_TRACE (c.bpm);
        ph.bpm = c.bpm;
        ph.setDelayTime (0.5f);
        // The test copies the shaped time into the effective slot itself, because no rendering
        // runs between setting the knob and building the settings.
        ph.effectiveValues[ParamIndex::effectdelaytime] = ph.shapedValues[ParamIndex::effectdelaytime];
        const auto s = DelayEngine::Settings::fromParams (ph);

        DelayEngine delay (44100.0f);
        // About 1.4 s of silence lets the time smoother reach its target before the impulse;
        // otherwise the echo would land at a time still on the move.
        for (int n = 0; n < 60000; ++n)
        {
            float l = 0.0f, r = 0.0f;
            delay.process (l, r, s);
        }
        const int expected = (int) std::lround (c.seconds * 44100.0);
        // The 2000 extra frames leave room for an echo that comes late. The peak search starts at
        // index 1, which skips the dry impulse at frame 0. For 0.75 s the echo is due at 33075,
        // give or take about 13 frames.
        std::vector<float> out ((size_t) (expected + 2000));
        for (size_t n = 0; n < out.size(); ++n)
        {
            float l = n == 0 ? 0.1f : 0.0f, r = l;
            delay.process (l, r, s);
            out[n] = l;
        }
        // The time smoother settles within a few 1e-4 of its target.
        EXPECT_NEAR (EffectsTest::peakIndex (out, 1, (int) out.size()), expected, 3 + 3e-4 * expected);
    }
}
