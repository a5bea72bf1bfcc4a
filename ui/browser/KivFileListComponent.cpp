#include "ui/browser/KivFileListComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivFileListComponent::KivFileListComponent (IKivSelectDirectoryCallback& callback, juce::Viewport* frame)
    : directoryCallback (&callback), viewport (frame)
{
    setWantsKeyboardFocus (true);
}

KivFileListComponent::~KivFileListComponent() { clearRows(); }

void KivFileListComponent::paint (juce::Graphics& g)
{
    g.fillAll (KivLookAndFeel::getInstance()->findColour (KivColourIds::background));
}

void KivFileListComponent::resized()
{
    for (auto* child : getChildren())
        child->setBounds (child->getX(), child->getY(), getWidth(), rowHeight);
}

void KivFileListComponent::clearRows()
{
    removeAllChildren();
    entries.clear();
    selectedIndex = -1;
}

bool KivFileListComponent::matchesFilter (const juce::String& name, const juce::String& filter)
{
    if (filter.isEmpty())
        return true;

    juce::StringArray tokens;
    tokens.addTokens (filter, filter.containsChar (',') ? "," : " ", {});
    for (auto& token : tokens)
        if (token.isNotEmpty() && name.indexOfIgnoreCase (token) >= 0)
            return true;
    return false;
}

bool KivFileListComponent::isHiddenEntry (const juce::File& file) const
{
    if (! file.getFileName().startsWithChar ('.'))
        return false;
    return rootFolder == juce::File() || ! (file == rootFolder || rootFolder.isAChildOf (file));
}

void KivFileListComponent::updateFileList (juce::String filter)
{
    const juce::ScopedLock sl (listLock);

    // A later listing of the same folder replaces the rows of an earlier one.
    clearRows();
    int y = 0;

    for (int i = 0; i < files.size(); ++i)
    {
        const auto& file = files.getReference (i);
        const auto name = file.getFileName();

        if (isHiddenEntry (file) || ! matchesFilter (name, filter))
            continue;

        if (! file.isDirectory() && file.getFileExtension().isEmpty())
            continue;

        auto* row = entries.add (new KivFileListEntryComponent (file, *this, i));
        row->setBounds (0, y, getWidth(), rowHeight);
        addAndMakeVisible (row);
        y += rowHeight;
    }

    setSize (getWidth(), y);

    if (fileToSelect.isNotEmpty())
    {
        for (int i = 0; i < entries.size(); ++i)
        {
            if (entries.getUnchecked (i)->file.getFullPathName() == fileToSelect)
            {
                selectFile (i);
                break;
            }
        }
    }

    // Without a requested selection row 0 is where the keys start, unmarked.
    if (selectedIndex < 0)
        selectedIndex = entries.isEmpty() ? -1 : 0;
}

void KivFileListComponent::selectFile (int index)
{
    if (entries.isEmpty())
    {
        selectedIndex = -1;
        return;
    }

    index = juce::jlimit (0, entries.size() - 1, index);
    auto* row = entries.getUnchecked (index);
    fileSelected (row->file);

    if (viewport == nullptr)
        return;

    const auto visible = viewport->getViewArea();
    if (row->getY() < visible.getY())
        viewport->setViewPosition (0, row->getY());
    else if (row->getBottom() > visible.getBottom())
        viewport->setViewPosition (0, row->getBottom() - visible.getHeight());
}

void KivFileListComponent::fileSelected (juce::File file)
{
    const auto path = file.getFullPathName();
    int matched = -1;

    for (int i = 0; i < entries.size(); ++i)
    {
        auto* row = entries.getUnchecked (i);
        const bool isIt = row->file.getFullPathName() == path;
        if (row->selected != isIt)
        {
            row->selected = isIt;
            row->repaint();
        }
        if (isIt && matched < 0)
            matched = i;
    }

    if (matched >= 0)
    {
        selectedIndex = matched;
        directoryCallback->newFileSelected (entries.getUnchecked (matched)->file);
    }
}

void KivFileListComponent::fileDoubleClicked (juce::File file)
{
    if (file.isDirectory())
    {
        directoryCallback->directorySelected (file);
        selectFile (0);
        return;
    }

    fileSelected (file);
    directoryCallback->load (file);
}

void KivFileListComponent::setAsFavorite (juce::File folder) { directoryCallback->setAsFavorite (folder); }

KivFileListEntryComponent* KivFileListComponent::selectedRow() const
{
    return selectedIndex >= 0 && selectedIndex < entries.size() ? entries.getUnchecked (selectedIndex) : nullptr;
}

bool KivFileListComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::leftKey)
    {
        directoryCallback->directoryUp();
        return true;
    }

    auto* row = selectedRow();
    if (row == nullptr)
        return true;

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
        const auto file = row->file;

        if (key.getModifiers().isShiftDown() || key.getModifiers().isCtrlDown())
        {
            if (! file.isDirectory())
                directoryCallback->load (file);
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
