#pragma once

#include <cmath>
#include <functional>
#include <vector>

// Small signal helpers shared by the effect tests.
namespace EffectsTest
{
constexpr double pi = 3.14159265358979323846;

// Steady-state gain in dB of a stereo frame processor for a sine of freq Hz,
// measured on the left channel after a settling second.
inline double sineGainDb (float sampleRate, double freq, const std::function<void (float&, float&)>& process)
{
    const int settle = (int) sampleRate;
    const int measure = (int) sampleRate / 2;
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const float x = (float) (0.25 * std::sin (2.0 * pi * freq * n / sampleRate));
        float l = x, r = x;
        process (l, r);
        if (n >= settle)
        {
            inEnergy += (double) x * x;
            outEnergy += (double) l * l;
        }
    }
    return 10.0 * std::log10 (outEnergy / inEnergy);
}

// Deterministic white noise in [-amplitude, amplitude).
struct Noise
{
    explicit Noise (float amp = 1.0f, unsigned seed = 12345u) : amplitude (amp), state (seed) {}
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return amplitude * ((float) (state >> 8) / 8388608.0f - 1.0f);
    }
    float amplitude;
    unsigned state;
};

// Index of the largest magnitude in [from, to).
inline int peakIndex (const std::vector<float>& v, int from, int to)
{
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::fabs (v[(size_t) i]) > std::fabs (v[(size_t) best]))
            best = i;
    return best;
}

inline double absSum (const std::vector<float>& v, int from, int to)
{
    double s = 0.0;
    for (int i = from; i < to; ++i)
        s += std::fabs (v[(size_t) i]);
    return s;
}
} // namespace EffectsTest
