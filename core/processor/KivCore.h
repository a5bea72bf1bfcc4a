#pragma once

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/IKivAudioProcessor.h"
#include "core/IPresetSelectorInterface.h"
#include "core/KivMidiKeyboardState.h"
#include "core/KivMidiProcessor.h"
#include "core/ParamHelper.h"
#include "core/Params.h"
#include "platform/clap/ClapCapabilities.h"
#include "state/settings/KivProperties.h"
#include "state/KivStateTracker.h"
#include "state/PresetHelper.h"

class SynthEngine;
class KivMpeProcessor;
struct VoiceTunings;
class WavPreview;
class MappedSample;
class MissingSampleSearch;
class SampleNotFoundWarning;

// The plug-in processor: identity, audio callback, program API, and owner of
// every non-visual part of the instrument.
class KivCore : public juce::AudioProcessor,
                public IPresetSelectorInterface,
                public IKivAudioProcessor,
                public clap_juce_audio_processor_capabilities
{
public:
    KivCore();
    ~KivCore() override;

    // juce::AudioProcessor
    const juce::String getName() const override { return "KIV Sampler"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override {}
    void reset() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return true; }
    bool silenceInProducesSilenceOut() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "default"; }
    void changeProgramName (int index, const juce::String& name) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    juce::int32 getAAXPluginIDForMainBusConfig (const juce::AudioChannelSet&, const juce::AudioChannelSet&,
                                                bool idForAudioSuite) const override
    {
        return idForAudioSuite ? 0x6a796161 : 0x6a636161;
    }

    // IPresetSelectorInterface
    void savePreset (juce::File file) override;
    KivAudioDataLoader* getAudioDataLoader() override { return audioDataLoader.get(); }
    Params* getParams() override { return params.get(); }
    KivProperties* getKivProperties() override { return properties.get(); }
    juce::String getDefaultPresetDirectory() override;
    juce::String getProgramFullPath() override { return params->programPath; }
    void loadPresetByFile (juce::File file, bool nameFromFile) override;
    bool setStateInformationFromXml (juce::XmlElement* xml, juce::String name, juce::String directory) override;
    std::unique_ptr<juce::XmlElement> getCurrentProgramStateInformationAsXml (juce::String name, juce::String directory) override;
    std::unique_ptr<juce::XmlElement> getStateInformationAsXml() override;
    juce::String getProgramNameInternal() override { return params->programName; }
    ParamHelper* getParamHelper() override { return paramHelper.get(); }
    void stopPreview() override;
    void playPreview (juce::File file, float gain) override;
    void loadDefaultPreset() override;

    // IKivAudioProcessor
    void suspendProcessingAndStopAllVoices (bool suspend, bool stopVoices) override;
    bool isLoading() override { return suspendCounter.load() > 0; }
    bool isPlayingMapping (const MappedSample* mapping) override;
    void prepareStretchBuffers (int layer) override;

    // True between the first suspend and the last resume. The audio callback
    // still runs then, silent, so that the events ending notes reach the
    // voices; the framework's own suspension would drop them.
    bool isProcessingSuspended() const noexcept { return processingSuspended.load(); }

    // CLAP note-expression hooks.
    bool supportsDirectEvent (uint16_t spaceId, uint16_t eventType) override;
    void handleDirectEvent (const clap_event_header* event, int sampleOffset) override;

    void processMidiPerSample (int sample);

    // The engine's per-voice tunings and the switch that keeps them across loads.
    VoiceTunings& getVoiceTunings();

    // Auditions a zone's audio from `startFrame` at the main volume gain; a
    // null zone stops the audition.
    void playPreview (MappedSample* mapping, int startFrame);

    // After a host state restore: once the loads queued so far have run,
    // tells the user on the message thread which sample files are missing and
    // offers to search the last searched folder. Any thread.
    void ShowSampleNotFoundWarningDialog();
    // Stores the folder last searched for missing samples.
    void setSampleNotFoundDirectory (juce::String directory);

    KivMidiKeyboardState keyboardState;
    int currentLayerTab = 0;
    std::unique_ptr<Params> params;
    std::unique_ptr<KivProperties> properties;
    std::unique_ptr<ParamHelper> paramHelper;
    bool browserShowsPresets = true;
    float hostBpm = 120.0f;
    std::atomic<int> suspendCounter { 0 };
    juce::CriticalSection suspendLock;
    float engineSampleRate = 44100.0f;
    // The rate the engine's buffers were last sized and reset for.
    float preparedSampleRate = 0.0f;
    juce::MidiMessage currentMidiMessage { 0xf0 };
    std::unique_ptr<KivMidiProcessor> midiProcessor;
    std::unique_ptr<KivAudioDataLoader> audioDataLoader;
    std::unique_ptr<SynthEngine> synthEngine;
    PresetHelper presetHelper;
    std::unique_ptr<KivStateTracker> stateTracker;
    std::unique_ptr<WavPreview> wavPreview;
    // MPE note expression; the MIDI dispatch feeds its instrument every event.
    std::unique_ptr<KivMpeProcessor> mpeProcessor;
    // The folder search started from the missing-sample box, and the box.
    std::unique_ptr<MissingSampleSearch> missingSampleSearch;
    std::unique_ptr<SampleNotFoundWarning> sampleNotFoundWarning;

    // How long an offline block waits for the restore and the sample loads
    // queued before it; past this it renders what is loaded.
    static constexpr double maxOfflineWaitMs = 30000.0;

private:
    void setParameterFromMidi (int index, float normalised);
    void processWhileSuspended (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages);
    void dispatchMidiEvent (const juce::MidiMessage& m);

    // A restore or a sample load is queued, running or holding processing
    // suspended.
    bool loadsArePending();
    // Offline only: a block waits for the loads before it renders, so that
    // a render right after a restore is the same run after run.
    void waitForLoadsBeforeOfflineBlock();

    // Note-ons that arrive while processing is suspended, started by the
    // first block after the resume unless their key was released meanwhile.
    struct QueuedNote
    {
        int channel = 1;
        int note = 0;
        juce::uint8 velocity = 0;
    };
    void queueNoteOn (const juce::MidiMessage& m) noexcept;
    void forgetQueuedNote (int channel, int note) noexcept;
    void startQueuedNotes();
    std::array<QueuedNote, 128> queuedNotes;
    int numQueuedNotes = 0;

    // Written under the callback lock, which the host's wrapper holds
    // around every callback.
    std::atomic<bool> processingSuspended { false };

    // Set by the audio thread while an offline block waits for loads: it then
    // touches nothing until it has taken suspendLock and cleared the flag,
    // so a suspension need not (and, since that block holds the callback
    // lock, could not) take the callback lock meanwhile.
    std::atomic<bool> offlineWaitParked { false };
    // An offline wait that ran out is not repeated until the loads are done.
    bool offlineWaitGaveUp = false;
    class CallbackGate;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivCore)
};
