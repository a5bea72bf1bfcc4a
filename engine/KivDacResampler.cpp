#include "engine/KivDacResampler.h"

#include <cmath>
#include "core/ParamHelper.h"
#include "engine/KivStretch.h"
#include "engine/kernels/ConverterBursts.h"
#include "engine/dsp/kernels/StereoPair.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"

namespace
{
// A pitch ratio the converter can work with: NaN plays at the zone's pitch,
// and 0 or less at the slowest phase step.
float saneRatio (float r) noexcept
{
    if (r > 1.0e-9f)
        return r < 1.0e6f ? r : 1.0e6f;
    return r != r ? 1.0f : 1.0e-9f;
}

// A NaN (a broken stored or modulated value) becomes the lower bound.
float clampf (float x, float lo, float hi) noexcept { return x > lo ? (x < hi ? x : hi) : lo; }

// A phase step that is not a positive finite number would make the output
// loop run forever (NaN) or never advance. No note asks for more than a few
// dozen converter samples per host frame; the upper bound only keeps a
// broken zone rate from costing thousands of them.
float sanePhaseStep (float s) noexcept
{
    if (! (s > 1.0e-9f))
        return s != s ? 1.0f : 1.0e-9f;
    return s < 1024.0f ? s : 1024.0f;
}
} // namespace

void KivDacResampler::useBuild (bool avx2) noexcept
{
    kernels = avx2 ? &Kernels::avx2::table : &Kernels::baseline::table;
    bursts = avx2 ? &Kernels::avx2::appendBursts : &Kernels::baseline::appendBursts;
}

KivDacResampler::KivDacResampler (KivStretch* s, ParamHelper& ph, int seed) noexcept
    : lagrange (s), random (seed != 0 ? seed * 16807 : 16807), paramHelper (&ph), stretch (s)
{
    useBuild (Kernels::avx2Available());
    buildWindowTable();
    setSampleRate (ph.sampleRate);
}

float KivDacResampler::eff (int index) const noexcept { return paramHelper->effectiveValues[index]; }

void KivDacResampler::buildWindowTable() noexcept
{
    auto besselI0 = [] (double x)
    {
        const double half = x * 0.5;
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 200; ++k)
        {
            term *= half / (double) k;
            const double t2 = term * term;
            sum += t2;
            if (t2 < 1e-6 * sum)
                break;
        }
        return sum;
    };

    const double norm = besselI0 (10.0);
    for (int j = 0; j < 256; ++j)
    {
        const double u = ((double) j - 128.0) / 128.0;
        const double w = besselI0 (10.0 * std::sqrt (1.0 - u * u)) / norm;
        windowTable[j] = (float) (std::trunc (w * 65534.0 + 0.5) / 65534.0);
    }
    for (int j = 256; j < 320; ++j)
        windowTable[j] = 0.0f;
}

void KivDacResampler::setSampleRate (float sr) noexcept
{
    hostRate = sr > 0.0f ? sr : 44100.0f;
    am6070.setSampleRate (hostRate);
    refreshDue = true;
}

void KivDacResampler::refresh (bool noteStart) noexcept
{
    const float v = eff (ParamIndex::sampledacvolume);
    if (v != lastDacVolume)
    {
        lastDacVolume = v;
        const float v2 = v * v;
        dacVolume = clampf (0.999f * v2 * v2 * v2 + 0.001f, 0.001f, 1.0f);
    }
    jitter = clampf (eff (ParamIndex::samplejitter), 0.0f, 1.0f);
    bias = clampf (eff (ParamIndex::sampleasymemuii), 0.05f, 1.0f);

    const float mappingRate = mapping != nullptr && mapping->sampleRate > 0.0f ? mapping->sampleRate : 44100.0f;
    const bool fromParameter = noteStart ? (mode == resamplerVariable || mode == resamplerAm6070 || mode == resamplerEmuII)
                                         : mode != resamplerClean;
    converterRate = fromParameter ? clampf (eff (ParamIndex::samplesamplerate), 8000.0f, 44100.0f) : mappingRate;
    if (! (converterRate > 0.0f))
        converterRate = 44100.0f;

    hostPerConverter = hostRate / converterRate;
    sourceStep = (mappingRate / hostRate) * hostPerConverter;
}

void KivDacResampler::setNoteOn (MappedSample* m, float ratio, ResamplerMode newMode) noexcept
{
    mapping = m;
    mode = newMode;
    refreshCounter = 0;
    refresh (true);
    refreshDue = false;

    refreshCounter = 1;
    ratio = saneRatio (ratio);
    currentRatio = noteOnRatio = ratio;
    phaseStep = sanePhaseStep (ratio / hostPerConverter);
    downsampling = phaseStep > 1.0f;
    stretchFactor = 1.0f;
    decimation = 1.0f;

    int level = 0;
    const float truncated = std::trunc (phaseStep) - 1.0f;
    const int steps = truncated > 0.0f ? (truncated < 127.0f ? (int) truncated : 127) : 0;
    if (steps >= 2 && m != nullptr && m->sampleData != nullptr && mode != resamplerLinear)
    {
        level = m->sampleData->octaveLevels[steps < 100 ? steps : 100];
        // The output phase step is divided by the same stride the reader
        // steps with (2^level); the factor table's top entries (64 from step
        // 63 on, while the level stays 5) would play those notes an octave
        // low.
        decimation = (float) (1 << level);
    }

    stretch->setNoteOn (m, level);
    if (m != nullptr && m->length > 0)
        stretch->grainEngine.setNoteOn (m);
    lagrange.setNoteOn (m);

    outputCount = readIndex = 0;
    phase = 0.0f;
    am6070.reset();
    history.clear();
    for (auto& h : sincHistory)
        h = 0.0f;
    dacPending = false;
}

int32_t KivDacResampler::muLaw (int32_t magnitude) noexcept
{
    const int32_t a = (magnitude < 32635 ? (magnitude > 0 ? magnitude : 0) : 32635) + 132;
    int32_t e = 7;
    if ((a & 0x4000) == 0)
    {
        int top = 13;
        while (top > 7 && (a & (1 << top)) == 0)
            --top;
        e = top - 7;
    }
    const int32_t mantissa = (a >> (e + 3)) & 15;
    return (((mantissa << 3) + 132) << e) - 132;
}

float KivDacResampler::quantiseLevels (float x, float q) noexcept { return std::trunc (x * q) / q; }

namespace
{
// trunc for the coders' integer arithmetic; a NaN or a value past what the
// coders can hold (a broken sample) becomes something they can.
int32_t truncToInt (float x) noexcept
{
    if (! (x > -1.0e9f))
        return x != x ? 0 : -1000000000;
    if (x > 1.0e9f)
        return 1000000000;
    return (int32_t) x;
}
} // namespace

float KivDacResampler::compandMuLaw (float x) const noexcept
{
    const int32_t v = truncToInt (x * dacVolume * 32768.0f);
    const int32_t d = muLaw (v < 0 ? -v : v);
    const float sign = v < 0 ? -1.0f : 1.0f;
    return sign * (float) d * (1.0f / 32768.0f) * (1.0f / dacVolume);
}

float KivDacResampler::codeDifferential (float x, int c) noexcept
{
    const int32_t target = truncToInt (x * 8192.0f * dacVolume);
    const int32_t e = truncToInt ((float) (target - am6070.previous[c]) * bias * 0.99999f);
    const float sigma = e > 0 ? 1.0f : -1.0f;
    const int32_t d = muLaw (e < 0 ? -e : e);
    int32_t acc = am6070.accumulator[c] + truncToInt (sigma * (float) d);
    // Each step moves by at most one companded difference, so the sum stays
    // near the (clamped) input; the clamp only guards a broken sample.
    acc = acc < -1000000000 ? -1000000000 : (acc > 1000000000 ? 1000000000 : acc);
    am6070.accumulator[c] = acc;
    am6070.previous[c] = acc;
    float y = (float) acc / 32000.0f * (4.0f / dacVolume);
    if (y > 0.0f)
        y *= 1.0f + 0.002f * currentRatio;
    return y;
}

float KivDacResampler::levels() const noexcept
{
    const float q = eff (ParamIndex::samplebits) * 0.5f;
    // At least one level each way; a broken stored value must not turn the
    // quantiser into inf / inf.
    return q >= 1.0f ? (q < 1.0e7f ? q : 1.0e7f) : 1.0f;
}

void KivDacResampler::quantiseToLevels (float& l, float& r) noexcept { quantiseToLevels (l, r, levels()); }

void KivDacResampler::quantise (float& l, float& r) noexcept
{
    switch (mode)
    {
        case resamplerVariable:
        case resamplerS1000: quantiseToLevels (l, r); break;
        case resamplerAm6070:
            l = compandMuLaw (l);
            r = compandMuLaw (r);
            break;
        case resamplerEmuII:
            l = codeDifferential (l, 0);
            r = codeDifferential (r, 1);
            break;
        case resamplerLinear:
        case resamplerClean:
        default: break;
    }
}

bool KivDacResampler::calcNewPitchSinc() noexcept
{
    // Above a step of 1 the sinc is widened by the step: it then also does
    // the decimation low-pass, and the gain falls with it.
    const bool widened = phaseStep > 1.0f;
    const float scale = widened ? Dsp::pi / phaseStep : Dsp::pi;
    const float gain = widened ? 1.3f * (1.0f - 0.9f * (1.0f - 1.0f / phaseStep)) : 1.3f;
    const Kernels::SincTaps taps { sincHistory, windowTable, scale, 8.0f * (float) tableScale };

    while (phase <= 1.0f)
    {
        if (outputCount >= burstLimit)
            return false;

        // The taps' sum (see the kernels) times the gain.
        float y[2];
        kernels->sincFrame (taps, phase, y);
        outputBuffer[outputCount] = y[0] * gain;
        outputBuffer[outputCount + 1] = y[1] * gain;
        outputCount += 2;
        phase += nextIncrement();
    }

    phase -= 1.0f;
    return true;
}

KivDacResampler::BurstSettings KivDacResampler::burstSettings() const noexcept
{
    BurstSettings b;
    b.adcQ = eff (ParamIndex::sampleadcq);
    b.dacQ = eff (ParamIndex::sampledacq);
    b.filterSwitch = paramHelper->shapedValues[ParamIndex::samplefilteroff] <= 0.5f;
    b.grainSize = mapping != nullptr ? mapping->stretchgrainsize : 0.5f;
    b.mappingRate = mapping != nullptr && mapping->sampleRate > 0.0f ? mapping->sampleRate : 44100.0f;
    b.levels = levels();
    return b;
}

void KivDacResampler::produceBurst (float ratio, float s) noexcept
{
    outputCount = readIndex = 0;
    ratio = saneRatio (ratio);
    stretch->beginRun();
    const BurstSettings settings = burstSettings();

    if (mode == resamplerLinear)
    {
        const float step = (ratio - noteOnRatio) / noteOnRatio + 1.0f;
        phaseStep = step > 0.01f ? (step < 1.0e6f ? step : 1.0e6f) : 0.01f;
        am6070.setFrequency (phaseStep, settings.dacQ);
        downsampling = phaseStep > 1.0f;
        float l = 1e-9f, r = 1e-9f;
        stretch->resample (&l, &r, s, settings.grainSize, phaseStep * settings.mappingRate / hostRate * noteOnRatio);
        outputBuffer[0] = l * 1.248f;
        outputBuffer[1] = r * 1.248f;
        outputCount = 2;
        return;
    }

    bursts (*this, ratio, s, settings, 1);
}

int KivDacResampler::produceFrames (float ratio, float s, int wanted) noexcept
{
    outputCount = readIndex = 0;
    ratio = saneRatio (ratio);
    wanted = wanted < runFrames ? wanted : runFrames;
    stretch->beginRun();
    return bursts (*this, ratio, s, burstSettings(), wanted);
}

KivLagrangeResampler::Settings KivDacResampler::inputSettings (bool filterOn, const BurstSettings& settings) const noexcept
{
    const bool adcFilter = filterOn && (mode == resamplerVariable || mode == resamplerAm6070 || mode == resamplerEmuII);
    return lagrange.settingsFor (stretchFactor, sourceStep, settings.adcQ, adcFilter);
}

KivDacResampler::BurstPlan KivDacResampler::planBurst (float ratio, float s, const BurstSettings& settings) noexcept
{
    // The burst picks the anti-alias filter by the step the burst before it
    // played at: after a jump in pitch the choice follows one burst later.
    const bool filterOn = filterChoice (settings);

    if (refreshCounter % refreshInterval == 0 || refreshDue)
    {
        refresh (false);
        refreshDue = false;
    }
    countBurst();
    currentRatio = ratio;
    downsampling = ratio / hostPerConverter > 1.0f;
    stretchFactor = s;
    phaseStep = sanePhaseStep (ratio / hostPerConverter / decimation);
    const bool settled = mode == resamplerS1000 || am6070.setFrequency (phaseStep, settings.dacQ);

    return { inputSettings (filterOn, settings), settings.dacQ, filterOn, settled };
}
