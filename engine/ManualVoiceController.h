#pragma once

#include <atomic>
#include <memory>
#include "core/RelaxedAtomic.h"
#include "engine/IVoiceNotifier.h"
#include "engine/KivMpeInterface.h"
#include "engine/SynthVoice.h"
#include "engine/dsp/VoiceTuning.h"

class KivAudioDataLoader;
class KivMidiProcessorBase;
class ParamHelper;
class Params;

// Owns the engine's twelve voices and decides which one plays a note: the
// list of sounding voices, free-voice search and stealing, the mono note
// stack with legato return, mute groups between voices, and the routing of
// MPE expression to the voice that plays a note.
//
// Threads: every note operation runs on the audio thread (MIDI dispatch,
// MPE processor, render loop). stopAllVoices is raised from any thread and
// consumed by the render loop with an atomic exchange. voicesInUse is a
// relaxed atomic written by parameter reactions on any thread; each such
// write also raises stopAllVoices, so no voice beyond a new count keeps
// sounding.
class ManualVoiceController : public KivMpeInterface, public IVoiceNotifier
{
public:
    static constexpr int numVoices = 12;
    static constexpr int maxHeldNotes = 128;

    ManualVoiceController (ParamHelper& paramHelper, Params& params, KivMidiProcessorBase* midiProcessor,
                           KivAudioDataLoader& loader, float sampleRate);
    ~ManualVoiceController() override;

    // IVoiceNotifier
    void processMuteGroups (int* groups, int voiceIndex) override;

    // KivMpeInterface
    void setMpePressure (int note, float value) override;
    void setMpeMasterPitchbend (int note, float value) override;
    void setMpeNotePitchbend (int note, float value) override;
    void setMpeTimbre (int note, float value) override;
    bool isMono() override { return voicesInUse == 1; }
    void setNoteOn (int channel, int note, float velocity) override;
    void setNoteOff (int note) override;

    // Controller 64: a change is copied to every voice.
    void setSustainPedal (bool on) noexcept;
    // Controllers 123 and 120: every voice is released and the held notes
    // are forgotten.
    void allNotesOff() noexcept;
    // Legacy aftertouch: polyphonic (one key) and channel pressure.
    void setPolyAftertouch (int note, float value) noexcept;
    void setChannelAftertouch (float value) noexcept;

    // Asks the render loop to cut every voice at its next frame (any thread).
    void requestStopAllVoices() noexcept { stopAllVoices.exchange (true); }
    // True while a stop is requested and not yet carried out.
    bool isStopAllVoicesRequested() const noexcept { return stopAllVoices.load(); }
    // Render loop: true once per request.
    // A plain read first: the locked exchange only when a request is there.
    bool takeStopAllVoicesRequest() noexcept
    {
        return stopAllVoices.load (std::memory_order_relaxed) && stopAllVoices.exchange (false);
    }
    // Render loop: silences all twelve voices and forgets every note.
    void stopAllNow() noexcept;

    void setVoicesInUse (int n) noexcept;
    int getVoicesInUse() const noexcept { return voicesInUse; }

    SynthVoice& getVoice (int index) noexcept { return *voices[index]; }
    int getNumActiveVoices() const noexcept { return numActive; }
    SynthVoice* getActiveVoice (int i) const noexcept { return activeVoices[i]; }
    int getNumHeldNotes() const noexcept { return numHeld; }
    int getHeldNote (int i) const noexcept { return heldNotes[i].note; }

    // True when a voice plays, or last played, the mapping on one of its
    // layers. Only while processing is suspended, when no note starts.
    bool isPlayingMapping (const MappedSample* mapping) const noexcept;

    // The key's release while processing is suspended: nothing starts, so
    // in mono mode the voice is released rather than returned to an older
    // held key.
    void setNoteOffWithoutRetrigger (int note) noexcept;

    void prepare (float sampleRate);
    void setSampleRate (float sampleRate) noexcept;

    std::unique_ptr<SynthVoice> voices[numVoices];
    std::unique_ptr<VoiceTunings> voiceTunings;
    RelaxedAtomic<int> voicesInUse { numVoices };
    int playedVoiceCount = 0;
    bool sustainPedal = false;
    bool alternateToggle = false;
    ParamHelper& paramHelper;
    Params& params;
    KivMidiProcessorBase* midiProcessor;
    std::atomic<bool> stopAllVoices { false };

private:
    // Takes a released key out of the mono mode's held-key list, keeping the order of the rest.
    void removeHeldNote (int note) noexcept;

    struct HeldNote
    {
        int note;
        float velocity;
    };

    void purgeFreeVoices() noexcept;
    void moveToFront (SynthVoice* voice) noexcept;
    SynthVoice* expressionTarget (int note) noexcept;
    enum Expression
    {
        pressureExpression,
        timbreExpression,
        masterBendExpression,
        noteBendExpression
    };
    void setExpression (int note, Expression which, float value) noexcept;

    // Sounding voices, most recently started first.
    SynthVoice* activeVoices[numVoices] {};
    int numActive = 0;
    // Keys held in mono mode, most recent first, each with the velocity it
    // was pressed with so that a legato return plays at that velocity.
    HeldNote heldNotes[maxHeldNotes] {};
    int numHeld = 0;
};
