#pragma once

#include <algorithm>
#include <juce_audio_basics/juce_audio_basics.h>

// The MPE note tracker of the instrument: it reads MIDI messages, keeps the
// notes held per channel with their velocity, per-note pitch bend, pressure
// and timbre, applies the zone's master bend, sustain and sostenuto, and
// reports every change to its listeners. It behaves as the framework's
// MPEInstrument does in its default tracking mode (each channel's expression
// goes to the last note played on it), in legacy mode and with MPE zones,
// including the zone and bend-range messages (RPN) it reads.
//
// Unlike the framework's class it never allocates or frees: the note list is
// a fixed array of `capacity` notes and the listener list a fixed array.
// When a note on finds the list full, the oldest note held only by a pedal is
// taken for it, else the oldest note; the taken note is reported released
// first, so the listeners never keep a note the instrument has forgotten.
//
// Threads: one thread at a time, and no lock. In the processor every call,
// the mode switches included, comes from the audio thread (or from the
// constructing thread before processing starts).
class KivMpeInstrument
{
public:
    using Listener = juce::MPEInstrument::Listener;

    // Notes held at once. The voices play far fewer; this leaves room for
    // a pedal held over a long MPE passage, where each channel's key counts
    // apart.
    static constexpr int capacity = 256;
    static constexpr int maxListeners = 4;

    // Starts with no zone and not in legacy mode, as the framework's does.
    KivMpeInstrument() noexcept;

    // A listener is added once; a fifth is refused (an assertion in debug
    // builds). The listener must outlive its registration.
    void addListener (Listener* listener) noexcept;
    void removeListener (Listener* listener) noexcept;

    // Releases every note, leaves legacy mode and takes the layout; listeners
    // hear zoneLayoutChanged when the layout differs.
    void setZoneLayout (juce::MPEZoneLayout newLayout) noexcept;
    // A reference, so that reading a zone per bend copies nothing.
    const juce::MPEZoneLayout& getZoneLayout() const noexcept { return zoneLayout; }

    // Does nothing when already in legacy mode; otherwise releases every
    // note, clears the zones and tells the listeners.
    void enableLegacyMode (int pitchbendRange = 2, juce::Range<int> channelRange = juce::Range<int> (1, 17)) noexcept;
    bool isLegacyModeEnabled() const noexcept { return legacy.isEnabled; }
    juce::Range<int> getLegacyModeChannelRange() const noexcept { return legacy.channelRange; }
    int getLegacyModePitchbendRange() const noexcept { return legacy.pitchbendRange; }

    void processNextMidiEvent (const juce::MidiMessage& message) noexcept;

    // The same events without a MIDI message.
    void noteOn (int midiChannel, int midiNoteNumber, juce::MPEValue velocity) noexcept;
    void noteOff (int midiChannel, int midiNoteNumber, juce::MPEValue velocity) noexcept;
    void pitchbend (int midiChannel, juce::MPEValue value) noexcept;
    void pressure (int midiChannel, juce::MPEValue value) noexcept;
    void timbre (int midiChannel, juce::MPEValue value) noexcept;
    void polyAftertouch (int midiChannel, int midiNoteNumber, juce::MPEValue value) noexcept;
    void sustainPedal (int midiChannel, bool isDown) noexcept;
    void sostenutoPedal (int midiChannel, bool isDown) noexcept;

    // Reports every note released and forgets it.
    void releaseAllNotes() noexcept;

    int getNumPlayingNotes() const noexcept { return numNotes; }
    // Oldest first; an invalid note past the end.
    juce::MPENote getNote (int index) const noexcept;
    // An invalid note when none is held there.
    juce::MPENote getNote (int midiChannel, int midiNoteNumber) const noexcept;
    juce::MPENote getMostRecentNote (int midiChannel) const noexcept;

private:
    enum class Dimension
    {
        pitchbend,
        pressure,
        timbre
    };

    struct LegacyMode
    {
        bool isEnabled = false;
        juce::Range<int> channelRange { 1, 17 };
        int pitchbendRange = 2;
    };

    template <typename Call>
    void callListeners (Call&& call) noexcept;
    void callDimensionChanged (const juce::MPENote& note, Dimension d) noexcept;
    static juce::MPEValue& valueOf (juce::MPENote& note, Dimension d) noexcept;

    void resetAllControllers (int midiChannel) noexcept;
    void handleSustainOrSostenuto (int midiChannel, bool isDown, bool isSostenuto) noexcept;
    void updateDimension (int midiChannel, Dimension d, juce::MPEValue value) noexcept;
    void updateDimensionMaster (bool isLowerZone, Dimension d, juce::MPEValue value) noexcept;
    void updateDimensionForNote (juce::MPENote& note, Dimension d, juce::MPEValue value) noexcept;
    void updateNoteTotalPitchbend (juce::MPENote& note) noexcept;
    juce::MPEValue initialValueForNewNote (int midiChannel, Dimension d) const noexcept;
    void releaseAndRemove (int index) noexcept;
    void makeRoomForOneNote() noexcept;
    void remove (int index) noexcept;

    bool isMemberChannel (int midiChannel) const noexcept;
    bool isMasterChannel (int midiChannel) const noexcept;
    bool isUsingChannel (int midiChannel) const noexcept;
    int indexOf (int midiChannel, int midiNoteNumber) const noexcept;
    int indexOfLastNotePlayed (int midiChannel) const noexcept;

    juce::MPENote notes[capacity];
    int numNotes = 0;

    Listener* listeners[maxListeners] {};
    int numListeners = 0;

    // Holds no listener of its own, so copying and changing it never allocates.
    juce::MPEZoneLayout zoneLayout;
    LegacyMode legacy;

    // Per MIDI channel 1..16, at index channel - 1.
    juce::MPEValue lastValue[3][16];
    juce::uint8 lastPressureLsb[16];
    juce::uint8 lastTimbreLsb[16];
    bool isChannelSustained[16];

    JUCE_DECLARE_NON_COPYABLE (KivMpeInstrument)
};
