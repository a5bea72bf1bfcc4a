#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/ParamIndex.h"
#include "core/RelaxedAtomic.h"
#include "core/DspPrimitives.h"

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
    // reading thread, from the settings themselves (rate or time, sync
    // switch, tempo), so the audio thread never builds or frees a string and
    // a text never stays behind the settings.
    juce::String getLfoRateText (int lfo) const;
    juce::String getDelayTimeText() const;

    // The parameter most recently changed through the parameter tree, as an
    // index (-1 when none); MIDI learn binds the next controller to it.
    int getMidiLearnTargetIndex() const noexcept { return midiLearnTargetIndex.load(); }
    juce::String getMidiLearnTargetId() const;
    void setMidiLearnTargetIndex (int index) noexcept { midiLearnTargetIndex.store (index); }

    void setSampleRate (float newRate);

    // Audio thread, once per frame before anything reads the derived
    // values: derives again whatever a writer marked since the last frame.
    void applyPendingDerivations() noexcept
    {
        if (pendingDerivations.load (std::memory_order_relaxed) != 0)
            derivePending();
    }

    // The four performance sources ("parammodmatrix0" to "3") in
    // modSourceValues. The listeners set them elsewhere; the voices copy them
    // in with takePerformanceValues on the audio thread.
    float* performanceValues() noexcept { return modSourceValues + firstPerformanceSource; }
    void takePerformanceValues() noexcept
    {
        for (int i = 0; i < numPerformanceSources; ++i)
            modSourceValues[firstPerformanceSource + i] = performanceSettings[i].load();
    }
    static constexpr int firstPerformanceSource = 17;
    static constexpr int numPerformanceSources = 4;

    // Threads: the parameter listeners (parameterChanged) run on whichever
    // thread changes a parameter; the editor and the state code edit the
    // matrix on the message thread; the audio thread reads all of this and
    // writes the modulation (offsets, effective values, sources), the tempo
    // and the rate. Every value more than one thread touches is a relaxed
    // atomic: each read sees some whole recent value, at the cost of a plain
    // move. Values derived from several settings (routing, LFO rates, delay
    // time, saturation make-up, scaled matrix amounts, the cleared
    // modulation after a matrix edit) are computed at once by the writer and
    // then derived again by the audio thread from the settled settings
    // (applyPendingDerivations), so two writers racing on different settings
    // never leave a derived value from a mix of old and new ones.
    RelaxedAtomic<int> resamplerMode { 0 };
    RelaxedAtomic<float> shapedValues[numParams] {};
    // Audio thread only: the render loop's smoothed copies.
    float smoothedValues[numParams] {};
    RelaxedAtomic<float> modulationOffsets[numParams] {};
    RelaxedAtomic<float> effectiveValues[numParams] {};
    // Set in the constructor and never written again, so read freely.
    float modMaxValues[numParams] {};
    RelaxedAtomic<int16_t> modMatrixDestinations[numMatrixEntries] {};
    RelaxedAtomic<int16_t> modMatrixSources[numMatrixEntries] {};
    RelaxedAtomic<float> modMatrixCurvedAmounts[numMatrixEntries] {};
    RelaxedAtomic<float> modMatrixScaledAmounts[numMatrixEntries] {};
    // One-pole for "filtercutoff"; linear ramps for "volume" and the four layer
    // volumes. Audio thread only (set up in the constructor and setSampleRate).
    std::unique_ptr<Smoother> parameterSmoothers[6];
    // Audio thread only: the voices write the sources they evaluate, and copy
    // the four performance values in (takePerformanceValues). The state code
    // clears them only while processing is suspended.
    float modSourceValues[numModSources] {};
    RelaxedAtomic<bool> allSamplesFound { true };
    // Editor only (message thread).
    int modMatrixLearnIndex = -1;
    std::atomic<bool> matrixChanged { true };
    RelaxedAtomic<float> sampleRate { 44100.0f };
    RelaxedAtomic<float> pitchBend { 0.0f };
    RelaxedAtomic<float> pitchBendRange { 0.0f };
    // Audio thread only (the MIDI dispatch writes it, the voices read it).
    float modWheel = 0.0f;
    RelaxedAtomic<float> bpm { 120.0f };
    juce::String presetFilePath;
    RelaxedAtomic<float> lfoRates[3] {};
    RelaxedAtomic<int> lfoWaveforms[3] {};
    RelaxedAtomic<bool> filterRoutedAny { false };
    RelaxedAtomic<bool> filterBypassAny { false };
    RelaxedAtomic<float> saturationDrive { 0.0f };
    RelaxedAtomic<float> saturationMakeup { 1.0f };
    // Editor only (message thread).
    bool overlayDialogOpen = false;
    Params& params;

private:
    // What the audio thread derives again (bits of pendingDerivations).
    enum Derivation : uint32_t
    {
        pendingRouting = 1u << 0,
        pendingLfoRate1 = 1u << 1, // and the next two bits for LFO 2 and 3
        pendingDelayTime = 1u << 4,
        pendingSaturation = 1u << 5,
        pendingMatrixAmounts = 1u << 6,
        pendingClearedModulation = 1u << 7
    };

    // Called by a writer after it stored the settings and its own derived
    // value: the release makes both visible to the audio thread's acquire.
    void markForDerivation (uint32_t which) noexcept { pendingDerivations.fetch_or (which, std::memory_order_release); }
    void derivePending() noexcept;

    void recomputeRouting() noexcept;
    void deriveLfoRate (int lfo) noexcept;
    void deriveDelayTime() noexcept;
    void deriveMatrixAmounts() noexcept;
    void clearModulation() noexcept;

    // Written by the writers (release) and taken by the audio thread with an
    // exchange (acquire): a mark made after the audio thread took the bits
    // stays for its next frame, so the last change is always derived again.
    std::atomic<uint32_t> pendingDerivations { 0 };
    // The settings some derived values and texts are computed from.
    RelaxedAtomic<float> performanceSettings[numPerformanceSources] {};
    RelaxedAtomic<float> delayTimeSetting { 0.0f };
    std::atomic<int> midiLearnTargetIndex { -1 };

    JUCE_DECLARE_NON_COPYABLE (ParamHelper)
};
