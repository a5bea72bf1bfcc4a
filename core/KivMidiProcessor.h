#pragma once

#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

// Finds a parameter object of the parameter tree by id.
class ITreeStateWrapper
{
public:
    virtual ~ITreeStateWrapper() = default;
    virtual juce::RangedAudioParameter* getParameter (const juce::String& id) = 0;
};

class TreeStateWrapper : public ITreeStateWrapper
{
public:
    explicit TreeStateWrapper (juce::AudioProcessorValueTreeState* t) : tree (t) {}
    juce::RangedAudioParameter* getParameter (const juce::String& id) override { return tree->getParameter (id); }

private:
    juce::AudioProcessorValueTreeState* tree;
};

// Host notification for parameters that change on the audio thread (pitch
// wheel, learned controllers, MPE master bend). The audio thread pushes the
// parameter index into a preallocated single-producer single-consumer ring;
// a 20 ms timer on the message thread tells the host the value the parameter
// has at that moment. Repeated pushes of an index that is still waiting are
// coalesced, so the ring can never overflow. Offline renders tell the host at
// once. Also carries the audio callback's MIDI cursor.
class KivMidiProcessorBase : public juce::Timer
{
public:
    static constexpr int numSlots = 256; // one per parameter at most, rounded up

    KivMidiProcessorBase (juce::AudioProcessorValueTreeState& tree, ITreeStateWrapper& wrapper);
    ~KivMidiProcessorBase() override;

    void timerCallback() override;

    // Audio thread. realtime false tells the host at once on this thread.
    void notifyHostAboutParameterChange (int parameterIndex, bool realtime);
    // Audio thread: queue without looking at the processing mode.
    void pushParameterChange (int parameterIndex) noexcept;

    // Message thread: tells the host of every queued change now.
    void drainQueue();
    bool hasPendingNotifications() const noexcept;

    // MIDI cursor of the current block (audio thread only).
    bool hasNextEvent = false;
    int nextEventPosition = 0;
    juce::MidiMessage nextEvent;
    juce::MidiBufferIterator eventCursor { nullptr };
    juce::MidiBufferIterator eventEnd { nullptr };

    ITreeStateWrapper& treeState;

private:
    void tellHost (int parameterIndex);

    juce::AudioProcessorValueTreeState& tree;
    int ring[numSlots] {};
    std::atomic<bool> queued[numSlots];
    std::atomic<uint32_t> writePos { 0 };
    std::atomic<uint32_t> readPos { 0 };
};

struct KivMidiProcessorMemberWrapper
{
    explicit KivMidiProcessorMemberWrapper (juce::AudioProcessorValueTreeState& t) : wrapper (&t) {}
    TreeStateWrapper wrapper;
};

class KivMidiProcessor : private KivMidiProcessorMemberWrapper, public KivMidiProcessorBase
{
public:
    explicit KivMidiProcessor (juce::AudioProcessorValueTreeState& t);
    ~KivMidiProcessor() override;
};
