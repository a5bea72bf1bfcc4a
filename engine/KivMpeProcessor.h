#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>
#include "engine/KivMpeInstrument.h"
#include "engine/KivMpeInterface.h"

// Connects the MPE instrument to the voice allocator. The instrument
// receives every incoming MIDI message in MPE mode; its note
// reports (note on and off, pressure, timbre, per-note and master bend) are
// turned into calls of the allocator's KivMpeInterface. In legacy mode
// ("mpeEnabled" below 0.5) nothing is passed on here: the MIDI dispatch
// drives the allocator itself.
//
// MPE mode uses a lower zone of 15 member channels (2..16) with a per-note
// bend range of 48 semitones and a master range of 1; the voice applies the
// master fraction with the engine's own "globalpitchbendrange".
//
// Threads: the instrument, every listener operation and the mode change run
// on the audio thread. "mpeEnabled" may change on any thread; its listener
// only records the wanted mode, and the audio thread applies it (releasing
// the instrument's notes and sweeping the allocator) at its next frame, so
// neither the instrument nor the voice allocator is touched from another
// thread. The instrument needs no lock and never allocates, mode switches
// included.
class KivMpeProcessor : public KivMpeInstrument::Listener, public juce::AudioProcessorValueTreeState::Listener
{
public:
    static constexpr int memberChannels = 15;
    static constexpr int perNoteBendRange = 48;
    static constexpr int masterBendRange = 1;

    // Starts in legacy mode (with the note-off sweep) and, given a tree,
    // listens to "mpeEnabled". Construct before audio processing starts.
    KivMpeProcessor (KivMpeInterface& allocator, juce::AudioProcessorValueTreeState* tree);
    ~KivMpeProcessor() override;

    // KivMpeInstrument::Listener
    void noteAdded (juce::MPENote note) override;
    void notePressureChanged (juce::MPENote note) override;
    void notePitchbendChanged (juce::MPENote note) override;
    void noteTimbreChanged (juce::MPENote note) override;
    void noteKeyStateChanged (juce::MPENote) override {}
    void noteReleased (juce::MPENote note) override;

    // Stops listening to "mpeEnabled" (the processor's destructor does this
    // first of all); the destructor then has nothing left to remove.
    void stopListening();

    // "mpeEnabled": records the wanted mode for the audio thread (any thread).
    void parameterChanged (const juce::String& id, float value) override;

    // Note expression from outside the instrument (the CLAP hooks). All but
    // the master bend are dropped in legacy mode.
    virtual void setMpePressure (int note, float value);
    virtual void setMpeNotePitchbend (int note, float value);
    virtual void setMpeMasterPitchbend (int note, float value);
    virtual void setMpeTimbre (int note, float value);

    // Audio thread, once per frame before that frame's events: applies a mode
    // change asked for since the last call. Returns true when it changed.
    bool applyPendingModeChange();

    // Switches the instrument (releasing all its notes) and sends a note off
    // for every note number to the allocator. Audio thread, or before
    // processing starts.
    void setLegacyMode (bool legacy);

    // The mode the audio thread works in (the instrument's legacy flag).
    bool isMpeMode() const noexcept { return ! instrument.isLegacyModeEnabled(); }

    // 14-bit values as the engine reads them.
    static float toUnsigned (juce::MPEValue v) noexcept { return (float) v.as14BitInt() / 16383.0f; }
    static float toSigned (juce::MPEValue v) noexcept
    {
        const int x = v.as14BitInt();
        return x <= 8191 ? (float) x / 8192.0f - 1.0f : (float) (x - 8192) / 8191.0f;
    }

    KivMpeInstrument instrument;

private:
    bool legacy() const noexcept { return instrument.isLegacyModeEnabled(); }

    KivMpeInterface& allocator;
    juce::AudioProcessorValueTreeState* tree;
    // Written by the "mpeEnabled" listener on any thread, read by the audio
    // thread at every frame; only the audio thread changes the instrument.
    std::atomic<bool> wantedLegacy { true };

    JUCE_DECLARE_NON_COPYABLE (KivMpeProcessor)
};
