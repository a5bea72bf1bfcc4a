#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Opens a file or folder in the desktop's default application. The desktop's
// opener program is started directly with the absolute path as its one
// argument: no shell ever reads the path, so quotes, `$(...)` or `;` in a file
// name stay part of the name, and an executable file is handed to the opener
// instead of being run. Message thread.
class KivDesktopOpener
{
public:
    KivDesktopOpener() = default;
    ~KivDesktopOpener();

    // Starts the opener on the file; fails in the browser's wording when the
    // desktop has no opener or it cannot be started.
    juce::Result open (const juce::File& file);

    // The opener program found on the search path, or none.
    static juce::File findOpener();

    static const juce::String openerName;

private:
    // Openers that are still running; the finished ones are reaped at the
    // next open, so none is left behind as a zombie.
    void reapFinished();

    juce::OwnedArray<juce::ChildProcess> started;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivDesktopOpener)
};
