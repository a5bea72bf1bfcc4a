#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>
#include <juce_events/juce_events.h>

// Shows the state operations' messages to the user. The editor injects one
// that opens message boxes; without one a message is only recorded.
class IKivMessagePresenter
{
public:
    virtual ~IKivMessagePresenter() = default;

    // Shows the message without waiting for the user. Any thread.
    virtual void showMessage (const juce::String& title, const juce::String& text) = 0;
};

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

    // One restore job queued with the document it restores; call
    // restoreEnded when it ran or was dropped. Until the last job queued has
    // ended, restoredDocument hands out a copy of its document.
    void restoreQueued (const juce::XmlElement& document);
    // The parameter values as the restore left them, taken with the job
    // queued; a host that sets a parameter afterwards still finds it in the
    // document handed out meanwhile.
    void setParameterValuesAtRestore (std::vector<float> values);
    std::vector<float> getParameterValuesAtRestore() const;
    void restoreEnded();
    // Counts a restore from its start, before it stops the old jobs and
    // queues its own, so that no moment in between looks idle; pair it with
    // restoreEnded.
    void restoreBegins() noexcept { ++restoresInFlight; }
    bool isRestoring() const noexcept { return restoresInFlight.load() > 0; }
    std::unique_ptr<juce::XmlElement> restoredDocument() const;

    void remember (const juce::XmlElement& document);
    std::unique_ptr<juce::XmlElement> lastComplete() const;

    // Keeps the text for anyone who asks later and hands it to the
    // presenter, when one is set.
    void report (const juce::String& title, const juce::String& text);

    // Replaces the presenter; null leaves messages recorded only. The old
    // presenter is deleted on the calling thread.
    void setPresenter (std::unique_ptr<IKivMessagePresenter> newPresenter);
    juce::String getLastMessage() const;
    void clearLastMessage();

private:
    std::atomic<int> restoresInFlight { 0 };
    mutable juce::CriticalSection lock;
    std::unique_ptr<juce::XmlElement> lastDocument;
    std::unique_ptr<juce::XmlElement> documentBeingRestored;
    std::vector<float> parameterValuesAtRestore;
    juce::String lastMessage;
    std::unique_ptr<IKivMessagePresenter> presenter;

    JUCE_DECLARE_NON_COPYABLE (KivStateTracker)
};
