#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <juce_events/juce_events.h>

// What the processor's state operations keep between calls: how many
// restore jobs are still queued or running, the last complete state document
// (handed out when a host asks for the state while a load holds it
// incomplete), the message last shown to the user, and the check for missing
// samples that follows a host restore once its job has finished.
//
// Threads: restores and writers run on the host's thread, the message thread
// and the loader's worker thread; everything here is safe from any of them.
// The missing-sample check runs on the message thread.
class KivStateTracker : private juce::AsyncUpdater
{
public:
    KivStateTracker() = default;
    ~KivStateTracker() override;

    // One restore job queued; call restoreEnded when it ran or was dropped.
    void restoreQueued() noexcept { ++restoresInFlight; }
    // With `checkMissingSamples`, the missing-sample check runs next on the
    // message thread.
    void restoreEnded (bool checkMissingSamples);
    bool isRestoring() const noexcept { return restoresInFlight.load() > 0; }

    void remember (const juce::XmlElement& document);
    std::unique_ptr<juce::XmlElement> lastComplete() const;

    // Shows a message box (when there is a screen to show it on) and keeps
    // the text for anyone who asks later.
    void report (const juce::String& title, const juce::String& text);
    juce::String getLastMessage() const;
    void clearLastMessage();

    // Called on the message thread after a host restore's job has finished.
    std::function<void()> onMissingSampleCheck;

private:
    void handleAsyncUpdate() override;

    std::atomic<int> restoresInFlight { 0 };
    mutable juce::CriticalSection lock;
    std::unique_ptr<juce::XmlElement> lastDocument;
    juce::String lastMessage;

    JUCE_DECLARE_NON_COPYABLE (KivStateTracker)
};
