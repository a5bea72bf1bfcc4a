// Values derived from several settings are written by whichever thread
// changes one of the settings. Two such writers racing on different threads
// can leave the value computed from one new and one old setting; the audio
// thread then derives it again from the settled settings at its next frame.
// These tests play the loser of such a race by hand: the stale value is
// written after the last change, as the slower writer would, and one frame
// (or applyPendingDerivations) must put the right value back.

#include <gtest/gtest.h>
#include <functional>
#include "core/AudioUtils.h"
#include "unit/voices/VoiceTestSupport.h"

namespace PI = ParamIndex;
using voicetest::EngineRig;

namespace
{
struct DerivationCase
{
    const char* name;
    std::function<void (EngineRig&)> change;  // the settings, through the tree
    std::function<void (ParamHelper&)> stale; // what a racing writer left behind
    std::function<void (ParamHelper&)> expectDerived;
};

const DerivationCase derivationCases[] {
    { "filter routing",
      [] (EngineRig& r)
      {
          r.set (PI::sampleenableda, 1.0f);
          r.set (PI::filterlayera, 1.0f);
      },
      [] (ParamHelper& ph)
      {
          ph.filterRoutedAny = false;
          ph.filterBypassAny = false;
      },
      [] (ParamHelper& ph)
      {
          EXPECT_TRUE (ph.filterRoutedAny);
          EXPECT_TRUE (ph.filterBypassAny); // layers b to d pass by
      } },
    { "synced LFO rate",
      [] (EngineRig& r)
      {
          r.set (PI::lforate2, 20.0f / 31.0f);
          r.set (PI::lfosync2, 1.0f);
      },
      [] (ParamHelper& ph) { ph.lfoRates[1] = 200.0f * std::pow (20.0f / 31.0f, 3.0f); },
      [] (ParamHelper& ph)
      {
          EXPECT_EQ (ph.lfoRates[1], AudioUtils::lfoSyncRate (20, ph.bpm));
      } },
    { "free LFO rate",
      [] (EngineRig& r)
      {
          r.set (PI::lfosync3, 0.0f);
          r.set (PI::lforate3, 0.5f);
      },
      [] (ParamHelper& ph) { ph.lfoRates[2] = 7.0f; },
      [] (ParamHelper& ph)
      {
          EXPECT_EQ (ph.lfoRates[2], 25.0f);
      } },
    { "synced delay time",
      [] (EngineRig& r)
      {
          r.set (PI::effectdelaytime, 6.0f / 17.0f); // "1/4" when synced
          r.set (PI::effectdelaysync, 1.0f);
      },
      [] (ParamHelper& ph)
      {
          ph.shapedValues[PI::effectdelaytime] = 0.05f;
          ph.effectiveValues[PI::effectdelaytime] = 0.05f;
      },
      [] (ParamHelper& ph)
      {
          EXPECT_FLOAT_EQ (ph.shapedValues[PI::effectdelaytime], 0.25f);
          EXPECT_FLOAT_EQ (ph.effectiveValues[PI::effectdelaytime], 0.25f);
      } },
    { "saturation make-up", [] (EngineRig& r) { r.set (PI::samplesaturation, 0.5f); },
      [] (ParamHelper& ph) { ph.saturationMakeup = 1.0f; },
      [] (ParamHelper& ph)
      {
          EXPECT_EQ (ph.saturationMakeup, 1.0f / tanhApprox (2.0f * ph.shapedValues[PI::samplesaturation]));
      } },
    { "scaled matrix amount",
      [] (EngineRig& r)
      {
          r.paramHelper.modMatrixDestinations[3] = (int16_t) PI::mastertune;
          r.paramHelper.matrixConfigurationChanged();
          r.set (PI::mod_amount_index_start + 3, 1.0f);
      },
      [] (ParamHelper& ph)
      {
          // The amount's writer saw the slot still without destination.
          ph.modMatrixScaledAmounts[3] = 0.0f;
          ph.params.displayedModAmounts[3] = 0.0f;
      },
      [] (ParamHelper& ph)
      {
          EXPECT_EQ (ph.modMatrixScaledAmounts[3], 12.0f);
          EXPECT_EQ (ph.params.displayedModAmounts[3], 12.0f);
      } },
    { "modulation cleared after a matrix edit",
      [] (EngineRig& r)
      {
          r.paramHelper.modMatrixDestinations[0] = (int16_t) PI::filtercutoff;
          r.paramHelper.matrixConfigurationChanged();
          r.paramHelper.modMatrixDestinations[0] = -1;
          r.paramHelper.matrixConfigurationChanged();
      },
      [] (ParamHelper& ph)
      {
          // A voice that took the old destination just before the edit
          // writes its offset after the editor cleared the offsets.
          ph.modulationOffsets[PI::filtercutoff] = 0.3f;
          ph.effectiveValues[PI::filtercutoff] = ph.shapedValues[PI::filtercutoff] + 0.3f;
      },
      [] (ParamHelper& ph)
      {
          EXPECT_EQ (ph.modulationOffsets[PI::filtercutoff], 0.0f);
          EXPECT_EQ (ph.effectiveValues[PI::filtercutoff], ph.shapedValues[PI::filtercutoff]);
      } },
};
} // namespace

TEST (DerivedValues, TheAudioThreadDerivesAgainWhatARacingWriterLeftStale)
{
    for (const auto& c : derivationCases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig;
        c.change (rig);
        c.stale (rig.paramHelper);
        rig.render (1);
        c.expectDerived (rig.paramHelper);
    }
}

TEST (DerivedValues, ValuesSetDirectlyStayWhenNothingChanged)
{
    // Without a change since the last frame nothing is derived again, so a
    // frame costs one load and leaves the values as they are.
    EngineRig rig;
    rig.set (PI::lforate1, 0.5f);
    rig.render (1);
    rig.paramHelper.lfoRates[0] = 3.0f;
    rig.render (4);
    EXPECT_EQ (rig.paramHelper.lfoRates[0], 3.0f);
}

TEST (DerivedValues, TheVoiceCountFollowsTheSettledVoiceSettings)
{
    EngineRig rig;
    rig.set (PI::polymode, 1.0f);
    rig.set (PI::numvoices, 4.0f);
    ASSERT_EQ (rig.voices().getVoicesInUse(), 5);

    // The "polymode" reaction on another thread read the count before
    // "numvoices" stored its own.
    rig.voices().setVoicesInUse (6);
    rig.render (1);
    EXPECT_EQ (rig.voices().getVoicesInUse(), 5);
}

TEST (DerivedValues, PerformanceValuesReachTheModulationSources)
{
    EngineRig rig;
    rig.addSineZone (0);
    rig.set (PI::sampleenableda, 1.0f);
    rig.set (PI::parammodmatrix0, 0.25f);
    rig.set (PI::parammodmatrix2, 0.25f);
    rig.voices().setNoteOn (1, 60, 1.0f);
    rig.render (2);
    const float* performance = rig.paramHelper.performanceValues();
    EXPECT_EQ (performance[0], 0.25f);
    EXPECT_EQ (performance[2], -0.5f);
}

TEST (DerivedValues, RateAndDelayTextsFollowTheSettingsAndTheTempo)
{
    EngineRig rig;
    auto& ph = rig.paramHelper;
    rig.set (PI::lforate1, 0.5f);
    rig.set (PI::lfosync1, 0.0f);
    EXPECT_EQ (ph.getLfoRateText (0), "25.00");
    rig.set (PI::lfosync1, 1.0f);
    EXPECT_EQ (ph.getLfoRateText (0), AudioUtils::lfoSyncText (AudioUtils::lfoSyncIndex (0.5f)));

    rig.set (PI::effectdelaysync, 0.0f);
    rig.set (PI::effectdelaytime, 1.0f);
    EXPECT_EQ (ph.getDelayTimeText(), "2.0000 sec");
    rig.set (PI::effectdelaysync, 1.0f);
    EXPECT_EQ (ph.getDelayTimeText(), AudioUtils::delaySyncText (AudioUtils::delaySyncIndex (1.0f)));
}
