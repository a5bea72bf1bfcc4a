/*
 * Turns a gate and six parameters into a level contour by means of a small state machine. tick and
 * tickRun hand out the values left in block and call tickBlock once it is used up; tickBlock reads
 * the parameters again, refreshes the coefficients whose times changed and lets step compute the
 * new values. For a note resting at its sustain level tickRun takes a shortcut through holdBlocks.
 * The gate can only end a note: attack is entered solely through restart. In smooth mode a gate
 * change takes effect with the next block, up to fifteen samples later.
 */
#include "engine/dsp/Adsr.h"

#include "core/ParamHelper.h"
#include "engine/dsp/VoiceTuning.h"

// The pointers are kept and read again for each block, so the six floats and the tuning must
// outlive the envelope. The tuning is used unchecked and must not be null.
Adsr::Adsr (const float* digital, const float* attack, const float* hold, const float* decay, const float* sustain,
            const float* release, const VoiceTuning* tuning, float sampleRate) noexcept
    : digitalValue { digital, nullptr }, attackValue { attack, nullptr }, holdValue { hold, nullptr },
      decayValue { decay, nullptr }, sustainValue { sustain, nullptr }, releaseValue { release, nullptr }, voiceTuning (tuning)
{
    setSampleRate (sampleRate);
}

namespace
{
struct EnvelopeIndices
{
    int digital, attack, hold, decay, sustain, release;
};

EnvelopeIndices indicesFor (Adsr::Kind kind) noexcept
{
    switch (kind)
    {
        case Adsr::filter:
            return { ParamIndex::adsrvcfcrush, ParamIndex::adsrvcfattack,  ParamIndex::adsrvcfhold,
                     ParamIndex::adsrvcfdecay, ParamIndex::adsrvcfsustain, ParamIndex::adsrvcfrelease };
        case Adsr::modulation:
            return { ParamIndex::adsrmodcrush, ParamIndex::adsrmodattack,  ParamIndex::adsrmodhold,
                     ParamIndex::adsrmoddecay, ParamIndex::adsrmodsustain, ParamIndex::adsrmodrelease };
        case Adsr::amplitude:
        // Any value outside the three kinds gets the amplitude set, so the caller always receives
        // valid indices.
        default:
            return { ParamIndex::adsrampcrush, ParamIndex::adsrampattack,  ParamIndex::adsramphold,
                     ParamIndex::adsrampdecay, ParamIndex::adsrampsustain, ParamIndex::adsramprelease };
    }
}
} // namespace

// Delegates with null plain pointers, then fills in the shared ones. Input::get prefers shared, so
// the null pointers are never followed.
Adsr::Adsr (ParamHelper& ph, Kind kind, const VoiceTuning* tuning, float sampleRate) noexcept
    : Adsr (nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, tuning, sampleRate)
{
    const auto indices = indicesFor (kind);
    digitalValue.shared = ph.effectiveValues + indices.digital;
    attackValue.shared = ph.effectiveValues + indices.attack;
    holdValue.shared = ph.effectiveValues + indices.hold;
    decayValue.shared = ph.effectiveValues + indices.decay;
    sustainValue.shared = ph.effectiveValues + indices.sustain;
    releaseValue.shared = ph.effectiveValues + indices.release;
}

void Adsr::startFromZero (State newState) noexcept
{
    state = newState;
    value = 0.0f;
    // digitalHeld needs no reset: adding digitalRate to 1 passes the limit in the first digital
    // step, which overwrites it before it is used.
    digitalPhase = 1.0f;
    digitalOut = 0.0f;
    blockCount = blockIndex = 0;
}

void Adsr::restart() noexcept { startFromZero (attackState); }

void Adsr::silence() noexcept { startFromZero (idleState); }

void Adsr::setSampleRate (float sampleRate) noexcept
{
    timeScale = 20.0f * sampleRate;
    // The coefficients depend on the rate. Stored times are never below 0, so -1 makes the next
    // block compute all four afresh. The stage, the value and any pending block are kept.
    cachedAttack = cachedHold = cachedDecay = cachedRelease = -1.0f;
    digitalRate = 1.0f / (sampleRate / 50.0f);
    // The weight grows with the rate so that the glide lasts equally long: 100 at 44100 Hz, 200 at
    // 88200 Hz.
    digitalSmoothing = 100.0f * sampleRate / 44100.0f;
    digitalPhase = 1.0f;
    digitalHeld = digitalOut = 0.0f;
}

int Adsr::tickRun (bool gate, float* out, int n, bool stopWhenIdle) noexcept
{
    int frame = 0;
    while (frame < n)
    {
        // Only a new block (or a digital step) changes the state, so the
        // values already computed are handed out without asking again.
        if (stopWhenIdle && state == idleState)
            break;
        if (blockCount > 0)
        {
            const int take = blockCount < n - frame ? blockCount : n - frame;
            // The caller's buffer is never the envelope's own block.
            const float* __restrict from = block + blockIndex;
            float* __restrict to = out + frame;
            for (int i = 0; i < take; ++i)
                to[i] = from[i];
            blockIndex += take;
            blockCount -= take;
            frame += take;
        }
        else if (gate && state == decayState && n - frame >= blockSize)
        {
            // A held note holds block after block: the blocks go out in
            // one loop, up to the first that something changed.
            const int blocks = (n - frame) / blockSize;
            const int held = readsShared() ? holdBlocks<true> (out + frame, blocks) : holdBlocks<false> (out + frame, blocks);
            frame += held * blockSize;
            // Takes the refused block the long way. It also guarantees progress: in digital mode
            // held is 0, and without this value the loop would never end.
            if (held < blocks)
                out[frame++] = tickBlock (gate);
        }
        else
        {
            out[frame++] = tickBlock (gate);
        }
    }
    return frame;
}

bool Adsr::readsShared() const noexcept
{
    return digitalValue.shared != nullptr && attackValue.shared != nullptr && holdValue.shared != nullptr &&
           decayValue.shared != nullptr && sustainValue.shared != nullptr && releaseValue.shared != nullptr;
}

template <bool allShared>
inline Adsr::BlockValues Adsr::readBlockValues() const noexcept
{
    // With every parameter known to be shared, no value asks which it is.
    const auto get = [] (const Input& in) noexcept
    {
        return allShared ? in.shared->load() : in.get();
    };
    // Only attack, decay and release are scaled by the voice tuning; hold passes through as it is.
    return { get (digitalValue), get (attackValue) * voiceTuning->attackFactor,
             get (holdValue),    get (decayValue) * voiceTuning->decayFactor,
             get (sustainValue), get (releaseValue) * voiceTuning->releaseFactor };
}

template <bool allShared>
int Adsr::holdBlocks (float* __restrict out, int blocks) noexcept
{
    // Whole blocks held at the sustain level, written straight out: what
    // tickBlock and the hand-out of its block give, block by block, for as
    // long as nothing it caches moves (the values are read for every
    // block, as tickBlock reads them). Anything else goes the long way.
    const float attack = cachedAttack, hold = cachedHold, decay = cachedDecay, release = cachedRelease;
    float level = value;
    int held = 0;
    for (; held < blocks; ++held)
    {
        const auto [d, a, h, t, s, r] = readBlockValues<allShared>();
        // The times must equal the cached ones exactly, since a changed time needs a new
        // coefficient and only tickBlock computes those. A sustain below level is refused too,
        // because the contour then has to decay towards it.
        if (! (d <= 0.5f && s >= level && a == attack && t == decay && h == hold && r == release))
            break;
        float* const to = out + held * blockSize;
        for (int i = 0; i < blockSize; ++i)
            to[i] = s;
        level = s;
    }
    if (held > 0)
    {
        // Leaves the state of a block fully handed out, so the next tick calls tickBlock. The old
        // contents of block do not matter, as they are refilled before being read.
        value = level;
        blockCount = 0;
        blockIndex = blockSize;
    }
    return held;
}

float Adsr::step (bool gate, float attackTime, float sustain) noexcept
{
    float x = value;

    // Checked before the stage runs, so a note let go during attack or hold releases from the
    // level it has reached.
    if (! gate && state != idleState)
        state = releaseState;

    switch (state)
    {
        case attackState:
        {
            // Aims at 1.6 and stops at 1, which from zero takes about 0.98 * k steps. An attack of
            // 0.05 at 44100 Hz gives attackCoef 44100, k 35280 and about 34600 samples.
            const float k = 0.8f * attackCoef;
            x = (x * k + 1.6f) / (k + 1.0f);
            if (x >= 1.0f)
            {
                // A zero attack arrives in its first step. Presetting the output lets a new note's
                // digital contour start at 1 as well, (1 * 100 + 1) / 101, instead of gliding up.
                if (attackTime == 0.0f)
                    digitalOut = 1.0f;
                state = holdState;
                x = 1.0f;
                holdCounter = 0;
            }
            break;
        }
        case holdState:
        {
            const int32_t c = holdCounter++;
            // A holdLength of 0 still takes two steps, c = 0 and c = 1, before decay begins.
            if ((float) c > holdLength)
            {
                state = decayState;
                x = 1.0f;
            }
            break;
        }
        case decayState:
        {
            const float k = 0.8f * decayCoef;
            // Decay doubles as the sustain stage. The curve aims 0.000001 below sustain so that it
            // crosses the level, and from then on this branch pins x to it. A sustain raised later
            // is followed at once, without a ramp.
            if (sustain >= x)
                x = sustain;
            else
                x = (x * k + sustain - 0.000001f) / (k + 1.0f);
            break;
        }
        case releaseState:
        {
            if (x <= 0.0f)
            {
                state = idleState;
                x = 0.0f;
            }
            else
            {
                const float u = 1.0f - x;
                // The weight falls from 0.6 * releaseCoef at x = 1 to 0.2 * releaseCoef at x = 0,
                // which shortens the tail. The target of -0.02 makes the curve cross 0 instead of
                // creeping towards it.
                const float q = (u * u * u * -0.4f + 0.6f) * releaseCoef;
                x = (x * q - 0.02f) / (q + 1.0f);
            }
            break;
        }
        default: break;
    }

    value = x;
    return x;
}

float Adsr::tickBlock (bool gate) noexcept
{
    blockCount = blockIndex = 0;
    if (state == idleState)
        return value;

    const auto [d, a, h, t, s, r] = readBlockValues<false>();

    // A negative time is cached as 0, so it differs from the cache every time and is merely
    // recomputed to the same result.
    if (a != cachedAttack)
    {
        cachedAttack = a > 0.0f ? a : 0.0f;
        attackCoef = (cachedAttack + 1e-11f) * timeScale;
    }
    if (t != cachedDecay)
    {
        cachedDecay = t > 0.0f ? t : 0.0f;
        // The added constant gives a zero decay a minimum length: 0.0002 * 882000 = 176.4 at 44100
        // Hz. The one for attack is so small that a zero attack still ends in one step.
        decayCoef = (cachedDecay + 0.0002f) * timeScale;
    }
    if (h != cachedHold)
    {
        cachedHold = h > 0.0f ? h : 0.0f;
        holdLength = cachedHold * timeScale;
    }
    if (r != cachedRelease)
    {
        cachedRelease = r > 0.0f ? r : 0.0f;
        releaseCoef = (cachedRelease + 0.00008f) * timeScale * 0.25f;
    }

    if (d <= 0.5f)
    {
        if (gate && state == decayState && s >= value)
        {
            // Held at the sustain level: every step of the block gives it.
            for (int i = 0; i < blockSize; ++i)
                block[i] = s;
            value = s;
        }
        else
        {
            for (int i = 0; i < blockSize; ++i)
                block[i] = step (gate, a, s);
        }
        blockCount = blockSize - 1;
        blockIndex = 1;
        return block[0];
    }

    // blockCount stays 0 here, so digital mode comes back for every sample and the stages keep
    // their timing; only the sampling into digitalHeld is slow.
    const float x = step (gate, a, s);
    digitalPhase += digitalRate;
    if (digitalPhase > 1.0f)
    {
        digitalPhase -= 1.0f;
        digitalHeld = x;
    }
    digitalOut = (digitalOut * digitalSmoothing + digitalHeld) / (digitalSmoothing + 1.0f);
    return digitalOut;
}
