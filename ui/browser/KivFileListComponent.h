#pragma once

#include <memory>
#include <vector>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/IKivSelectDirectoryCallback.h"
#include "ui/browser/IKivSelectedCallback.h"
#include "ui/browser/KivFileListEntryComponent.h"

// The rows of the navigation's current folder: sub-folders first, then the
// files matching the tab's wildcard, filtered by the search text, 24 pixels
// each. It keeps the latest listing handed over by the navigation's pool
// thread, works out from it which entries are shown, tracks the selection and
// handles the keys.
//
// The rows are virtual: a list box makes row components only for the rows in
// view and reuses them while it scrolls, so a folder of tens of thousands of
// files costs no more components than one of thirty. The row icons are parsed
// once, here, and copied into each row.
//
// Threads: `files` and `fileToSelect` are written by the navigation's pool
// thread and read by updateFileList, both under `listLock`; everything else
// is message thread only.
class KivFileListComponent : public juce::Component, public IKivSelectedCallback, private juce::ListBoxModel
{
public:
    static constexpr int rowHeight = 24;

    // One entry of a listing, with what the listing found it to be.
    struct ListedFile
    {
        juce::File file;
        bool isFolder = false;
    };

    // One shown row: the entry and its position in the complete listing
    // (which chooses its stripe).
    struct Row
    {
        juce::File file;
        int listIndex = 0;
        bool isFolder = false;
    };

    explicit KivFileListComponent (IKivSelectDirectoryCallback& directoryCallback);
    ~KivFileListComponent() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    void fileDoubleClicked (juce::File file) override;
    void fileSelected (juce::File file) override;
    void setAsFavorite (juce::File folder) override;

    // Works out the shown rows from the latest listing with this filter text.
    void updateFileList (juce::String filter);
    // Selects a row (clamped to the rows there are), reports it and scrolls
    // it into view.
    void selectFile (int index);
    // Drops every row (the navigation does so when it changes folder).
    void clearRows();

    int getNumShownRows() const noexcept { return (int) rows.size(); }
    const Row& getRow (int index) const { return rows[(size_t) index]; }
    // The shown row's file; the empty File past the rows.
    juce::File getRowFile (int index) const;
    // The component of a row in view (null for rows out of view).
    KivFileListEntryComponent* getRowComponent (int index) const;
    // The row marked as selected, -1 when none.
    int getMarkedRow() const noexcept { return markedIndex; }

    juce::ListBox& getListBox() noexcept { return listBox; }

    // The filter text's tokens: split at "," when there is one, else at
    // " "; empty tokens left out.
    static juce::StringArray filterTokens (const juce::String& filter);
    // Whether a name holds any of the tokens, ignoring case.
    static bool matchesFilter (const juce::String& name, const juce::StringArray& tokens);
    // Whether the entry is `rootFolder` or a folder on the path to it: those
    // are listed even where their names begin with ".", which hides others.
    bool isOnPathToRoot (const juce::File& file) const;

    IKivSelectDirectoryCallback* directoryCallback;
    int selectedIndex = -1;
    juce::CriticalSection listLock;
    std::vector<ListedFile> files;
    juce::String fileToSelect;
    // The folder the browser is rooted at (the default preset folder): it and
    // the folders leading to it are listed even where their names begin
    // with "." (the default preset folder lies under "~/.vemora").
    juce::File rootFolder;

private:
    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override {}
    juce::Component* refreshComponentForRow (int row, bool isRowSelected, juce::Component* existing) override;

    void setMarkedRow (int index);

    KivFileListIcons icons;
    juce::ListBox listBox;
    std::vector<Row> rows;
    int markedIndex = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileListComponent)
};
