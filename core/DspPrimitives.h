#pragma once

#include <cstdint>
#include <cstring>
#include <cmath>

// The small numeric helpers of the per-sample path. Their constants shape the
// sound (filter tuning, envelope speeds, saturation curves), so every engine
// part calls these instead of the library functions they approximate.
namespace Dsp
{
constexpr float pi = 3.14159265f;
constexpr float twoPi = 6.2831855f;
constexpr float invTwoPi = 0.15915494f;
constexpr float halfPi = 1.5707964f;
constexpr float threeHalfPi = 4.712389f;

inline float floatFromBits (uint32_t bits) noexcept
{
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

inline uint32_t bitsFromFloat (float f) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &f, sizeof (bits));
    return bits;
}
} // namespace Dsp

// Polynomial sine for -pi <= x <= pi.
inline float fastSin (float x) noexcept
{
    const float y = 1.2732395f * x - 0.40528473f * x * std::fabs (x);
    const float s = std::signbit (x) ? -1.0f : 1.0f;
    const float y2 = y * y;
    return ((-s * 0.0032225901f * y2 + s * 0.015124941f) * y2 + s * 0.20363937f) * y2 + 0.78444487f * y;
}

// Shifts w by a half turn into -pi..pi: fastSin of the result is -sin (w).
inline float fastSinWrap (float w) noexcept
{
    const float h = w >= 0.0f ? 0.5f : -0.5f;
    return w - Dsp::twoPi * (std::trunc (w * Dsp::invTwoPi) + h);
}

// The argument whose fastSin approximates cos of an already wrapped angle.
inline float fastCosShift (float wrapped) noexcept
{
    return wrapped <= Dsp::halfPi ? wrapped + Dsp::halfPi : wrapped - Dsp::threeHalfPi;
}

// Tangent for the bilinear prewarping of filter coefficients. Both sine and
// cosine come from the half-turn-shifted angle, whose signs cancel.
inline float fastTan (float w) noexcept
{
    const float wrapped = fastSinWrap (w);
    return fastSin (wrapped) / fastSin (fastCosShift (wrapped));
}

// Mineiro's fastpow2 approximation.
inline float fastPow2 (float p) noexcept
{
    const float offset = p < 0.0f ? 1.0f : 0.0f;
    const float q = p < -126.0f ? -126.0f : p;
    const float z = q - std::trunc (q) + offset;
    const float s = 8388608.0f * (q + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);
    return Dsp::floatFromBits ((uint32_t) (int64_t) s);
}

// Rational soft clipper x(a^2 + 3a + 6) / (a^3 + 3a^2 + 6a + 12), a = |x|.
inline float tanhApprox (float x) noexcept
{
    const float a = std::fabs (x);
    const float t = (a + 3.0f) * a + 6.0f;
    return x * t / (t * a + 12.0f);
}

// Fast base-2 logarithm used by the resonance shaping.
inline float fastLog2 (float y) noexcept
{
    const uint32_t bits = Dsp::bitsFromFloat (y);
    const float m = Dsp::floatFromBits ((bits & 0x007FFFFFu) | 0x3f000000u);
    return (float) bits * 1.1920929e-7f - 124.22552f - 1.4980303f * m - 1.72588f / (0.35208872f + m);
}

// Parameter smoother: a one-pole glide or a linear ramp, both timed in
// samples at 44.1 kHz and scaled to the running rate.
struct Smoother
{
    explicit Smoother (float baseSamples = 1000.0f, float sampleRate = 44100.0f) noexcept : base (baseSamples)
    {
        setSampleRate (sampleRate);
    }

    void setSampleRate (float sr) noexcept
    {
        k = base * sr / 44100.0f;
        c = (float) (1.0 / ((double) k + 1.0));
        step = 1.0f / k;
        state = 0.0f;
    }

    float onePole (float target) noexcept
    {
        if (std::fabs (target - state) > 1e-7f)
            state = (target + state * k) * c;
        return state;
    }

    // onePole over n frames towards the same target; returns the last
    // value. A settled state stays as it is, so the frames after it are
    // not stepped one by one.
    float onePoleRun (float target, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            if (! (std::fabs (target - state) > 1e-7f))
                break;
            state = (target + state * k) * c;
        }
        return state;
    }

    float linear (float target) noexcept
    {
        const float d = target - state;
        if (d > -step && d < step)
            state = target;
        else
            state = d > 0.0f ? state + step : state - step;
        return state;
    }

    float base;
    float k = 1.0f;
    float c = 0.5f;
    float step = 1.0f;
    float state = 0.0f;
};

// One-pole DC blocker. Where the tiny denormal offset goes is up to each user,
// so it is passed in explicitly.
struct DcBlocker
{
    float process (float x, float R, float outputOffset = 0.0f, float inputOffset = 0.0f) noexcept
    {
        const float y = R * y1 + (x - x1) + outputOffset;
        x1 = x + inputOffset;
        y1 = out = y;
        return y;
    }

    float x1 = 0.0f;
    float y1 = 0.0f;
    float out = 0.0f;
    float offset = 0.0f;
    float R = 0.995f;
};

// Park-Miller minimal standard generator (multiplier 16807, 32-bit wrap).
struct ParkMiller
{
    explicit ParkMiller (int32_t initialSeed = 16807) noexcept : seed (initialSeed != 0 ? initialSeed : 16807) {}

    int32_t next() noexcept
    {
        seed = (int32_t) ((uint32_t) seed * 16807u);
        return seed;
    }

    // Uniform in [-1, 1).
    float nextBipolar() noexcept { return (float) next() * 4.656613e-10f; }

    // Uniform in [0, 1).
    float nextUnipolar() noexcept { return (float) (next() & 0x7fffffff) * 4.656613e-10f; }

    int32_t seed;
};
