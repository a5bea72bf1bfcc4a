#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/ParamIndex.h"
#include "engine/DspPrimitives.h"

class Params;

// The sound engine's view of the parameters: every change is turned into the
// unit the engine works in (the shaped value), and the per-index value blocks
// are read by the DSP directly. Also holds the modulation-matrix state, the
// tempo-derived rates and the wheel positions.
class ParamHelper : public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int numParams = ParamIndex::count;
    static constexpr int numMatrixEntries = 10;
    static constexpr int numModSources = 23;

    ParamHelper (Params& params, float sampleRate);
    ~ParamHelper() override;

    void parameterChanged (const juce::String& id, float newValue) override;
    // The same reaction addressed by index, for callers that already know it.
    void parameterChangedByIndex (int index, float x);

    void calcModMaxValue();

    // The matrix edit protocol: after a destination or source changed, every
    // offset is cleared, effective values restart from the shaped ones and
    // the scaled amounts are recomputed.
    void matrixConfigurationChanged();

    // Resets every matrix entry to no destination, source 0, amount 0.5.
    void resetModMatrix();

    // A destination index outside the parameter table counts as none.
    static bool isValidDestination (int destination) noexcept { return destination >= 0 && destination < numParams; }

    void setLfoRate1() { setLfoRate (0); }
    void setLfoRate2() { setLfoRate (1); }
    void setLfoRate3() { setLfoRate (2); }
    void setLfoRate (int lfo);
    void setDelayTime (float v);

    // Display texts of the tempo-derived values. They are built here, on the
    // reading thread, from numbers the writer publishes atomically, so the
    // audio thread never builds or frees a string.
    juce::String getLfoRateText (int lfo) const;
    juce::String getDelayTimeText() const;

    // The parameter most recently changed through the parameter tree, as an
    // index (-1 when none); MIDI learn binds the next controller to it.
    int getMidiLearnTargetIndex() const noexcept { return midiLearnTargetIndex.load(); }
    juce::String getMidiLearnTargetId() const;
    void setMidiLearnTargetIndex (int index) noexcept { midiLearnTargetIndex.store (index); }

    void setSampleRate (float newRate);

    float* performanceValues() noexcept { return modSourceValues + 17; }

    int resamplerMode = 0;
    float shapedValues[numParams] {};
    float smoothedValues[numParams] {};
    float modulationOffsets[numParams] {};
    float effectiveValues[numParams] {};
    float modMaxValues[numParams] {};
    int16_t modMatrixDestinations[numMatrixEntries] {};
    int16_t modMatrixSources[numMatrixEntries] {};
    float modMatrixCurvedAmounts[numMatrixEntries] {};
    float modMatrixScaledAmounts[numMatrixEntries] {};
    // One-pole for "filtercutoff"; linear ramps for "volume" and the four layer volumes.
    std::unique_ptr<Smoother> parameterSmoothers[6];
    float modSourceValues[numModSources] {};
    bool allSamplesFound = true;
    int modMatrixLearnIndex = -1;
    std::atomic<bool> matrixChanged { true };
    float sampleRate = 44100.0f;
    float pitchBend = 0.0f;
    float pitchBendRange = 0.0f;
    float modWheel = 0.0f;
    float bpm = 120.0f;
    juce::String presetFilePath;
    float lfoRates[3] {};
    int lfoWaveforms[3] {};
    bool filterRoutedAny = false;
    bool filterBypassAny = false;
    float saturationDrive = 0.0f;
    float saturationMakeup = 1.0f;
    bool overlayDialogOpen = false;
    Params& params;

private:
    void recomputeRouting();

    // What the rate and delay texts are built from.
    struct RateTextState
    {
        std::atomic<int> syncIndex { -1 }; // -1: free running
        std::atomic<float> value { 0.0f };
    };
    RateTextState lfoTextState[3];
    RateTextState delayTextState;
    std::atomic<int> midiLearnTargetIndex { -1 };

    JUCE_DECLARE_NON_COPYABLE (ParamHelper)
};
