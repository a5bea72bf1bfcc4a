#pragma once

// The converter's bursts: the loops of KivDacResampler::appendBursts, for
// the kernels' builds (engine/kernels/ConverterBursts.inc) to compile, each
// with its own instruction set.

#include <cmath>
#include "engine/KivDacResampler.h"
#include "engine/KivStretch.h"
#include "engine/dsp/kernels/StereoPair.h"

template <typename Build>
[[gnu::always_inline]] inline bool KivDacResampler::calcNewPitchClean (float l, float r, float dacQ) noexcept
{
    // The phase lives in a register over the loop, and the history is held
    // in registers: a store into the output buffer could otherwise be taken
    // to change them.
    const Kernels::LagrangeNodes nodes (history.nodes);
    float ph = phase;
    while (ph <= 1.0f)
    {
        if (outputCount >= burstLimit)
        {
            phase = ph;
            return false;
        }

        nodes.blend (dacQ, nodes.applyWeightsAt ((double) ph)).store (outputBuffer + outputCount);
        outputCount += 2;
        ph += nextIncrement();
    }

    phase = ph - 1.0f;
    history.push (l, r);
    return true;
}

template <typename Build>
[[gnu::always_inline]] inline void KivDacResampler::runBurst (int start, const BurstPlan& plan, float levels) noexcept
{
    for (;;)
    {
        if (! dacPending)
        {
            float l = 0.0f, r = 0.0f;
            lagrange.resampleAndStretch (&l, &r, plan.input);
            // The level quantiser of the common modes without the call.
            if (mode == resamplerVariable || mode == resamplerS1000)
            {
                quantiseToLevels (l, r, levels);
            }
            else
            {
                // A copy for the call, so that l and r can stay in registers.
                float ql = l, qr = r;
                quantise (ql, qr);
                l = ql;
                r = qr;
            }
            if (mode == resamplerS1000)
                pushSincHistory (l, r);
            else if (downsampling)
                am6070.process (l, r);
            pendingLeft = l;
            pendingRight = r;
            dacPending = true;
        }

        bool finished;
        if (mode == resamplerS1000)
            finished = calcNewPitchSinc();
        else
            finished = calcNewPitchClean<Build> (pendingLeft, pendingRight, plan.dacQ);
        if (! finished)
            return;
        dacPending = false;

        if (outputCount > start)
            return;
    }
}

template <typename Build>
[[gnu::always_inline]] inline KivDacResampler::SteadyBursts
KivDacResampler::runSteadyBursts (const BurstPlan& plan, float levels, int bursts, int wantedFloats) noexcept
{
    // No burst can reach its limit (see steadyBatchable): the limit is the buffer's.
    burstLimit = 2 * (bufferFrames + runFrames);
    const float step = phaseStep;
    // The output side's phase and frame count as they will be after each
    // converter sample taken so far.
    float ph = phase;
    int floats = outputCount;
    SteadyBursts done { 0, outputCount };
    bool finished = false;
    // After each converter sample the input side hands over: the output
    // side's loop for it, counting its frames. A burst ends with the first
    // converter sample that yields frames; the run ends after one that
    // drains the stretch engine or fills the run, or after the last burst.
    const auto more = [&]
    {
        int frames = 0;
        while (ph <= 1.0f)
        {
            ++frames;
            ph += step;
        }
        ph -= 1.0f;
        if (frames == 0)
            return true;

        done.lastStart = floats;
        floats += 2 * frames;
        ++done.bursts;
        finished = stretch->isDrained() || floats >= wantedFloats || done.bursts == bursts;
        return ! finished;
    };
    while (! finished)
    {
        const int n = lagrange.takeFrames (chunk, chunkFrames, plan.input, more);

        if (mode == resamplerVariable)
        {
            kernels->quantiseRun (chunk, n, levels);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                float ql = chunk[2 * i], qr = chunk[2 * i + 1];
                quantise (ql, qr);
                chunk[2 * i] = ql;
                chunk[2 * i + 1] = qr;
            }
        }
        if (downsampling)
            am6070.processFrames (*kernels, chunk, n);
        // The output side over the chunk: every phase step is phaseStep (no
        // jitter) and no burst reaches its limit.
        Kernels::LagrangeChunk played { history.nodes, chunk, n, outputBuffer, outputCount, phase, phaseStep, plan.dacQ };
        kernels->playLagrangeChunk (played);
        phase = played.phase;
        outputCount = played.count;
    }
    dacPending = false;
    return done;
}

template <typename Build>
int KivDacResampler::appendBursts (float ratio, float s, const BurstSettings& settings, int wanted) noexcept
{
    BurstPlan plan = planBurst (ratio, s, settings);
    const int wantedFloats = 2 * wanted;
    // Without downsampling the reconstruction filter takes the output side's
    // frames; it runs over them in one pass before anything can change its
    // coefficients or the downsampling choice (a new plan, a cutoff still
    // moving) and before the frames are handed back.
    int unfiltered = outputCount;
    const auto filterFrames = [this, &unfiltered]
    {
        if (! downsampling && mode != resamplerS1000)
            am6070.processFrames (*kernels, outputBuffer + unfiltered, (outputCount - unfiltered) / 2);
        unfiltered = outputCount;
    };
    // Once a burst after the plan has taken the filter choice of the run's
    // step and the reconstruction filter's cutoff has settled, nothing the
    // plan holds can change until the next refresh: the bursts up to it only
    // count. The count stays in a register meanwhile; it may reach 2^30 there
    // (a multiple of the refresh interval, so a refresh comes next), and is
    // brought back below it before it is stored.
    int32_t steadyBursts = 0;
    bool steadyRun = false;
    int32_t counter = refreshCounter;
    const auto storeCount = [this] (int32_t c)
    {
        refreshCounter = c >= 1 << 30 ? c - (1 << 30) : c;
    };
    for (;;)
    {
        int start = outputCount;
        if (steadyRun)
        {
            const SteadyBursts done = runSteadyBursts<Build> (plan, settings.levels, steadyBursts, wantedFloats);
            counter += done.bursts;
            steadyBursts -= done.bursts;
            start = done.lastStart;
            steadyRun = false;
        }
        else
        {
            burstLimit = start + 2 * bufferFrames;
            runBurst<Build> (start, plan, settings.levels);
        }
        if (stretch->isDrained())
        {
            storeCount (counter);
            filterFrames();
            return start / 2 + 1;
        }
        if (outputCount >= wantedFloats)
        {
            storeCount (counter);
            filterFrames();
            return outputCount / 2;
        }

        if (steadyBursts > 0)
        {
            // Where it can, the rest of the steady bursts go in one pass,
            // whose checks after its last burst are the ones above.
            if (steadyBatchable())
            {
                steadyRun = true;
            }
            else
            {
                --steadyBursts;
                ++counter;
            }
            continue;
        }
        storeCount (counter);
        filterFrames();

        // The next burst of the run has the same ratio, stretch factor and
        // engine values, so what a burst works out from them stays as it is
        // until the converter rates are refreshed.
        if (refreshCounter % refreshInterval == 0 || refreshDue)
        {
            plan = planBurst (ratio, s, settings);
        }
        else
        {
            const bool filterOn = filterChoice (settings);
            if (filterOn != plan.filterOn)
            {
                plan.input = inputSettings (filterOn, settings);
                plan.filterOn = filterOn;
            }
            countBurst();
            // The step stays, so a settled cutoff stays settled.
            if (! plan.cutoffSettled)
                plan.cutoffSettled = am6070.setFrequency (phaseStep, plan.dacQ);
            // The bursts from here to the next multiple of the interval.
            if (plan.cutoffSettled && ! refreshDue)
                steadyBursts = (refreshInterval - refreshCounter % refreshInterval) % refreshInterval;
        }
        counter = refreshCounter;
    }
}
