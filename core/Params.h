#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "core/KivConstants.h"
#include "core/ParamIndex.h"
#include "core/RelaxedAtomic.h"
#include "core/KivMicrotuning.h"

class ParamHelper;

// The processor's parameter model: the 246 parameters inside the framework's
// parameter tree, lookups by id and by index, and the program state that is
// not a parameter (name, path, category, controller map, section locks,
// displayed matrix amounts, tuning).
class Params
{
public:
    using TextFunction = std::function<juce::String (float, int)>;

    enum SectionLock
    {
        lockMidiLearn = 0,
        lockMaster,
        lockFilter,
        lockMatrix,
        lockConverter,
        lockEqualiser,
        lockDelay,
        lockReverb,
        lockChorus,
        numSectionLocks
    };

    explicit Params (juce::AudioProcessor& processor);
    ~Params();

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void setupParam (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                     const juce::String& name, float minimum, float maximum, float defaultValue, bool meta, bool automatable);
    void setupParam (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                     const juce::String& name, float minimum, float maximum, float defaultValue, TextFunction textFunction,
                     bool meta, bool automatable);

    // Normalised value (0..1) of the parameter with this id; 0 for unknown ids.
    float getValue (const juce::String& id) const;

    void setDefaultValuesNotifyHost();

    // Switches a layer (0..3, clamped) on or off in plain units, telling the
    // parameter's listeners and the host at once, on this thread.
    void setLayerSwitch (int layer, float value);

    static juce::String replaceLayerPostfix (const juce::String& id, int layer);

    juce::String getLfoRate (float value, int lfoIndex) const;

    juce::RangedAudioParameter* getParameter (const juce::String& id) const;
    juce::RangedAudioParameter* getParameter (int index) const;
    int getIndex (const juce::String& id) const;

    juce::AudioProcessorValueTreeState& getTreeState() { return *treeState; }

    juce::HashMap<juce::String, juce::RangedAudioParameter*> parametersById;
    juce::HashMap<int, juce::RangedAudioParameter*> parametersByIndex;
    std::unique_ptr<juce::AudioProcessorValueTreeState> treeState;
    juce::AudioProcessor& processor;
    bool sampleNotFoundDialogDone = false;
    juce::String programName { "Startup" };
    juce::String programPath;
    juce::String programCategory;
    // Written by the parameter listeners on any thread, by MIDI learn on the
    // audio thread and by the state code; read by the audio thread and the
    // editor. Relaxed atomics: each entry stands alone.
    RelaxedAtomic<int> midiControllerMap[256] {};
    RelaxedAtomic<float> displayedModAmounts[10] {};
    RelaxedAtomic<bool> sectionLocks[numSectionLocks] {};
    KivMicrotuning microtuning;
    int parameterCount = 0;
    // Set by ParamHelper while it exists; the matrix-amount texts read its scaling.
    ParamHelper* helper = nullptr;

private:
    // Keyed by the framework's string: a lookup converts nothing, so it does
    // not allocate on the audio thread.
    juce::HashMap<juce::String, int> indexById;
    JUCE_DECLARE_NON_COPYABLE (Params)
};
