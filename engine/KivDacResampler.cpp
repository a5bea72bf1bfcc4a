#include "engine/KivDacResampler.h"

#include <cmath>
#include "core/ParamHelper.h"
#include "engine/KivStretch.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"

namespace
{
float clampf (float x, float lo, float hi) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// A phase step that is not a positive finite number would make the output
// loop run forever (NaN) or never advance.
float sanePhaseStep (float s) noexcept
{
    if (! (s > 1.0e-9f))
        return s != s ? 1.0f : 1.0e-9f;
    return s < 1.0e6f ? s : 1.0e6f;
}
} // namespace

KivDacResampler::KivDacResampler (KivStretch* s, ParamHelper& ph, int seed) noexcept
    : lagrange (s, &ph),
      random (seed != 0 ? seed * 16807 : 16807),
      paramHelper (&ph),
      stretch (s)
{
    buildWindowTable();
    setSampleRate (ph.sampleRate);
}

float KivDacResampler::eff (int index) const noexcept
{
    return paramHelper->effectiveValues[index];
}

void KivDacResampler::buildWindowTable() noexcept
{
    auto besselI0 = [] (double x) {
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
    lagrange.setNoteOn (m, level);

    outputCount = readIndex = 0;
    phase = 0.0f;
    am6070.reset();
    for (int i = 0; i < 5; ++i)
        historyLeft[i] = historyRight[i] = 0.0f;
    for (int i = 0; i < 8; ++i)
        sincHistoryLeft[i] = sincHistoryRight[i] = 0.0f;
    dacPending = false;
}

bool KivDacResampler::calcNewPitchClean (float dacQ) noexcept
{
    while (phase <= 1.0f)
    {
        if (outputCount >= 2 * bufferFrames)
            return false;

        double w[5];
        KivLagrangeResampler::weights ((double) phase, w);
        float yl = (1.0f - dacQ) * historyLeft[2] + dacQ * (float) KivLagrangeResampler::apply (historyLeft, w);
        float yr = (1.0f - dacQ) * historyRight[2] + dacQ * (float) KivLagrangeResampler::apply (historyRight, w);
        if (! downsampling)
            am6070.process (yl, yr);
        outputBuffer[outputCount] = yl;
        outputBuffer[outputCount + 1] = yr;
        outputCount += 2;

        float increment = phaseStep;
        if (jitter > 0.01f)
            increment *= 1.0f + jitter * random.nextBipolar();
        phase += increment;
    }

    phase -= 1.0f;
    for (int i = 4; i > 0; --i)
    {
        historyLeft[i] = historyLeft[i - 1];
        historyRight[i] = historyRight[i - 1];
    }
    historyLeft[0] = pendingLeft;
    historyRight[0] = pendingRight;
    return true;
}

void KivDacResampler::produceBurst (float ratio, float s) noexcept
{
    outputCount = readIndex = 0;
    const float adcQ = eff (ParamIndex::sampleadcq);
    const float dacQ = eff (ParamIndex::sampledacq);
    const bool filterOn = paramHelper->shapedValues[ParamIndex::samplefilteroff] <= 0.5f && phaseStep <= 1.6f;
    const float grainSize = mapping != nullptr ? mapping->stretchgrainsize : 0.5f;
    const float mappingRate = mapping != nullptr && mapping->sampleRate > 0.0f ? mapping->sampleRate : 44100.0f;

    if (mode == resamplerLinear)
    {
        const float step = (ratio - noteOnRatio) / noteOnRatio + 1.0f;
        phaseStep = step > 0.01f ? step : 0.01f;
        am6070.setFrequency (phaseStep, dacQ);
        downsampling = phaseStep > 1.0f;
        float l = 1e-9f, r = 1e-9f;
        stretch->resample (&l, &r, s, grainSize, phaseStep * mappingRate / hostRate * noteOnRatio);
        outputBuffer[0] = l * 1.248f;
        outputBuffer[1] = r * 1.248f;
        outputCount = 2;
        return;
    }

    if (refreshCounter % refreshInterval == 0 || refreshDue)
    {
        refresh (false);
        refreshDue = false;
    }
    ++refreshCounter;
    currentRatio = ratio;
    downsampling = ratio / hostPerConverter > 1.0f;
    stretchFactor = s;
    phaseStep = sanePhaseStep (ratio / hostPerConverter / decimation);
    if (mode != resamplerS1000)
        am6070.setFrequency (phaseStep, dacQ);

    const bool adcFilter = filterOn && (mode == resamplerVariable || mode == resamplerAm6070 || mode == resamplerEmuII);

    for (;;)
    {
        if (! dacPending)
        {
            float l = 0.0f, r = 0.0f;
            lagrange.resampleAndStretch (&l, &r, stretchFactor, sourceStep, adcQ, adcFilter);
            // Quantisers and companding coders of the converter modes go
            // here; in this build the converter sample passes unchanged.
            if (downsampling && mode != resamplerS1000)
                am6070.process (l, r);
            pendingLeft = l;
            pendingRight = r;
            dacPending = true;
        }

        if (! calcNewPitchClean (dacQ))
            return;
        dacPending = false;

        if (outputCount > 0)
            return;
    }
}
