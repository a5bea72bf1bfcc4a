#include "platform/hiir/Downsampler2x.h"
#include "platform/hiir/PolyphaseIir2Designer.h"
#include "platform/hiir/Upsampler2x.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// The figures an elliptic half-band design of order 2N + 1 must reach,
// worked out from the textbook formulas (series for the nome, theta series
// for the discrimination modulus), independently of the designer's code.
struct DesignFigures
{
    double attenuationDb; // stopband, positive
    double rippleDb;      // passband
};

DesignFigures theoreticalFigures (int nbrCoefs, double transition)
{
    const double t = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
    const double k = t * t;
    const double rootKc = std::sqrt (std::sqrt (1.0 - k * k));
    const double e = 0.5 * (1.0 - rootKc) / (1.0 + rootKc);
    const double q = e + 2.0 * std::pow (e, 5) + 15.0 * std::pow (e, 9) + 150.0 * std::pow (e, 13);
    const double q1 = std::pow (q, 2 * nbrCoefs + 1);

    double th2 = 0.0, th3 = 1.0;
    for (int m = 0; m < 8; ++m)
        th2 += std::pow (q1, m * (m + 1));
    for (int m = 1; m < 8; ++m)
        th3 += 2.0 * std::pow (q1, m * m);
    const double k1 = 4.0 * std::sqrt (q1) * (th2 / th3) * (th2 / th3);

    return { 10.0 * std::log10 (1.0 + 1.0 / k1), 10.0 * std::log10 (1.0 + k1) };
}

// |H| of (A0(z^2) + z^-1 A1(z^2)) / 2 at f (relative to the high rate).
double analyticGain (const std::vector<double>& coefs, double f)
{
    const std::complex<double> z = std::polar (1.0, 2.0 * pi * f);
    const std::complex<double> zi2 = 1.0 / (z * z);
    std::complex<double> a0 = 1.0, a1 = 1.0;
    for (size_t i = 0; i < coefs.size(); ++i)
    {
        const auto section = (coefs[i] + zi2) / (1.0 + coefs[i] * zi2);
        if (i % 2 == 0)
            a0 *= section;
        else
            a1 *= section;
    }
    return std::abs (0.5 * (a0 + a1 / z));
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }

// Amplitude of the component at bin `bin` of a block of `n` samples.
template <typename T>
double binAmplitude (const std::vector<T>& y, size_t start, size_t n, size_t bin)
{
    std::complex<double> acc = 0.0;
    for (size_t i = 0; i < n; ++i)
        acc += (double) y[start + i] * std::polar (1.0, -2.0 * pi * (double) (bin * i % n) / (double) n);
    return 2.0 * std::abs (acc) / (double) n;
}

constexpr size_t blockLength = 4096; // low-rate samples per measurement
constexpr size_t warmUp = 2048;      // low-rate samples, far longer than the slowest pole needs

// Gain of a downsampler for a high-rate tone at bin `bin` of 2 * blockLength.
template <typename T>
double measureDownsampler (const std::vector<double>& coefs, size_t bin)
{
    hiir::Downsampler2x<8, T> down;
    down.set_coefs (coefs.data());
    const size_t highLength = 2 * blockLength;
    std::vector<T> out;
    for (size_t n = 0; n < warmUp + blockLength; ++n)
    {
        T pair[2];
        for (size_t j = 0; j < 2; ++j)
        {
            const size_t i = 2 * n + j;
            pair[j] = (T) std::cos (2.0 * pi * (double) (bin * i % highLength) / (double) highLength);
        }
        out.push_back (down.process_sample (pair));
    }
    return binAmplitude (out, warmUp, blockLength, bin % blockLength);
}

// Gains of an upsampler for a low-rate tone at bin `bin` of blockLength:
// the tone itself and its image at the upper half of the doubled band.
template <typename T>
std::pair<double, double> measureUpsampler (const std::vector<double>& coefs, size_t bin)
{
    hiir::Upsampler2x<8, T> up;
    up.set_coefs (coefs.data());
    std::vector<T> out;
    for (size_t n = 0; n < warmUp + blockLength; ++n)
    {
        T a, b;
        up.process_sample (a, b, (T) std::cos (2.0 * pi * (double) (bin * n % blockLength) / (double) blockLength));
        out.push_back (a);
        out.push_back (b);
    }
    const size_t highLength = 2 * blockLength;
    return { binAmplitude (out, 2 * warmUp, highLength, bin), binAmplitude (out, 2 * warmUp, highLength, blockLength - bin) };
}

std::vector<double> design (int nbrCoefs, double transition)
{
    std::vector<double> coefs ((size_t) nbrCoefs);
    hiir::PolyphaseIir2Designer::compute_coefs_spec_order_tbw (coefs.data(), nbrCoefs, transition);
    return coefs;
}
} // namespace

struct DesignCase
{
    int nbrCoefs;
    double transition;
};

class HiirDesign : public ::testing::TestWithParam<DesignCase>
{};

TEST_P (HiirDesign, CoefficientsAreAscendingStableAllPassValues)
{
    const auto coefs = design (GetParam().nbrCoefs, GetParam().transition);
    for (size_t i = 0; i < coefs.size(); ++i)
    {
        EXPECT_GT (coefs[i], 0.0);
        EXPECT_LT (coefs[i], 1.0);
        if (i > 0)
            EXPECT_GT (coefs[i], coefs[i - 1]);
    }
}

TEST_P (HiirDesign, ResponseReachesTheEllipticFigures)
{
    const auto [nbrCoefs, transition] = GetParam();
    const auto coefs = design (nbrCoefs, transition);
    const auto figures = theoreticalFigures (nbrCoefs, transition);

    double stopMax = 0.0, passMin = 1.0, passMax = 0.0;
    constexpr int points = 20000;
    for (int i = 0; i <= points; ++i)
    {
        const double stopF = 0.25 + transition / 2.0 + (0.25 - transition / 2.0) * i / points;
        const double passF = (0.25 - transition / 2.0) * i / points;
        stopMax = std::max (stopMax, analyticGain (coefs, stopF));
        passMin = std::min (passMin, analyticGain (coefs, passF));
        passMax = std::max (passMax, analyticGain (coefs, passF));
    }

    // An equiripple stopband touches its bound; the dense grid finds the peak.
    EXPECT_NEAR (-toDb (stopMax), figures.attenuationDb, 0.05);
    EXPECT_LE (passMax, 1.0 + 1e-12);
    EXPECT_LE (-toDb (passMin), figures.rippleDb + 1e-9);

    // Power symmetry about a quarter of the rate: |H(f)|^2 + |H(1/2 - f)|^2 = 1.
    for (double f : { 0.05, 0.21, 0.249 })
        EXPECT_NEAR (std::pow (analyticGain (coefs, f), 2) + std::pow (analyticGain (coefs, 0.5 - f), 2), 1.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P (Designs, HiirDesign,
                          ::testing::Values (DesignCase { 8, 0.1 }, DesignCase { 4, 0.05 }, DesignCase { 12, 0.02 },
                                             DesignCase { 1, 0.3 }, DesignCase { 3, 0.2 }));

TEST (HiirDesign, FiguresOfTheVoiceFilterDesign)
{
    // The voice filter's oversampling design: order 17, transition 0.1.
    const auto figures = theoreticalFigures (8, 0.1);
    EXPECT_NEAR (figures.attenuationDb, 137.66, 0.01);
    EXPECT_LT (figures.rippleDb, 1e-12);
}

// Tone bins (of 2 * blockLength at the high rate) in the passband (f <= 0.2)
// and the stopband (f >= 0.3) of the 8-coefficient, 0.1-transition design.
static std::vector<size_t> passBins() { return { 0, 1, 100, 500, 1000, 1300, 1600, 1638 }; }
static std::vector<size_t> stopBins()
{
    std::vector<size_t> bins;
    for (size_t b = 2458; b < 4096; b += 37)
        bins.push_back (b);
    return bins;
}

TEST (HiirResampler, DoublePrecisionDownsamplerMatchesTheDesign)
{
    const auto coefs = design (8, 0.1);
    const auto figures = theoreticalFigures (8, 0.1);
    for (size_t bin : passBins())
    {
        // binAmplitude reads a constant level twice over.
        const double gain = measureDownsampler<double> (coefs, bin) * (bin == 0 ? 0.5 : 1.0);
        EXPECT_NEAR (toDb (gain), 0.0, 1e-9) << "bin " << bin;
    }
    for (size_t bin : stopBins())
    {
        const double gain = measureDownsampler<double> (coefs, bin);
        EXPECT_NEAR (toDb (gain), toDb (analyticGain (coefs, bin / 8192.0)), 0.5) << "bin " << bin;
        EXPECT_LE (toDb (gain), -figures.attenuationDb + 0.05) << "bin " << bin;
    }
}

TEST (HiirResampler, DoublePrecisionUpsamplerMatchesTheDesign)
{
    const auto coefs = design (8, 0.1);
    const auto figures = theoreticalFigures (8, 0.1);
    for (size_t bin = 1; bin < 1639; bin += 91)
    {
        const auto [tone, image] = measureUpsampler<double> (coefs, bin);
        EXPECT_NEAR (toDb (tone), 0.0, 1e-9) << "bin " << bin;
        EXPECT_LE (toDb (image), -figures.attenuationDb + 0.05) << "bin " << bin;
        EXPECT_NEAR (toDb (image), toDb (analyticGain (coefs, 0.5 - bin / 8192.0)), 0.5) << "bin " << bin;
    }
}

TEST (HiirResampler, SinglePrecisionKeepsTheDesignWithinFloatLimits)
{
    // Rounding the coefficients to float alone costs about 1.4 dB of the
    // 137.7 dB; the float arithmetic adds its own floor near -140 dB.
    const auto coefs = design (8, 0.1);
    const auto figures = theoreticalFigures (8, 0.1);
    for (size_t bin : stopBins())
        EXPECT_LE (toDb (measureDownsampler<float> (coefs, bin)), -figures.attenuationDb + 4.0) << "bin " << bin;
    for (size_t bin = 1; bin < 1639; bin += 91)
    {
        const auto [tone, image] = measureUpsampler<float> (coefs, bin);
        EXPECT_NEAR (toDb (tone), 0.0, 1e-5) << "bin " << bin;
        EXPECT_LE (toDb (image), -figures.attenuationDb + 4.0) << "bin " << bin;
    }
    for (size_t bin : passBins())
        if (bin > 0)
            EXPECT_NEAR (toDb (measureDownsampler<float> (coefs, bin)), 0.0, 1e-5) << "bin " << bin;
}

TEST (HiirResampler, UpThenDownIsADelayedCopyAndClearingForgetsThePast)
{
    const auto coefs = design (8, 0.1);
    hiir::Upsampler2x<8> up;
    hiir::Downsampler2x<8> down;
    up.set_coefs (coefs.data());
    down.set_coefs (coefs.data());

    // A slow tone passes the pair with unit gain.
    double peak = 0.0;
    for (int n = 0; n < 4000; ++n)
    {
        float pair[2];
        up.process_sample (pair[0], pair[1], std::sin (2.0f * (float) pi * 0.01f * (float) n));
        const float y = down.process_sample (pair);
        if (n > 2000)
            peak = std::max (peak, (double) std::abs (y));
    }
    EXPECT_NEAR (peak, 1.0, 1e-3);

    up.clear_buffers();
    down.clear_buffers();
    float pair[2];
    up.process_sample (pair[0], pair[1], 0.0f);
    EXPECT_EQ (pair[0], 0.0f);
    EXPECT_EQ (pair[1], 0.0f);
    EXPECT_EQ (down.process_sample (pair), 0.0f);
}
