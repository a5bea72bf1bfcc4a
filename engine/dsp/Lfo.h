#pragma once

#include "core/DspPrimitives.h"

#include <cstdint>

/** One low-frequency oscillator of a voice, a source of the modulation matrix.

    A phase accumulator runs from 0 to 255 per cycle and reads one of three
    precomputed 257-entry tables (triangle, saw, rectangle) with linear
    interpolation; sample-and-hold and noise draw from the oscillator's own
    Park-Miller generator. The output is bipolar, -1 .. 1.

    Per frame the render loop sets the waveform and the wanted rate, then the
    matrix evaluation calls tick() once. Everything runs on the audio thread;
    the constructor (which builds the tables and seeds the generator) and
    setSampleRate() do no allocation either.
*/
class Lfo
{
public:
    enum Waveform : int32_t
    {
        triangle = 0,
        saw = 1,
        rectangle = 2,
        sampleAndHold = 3,
        noiseWave = 4
    };

    static constexpr int tableSize = 257;

    explicit Lfo (float sampleRate = 44100.0f);

    /** One sample of output, also kept in `value`. */
    float tick() noexcept
    {
        const float p = stepPhase();

        float out;
        if (waveform == triangle || waveform == saw || waveform == rectangle)
        {
            const float* table = waveform == triangle ? triangleTable : (waveform == saw ? sawTable : rectangleTable);
            const int i = (int) p;
            const float f = p - (float) i;
            out = table[i] * (1.0f - f) + table[i + 1] * f;
        }
        else if (waveform == sampleAndHold)
        {
            if (wrapped)
                holdValue = generator.nextBipolar();
            out = holdValue;
        }
        else
        {
            out = generator.nextBipolar();
        }

        value = out;
        return out;
    }

    /** count ticks at once (count >= 1), with the state and the draws of
        count calls of tick(); only the last sample is computed, and returned.
    */
    float tickMany (int count) noexcept
    {
        if (waveform == triangle || waveform == saw || waveform == rectangle)
        {
            // The table waveforms draw nothing: only the phase steps, and
            // tick() clears the wrap flag before the sample it computes.
            float p = phase;
            const float step = increment;
            if (step >= 0.0f && p >= 0.0f)
            {
                // The phase never falls below 0 here, so a phase up to 255
                // needs neither the wrap nor the range check. Nor does it
                // ever fall: when the phase eight steps on is still at most
                // 255, so was every phase before it, and those eight steps
                // need no check at all.
                int i = 1;
                for (; i + 7 < count; i += 8)
                {
                    if (! (p <= 255.0f))
                        break;
                    float q = p;
                    for (int k = 0; k < 7; ++k)
                        q = q + step;
                    if (! (q <= 255.0f))
                        break;
                    p = q + step;
                }
                for (; i < count; ++i)
                {
                    if (! (p <= 255.0f))
                        p = inRange (p);
                    p = p + step;
                }
            }
            else
            {
                for (int i = 1; i < count; ++i)
                    p = inRange (p) + step;
            }
            phase = p;
            return tick();
        }

        for (int i = 1; i < count; ++i)
        {
            stepPhase();

            if (waveform == sampleAndHold)
            {
                if (wrapped)
                    holdValue = generator.nextBipolar();
            }
            else if (waveform != triangle && waveform != saw && waveform != rectangle)
            {
                generator.nextBipolar();
            }
        }
        return tick();
    }

    /** The waveform index as the parameter gives it; values other than 0..3
        play noise.
    */
    void setWaveform (int newWaveform) noexcept { waveform = newWaveform; }

    /** Applies the wanted rate in Hz; the increment is recomputed only when
        the rate changes. Negative rates stop the phase.
    */
    void setRate (float wantedRate) noexcept
    {
        if (wantedRate != rate)
        {
            // max (0, x) that also turns a NaN into a standstill.
            rate = wantedRate > 0.0f ? wantedRate : 0.0f;
            increment = rate * 255.0f / sampleRate;
        }
    }

    /** A new sample rate (44100 when not positive). The increment is
        re-derived for the current rate of 1 Hz, which the next setRate()
        replaces.
    */
    void setSampleRate (float newSampleRate) noexcept;

    /** Restart at note start when the LFO's trigger is on: `phase01` is the
        effective start phase (0..1 of a cycle; values outside wrap round),
        and a new sample-and-hold value is drawn for the first cycle.
    */
    void trigger (float phase01) noexcept;

    // The oscillator state, in the order the engine documents it. The render
    // loop reads `value` and `wrapped`; tests inspect the rest.
    float phase = 0.0f;
    float value = 0.0f;
    bool wrapped = false;
    float rate = 1.0f;
    ParkMiller generator;
    int32_t waveform = triangle;
    float increment = 255.0f / 44100.0f;
    float sampleRate = 44100.0f;
    float holdValue = 0.0f;
    float triangleTable[tableSize];
    float sawTable[tableSize];
    float rectangleTable[tableSize];

private:
    // A phase past the end of the cycle brought back into it (sets `wrapped`).
    float wrap (float p) noexcept;

    // The phase a sample reads: wrapped into the cycle, and 0 for a phase
    // that is not a number (an infinite rate) or negative, which would index
    // outside the tables.
    float inRange (float p) noexcept
    {
        if (p > 255.0f)
            p = wrap (p);
        if (! (p >= 0.0f && p <= 255.0f))
            p = 0.0f;
        return p;
    }

    // This sample's phase, with the phase stepped on to the next sample.
    float stepPhase() noexcept
    {
        wrapped = false;
        const float p = inRange (phase);
        phase = p + increment;
        return p;
    }
};
