#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

// Tells the user that a file action of the browsers failed, in an
// asynchronous message box titled "KIV-Sampler". `presenter`, when set, is
// called instead (the tests capture the texts there). Message thread.
class KivBrowserErrorReporter
{
public:
    using Presenter = std::function<void (const juce::String& message)>;

    void report (const juce::String& message) const;
    // Reports a failed result; an ok result says nothing.
    void report (const juce::Result& result) const;

    Presenter presenter;

    // The message for a sample file that can't be opened: its name and the
    // loader's status text, and that nothing was changed.
    static juce::String unreadableSampleText (const juce::File& file, const juce::String& status);

    static const juce::String title;
};
