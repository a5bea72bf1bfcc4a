#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <juce_events/juce_events.h>

// What the processor's state operations keep between calls: how many
// restore jobs are still queued or running, the last complete state document
// (handed out when a host asks for the state while a load holds it
// incomplete) and the message last shown to the user.
//
// Threads: restores and writers run on the host's thread, the message thread
// and the loader's worker thread; everything here is safe from any of them.
class KivStateTracker
{
public:
    KivStateTracker() = default;

    // One restore job queued; call restoreEnded when it ran or was dropped.
    void restoreQueued() noexcept { ++restoresInFlight; }
    void restoreEnded() noexcept { --restoresInFlight; }
    bool isRestoring() const noexcept { return restoresInFlight.load() > 0; }

    void remember (const juce::XmlElement& document);
    std::unique_ptr<juce::XmlElement> lastComplete() const;

    // Shows a message box (when there is a screen to show it on) and keeps
    // the text for anyone who asks later.
    void report (const juce::String& title, const juce::String& text);
    juce::String getLastMessage() const;
    void clearLastMessage();

private:
    std::atomic<int> restoresInFlight { 0 };
    mutable juce::CriticalSection lock;
    std::unique_ptr<juce::XmlElement> lastDocument;
    juce::String lastMessage;

    JUCE_DECLARE_NON_COPYABLE (KivStateTracker)
};
