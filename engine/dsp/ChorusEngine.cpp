/*
 * Runs a stereo frame through two chorus stages in series, each with its own pair of modulated
 * lines and DC blockers. parameterChanged only stores a target flag; process turns the flags into
 * fade directions and calls runStage for the active stages, the second working on the first one's
 * output. A stage switched off stays active until its crossfade has reached 0. The buffers must be
 * reserved by prepare before setUpChorus restarts the lines within them, which the constructor
 * sees to.
 */
#include "engine/dsp/ChorusEngine.h"
#include "core/ParamIds.h"
#include "core/Params.h"

#include <algorithm>

namespace
{
// Anything not above 0, NaN included, counts as 44100, which keeps the divisions by the rate
// finite.
float validRate (float sampleRate) noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }

constexpr float stageRates[2] { 0.5f, 0.83f };
// Start phases of the four lines: the two channels of a stage sweep in
// opposite directions, and the second stage is mirrored against the first.
constexpr float startPhases[4] { 1.0f, -1.0f, -1.0f, 1.0f };
} // namespace

//==============================================================================
int Chorus::lengthForRate (float sampleRate) noexcept { return 2 * (int) std::floor (7.0f * validRate (sampleRate) * 0.001f); }

void Chorus::allocate (float maxSampleRate)
{
    const auto needed = (size_t) lengthForRate (maxSampleRate);
    if (buffer.size() < needed)
        buffer.assign (needed, 0.0f);
}

void Chorus::setUp (float newSampleRate, float newRateHz, float startPhase) noexcept
{
    sampleRate = validRate (newSampleRate);
    rateHz = newRateHz;
    length = std::min (lengthForRate (sampleRate), (int) buffer.size());
    // At 44100 Hz the length is 616 and this limit 614, while the LFO asks for about 31 to 216
    // samples.
    maxDelay = (float) std::max (0, length - 2);
    std::fill (buffer.begin(), buffer.begin() + length, 0.0f);
    writePos = 0;
    out = 0.0f;
    delay = 0.0f;
    frac = 0.0f;
    readPos1 = readPos2 = 0;
    tone = Tone();
    apState = 0.0f;
    lfoPhase = startPhase;
    // A sweep from 1 to -1 and back covers 4 units: 0.5 Hz at 44100 Hz steps by 2 / 44100 and
    // takes 88200 samples.
    lfoStep = 4.0f * rateHz / sampleRate;
    lfoDir = 1.0f;
}

//==============================================================================
ChorusEngine::ChorusEngine (float sampleRate, Params* p) : params (p)
{
    for (auto& dc : dcBlockers)
        dc.offset = 1e-7f;

    prepare (sampleRate);

    if (params != nullptr)
    {
        auto& tree = params->getTreeState();
        for (auto* id : { &paramChorusOne, &paramChorusTwo })
        {
            // Listening starts before the current value is read, so a change in between is not
            // missed. The destructor deregisters through params, which therefore must outlive the
            // engine.
            tree.addParameterListener (*id, this);
            if (auto* value = tree.getRawParameterValue (*id))
                parameterChanged (*id, value->load());
        }
    }
}

ChorusEngine::~ChorusEngine()
{
    if (params != nullptr)
    {
        auto& tree = params->getTreeState();
        tree.removeParameterListener (paramChorusOne, this);
        tree.removeParameterListener (paramChorusTwo, this);
    }
}

void ChorusEngine::prepare (float sampleRate)
{
    sampleRate = validRate (sampleRate);
    const float room = std::max (sampleRate, maxPreparedRate);
    if (room > preparedRate)
    {
        for (auto& line : lines)
            line.allocate (room);
        preparedRate = room;
    }
    setUpChorus (sampleRate);
}

void ChorusEngine::setUpChorus (float sampleRate) noexcept
{
    sampleRate = validRate (sampleRate);
    for (int i = 0; i < 4; ++i)
        lines[i].setUp (sampleRate, stageRates[i / 2], startPhases[i]);
    mix.setSampleRate (sampleRate);
    dcFactor = 441.0f / sampleRate;
}

void ChorusEngine::parameterChanged (const juce::String& id, float newValue)
{
    if (id == paramChorusOne)
        setStageSwitch (0, newValue > 0.5f);
    else if (id == paramChorusTwo)
        setStageSwitch (1, newValue > 0.5f);
}

void ChorusEngine::setStageSwitch (int stage, bool on) noexcept
{
    // Relaxed order is enough because the flag announces no other data.
    if (stage == 0 || stage == 1)
        stages[stage].target.store (on, std::memory_order_relaxed);
}

void ChorusEngine::process (float& left, float& right) noexcept
{
    for (auto& s : stages)
    {
        if (s.target.load (std::memory_order_relaxed))
        {
            s.fadeDir = 1.0f;
            s.active = true;
        }
        else
        {
            // Clearing active here would cut the stage off in mid-fade; runStage clears it once
            // the level is down.
            s.fadeDir = -1.0f;
        }
    }

    if (! stages[0].active && ! stages[1].active)
        return;

    const float m = mix.onePole (mixTarget);
    // The pole moves closer to 1 as the rate rises: 0.995 at 44100 Hz, 0.997 at 88200 Hz.
    const float pole = 0.999f - 0.4f * dcFactor;

    if (stages[0].active)
        runStage (0, left, right, m, pole);
    if (stages[1].active)
        runStage (1, left, right, m, pole);
}

void ChorusEngine::runStage (int stage, float& left, float& right, float m, float pole) noexcept
{
    auto& s = stages[stage];
    const int l = stage * 2;
    const int r = l + 1;

    float wl = lines[l].process (left);
    float wr = lines[r].process (right);
    wl = dcBlockers[l].process (wl, pole, 0.0f, dcBlockers[l].offset);
    wr = dcBlockers[r].process (wr, pole, 0.0f, dcBlockers[r].offset);

    // With m settled at 0.5 this is 0.98 * wl + 0.7 * left.
    const float sl = (wl * 1.4f * m + (1.0f - m) * left) * 1.4f;
    const float sr = (wr * 1.4f * m + (1.0f - m) * right) * 1.4f;

    const bool on = s.fadeDir > 0.0f;
    // The level moves on from wherever it stands, so a switch flipped back at 0.4 fades out in
    // about 400 frames without a jump. The last step may land slightly outside 0 to 1; the
    // branches below then set the exact end value.
    if ((! on && s.level > 0.0f) || (on && s.level < 1.0f))
    {
        left = sl * s.level + left * (1.0f - s.level);
        right = sr * s.level + right * (1.0f - s.level);
        s.level += s.fadeStep * s.fadeDir;
    }
    else if (! on)
    {
        s.level = 0.0f;
        s.active = false;
    }
    else
    {
        left = sl;
        right = sr;
        s.level = 1.0f;
    }
}
