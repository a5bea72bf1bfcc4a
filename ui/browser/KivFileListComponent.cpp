/*
 * Turns the latest listing into the shown rows and keeps the selection in step with them. Mouse
 * presses in a row and the up and down keys both end in fileSelected, which moves the mark and
 * reports the file to the directory callback. `selectedIndex` is where the keys start, while
 * `markedIndex` is the row drawn as selected; the two differ when a fresh list has no requested
 * selection.
 */
#include "ui/browser/KivFileListComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivFileListComponent::KivFileListComponent (IKivSelectDirectoryCallback& callback) : directoryCallback (&callback)
{
    setWantsKeyboardFocus (true);

    // The list box only scrolls and hosts the rows: the keys and the
    // selection are this component's, so the box never takes the focus.
    listBox.setModel (this);
    listBox.setRowHeight (rowHeight);
    listBox.setWantsKeyboardFocus (false);
    listBox.setOutlineThickness (0);
    listBox.setColour (juce::ListBox::backgroundColourId, KivLookAndFeel::getInstance()->findColour (KivColourIds::background));
    if (auto* frame = listBox.getViewport())
        frame->setScrollBarsShown (true, false, false, false);
    addAndMakeVisible (listBox);
}

// `rows` is declared after the list box and so destroyed before it; without a model the box can't
// ask for rows that are gone.
KivFileListComponent::~KivFileListComponent() { listBox.setModel (nullptr); }

void KivFileListComponent::paint (juce::Graphics& g)
{
    g.fillAll (KivLookAndFeel::getInstance()->findColour (KivColourIds::background));
}

void KivFileListComponent::resized() { listBox.setBounds (getLocalBounds()); }

// Empties only what is shown: `files` and `fileToSelect` stay, so updateFileList can build rows
// from them again.
void KivFileListComponent::clearRows()
{
    rows.clear();
    selectedIndex = -1;
    markedIndex = -1;
    listBox.updateContent();
    listBox.getViewport()->setViewPosition (0, 0);
}

int KivFileListComponent::getNumRows() { return (int) rows.size(); }

// The list box hands over `existing`, which must be either returned or deleted here. A reused
// component gets the new row's data instead of being rebuilt.
juce::Component* KivFileListComponent::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    if (row < 0 || row >= (int) rows.size())
    {
        delete existing;
        return nullptr;
    }
    const auto& r = rows[(size_t) row];
    auto* entry = dynamic_cast<KivFileListEntryComponent*> (existing);
    if (entry == nullptr)
    {
        delete existing;
        entry = new KivFileListEntryComponent (r.file, *this, r.listIndex, &icons);
    }
    // New components need this too: their constructor asks the disk whether the file is a folder
    // and starts unmarked, while this sets what the listing found and the mark.
    entry->setEntry (r.file, r.listIndex, r.isFolder, row == markedIndex);
    return entry;
}

juce::File KivFileListComponent::getRowFile (int index) const
{
    return index >= 0 && index < (int) rows.size() ? rows[(size_t) index].file : juce::File();
}

KivFileListEntryComponent* KivFileListComponent::getRowComponent (int index) const
{
    return dynamic_cast<KivFileListEntryComponent*> (listBox.getComponentForRowNumber (index));
}

juce::StringArray KivFileListComponent::filterTokens (const juce::String& filter)
{
    juce::StringArray tokens;
    tokens.addTokens (filter, filter.containsChar (',') ? "," : " ", {});
    // Only zero-length tokens go, and spaces around a comma stay: "kick, snare" gives "kick" and "
    // snare", and "a,,b" gives "a" and "b".
    tokens.removeEmptyStrings (false);
    return tokens;
}

bool KivFileListComponent::matchesFilter (const juce::String& name, const juce::StringArray& tokens)
{
    for (auto& token : tokens)
        if (name.indexOfIgnoreCase (token) >= 0)
            return true;
    // No tokens means no match, so a filter of separators alone, such as ",", hides every entry.
    // An empty filter never gets here.
    return false;
}

bool KivFileListComponent::isOnPathToRoot (const juce::File& file) const
{
    // With a root of /home/u/.x/presets, both /home/u/.x and the root itself pass, but
    // /home/u/.x/other doesn't. An unset root lets nothing through.
    return rootFolder != juce::File() && (file == rootFolder || rootFolder.isAChildOf (file));
}

void KivFileListComponent::updateFileList (juce::String filter)
{
    // Held to the end, so the selection callback below runs under it too. The lock is re-entrant,
    // so that callback may take it again on this thread.
    const juce::ScopedLock sl (listLock);

    // A later listing of the same folder replaces the rows of an earlier one.
    rows.clear();
    selectedIndex = -1;
    markedIndex = -1;

    // The filter is split once; each entry's name is taken once.
    const auto tokens = filterTokens (filter);
    const bool filtering = filter.isNotEmpty();

    for (size_t i = 0; i < files.size(); ++i)
    {
        const auto& entry = files[i];
        const auto name = entry.file.getFileName();

        if (name.startsWithChar ('.') && ! isOnPathToRoot (entry.file))
            continue;
        if (filtering && ! matchesFilter (name, tokens))
            continue;
        // A file needs an extension (a dot in its name).
        if (! entry.isFolder && name.lastIndexOfChar ('.') < 0)
            continue;

        // The index is the position in the full listing, not among the shown rows, so an entry
        // keeps its stripe when the filter changes.
        rows.push_back ({ entry.file, (int) i, entry.isFolder });
    }

    // The box must know the new row count before a row is selected, since selecting looks up row
    // components and scrolls.
    listBox.updateContent();
    listBox.getViewport()->setViewPosition (0, 0);

    // A file that the filter hides isn't found and nothing is selected. The request isn't cleared
    // here, so another call with it still set selects and reports the file again.
    if (fileToSelect.isNotEmpty())
    {
        for (size_t i = 0; i < rows.size(); ++i)
        {
            if (rows[i].file.getFullPathName() == fileToSelect)
            {
                selectFile ((int) i);
                break;
            }
        }
    }

    // Without a requested selection row 0 is where the keys start, unmarked.
    if (selectedIndex < 0)
        selectedIndex = rows.empty() ? -1 : 0;
    repaint();
}

void KivFileListComponent::selectFile (int index)
{
    if (rows.empty())
    {
        selectedIndex = -1;
        return;
    }

    // Stepping past either end stays on the end row: with 5 rows, index 5 becomes 4, and that row
    // is reported again.
    index = juce::jlimit (0, (int) rows.size() - 1, index);
    fileSelected (rows[(size_t) index].file);
    // The least movement that brings the row into view.
    listBox.scrollToEnsureRowIsOnscreen (index);
}

void KivFileListComponent::setMarkedRow (int index)
{
    if (index == markedIndex)
        return;
    const int previous = markedIndex;
    markedIndex = index;
    // Only the rows losing and gaining the mark are refreshed. Rows out of view have no component
    // and get their mark from refreshComponentForRow when they scroll in.
    for (int row : { previous, index })
        if (auto* component = getRowComponent (row))
            component->setEntry (component->file, component->listIndex, component->isFolderRow(), row == markedIndex);
}

void KivFileListComponent::fileSelected (juce::File file)
{
    const auto path = file.getFullPathName();
    int matched = -1;

    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].file.getFullPathName() == path)
        {
            matched = (int) i;
            break;
        }

    // A file that isn't among the rows clears the mark, but leaves `selectedIndex` alone and
    // reports nothing.
    setMarkedRow (matched);
    if (matched >= 0)
    {
        selectedIndex = matched;
        directoryCallback->newFileSelected (rows[(size_t) matched].file);
    }
}

void KivFileListComponent::fileDoubleClicked (juce::File file)
{
    if (file.isDirectory())
    {
        directoryCallback->directorySelected (file);
        // If the callback has emptied the rows, this only sets `selectedIndex` to -1.
        selectFile (0);
        return;
    }

    fileSelected (file);
    directoryCallback->load (file);
}

void KivFileListComponent::setAsFavorite (juce::File folder) { directoryCallback->setAsFavorite (folder); }

bool KivFileListComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    // Handled before the row check, so that one can leave an empty folder.
    if (code == juce::KeyPress::leftKey)
    {
        directoryCallback->directoryUp();
        return true;
    }

    // Without a current row the remaining keys are swallowed rather than passed to the parent.
    if (selectedIndex < 0 || selectedIndex >= (int) rows.size())
        return true;
    const auto& row = rows[(size_t) selectedIndex];

    if (code == juce::KeyPress::downKey)
    {
        selectFile (selectedIndex + 1);
        return true;
    }

    if (code == juce::KeyPress::upKey)
    {
        selectFile (selectedIndex - 1);
        return true;
    }

    if (code == juce::KeyPress::rightKey)
    {
        // Copied because `row` refers into `rows`, which a callback may replace.
        const auto file = row.file;

        if (key.getModifiers().isShiftDown() || key.getModifiers().isCtrlDown())
        {
            if (! file.isDirectory())
                directoryCallback->load (file);
            // With Shift or Ctrl the key counts as unhandled even after loading, so it travels on
            // to the parent components.
            return false;
        }

        if (file.isDirectory())
        {
            directoryCallback->directorySelected (file);
            selectFile (0);
        }
        else
        {
            directoryCallback->playStopSelectedSample();
        }
        return true;
    }

    return false;
}
