#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <cstdint>

/** One client of an MTS-ESP tuning master, reached through the MTS-ESP shared
    library that is opened at run time (see platform/mts/README.md for the
    entry points and their signatures).

    The constructor opens the library, looks up every entry point once and
    registers this client; the destructor deregisters it and closes the
    library. Without the library (or when it lacks one of the required entry
    points) every query answers as if no master were connected.

    Threads: construction, destruction and getScaleName() belong to the
    message thread. hasMaster(), retuningInSemitones() and shouldFilterNote()
    may be called from any thread, the audio thread included: they only call
    through the function pointers resolved in the constructor and read the
    master's table, without allocation or locks.
*/
class KivMtsClient
{
public:
    /** Where the MTS-ESP library lives unless a setting says otherwise. */
    static constexpr const char* defaultLibraryPath = "/usr/local/lib/libMTS.so";

    /** Retunings are clamped to this many semitones either way, so that a
        broken master cannot push a voice's pitch out of the range that the
        pitch arithmetic handles. */
    static constexpr float maxRetuning = 128.0f;

    explicit KivMtsClient (const juce::String& libraryPath = defaultLibraryPath);
    ~KivMtsClient();

    /** True when the library was opened and all required entry points found. */
    bool isLibraryLoaded() const noexcept { return loaded; }

    /** True when a tuning master is connected to the library. */
    bool hasMaster() const noexcept;

    /** The master's retuning of a MIDI note in semitones relative to equal
        temperament (A4 = 440 Hz), for a MIDI channel 0..15 or for no
        particular channel (-1). 0 without library or master, for notes
        outside 0..127 and when the master's frequency is not a positive
        finite number. */
    float retuningInSemitones (int note, int channel = -1) const noexcept;

    /** Whether the master asks clients not to play this note. */
    bool shouldFilterNote (int note, int channel = -1) const noexcept;

    /** The master's scale name; empty without a master or a name. */
    juce::String getScaleName() const;

    /** The retuning for a frequency, as the query computes it. */
    static float retuningForFrequency (int note, double frequencyHz) noexcept;

private:
    using VoidFn = void (*)();
    using BoolFn = bool (*)();
    using FilterFn = bool (*) (int);
    using FilterChannelFn = bool (*) (int, int);
    using TableFn = const double* (*) ();
    using ChannelTableFn = const double* (*) (int);
    using UseChannelFn = bool (*) (int);
    using NameFn = const char* (*) ();

    const double* tableFor (int channel) const noexcept;

    juce::DynamicLibrary library;
    bool loaded = false;
    bool registered = false;

    VoidFn registerClient = nullptr;
    VoidFn deregisterClient = nullptr;
    BoolFn hasMasterFn = nullptr;
    FilterFn shouldFilterNoteFn = nullptr;
    FilterChannelFn shouldFilterNoteMultiChannelFn = nullptr;
    TableFn getTuningTable = nullptr;
    ChannelTableFn getMultiChannelTuningTable = nullptr;
    UseChannelFn useMultiChannelTuning = nullptr;
    NameFn getScaleNameFn = nullptr;

    // Last frequency seen per note and its retuning, packed into one word
    // (two floats) so that a reader never sees a frequency paired with
    // another frequency's retuning. The log2 is only computed when the
    // master's value for a note changes; every thread may read and write
    // these words with relaxed order because each word is self-consistent.
    mutable std::atomic<uint64_t> retuningCache[128];

    JUCE_DECLARE_NON_COPYABLE (KivMtsClient)
};
