#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/IKivSelectDirectoryCallback.h"
#include "ui/browser/IKivSelectedCallback.h"
#include "ui/browser/KivFileListEntryComponent.h"

// The rows of the navigation's current folder: sub-folders first, then the
// files matching the tab's wildcard, filtered by the search text, 24 pixels
// each. It keeps the latest listing handed over by the navigation's pool
// thread, rebuilds the rows from it on the message thread, tracks the
// selection and handles the keys.
//
// Threads: `files` and `fileToSelect` are written by the navigation's pool
// thread and read by updateFileList, both under `listLock`; everything else
// is message thread only.
class KivFileListComponent : public juce::Component, public IKivSelectedCallback
{
public:
    static constexpr int rowHeight = 24;

    KivFileListComponent (IKivSelectDirectoryCallback& directoryCallback, juce::Viewport* viewport);
    ~KivFileListComponent() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void fileDoubleClicked (juce::File file) override;
    void fileSelected (juce::File file) override;
    void setAsFavorite (juce::File folder) override;

    // Rebuilds the rows from the latest listing with this filter text.
    void updateFileList (juce::String filter);
    // Selects a row (clamped to the rows there are), reports it and scrolls
    // it into view.
    void selectFile (int index);
    // Deletes every row (the navigation does so when it changes folder).
    void clearRows();

    // Whether a file's name passes the filter text (tokens split at "," when
    // there is one, else at " "; any token found, ignoring case).
    static bool matchesFilter (const juce::String& name, const juce::String& filter);
    // Whether an entry is left out as hidden: a name that begins with "."
    // unless the entry is `rootFolder` or a folder on the path to it.
    bool isHiddenEntry (const juce::File& file) const;

    juce::OwnedArray<KivFileListEntryComponent> entries;
    IKivSelectDirectoryCallback* directoryCallback;
    int selectedIndex = -1;
    juce::Viewport* viewport;
    juce::CriticalSection listLock;
    juce::Array<juce::File> files;
    juce::String fileToSelect;
    // The folder the browser is rooted at (the default preset folder): it and
    // the folders leading to it are listed even where their names begin
    // with "." (the default preset folder lies under "~/.vemora").
    juce::File rootFolder;

private:
    KivFileListEntryComponent* selectedRow() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileListComponent)
};
