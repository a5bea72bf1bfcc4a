#pragma once

#include "HostOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/** One run of kivhost: loads the plug-in, applies state and settings, prints
    what was asked for, shows the editor and renders, in that order.

    Everything runs on the message thread, from the application's
    initialise(): the hosted plug-in and its editor are created and destroyed
    there, and rendering calls the plug-in's process callback from the same
    thread, as an offline host does. */
class HostSession
{
public:
    explicit HostSession (const HostOptions& optionsToUse);
    ~HostSession();

    /** Runs every step. On failure returns a failed Result saying what went
        wrong; steps after the failed one are not run. */
    juce::Result run();

private:
    struct ScheduledMidi
    {
        juce::int64 sample = 0;
        juce::MidiMessage message;
    };

    struct ScheduledChange
    {
        juce::int64 sample = 0;
        int index = 0;
        float value = 0.0f;
    };

    juce::Result readInputs();
    juce::Result loadPlugin();
    juce::Result loadState (const juce::File& file);
    juce::Result saveState (const juce::File& file);
    juce::Result selectProgram();
    juce::Result applyChanges();
    juce::Result waitForPlugin();
    juce::Result showEditor();
    juce::Result render();

    void printIdentity() const;
    void printPrograms() const;
    void printParameters() const;

    /** Finds a parameter by index, exact name, name ignoring case or id. */
    juce::Result findParameter (const juce::String& key, int& index) const;
    juce::int64 toSample (double seconds) const;

    const HostOptions& options;
    double sampleRate = 44100.0;

    juce::AudioBuffer<float> inputAudio;
    std::vector<TimedMidiEvent> events;
    double lastEventSeconds = -1.0;

    juce::VSTPluginFormat format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};
