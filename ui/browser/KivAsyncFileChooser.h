#pragma once

#include <functional>
#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>

// The one file chooser an owner (preset browser, dialog) keeps: every action
// replaces the previous chooser, so only the latest one can answer. Choosers
// are asynchronous, native where the platform has one, never ask about
// overwriting and have no parent; the result arrives on the message thread,
// an empty File meaning cancelled.
//
// `launcher`, when set, is called instead of opening a chooser: the tests
// answer requests directly, and nothing modal ever opens under them.
class KivAsyncFileChooser
{
public:
    struct Request
    {
        juce::String title;
        juce::File start;
        juce::String filter;
        int flags = 0;
    };

    using Callback = std::function<void (const juce::File&)>;
    using Launcher = std::function<void (const Request&, Callback)>;

    static constexpr int openFileFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    static constexpr int saveFileFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;
    static constexpr int openFolderFlags = juce::FileBrowserComponent::openMode |
                                           juce::FileBrowserComponent::canSelectDirectories;

    KivAsyncFileChooser() = default;
    ~KivAsyncFileChooser();

    void launch (const Request& request, Callback callback);

    Launcher launcher;
    // The last request made, for whoever wants to look at it.
    Request lastRequest;

private:
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE (KivAsyncFileChooser)
};
