#pragma once

#include <vector>
#include "engine/dsp/ZeroPageAllocator.h"
#include "core/DspPrimitives.h"

class ParamHelper;

// The global reverb, last in the effect chain: the stereo input summed to
// mono through a pre-delay of up to a second, a two-pole low-pass ("Low") and
// high-pass ("High"), four slowly modulated combs per channel and four
// allpasses per channel. Every line has a prime length and the left and right
// lines differ slightly so the channels decorrelate. Audio thread, apart from
// construction and prepare().
class KivReverb
{
public:
    // The effective values the reverb reads each frame (initialised to the
    // parameters' shaped defaults).
    struct Settings
    {
        float wet = 0.25f;     // "effectreverbamount"
        float delay = 0.0f;    // "effectreverbdelay"
        float size = 0.81726f; // "effectreverbsize"
        float low = 1.0f;      // "effectreverblow"
        float high = 0.0f;     // "effectreverbhigh"

        static Settings fromParams (const ParamHelper& params) noexcept;
    };

    struct Line
    {
        // Fresh zero pages (room for 192 kHz), faulted in as the line first
        // writes them: an instance costs no clearing of them.
        std::vector<float, ZeroPageAllocator<float>> buffer;
        int readIndex = 0;
        int readIndex2 = 0;
        int writeIndex = 0;
        float apState = 0.0f; // allpass-interpolation state, the comb's previous output
        int length = 1;
        float gain = 0.68f; // allpasses only
    };

    struct Modulator
    {
        ParkMiller random;
        float phase = 0.0f;
        float step = 0.0f;
        float smoothed = 0.0f;
        float k = 5000.0f;
        float c = 1.0f / 5001.0f;
        float depth = 0.000001f;
    };

    struct ToneFilter
    {
        float coef = 0.0f;
        float a = 0.0f;
        float gain = 0.0f;
        float lastInput = 0.0f;
        float y1 = 0.0f, y2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f;
        float cachedParam = -1.0f;
        float ratio = 1.0f;

        float process (float v, float param) noexcept
        {
            if (param != cachedParam)
            {
                cachedParam = param;
                float t = param * ratio;
                t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
                coef = t * t;
                a = -1.6f * coef * coef + 3.6f * coef - 1.0f;
                gain = (a + 1.0f) * 0.5f;
            }
            lastInput = v;
            const float s1 = (x1 + v) * gain - a * y1;
            const float s2 = (x2 + s1) * gain - a * y2;
            x1 = (v + 0.1f) - 0.1f;
            x2 = (s1 + 0.1f) - 0.1f;
            y1 = s1;
            y2 = s2;
            return s2;
        }
    };

    static constexpr int numCombs = 4;
    static constexpr int numAllpasses = 4;
    static constexpr float maxPreparedRate = 192000.0f;
    static const float delayTimesMs[9];

    // The smallest prime p >= max (n, 1).
    static int nextPrime (int n) noexcept;
    // Length of comb k (0..3) or allpass j (1..4) of a channel for a rate.
    static int combLength (int k, int channel, float sampleRate) noexcept;
    static int allpassLength (int j, int channel, float sampleRate) noexcept;
    static int preDelayLength (float sampleRate) noexcept;

    // Room is reserved for this rate or 192 kHz, whichever is higher; the
    // modulators are seeded from rand().
    explicit KivReverb (float sampleRate = 44100.0f);

    // Off the audio thread (prepareToPlay, or while processing is suspended):
    // reserves room for the rate if needed, then setSampleRate.
    void prepare (float sampleRate);

    // The rate change itself, safe on the audio thread: every line emptied and
    // sized for the rate, modulators and filters restarted. Never allocates;
    // a rate beyond the reserved room uses the room there is.
    void setSampleRate (float sampleRate) noexcept;

    // Empties the combs and allpasses (used when the reverb is switched off);
    // the pre-delay line, the filters and the modulators keep their state.
    void clear() noexcept;

    // Restarts every modulator's random generator from a known seed, for
    // reproducible renders.
    void seedModulators (int32_t seed) noexcept;

    // One frame in place; nothing moves while the wet amount is 0.
    void process (float& left, float& right, const Settings& s) noexcept;

    Line preDelay;
    Line combs[2][numCombs]; // [channel][k]
    Modulator modulators[2][numCombs];
    Line allpasses[2][numAllpasses];
    ToneFilter lowFilter, highFilter;

    // Whether process() has written the lines since the last rate change:
    // setSampleRate empties only lines that hold something.
    bool written = false;

private:
    void allocate (float maxSampleRate);

    float preparedRate = 0.0f;
};
