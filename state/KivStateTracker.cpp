/*
 * Keeps state documents, parameter values and the last message behind one lock, so that threads
 * can share them. Documents are copied on the way in and out, so no caller holds a pointer into
 * the tracker. Queuing a restore raises a count that restoreEnded lowers, and the document being
 * restored is kept until that count reaches zero.
 */
#include "state/KivStateTracker.h"
#include <utility>

void KivStateTracker::remember (const juce::XmlElement& document)
{
    // Copied before locking, so a large document doesn't hold up other threads.
    auto copy = std::make_unique<juce::XmlElement> (document);
    const juce::ScopedLock sl (lock);
    lastDocument = std::move (copy);
}

void KivStateTracker::restoreQueued (const juce::XmlElement& document)
{
    auto copy = std::make_unique<juce::XmlElement> (document);
    const juce::ScopedLock sl (lock);
    documentBeingRestored = std::move (copy);
    ++restoresInFlight;
}

void KivStateTracker::restoreEnded()
{
    // Declared before the lock, so it is destroyed after the unlock and the document is freed
    // outside it.
    std::unique_ptr<juce::XmlElement> done;
    const juce::ScopedLock sl (lock);
    // A restore counted by both restoreBegins and restoreQueued needs two calls: 2 to 1 keeps the
    // document, 1 to 0 releases it.
    if (--restoresInFlight <= 0)
        done = std::move (documentBeingRestored);
}

void KivStateTracker::setParameterValuesAtRestore (std::vector<float> values)
{
    const juce::ScopedLock sl (lock);
    parameterValuesAtRestore = std::move (values);
}

std::vector<float> KivStateTracker::getParameterValuesAtRestore() const
{
    const juce::ScopedLock sl (lock);
    return parameterValuesAtRestore;
}

std::unique_ptr<juce::XmlElement> KivStateTracker::restoredDocument() const
{
    const juce::ScopedLock sl (lock);
    return documentBeingRestored != nullptr ? std::make_unique<juce::XmlElement> (*documentBeingRestored) : nullptr;
}

std::unique_ptr<juce::XmlElement> KivStateTracker::lastComplete() const
{
    const juce::ScopedLock sl (lock);
    return lastDocument != nullptr ? std::make_unique<juce::XmlElement> (*lastDocument) : nullptr;
}

void KivStateTracker::report (const juce::String& title, const juce::String& text)
{
    // Held while the presenter is asked, so that it is not replaced midway;
    // presenters only post the message.
    const juce::ScopedLock sl (lock);
    lastMessage = title + ": " + text;

    if (presenter != nullptr)
        presenter->showMessage (title, text);
}

void KivStateTracker::setPresenter (std::unique_ptr<IKivMessagePresenter> newPresenter)
{
    // Outlives the inner block, so the old presenter's destructor runs without the lock.
    std::unique_ptr<IKivMessagePresenter> old;
    {
        const juce::ScopedLock sl (lock);
        old = std::exchange (presenter, std::move (newPresenter));
    }
}

juce::String KivStateTracker::getLastMessage() const
{
    const juce::ScopedLock sl (lock);
    return lastMessage;
}

void KivStateTracker::clearLastMessage()
{
    const juce::ScopedLock sl (lock);
    lastMessage.clear();
}
