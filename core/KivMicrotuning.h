#pragma once

#include <juce_core/juce_core.h>
#include <functional>
#include <memory>
#include "core/RelaxedAtomic.h"
#include "platform/mts/KivMtsClient.h"

// The tuning state of the instrument: one pitch in semitones per MIDI note,
// the name of the active tuning, its flags and the client of an external
// MTS-ESP tuning master. It lives inside Params and is stored with every
// preset and state.
//
// Threads: the tuning-file reader, the resets and getMicrotuningName() run
// on the message thread. The audio thread reads tuningTable and mtsEnabled
// (which the "mtsenabled" reaction sets on any thread), both relaxed
// atomics, without locking while notes start (a file load while notes play
// may give one note start a partly updated table), and calls getNotePitch(),
// retuningInSemitones() and hasMaster(), which neither allocate nor lock.
// tuningName is only touched by the message thread and replaced as a whole.
class KivMicrotuning
{
public:
    // Opens the MTS-ESP library at this path and registers one client.
    explicit KivMicrotuning (const juce::String& mtsLibraryPath = KivMtsClient::defaultLibraryPath);
    ~KivMicrotuning();

    // Replaces the MTS-ESP client by one on the library at this path (the
    // user's setting). Only before audio runs: the audio thread queries
    // the client without a lock.
    void openMtsLibrary (const juce::String& mtsLibraryPath);

    // Back to equal temperament; the name stays while keepTuningName is set.
    void resetTable();

    // The text the editor shows for the active tuning.
    juce::String getMicrotuningName() const;

    // Reads a ".tun" file into the table (see readTuningText), names the
    // tuning after the file, clears lockTuning and hands the file's folder
    // (with a trailing separator) to storeFolder, e.g. to keep it under
    // the setting "tuningDirectory". A default-constructed File (the
    // chooser was cancelled), or one that is there but can't be read (not a
    // regular file, too big), changes nothing and returns false; a missing
    // file reads as an empty one.
    bool loadTuningFile (const juce::File& file, const std::function<void (const juce::String&)>& storeFolder);

    // The same, storing the folder under "tuningDirectory" in settings (may
    // be null); a PropertiesFile is saved when the folder changed.
    bool loadTuningFile (const juce::File& file, juce::PropertySet* settings);

    // Reads the note lines of the "[Exact Tuning]" section, or else of the
    // "[Tuning]" section, of a tuning text into table (128 entries, left
    // as they are for notes no line names). Returns the number of lines
    // used. Lines that do not give a note 0..127 and a pitch from 0 to
    // maxPitch semitones as numbers are skipped.
    static int readTuningText (const juce::String& text, float* table);

    // The highest pitch in semitones a tuning file may give a note (about
    // 22 MHz above note 0): higher values are skipped, since no voice can
    // play them and the pitch arithmetic needs finite exponents.
    static constexpr float maxPitch = 256.0f;

    // Pitch in semitones that a voice starts a note from: the note number
    // while the MTS-ESP switch is on, else the table entry; 60 for notes
    // outside 0..127.
    float getNotePitch (int note) const noexcept
    {
        if (note < 0 || note > 127)
            return 60.0f;
        return mtsEnabled ? (float) note : tuningTable[note];
    }

    // The MTS-ESP master's retuning of a note in semitones for no
    // particular channel; 0 without client, library or master. Cheap: a
    // table read and, only when the master's value changed, one log2.
    // Voices add it while mtsEnabled is set, at note start and per frame.
    float retuningInSemitones (int note) const noexcept
    {
        return mtsClient != nullptr ? mtsClient->retuningInSemitones (note, -1) : 0.0f;
    }

    // True when the MTS-ESP library is loaded and a master is connected.
    bool hasMaster() const noexcept { return mtsClient != nullptr && mtsClient->hasMaster(); }

    KivMtsClient* getMtsClient() const noexcept { return mtsClient.get(); }

    // Written on the message thread while the audio thread may read it.
    RelaxedAtomic<float> tuningTable[128];
    // Written by the "mtsenabled" reaction on any thread.
    RelaxedAtomic<bool> mtsEnabled { false };
    juce::String tuningName;
    bool keepTuningName = false;
    bool lockTuning = false;

private:
    std::unique_ptr<KivMtsClient> mtsClient;

    JUCE_DECLARE_NON_COPYABLE (KivMicrotuning)
};
