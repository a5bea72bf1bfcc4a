#pragma once

#include <atomic>
#include <juce_audio_basics/juce_audio_basics.h>

// Which notes are held on which MIDI channels, shared by the audio callback
// and the mapping editor's keyboard strip. Notes played on screen wait in
// pendingEvents until the next audio block takes them.
class KivMidiKeyboardState
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void handleNoteOn (KivMidiKeyboardState* source, int midiChannel, int note, float velocity) = 0;
        virtual void handleNoteOff (KivMidiKeyboardState* source, int midiChannel, int note, float velocity) = 0;
    };

    KivMidiKeyboardState();

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // On-screen notes (message thread).
    void noteOn (int midiChannel, int note, float velocity);
    void noteOff (int midiChannel, int note, float velocity);

    bool isNoteOn (int midiChannel, int note) const noexcept;

    // The caller holds getLock() for these.
    void processNextMidiEvent (const juce::MidiMessage& message);
    void noteOnInternal (int midiChannel, int note, float velocity);
    void noteOffInternal (int midiChannel, int note, float velocity);
    void addPendingEventsToBuffer (juce::MidiBuffer& buffer, int numSamples);
    void processMidiBuffer (const juce::MidiBuffer& buffer);

    juce::CriticalSection& getLock() noexcept { return lock; }

    // The millisecond clock used to time on-screen notes; tests replace it.
    std::function<juce::uint32()> clock = []
    {
        return juce::Time::getMillisecondCounter();
    };

private:
    void removeOldPendingEvents (juce::uint32 now);

    juce::CriticalSection lock;
    std::atomic<juce::uint16> noteChannelMasks[128];
    juce::MidiBuffer pendingEvents;
    juce::ListenerList<Listener> listeners;
};
