/*
 * Carries parameter changes from the audio thread to the message thread, which tells the host. A
 * push marks the index as queued and writes it to the ring; the timer drains the ring and sends
 * the value the parameter has by then. With realtime false the ring is skipped and the host is
 * told on the calling thread.
 */
#include "core/KivMidiProcessor.h"

KivMidiProcessorBase::KivMidiProcessorBase (juce::AudioProcessorValueTreeState& t, ITreeStateWrapper& wrapper)
    : treeState (wrapper), tree (t)
{
    // The flags must be clear before the first push, or it would be taken for a repeat.
    for (auto& q : queued)
        q.store (false);
    startTimer (20);
}

KivMidiProcessorBase::~KivMidiProcessorBase()
{
    // Changes still queued are dropped without telling the host.
    stopTimer();
}

void KivMidiProcessorBase::timerCallback() { drainQueue(); }

void KivMidiProcessorBase::pushParameterChange (int index) noexcept
{
    if (index < 0 || index >= numSlots)
        return;
    // A change still waiting will be told with the value current at that
    // time, so a second push of the same index adds nothing.
    if (queued[index].exchange (true))
        return;
    const uint32_t w = writePos.load (std::memory_order_relaxed);
    ring[w % numSlots] = index;
    // The release store publishes the slot just written to drainQueue's acquire load.
    writePos.store (w + 1, std::memory_order_release);
}

void KivMidiProcessorBase::notifyHostAboutParameterChange (int index, bool realtime)
{
    if (realtime)
        pushParameterChange (index);
    else
        tellHost (index);
}

void KivMidiProcessorBase::drainQueue()
{
    uint32_t r = readPos.load (std::memory_order_relaxed);
    while (r != writePos.load (std::memory_order_acquire))
    {
        const int index = ring[r % numSlots];
        ++r;
        readPos.store (r, std::memory_order_release);
        // Cleared after the slot is freed, so an index never fills two slots, and before the host
        // is told, so a change made meanwhile is queued again.
        queued[index].store (false);
        tellHost (index);
    }
}

bool KivMidiProcessorBase::hasPendingNotifications() const noexcept { return readPos.load() != writePos.load(); }

void KivMidiProcessorBase::tellHost (int index)
{
    auto& parameters = tree.processor.getParameters();
    if (index < 0 || index >= parameters.size())
        return;
    auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters.getUnchecked (index));
    if (parameter == nullptr || treeState.getParameter (parameter->paramID) == nullptr)
        return;
    const float v = parameter->getValue();
    parameter->setValue (v);
    parameter->sendValueChangedMessageToListeners (v);
}

// The wrapper's base comes first, so it exists before the second base stores a reference to it.
KivMidiProcessor::KivMidiProcessor (juce::AudioProcessorValueTreeState& t)
    : KivMidiProcessorMemberWrapper (t), KivMidiProcessorBase (t, wrapper)
{}

KivMidiProcessor::~KivMidiProcessor() = default;
