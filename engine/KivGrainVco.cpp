#include "engine/KivGrainVco.h"

#include <cmath>
#include "core/ParamHelper.h"
#include "samples/MappedSample.h"

constexpr int32_t KivGrainVco::sizeIndex[4];

// The grain settings of the four layers lie side by side.
static_assert (ParamIndex::modulationsamplestretchsized == ParamIndex::modulationsamplestretchsizea + 3);
static_assert (ParamIndex::graindensityd == ParamIndex::graindensitya + 3);
static_assert (ParamIndex::grainpositionspreadd == ParamIndex::grainpositionspreada + 3);
static_assert (ParamIndex::grainpitchspreadd == ParamIndex::grainpitchspreada + 3);
static_assert (ParamIndex::grainstereospreadd == ParamIndex::grainstereospreada + 3);
static_assert (ParamIndex::grainwindowtyped == ParamIndex::grainwindowtypea + 3);
static_assert (ParamIndex::graindirectiond == ParamIndex::graindirectiona + 3);
static_assert (ParamIndex::grainrandomoctaved == ParamIndex::grainrandomoctavea + 3);

namespace
{
// What an engine without a parameter model reads for its settings.
const RelaxedAtomic<float> noValue { 0.0f };

// Frame counts from settings of any size: NaN counts as `fallback`, and the
// result stays far inside int32 so later products cannot overflow.
int32_t toCount (double x, int32_t fallback) noexcept
{
    if (x != x)
        return fallback;
    x = std::trunc (x);
    return x < -1.0e9 ? -1000000000 : (x > 1.0e9 ? 1000000000 : (int32_t) x);
}
} // namespace

KivGrainVco::KivGrainVco (ParamHelper* ph, int layerIndex, int32_t seed) noexcept
    : mainReader (ph, layerIndex, layerIndex), distributor (seed), layer (layerIndex & 3),
      effective (ph != nullptr ? ph->effectiveValues : nullptr)
{
    sizeValue = effective != nullptr ? effective + sizeIndex[layer] : &noValue;
    sizeModulationValue = effective != nullptr ? effective + ParamIndex::modulationsamplestretchsizea + layer : &noValue;
    densityValue = effective != nullptr ? effective + ParamIndex::graindensitya + layer : &noValue;
}

void KivGrainVco::setNoteOn (MappedSample* m) noexcept
{
    quiet.frames = 0;
    mapping = m;
    mainReader.setNoteOn (m, 0);
    distributor.setNoteOn (m);
}

void KivGrainVco::derive (float size, float st, float density) noexcept
{
    Derived& dv = derived;
    dv.size = size;
    dv.step = st;
    dv.density = density;
    int32_t n = toCount ((double) size * 44000.0, 100);
    dv.length = n > 100 ? n : 100;
    dv.grainFrames = (double) dv.length / (double) st; // output frames of an unpitched grain
    int32_t k = toCount ((double) density * 23.0 + 1.0, 1);
    k = k < 1 ? 1 : (k > 23 ? 23 : k);
    const int32_t p = toCount (dv.grainFrames / (double) k, 1);
    dv.period = p > 1 ? p : 1;
}

void KivGrainVco::startGrains (float st, int32_t c) noexcept
{
    const MappedSample& m = *mapping;
    const int32_t length = derived.length;
    const double grainFrames = derived.grainFrames;
    KivGrainDistributor& dist = distributor;
    const float pitch = m.grainpitchspread + eff (ParamIndex::grainpitchspreada);
    const float position = m.grainpositionspread + eff (ParamIndex::grainpositionspreada);
    const float stereo = m.grainstereospread + eff (ParamIndex::grainstereospreada);
    const float window = m.grainwindowtype + eff (ParamIndex::grainwindowtypea);
    const float direction = m.graindirection + eff (ParamIndex::graindirectiona);
    const float octave = m.grainrandomoctave + eff (ParamIndex::grainrandomoctavea);
    if (dist.burstPending)
    {
        int32_t n = toCount ((double) m.graindensity * 24.0, 0);
        n = n < 7 ? n : 7;
        if (n >= 1)
        {
            const int64_t g = toCount (grainFrames / (double) n, 0);
            for (int i = 0; i < n; ++i)
            {
                const int64_t start = g * (int64_t) (n - i);
                dist.startGrain (i, st, length, c, pitch, position, stereo, window, direction, octave,
                                 (int32_t) (start < 1000000000 ? start : 1000000000));
            }
        }
        dist.burstPending = false;
    }

    if (dist.sampleCounter % derived.period == 0)
        dist.startPending = true;
    if (dist.startPending)
        for (int i = 0; i < KivGrainDistributor::numGrains; ++i)
            if (dist.startGrain (i, st, length, c, pitch, position, stereo, window, direction, octave, 0))
                break;
}

bool KivGrainVco::fullFrame (float* left, float* right, float s, float pitchStep) noexcept
{
    const bool ended = process (left, right, s, pitchStep);
    settle (s, pitchStep);
    return ended;
}

void KivGrainVco::settle (float s, float pitchStep) noexcept
{
    quiet.frames = 0;
    const KivSampleProvider& main = mainReader;
    if (main.ended || main.length <= 0 || mapping == nullptr || mapping->length <= 0 || mapping->sampleData == nullptr)
        return;

    // Frames before the next start test passes, the next chunk frame that
    // needs preparing, and the frame counter's stop.
    const KivGrainDistributor& dist = distributor;
    const int32_t counter = dist.sampleCounter;
    if (dist.burstPending || dist.startPending || counter >= 1000000000)
        return;
    const int32_t period = derived.period;
    int32_t n = (period - counter % period) % period;
    const int32_t chunk = dist.quietFrames();
    n = n < chunk ? n : chunk;
    n = n < 1000000000 - counter ? n : 1000000000 - counter;
    if (n <= 0)
        return;

    // Where the main position may go with no loop, end or clamp rule taking
    // effect: at least 0 and at most the last frame, and per play mode short
    // of what evaluateIndex acts on (a NaN bound acts on nothing).
    const double last = (double) main.length - 1.0;
    double low = 0.0, high = std::nextafter (last, INFINITY);
    switch (main.playMode)
    {
        case 0:
        {
            const double end = (double) main.endPosition;
            high = end < high ? end : high;
            break;
        }
        case 1:
        {
            const double start = std::nextafter ((double) main.startPosition, INFINITY);
            low = start > low ? start : low;
            break;
        }
        case 2:
        {
            // Only a loop already playing forward leaves the direction alone.
            if (main.direction != 1.0f)
                return;
            const double end = (double) main.loopEnd + 1.0;
            high = end < high ? end : high;
            if (! main.inLoop)
            {
                const double start = (double) main.loopStart;
                high = start < high ? start : high;
            }
            break;
        }
        default: return; // the other loops: every frame works its rules out
    }
    if (! (low < high))
        return;

    quiet.frames = n;
    quiet.key = keyOf (s, pitchStep);
    quiet.step = mainStep (s, usableStep (pitchStep));
    quiet.low = low;
    quiet.high = high;
}
