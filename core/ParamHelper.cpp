/*
 * Turns parameter settings into the values the sound engine works in and keeps the modulation
 * matrix in step with them. A change enters through parameterChanged, which looks up the index,
 * and is shaped in parameterChangedByIndex, which fills shapedValues and effectiveValues. Values
 * that depend on several settings are derived at once on the changing thread and marked in
 * pendingDerivations; derivePending later derives them again from what is stored by then. A writer
 * must therefore store, derive and mark in that order. The sync switches steer both the derived
 * rates and times and their display texts.
 */
#include "core/ParamHelper.h"
#include "core/ParamLayout.h"
#include "core/AudioUtils.h"
#include "core/ParamTexts.h"
#include "core/Params.h"
#include <cmath>

namespace PI = ParamIndex;

// The scale table, the cleared matrix, the sample rate and the tempo are set before the last loop,
// because that loop runs the defaults through parameterChanged, which reads them. A synced delay,
// for one, divides by the tempo.
ParamHelper::ParamHelper (Params& p, float rate) : params (p)
{
    sampleRate = rate > 0.0f ? rate : 44100.0f;
    params.helper = this;

    // What a matrix entry at full amount comes to on each destination: 1 unless set below. A
    // curved amount of 0.125 on a layer's transpose is scaled to 24 * 0.125 = 3.
    std::fill (std::begin (modMaxValues), std::end (modMaxValues), 1.0f);
    for (int i : { PI::lforate1, PI::lforate2, PI::lforate3 })
        modMaxValues[i] = 200.0f;
    modMaxValues[PI::samplesamplerate] = 18050.0f;
    for (int layer = 0; layer < ParamLayout::numLayers; ++layer)
    {
        modMaxValues[PI::layertransposea + ParamLayout::layerOffset (layer)] = 24.0f;
        modMaxValues[PI::sampletunea + ParamLayout::layerOffset (layer)] = 24.0f;
    }
    modMaxValues[PI::effecteq1freq] = 15000.0f;
    modMaxValues[PI::effecteq1q] = 2.0f;
    modMaxValues[PI::mastertune] = 12.0f;

    resetModMatrix();
    std::fill (std::begin (modSourceValues), std::end (modSourceValues), 0.0f);
    modMatrixLearnIndex = -1;
    params.microtuning.resetTable();

    parameterSmoothers[0] = std::make_unique<Smoother> (1000.0f, sampleRate);
    for (int i = 1; i < 6; ++i)
        parameterSmoothers[i] = std::make_unique<Smoother> (500.0f, sampleRate);
    bpm = 120.0f;

    auto& tree = params.getTreeState();
    for (int index = 0; index < params.parameterCount; ++index)
    {
        auto* parameter = params.getParameter (index);
        tree.addParameterListener (parameter->paramID, this);
        // Adding a listener reports no value by itself, so the default is pushed through by hand,
        // converted because listeners receive plain values and not normalised ones.
        parameterChanged (parameter->paramID, parameter->convertFrom0to1 (parameter->getDefaultValue()));
    }
    // Building the processor is no learn gesture, and everything derived so
    // far came from settings no other thread could touch yet.
    midiLearnTargetIndex.store (-1);
    pendingDerivations.store (0);
}

ParamHelper::~ParamHelper()
{
    auto& tree = params.getTreeState();
    for (int index = 0; index < params.parameterCount; ++index)
        tree.removeParameterListener (params.getParameter (index)->paramID, this);
    // Another ParamHelper may have registered itself with the same Params since; its pointer must
    // survive.
    if (params.helper == this)
        params.helper = nullptr;
}

void ParamHelper::resetModMatrix()
{
    for (int i = 0; i < numMatrixEntries; ++i)
    {
        modMatrixDestinations[i] = -1;
        modMatrixSources[i] = 0;
        modMatrixCurvedAmounts[i] = 0.0f;
        modMatrixScaledAmounts[i] = 0.0f;
        // The centre of the amount control: (0.5 - 0.5) * 2 cubed is 0, in step with the curved
        // amount above.
        shapedValues[PI::mod_amount_index_start + i] = 0.5f;
        params.displayedModAmounts[i] = 0.0f;
    }
}

// Rescales the stored curved amounts for the present destinations without going back to the amount
// settings. An entry with no destination keeps its last scaled amount, and the display copies are
// left to the caller or to deriveMatrixAmounts.
void ParamHelper::calcModMaxValue()
{
    for (int i = 0; i < numMatrixEntries; ++i)
    {
        const int destination = modMatrixDestinations[i];
        if (isValidDestination (destination))
            modMatrixScaledAmounts[i] = modMaxValues[destination] * modMatrixCurvedAmounts[i];
    }
    markForDerivation (pendingMatrixAmounts);
}

// The counterpart of calcModMaxValue for derivePending. It sets no mark, since a mark here would
// make it run again at the next frame.
void ParamHelper::deriveMatrixAmounts() noexcept
{
    for (int i = 0; i < numMatrixEntries; ++i)
    {
        const int destination = modMatrixDestinations[i];
        if (isValidDestination (destination))
            modMatrixScaledAmounts[i] = modMaxValues[destination] * modMatrixCurvedAmounts[i];
        params.displayedModAmounts[i] = modMatrixScaledAmounts[i];
    }
}

// With the offsets at zero the effective values equal the shaped ones, so both arrays are
// rewritten together; otherwise old modulation would linger in effectiveValues.
void ParamHelper::clearModulation() noexcept
{
    std::fill (std::begin (modulationOffsets), std::end (modulationOffsets), 0.0f);
    std::copy (std::begin (shapedValues), std::end (shapedValues), std::begin (effectiveValues));
}

void ParamHelper::matrixConfigurationChanged()
{
    for (int i = 0; i < numMatrixEntries; ++i)
        if (! isValidDestination (modMatrixDestinations[i]))
            modMatrixDestinations[i] = -1;
    clearModulation();
    calcModMaxValue();
    for (int i = 0; i < numMatrixEntries; ++i)
        params.displayedModAmounts[i] = modMatrixScaledAmounts[i];
    // A voice that read the old destinations just before may still write an
    // offset onto one of them; the audio thread clears again at its next
    // frame, before the voices read the new destinations.
    markForDerivation (pendingClearedModulation | pendingMatrixAmounts);
    // Raised last, so that a thread which sees the flag also finds the new destinations and
    // amounts.
    matrixChanged = true;
}

void ParamHelper::derivePending() noexcept
{
    const uint32_t which = pendingDerivations.exchange (0, std::memory_order_acquire);

    if ((which & pendingClearedModulation) != 0)
        clearModulation();
    if ((which & pendingMatrixAmounts) != 0)
        deriveMatrixAmounts();
    if ((which & pendingRouting) != 0)
        recomputeRouting();
    for (int lfo = 0; lfo < 3; ++lfo)
        if ((which & (pendingLfoRate1 << lfo)) != 0)
            deriveLfoRate (lfo);
    if ((which & pendingDelayTime) != 0)
    {
        deriveDelayTime();
        // deriveDelayTime writes the shaped value only, and clearModulation above may have copied
        // the older one.
        effectiveValues[PI::effectdelaytime] = shapedValues[PI::effectdelaytime];
    }
    if ((which & pendingSaturation) != 0)
        saturationMakeup = 1.0f / tanhApprox (2.0f * shapedValues[PI::samplesaturation]);
}

// A layer counts as routed when both its filter switch and its own enable switch are on. The two
// flags are not opposites: with layer a routed and layer b disabled, filterRoutedAny and
// filterBypassAny are both true.
void ParamHelper::recomputeRouting() noexcept
{
    bool routedAny = false;
    bool all = true;
    for (int layer = 0; layer < 4; ++layer)
    {
        const bool routed = shapedValues[PI::filterlayera + layer] > 0.5f &&
                            shapedValues[PI::sampleenableda + ParamLayout::layerOffset (layer)] > 0.5f;
        routedAny = routedAny || routed;
        all = all && routed;
    }
    filterRoutedAny = routedAny;
    filterBypassAny = ! all;
}

void ParamHelper::parameterChanged (const juce::String& id, float x)
{
    const int index = params.getIndex (id);
    if (index < 0)
        return;
    midiLearnTargetIndex.store (index);
    parameterChangedByIndex (index, x);
}

// Leaves the MIDI learn target alone, unlike parameterChanged, and ignores an index outside the
// table.
void ParamHelper::parameterChangedByIndex (int k, float x)
{
    if (k < 0 || k >= numParams)
        return;

    // A reference, so whatever setDelayTime writes into shapedValues is also what the last line
    // copies to effectiveValues.
    RelaxedAtomic<float>& shaped = shapedValues[k];

    if (k >= PI::mod_amount_index_start && k < PI::mod_amount_index_start + numMatrixEntries)
    {
        const int i = k - PI::mod_amount_index_start;
        // The cube keeps the sign and gives fine control near the centre: 0.75 becomes 0.5, then
        // 0.125, and on a destination scaled by 24 the amount is 3.
        const float c = (x - 0.5f) * 2.0f;
        modMatrixCurvedAmounts[i] = c * c * c;
        shaped = x;
        if (isValidDestination (modMatrixDestinations[i]))
            modMatrixScaledAmounts[i] = modMatrixCurvedAmounts[i] * modMaxValues[modMatrixDestinations[i]];
        params.displayedModAmounts[i] = modMatrixScaledAmounts[i];
        effectiveValues[k] = shaped;
        markForDerivation (pendingMatrixAmounts);
        return;
    }

    // This is -1 outside the layer blocks, which ends in the plain copy. Indices inside a block
    // that have a case of their own, such as the resonances, never reach the slot switch.
    const int layerSlot = ParamLayout::offsetInLayer (k);

    switch (k)
    {
        case PI::volume: shaped = 4.0f * x * x; break;
        case PI::portamentomode:
        case PI::filtermode: shaped = (float) (int) (x + 0.5f); break;
        case PI::filterkeyboardvalue: shaped = 2.0f * x - 1.0f; break;
        case PI::filterenvelope:
        {
            const float c = (x - 0.5f) * 2.0f;
            shaped = c * c * c;
            break;
        }
        case PI::filterlayera:
        case PI::filterlayerb:
        case PI::filterlayerc:
        case PI::filterlayerd:
        case PI::sampleenableda:
        case PI::sampleenabledb:
        case PI::sampleenabledc:
        case PI::sampleenabledd:
            // recomputeRouting reads the switches back from shapedValues, so the new one is stored
            // before the call.
            shaped = x;
            recomputeRouting();
            markForDerivation (pendingRouting);
            break;
        case PI::samplejitter: shaped = x * x; break;
        case PI::lforate1:
        case PI::lfosync1:
            shaped = x;
            setLfoRate1();
            break;
        case PI::lforate2:
        case PI::lfosync2:
            shaped = x;
            setLfoRate2();
            break;
        case PI::lforate3:
        case PI::lfosync3:
            shaped = x;
            setLfoRate3();
            break;
        case PI::lfowaveform1: lfoWaveforms[0] = (int) (x + 0.5f); break;
        case PI::lfowaveform2: lfoWaveforms[1] = (int) (x + 0.5f); break;
        case PI::lfowaveform3: lfoWaveforms[2] = (int) (x + 0.5f); break;
        case PI::adsrampattack:
        case PI::adsramphold:
        case PI::adsrampdecay:
        case PI::adsramprelease:
        case PI::adsrvcfattack:
        case PI::adsrvcfhold:
        case PI::adsrvcfdecay:
        case PI::adsrvcfrelease:
        case PI::adsrmodattack:
        case PI::adsrmodhold:
        case PI::adsrmoddecay:
        case PI::adsrmodrelease: shaped = x * x * x * x; break;
        // The highest step number for a whole bit count from 4 to 16: 0 gives 2^4 - 1 = 15, 0.5
        // gives 1023 and 1 gives 65535.
        case PI::samplebits: shaped = (float) (int) (std::pow (2.0, std::floor (12.0f * x + 4.0f)) - 1.0); break;
        case PI::samplesamplerate: shaped = std::floor (36100.0f * x + 8000.0f); break;
        case PI::samplehiss: shaped = (float) (0.5 * (double) x + 0.5); break;
        case PI::samplesaturation:
            // The 0.05 floor keeps the make-up division away from zero: at x = 0 tanhApprox gets
            // 0.1. The drive has no floor and does reach 0.
            shaped = 2.0f * x * x * x + 0.05f;
            saturationDrive = 2.0f * x * x * x;
            saturationMakeup = 1.0f / tanhApprox (2.0f * shaped);
            markForDerivation (pendingSaturation);
            break;
        case PI::sampleresamplermode: break;
        case PI::resonancea:
        case PI::resonanceb:
        case PI::resonancec:
        // This is ln (1 + 499x) / ln (500), the first constant turning log2 into ln: 0 stays 0, 1
        // gives about 1, and 0.1 already gives about 0.63.
        case PI::resonanced: shaped = fastLog2 (1.0f + 499.0f * x) * 0.6931472f / 6.214561f; break;
        case PI::effecteq1freq: shaped = 14960.0f * x * x + 40.0f; break;
        case PI::effecteq1q: shaped = (float) ((1.0 - (double) x) * 1.9 + 0.1); break;
        case PI::effectreverbamount:
        case PI::effectreverbdelay:
        case PI::effectreverbhigh: shaped = x * x; break;
        // An exponential rise from 0 to 1: e^2.9957323 is about 20, so x = 0 gives 19 / -19 + 1 =
        // 0, and 0.5 gives about 0.82.
        case PI::effectreverbsize: shaped = (std::exp ((1.0f - x) * 2.9957323f) - 1.0f) / -19.0f + 1.0f; break;
        case PI::effectreverblow: shaped = (float) (0.9 * (double) x * (double) x + 0.1); break;
        case PI::effectdelaytime: setDelayTime (x); break;
        case PI::effectdelaysync:
            // The stored delay time depends on the switch, so switching must
            // recompute it, or a synced delay would keep its free time.
            shaped = x;
            if (auto* time = params.getParameter (PI::effectdelaytime))
            {
                setDelayTime (time->getValue());
                effectiveValues[PI::effectdelaytime] = shapedValues[PI::effectdelaytime];
            }
            break;
        case PI::effectdelaydepth:
        {
            const double sr = sampleRate;
            // At most 0.9 of the shortest delay time, which is 0.0045 at 44.1 kHz, so the depth
            // stays below minimumDelayTime.
            shaped = (float) (std::floor (sr * 441.0 / 44100.0 + 0.5) / sr * 0.5 * (double) (x * x) * 0.9);
            break;
        }
        case PI::effectdelayrate: shaped = (float) (24.99 * (double) (x * x) + 0.01); break;
        case PI::effectdelaylow:
        case PI::effectdelayhigh: shaped = x * x; break;
        case PI::mastertune: shaped = 2.0f * x - 1.0f; break;
        case PI::sampleasymemuii: shaped = 0.9f * x + 0.1f; break;
        // Held here until takePerformanceValues copies them to the sources; the last two are
        // spread over -1 to 1.
        case PI::parammodmatrix0: performanceSettings[0] = x; break;
        case PI::parammodmatrix1: performanceSettings[1] = x; break;
        case PI::parammodmatrix2: performanceSettings[2] = 2.0f * x - 1.0f; break;
        case PI::parammodmatrix3: performanceSettings[3] = 2.0f * x - 1.0f; break;
        case PI::effecteqhp: shaped = x * x * x * x; break;
        default:
            switch (layerSlot)
            {
                // Whole steps from -24 to 24: 0.6 gives floor (5.3) = 5.
                case 2: shaped = std::floor ((x - 0.5f) * 48.0f + 0.5f); break;          // layertranspose
                case 3: shaped = 4.0f * x * x; break;                                    // samplevolume
                case 12: shaped = (float) ((int) (2.0f * x * 24.0f + 0.5f) - 24); break; // sampletune
                case 13: shaped = 2.0f * x - 1.0f; break;                                // samplefinetune
                case 14:
                case 15:
                case 17:
                case 18: shaped = 0.0f; break;  // start/end/loop points
                case 20: shaped = x * x; break; // sampledelay
                default: shaped = x; break;
            }
            break;
    }

    effectiveValues[k] = shaped;
}

void ParamHelper::setLfoRate (int lfo)
{
    // The check also guards the mark below: an LFO number of 3 would shift it onto the delay
    // time's bit.
    if (lfo < 0 || lfo > 2)
        return;
    deriveLfoRate (lfo);
    markForDerivation (pendingLfoRate1 << lfo);
}

namespace
{
constexpr int lfoRateIndex[3] { PI::lforate1, PI::lforate2, PI::lforate3 };
constexpr int lfoSyncIndex[3] { PI::lfosync1, PI::lfosync2, PI::lfosync3 };

// The shortest delay: 441 samples at 44.1 kHz, rounded to whole samples.
double minimumDelayTime (double sampleRate) noexcept
{
    // At 22.05 kHz this is 220.5 + 0.5 = 221 samples, halved to about 0.00501. The half belongs
    // with getDelayTimeText, which doubles the time for display.
    return std::floor (sampleRate * 441.0 / 44100.0 + 0.5) / sampleRate * 0.5;
}

// The unsynced delay time for a setting: v^3 above the minimum, at most 1.
double freeDelayTime (float v, double minimum) noexcept { return juce::jlimit (minimum, 1.0, (double) (v * v * v) + minimum); }
} // namespace

// Works from the stored rate and switch, so the writer and the audio thread can both call it.
// Unsynced, the rate is cubed up to 200, with 0.5 giving 25.
void ParamHelper::deriveLfoRate (int lfo) noexcept
{
    const float r = shapedValues[lfoRateIndex[lfo]];
    const float s = shapedValues[lfoSyncIndex[lfo]];

    if (s > 0.5f)
    {
        // A rate outside the table keeps the last one.
        const int row = AudioUtils::lfoSyncIndex (r);
        if (row >= 0)
            lfoRates[lfo] = AudioUtils::lfoSyncRate (row, bpm);
        return;
    }

    lfoRates[lfo] = 200.0f * r * r * r;
}

// Keeps the raw setting, because the shaped time is clamped and may depend on the tempo, so it
// can't give the setting back when the time is derived again.
void ParamHelper::setDelayTime (float v)
{
    delayTimeSetting = v;
    deriveDelayTime();
    markForDerivation (pendingDelayTime);
}

void ParamHelper::deriveDelayTime() noexcept
{
    const float v = delayTimeSetting;
    const double sr = sampleRate;
    const double m = minimumDelayTime (sr);
    double t;

    if (shapedValues[PI::effectdelaysync] > 0.5f)
    {
        const int row = AudioUtils::delaySyncIndex (v);
        // A setting without a table row serves as the factor itself. Dividing by the tempo makes a
        // factor of 30 at 120 BPM a time of 0.25.
        const float factor = row >= 0 ? AudioUtils::delaySyncFactor (row) : v;
        t = (double) factor / (double) bpm;
    }
    else
    {
        t = freeDelayTime (v, m);
    }

    shapedValues[PI::effectdelaytime] = (float) juce::jlimit (m, 1.0, t);
}

// Computes from the settings and not from lfoRates, except for a synced rate without a table row:
// there deriveLfoRate keeps the last rate, so that one is shown.
juce::String ParamHelper::getLfoRateText (int lfo) const
{
    if (lfo < 0 || lfo > 2)
        return {};
    const float r = shapedValues[lfoRateIndex[lfo]];
    float rate = 200.0f * r * r * r;
    if (shapedValues[lfoSyncIndex[lfo]] > 0.5f)
    {
        const int row = AudioUtils::lfoSyncIndex (r);
        if (row >= 0)
            return AudioUtils::lfoSyncText (row);
        rate = lfoRates[lfo];
    }
    return ParamTexts::fixed ((double) rate, lfo == 2 ? 3 : 2);
}

// Looks for the same table row as deriveDelayTime, but a synced setting without a row falls
// through to the text of the free time.
juce::String ParamHelper::getDelayTimeText() const
{
    const float v = delayTimeSetting;
    if (shapedValues[PI::effectdelaysync] > 0.5f)
    {
        const int row = AudioUtils::delaySyncIndex (v);
        if (row >= 0)
            return AudioUtils::delaySyncText (row);
    }
    const float t = (float) freeDelayTime (v, minimumDelayTime (sampleRate));
    // A setting of 0.5 at 44.1 kHz is 0.125 + 0.005 = 0.13, shown as 0.2600 sec.
    return ParamTexts::fixed (2.0 * (double) t, 4) + " sec";
}

juce::String ParamHelper::getMidiLearnTargetId() const
{
    if (auto* p = params.getParameter (midiLearnTargetIndex.load()))
        return p->paramID;
    return {};
}

void ParamHelper::setSampleRate (float newRate)
{
    sampleRate = newRate > 0.0f ? newRate : 44100.0f;
    for (auto& s : parameterSmoothers)
        if (s != nullptr)
            s->setSampleRate (sampleRate);

    // A smoother starts where its parameter stands: from zero, the first
    // note after preparing would fade in with the volume and the cutoff.
    const float targets[6] { shapedValues[PI::filtercutoff],
                             shapedValues[PI::volume],
                             shapedValues[PI::samplevolumea + ParamLayout::layerOffset (0)],
                             shapedValues[PI::samplevolumea + ParamLayout::layerOffset (1)],
                             shapedValues[PI::samplevolumea + ParamLayout::layerOffset (2)],
                             shapedValues[PI::samplevolumea + ParamLayout::layerOffset (3)] };
    // The targets follow the smoother slots: cutoff, volume, then layers a to d. Reordering one
    // without the other would start a smoother from another parameter's value.
    for (int i = 0; i < 6; ++i)
        if (parameterSmoothers[i] != nullptr)
            parameterSmoothers[i]->state = targets[i];
}
