/*
 * Blends a stereo frame with the output of two delay lines, one per channel, that share a smoothed
 * time and are modulated by one triangle LFO read at two phases. prepare reserves the buffers and
 * then calls setSampleRate, which restarts the lines. process applies Low and High to the filters
 * only when they change, moves the LFO on and mixes by wet. Settings::fromParams collects the
 * values unchecked; process limits several of them itself.
 */
#include "engine/dsp/DelayEngine.h"
#include "core/ParamHelper.h"

#include <algorithm>

namespace
{
float validRate (float sampleRate) noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }

// A NaN fails both comparisons and passes through unchanged.
float clampf (float v, float lo, float hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }
} // namespace

//==============================================================================
void DelayFx::LowPass::setCutoff (float normalised) noexcept
{
    a = clampf (normalised, 0.0f, 0.5f);
    // At a = 0 kappa is 0, e is 1 and the gain is 0, so the filter takes in nothing. At the upper
    // limit of 0.5 tuning is about 1.032 and kappa about -1.62.
    tuning = 0.9988f - 0.649f * a + 0.4955f * a * a + 1.873f * a * a * a;
    kappa = -pi * tuning * a;
    // e^kappa as its fifth-order Taylor series.
    const float k = kappa;
    const float e = 1.0f + k + k * k / 2.0f + k * k * k / 6.0f + k * k * k * k / 24.0f + k * k * k * k * k / 120.0f;
    gainLP = two * (1.0f - e);
}

int DelayFx::lengthForRate (float sampleRate) noexcept { return (int) (4.0f * validRate (sampleRate) + 1.0f); }

void DelayFx::allocate (float maxSampleRate)
{
    const auto needed = (size_t) lengthForRate (maxSampleRate);
    if (buffer.size() < needed)
    {
        freshZeros (buffer, needed);
        written = false;
    }
}

void DelayFx::setUp (float newSampleRate) noexcept
{
    sampleRate = validRate (newSampleRate);
    // process() writes only below the length in force, so that is all a
    // written line has to empty.
    if (written)
        std::fill (buffer.begin(), buffer.begin() + length, 0.0f);
    // The fill must come before length is replaced. Going from 96000 to 44100 Hz, the shorter
    // length would leave old echoes behind it, to be heard after a return to the higher rate.
    written = false;
    length = std::min (lengthForRate (sampleRate), (int) buffer.size());
    writePos = 0;

    // Above 44100 Hz the normalised cutoffs shrink so that they stay at the same frequency: 0.5
    // becomes 0.25 at 88200 Hz. At lower rates the ratio stays 1.
    const float ratio = std::min (1.0f, 44100.0f / sampleRate);
    lowPass = LowPass();
    lowPass.ratio = ratio;
    lowPass.setCutoff (0.5f * ratio);

    dcPart = DcPart();
    dcPart.ratio = ratio;
    dcPart.hpPole = clampf (1.0f - 0.0001f * ratio, 0.0f, 0.999f);
}

// A low of 1 gives the same open cutoff as setUp. The ratio has to be set by then, which setUp
// does.
void DelayFx::setLow (float low) noexcept { lowPass.setCutoff (lowPass.ratio * low * 0.5f); }

void DelayFx::setHigh (float high) noexcept
{
    // The pole falls as high rises: at ratio 1, high 0.1 gives 0.9 and high 1 gives 0. Small
    // values end at the upper limit of 0.999.
    dcPart.hpPole = clampf (1.0f - std::max (0.0001f, high) * dcPart.ratio, 0.0f, 0.999f);
}

//==============================================================================
DelayEngine::DelayEngine (float rate) { prepare (rate); }

void DelayEngine::prepare (float rate)
{
    rate = validRate (rate);
    const float room = std::max (rate, maxPreparedRate);
    // The first call reserves for at least maxPreparedRate, so later calls up to that rate
    // allocate nothing.
    if (room > preparedRate)
    {
        leftLine.allocate (room);
        rightLine.allocate (room);
        preparedRate = room;
    }
    setSampleRate (rate);
}

void DelayEngine::setSampleRate (float rate) noexcept
{
    sampleRate = validRate (rate);
    leftLine.setUp (sampleRate);
    rightLine.setUp (sampleRate);
    timeSmoother.setSampleRate (sampleRate);
    // The rebuilt lines start with open filters; forget the cached knob
    // values so the next frame applies the current Low and High to them.
    cachedLow = cachedHigh = -1.0f;
}

void DelayEngine::process (float& left, float& right, const Settings& s) noexcept
{
    const float wet = clampf (s.wet, 0.0f, 1.0f);
    // Nothing moves while wet is 0: the LFO and the time smoother stand still and the lines keep
    // their contents.
    if (wet == 0.0f)
        return;

    if (s.low != cachedLow)
    {
        cachedLow = s.low;
        leftLine.setLow (s.low);
        rightLine.setLow (s.low);
    }

    if (s.high != cachedHigh)
    {
        cachedHigh = s.high;
        leftLine.setHigh (s.high);
        rightLine.setHigh (s.high);
    }

    // The phase covers 4 units per cycle and moves rate units per second, so a rate of 4 gives one
    // cycle per second.
    if (lfoPhase >= 1.0f)
        lfoDir = -1.0f;
    else if (lfoPhase <= -1.0f)
        lfoDir = 1.0f;
    // A negative rate (a modulation offset below the knob's minimum) would
    // push the phase away from the turning points for ever; it stands still.
    lfoPhase += std::max (0.0f, s.rate) / sampleRate * lfoDir;

    // The right channel's phase runs 2 * sigma ahead in the direction of travel and is folded back
    // at the turning point: rising at 0.8 with a spread of 0.25 gives 1.3, folded to 0.7. A spread
    // of 1 gives the opposite phase. One fold is enough for spreads from 0 to 1.
    const float sigma = s.spread;
    if (lfoDir > 0.0f)
    {
        lfoPhase2 = lfoPhase + 2.0f * sigma;
        if (lfoPhase2 > 1.0f)
            lfoPhase2 = 2.0f - lfoPhase2;
    }
    else if (lfoDir < 0.0f)
    {
        lfoPhase2 = lfoPhase - 2.0f * sigma;
        if (lfoPhase2 < -1.0f)
            lfoPhase2 = -2.0f - lfoPhase2;
    }

    const float depth = clampf (s.depth, 0.0f, 1.0f);
    const float t = timeSmoother.onePole (s.time);
    // The left scale is 1 at a timeSpread of 0.5 and falls to 0.5 at both 0 and 1; the right line
    // always gets 1.
    const float leftScale = 1.0f - std::fabs (clampf (s.timeSpread, 0.0f, 1.0f) - 0.5f);

    const float outL = leftLine.process (left, t, lfoPhase * depth, leftScale, s.feedback);
    const float outR = rightLine.process (right, t, lfoPhase2 * depth, 1.0f, s.feedback);

    left = outL * wet + left * (1.0f - wet);
    right = outR * wet + right * (1.0f - wet);
}

// Each value is read on its own, so a set taken while parameters change can mix older and newer
// ones.
DelayEngine::Settings DelayEngine::Settings::fromParams (const ParamHelper& p) noexcept
{
    Settings s;
    s.wet = p.effectiveValues[ParamIndex::effectdelayamount];
    s.feedback = p.effectiveValues[ParamIndex::effectdelayfeedback];
    s.time = p.effectiveValues[ParamIndex::effectdelaytime];
    s.timeSpread = p.effectiveValues[ParamIndex::effectdelaytimespread];
    s.spread = p.effectiveValues[ParamIndex::effectdelayspread];
    s.depth = p.effectiveValues[ParamIndex::effectdelaydepth];
    s.rate = p.effectiveValues[ParamIndex::effectdelayrate];
    s.low = p.effectiveValues[ParamIndex::effectdelaylow];
    s.high = p.effectiveValues[ParamIndex::effectdelayhigh];
    return s;
}
