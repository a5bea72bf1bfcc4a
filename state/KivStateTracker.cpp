#include "state/KivStateTracker.h"
#include <juce_gui_basics/juce_gui_basics.h>

void KivStateTracker::remember (const juce::XmlElement& document)
{
    auto copy = std::make_unique<juce::XmlElement> (document);
    const juce::ScopedLock sl (lock);
    lastDocument = std::move (copy);
}

std::unique_ptr<juce::XmlElement> KivStateTracker::lastComplete() const
{
    const juce::ScopedLock sl (lock);
    return lastDocument != nullptr ? std::make_unique<juce::XmlElement> (*lastDocument) : nullptr;
}

void KivStateTracker::report (const juce::String& title, const juce::String& text)
{
    {
        const juce::ScopedLock sl (lock);
        lastMessage = title + ": " + text;
    }

    // Shown from the message thread, and only where a screen exists: a
    // headless host must not fail because of a message.
    juce::MessageManager::callAsync ([title, text]
    {
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, text);
    });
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
