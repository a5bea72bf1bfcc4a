#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** One parameter change asked for on the command line: `param` is an index,
    a parameter name or a parameter id, resolved once the plug-in is loaded.
    A change with a time (seconds >= 0) is applied while rendering. */
struct ParameterChange
{
    juce::String param;
    float value = 0.0f;
    double seconds = -1.0;
};

/** A MIDI event to send while rendering, at a time in seconds. */
struct TimedMidiEvent
{
    double seconds = 0.0;
    juce::MidiMessage message;
};

/** Something done on the message thread while a live render plays, once
    the render has reached `seconds`. */
struct LiveAction
{
    enum Kind
    {
        loadState,
        selectProgram,
        openEditor
    };

    Kind kind = loadState;
    double seconds = 0.0;
    juce::File file;       // loadState
    int program = 0;       // selectProgram
    double duration = 0.0; // openEditor: how long it stays open
};

/** Everything kivhost was asked to do, as parsed from its command line. */
struct HostOptions
{
    juce::File pluginFile;

    bool list = false;
    bool listAfter = false;
    bool showHelp = false;
    bool verbose = false;

    double sampleRate = 44100.0;
    bool sampleRateGiven = false;
    int blockSize = 512;
    double seconds = -1.0; // < 0: taken from the input file or the last event
    double tempo = 120.0;
    bool offline = false;
    double waitSeconds = 0.0;
    int program = -1;

    juce::File outFile, inFile, midiFile;
    juce::File loadStateFile, saveStateFile, stateAfterFile;

    std::vector<ParameterChange> changes;      // applied before rendering, in order
    std::vector<ParameterChange> timedChanges; // applied while rendering
    std::vector<TimedMidiEvent> events;        // from --note, --cc and --pitchbend

    bool editor = false;
    juce::File editorPngFile;
    double editorSeconds = 1.0;

    std::vector<int> blockSequence;      // --block-sequence: cycled block sizes
    bool live = false;                   // render on an audio thread in real time
    std::vector<LiveAction> liveActions; // --load-state-at, --program-at, --editor-at
    double rssEvery = 0.0;               // --rss-every: seconds of audio between reports

    /** True when audio is to be rendered (--out or --seconds). */
    bool wantsRender() const { return outFile != juce::File() || seconds >= 0.0; }
};

/** Parses kivhost's arguments (without the program name). On a usage error
    returns a failed Result whose message says what was wrong. */
juce::Result parseHostOptions (const juce::StringArray& args, HostOptions& options);

/** The usage text printed by --help. */
juce::String hostUsage();
