/*
 * Browses folders for the sample browser in two modes, and the kits/samples flag picks the current
 * folder, the settings key and the favourites in use. A change of folder goes through
 * changeDirectory, which stores the path, empties the rows and queues a listing on a one-thread
 * pool. The job reads and sorts the folder without the lock, hands the result over under the
 * list's lock, and triggers an async update that rebuilds the rows with the search text. A
 * generation count, raised by each new listing, keeps a late job from overwriting a newer folder.
 * Favourites are kept in the settings as lines of colour and path, rewritten whole on every
 * change.
 */
#include "ui/browser/KivFileNavigation.h"
#include "core/KivConstants.h"
#include "ui/browser/KivBrowserIcons.h"
#include "ui/shell/KivLookAndFeel.h"
#include <dirent.h>
#include <sys/stat.h>

namespace
{
juce::Colour colourOf (int id) { return KivLookAndFeel::getInstance()->findColour (id); }
} // namespace

KivFileNavigation::KivFileNavigation (IKivSampleBrowser& browser, IKivLoadFile& loadFile)
    : sampleBrowser (browser), loadFileCallback (loadFile)
{
    const auto text = colourOf (KivColourIds::text);
    const auto field = colourOf (KivColourIds::background).interpolatedWith (text, 0.1f);

    colourDialog = std::make_unique<KivFileBrowserColourDialog> (*this, *this);
    colourDialog->setVisible (false);

    // With one thread the listings run strictly one after another, so a listing that is no longer
    // wanted has to end before the next can begin.
    threadPool = std::make_unique<juce::ThreadPool> (1);

    // Idle in the text colour darkened, hovered in the text colour itself.
    auto styleIcon = [text, field] (KivIconButtonComponent& button)
    {
        button.backgroundColour = field;
        // The icon is recoloured by looking for the old hover colour, so this has to come before
        // hoverColour is overwritten below.
        if (button.hoverIcon != nullptr)
            button.hoverIcon->replaceColour (button.hoverColour, text);
        button.hoverColour = text;
    };

    auto upSvg = KivBrowserIcons::arrow_upward_black_24dp_svg();
    upButton = std::make_unique<KivIconButtonComponent> (upSvg, text, text.darker (0.4f), true);
    styleIcon (*upButton);
    upButton->onClick = [this]
    {
        if (upButton->getToggleState())
            directoryUp();
    };
    addAndMakeVisible (*upButton);

    auto refreshSvg = KivBrowserIcons::refresh_black_24dp_svg();
    refreshButton = std::make_unique<KivIconButtonComponent> (refreshSvg, text, text.darker (0.4f), true);
    styleIcon (*refreshButton);
    refreshButton->onClick = [this]
    {
        if (refreshButton->getToggleState())
            refreshFolder();
    };
    addAndMakeVisible (*refreshButton);

    searchEditor = std::make_unique<KivFileBrowserTextEditorFocus>();
    searchEditor->setTextToShowWhenEmpty ("Search...", text.withAlpha ((juce::uint8) 0x80));
    searchEditor->setColour (juce::TextEditor::textColourId, text);
    searchEditor->setColour (juce::TextEditor::backgroundColourId, field);
    searchEditor->setFont (juce::Font (KivDefaultFont, 16.0f, juce::Font::plain));
    // The search filters the listing already read once typing pauses: a
    // keystroke itself costs nothing, whatever the folder's size.
    searchEditor->onTextChange = [this]
    {
        // Starting a running timer restarts its countdown: keystrokes at 0, 150 and 300 ms filter
        // once, at about 500 ms.
        searchPause.startTimer (searchPauseMs);
    };
    addAndMakeVisible (*searchEditor);

    pathBox = std::make_unique<KivFileBrowserComboBoxComponent>();
    pathBox->setEditableText (false);
    pathBox->setColour (juce::ComboBox::textColourId, juce::Colours::transparentBlack);
    pathBox->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    pathBox->setWantsKeyboardFocus (false);
    pathBox->alignRight = false;
    pathBox->textColour = text;
    juce::StringArray rootNames;
    juce::FileBrowserComponent::getDefaultRoots (rootNames, rootPaths);
    // Ids are the index plus one, because a combo box keeps id 0 for "nothing selected". Blank
    // names are skipped without renumbering: for "A", "", "B" the ids are 1 and 3, and
    // comboBoxChanged still finds the third path at index 2.
    for (int i = 0; i < rootNames.size(); ++i)
        if (rootNames[i].isNotEmpty())
            pathBox->addItem (rootNames[i], i + 1);
    pathBox->addListener (this);
    // Asynchronous, because comboBoxChanged leads to changeDirectory, which uses the file list
    // that is only created below.
    pathBox->setSelectedItemIndex (1, juce::sendNotificationAsync);
    pathBox->alignRight = true;
    addAndMakeVisible (*pathBox);

    fileList = std::make_unique<KivFileListComponent> (*this);
    addAndMakeVisible (*fileList);
    auto& bar = fileList->getListBox().getVerticalScrollBar();
    fileList->getListBox().getViewport()->setScrollBarThickness (16);
    const auto barColour = colourOf (KivColourIds::background).brighter (0.1f);
    bar.setColour (juce::ScrollBar::backgroundColourId, barColour);
    bar.setColour (juce::ScrollBar::thumbColourId, barColour);
    bar.setColour (juce::ScrollBar::trackColourId, barColour);

    // The folders are only remembered here. Nothing is listed until changeDirectory is called.
    kitsDirectory = juce::File (returnValidPath (sampleBrowser.getProperty (kitsPathProperty)));
    samplesDirectory = juce::File (returnValidPath (sampleBrowser.getProperty (samplesPathProperty)));

    fileList->setWantsKeyboardFocus (true);
    searchEditor->setWantsKeyboardFocus (false);
    searchEditor->setMouseClickGrabsKeyboardFocus (true);
    kitsMode = false;
}

KivFileNavigation::~KivFileNavigation()
{
    // The pool first: a running listing writes into the list. It is told to
    // stop, which it does at its next folder entry, and waited for without a
    // time limit (the pool alone would give up and kill its thread).
    threadPool->removeAllJobs (true, -1);
    threadPool.reset();
    // Comes after the pool is gone: a job that was still finishing could otherwise trigger another
    // update after the cancel.
    cancelPendingUpdate();
    searchPause.stopTimer();
    pathBox->removeListener (this);
}

juce::String KivFileNavigation::returnValidPath (juce::String path)
{
    // The test is for existence, not for a folder, so the path of a file passes too; setKitsMode
    // then climbs to the folder around it. An empty setting fails the first test and gives the
    // music folder.
    if ((path.startsWithChar ('~') || path.startsWithChar ('/')) && juce::File (path).exists())
        return path;
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getFullPathName();
}

const juce::String& KivFileNavigation::currentPathKey() const { return kitsMode ? kitsPathProperty : samplesPathProperty; }

void KivFileNavigation::setKitsMode (bool kits)
{
    // Set before anything else, since currentFavorites, currentDirectory and the settings key used
    // by changeDirectory all follow this flag.
    kitsMode = kits;
    // Without a notification, so the search timer isn't started; the listing requested below
    // rebuilds the rows anyway.
    searchEditor->setText ({}, juce::dontSendNotification);
    readFavorites (currentFavorites());
    // A mode whose folder is gone (deleted, or a music folder that was never
    // made) shows the nearest folder above it that exists. Otherwise the rows
    // and path of the other mode stayed on screen while "up" and "refresh"
    // acted on the missing folder: the first "up" landed on the folder
    // already shown and seemed to do nothing.
    auto shown = currentDirectory();
    // With "/a/b/c" stored and "/a/b" deleted this stops at "/a". The root is its own parent,
    // which ends the loop. The folder found then replaces the missing one in the settings.
    while (! shown.isDirectory() && shown.getParentDirectory() != shown)
        shown = shown.getParentDirectory();
    changeDirectory (shown, {});
    // Both the favourites on view and the height of the list depend on the mode.
    resized();
}

void KivFileNavigation::changeDirectory (juce::File directory, juce::File fileToSelect)
{
    // A refused folder leaves the setting, the current folder and the rows as they were.
    // comboBoxChanged relies on this when it passes the empty File.
    if (directory.getFullPathName().isEmpty() || ! directory.isDirectory())
        return;

    sampleBrowser.setProperty (currentPathKey(), directory.getFullPathName());
    currentDirectory() = directory;
    // Silent, as a notification would come back through comboBoxChanged and could list the same
    // folder again.
    pathBox->setText (directory.getFullPathName(), juce::dontSendNotification);
    fileList->clearRows();
    listDirectory (directory, fileToSelect);
}

// Works on its arguments alone, so a pool thread can run it without a lock. The result is gathered
// in a local vector, and `found` is written only after the last stop check.
KivFileNavigation::Listing KivFileNavigation::listFolder (const juce::File& directory, bool kits,
                                                          std::vector<KivFileListComponent::ListedFile>& found,
                                                          const std::function<bool()>& shouldStop)
{
    // Read straight from the folder: the entry type comes with the name, so
    // only links and entries of unknown type cost a look-up (the framework's
    // iterator asks for every entry's details, and shows a folder it can't
    // open as an empty one).
    const auto path = directory.getFullPathName();
    // The handle closes the folder on every way out, including the early return when the listing
    // is stopped.
    std::unique_ptr<DIR, int (*) (DIR*)> handle (opendir (path.toRawUTF8()), closedir);
    if (handle == nullptr)
        return Listing::unreadable;

    juce::StringArray patterns;
    patterns.addTokens (kits ? presetFileNameExtensions : sampleFormats, ";", {});
    // Reduces a wildcard to its ending: "*.abc" becomes ".abc". The endings are compared with
    // case, so ".ABC" would need a pattern of its own.
    for (auto& pattern : patterns)
        pattern = pattern.fromFirstOccurrenceOf ("*", false, false);

    struct Named
    {
        juce::String name;
        bool isFolder;
    };
    std::vector<Named> entries;
    while (auto* entry = readdir (handle.get()))
    {
        // Entry by entry, so that a listing of a huge folder ends as soon
        // as it is no longer wanted.
        if (shouldStop())
            return Listing::stopped;

        const auto name = juce::String::fromUTF8 (entry->d_name);
        if (name == "." || name == "..")
            continue;

        bool isFolder = entry->d_type == DT_DIR;
        bool isFile = entry->d_type == DT_REG;
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
        {
            // Links are followed, as a file browser does.
            struct stat info;
            // A link whose target is gone fails here, keeps both flags false and is left out of
            // the listing.
            if (stat ((path + "/" + name).toRawUTF8(), &info) == 0)
            {
                isFolder = S_ISDIR (info.st_mode);
                isFile = S_ISREG (info.st_mode);
            }
        }
        // Only what can be read is listed: no FIFO, device or socket.

        if (isFolder)
        {
            entries.push_back ({ name, true });
            continue;
        }
        if (! isFile)
            continue;
        for (const auto& ending : patterns)
            if (name.endsWith (ending))
            {
                // Leaving the loop at the first match lists a name once even if several endings
                // fit it.
                entries.push_back ({ name, false });
                break;
            }
    }
    // The last chance to stop: the sort below isn't interrupted once it has begun.
    if (shouldStop())
        return Listing::stopped;

    // Folders first, each group in natural order of the names.
    std::sort (entries.begin(), entries.end(),
               [] (const Named& a, const Named& b)
               {
                   if (a.isFolder != b.isFolder)
                       return a.isFolder;
                   // Natural order compares runs of digits as numbers, so "kick2" comes before
                   // "kick10".
                   return a.name.compareNatural (b.name) < 0;
               });
    found.clear();
    found.reserve (entries.size());
    for (auto& e : entries)
        found.push_back ({ directory.getChildFile (e.name), e.isFolder });
    return Listing::complete;
}

void KivFileNavigation::listDirectory (const juce::File& directory, const juce::File& fileToSelect)
{
    // A new listing makes the running one stale: it is told to stop, and
    // nothing it read reaches the list.
    int generation;
    {
        const juce::ScopedLock sl (fileList->listLock);
        // Raised under the same lock in which a job checks it and swaps its files in. An older job
        // has therefore either delivered already, and is cleared here, or sees the new number and
        // delivers nothing.
        generation = ++listingGeneration;
        fileList->files.clear();
        unreadableFolder = juce::File();
    }
    // Drops queued jobs and asks the running one to stop, but with a zero timeout it doesn't wait,
    // so the message thread isn't held up by a slow folder.
    threadPool->removeAllJobs (true, 0);

    threadPool->addJob (
        [this, directory, fileToSelect, generation]
        {
            auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
            auto stale = [this, job, generation]
            {
                // Both tests are needed: the destructor asks the job to exit without raising the
                // generation, while the generation identifies a job overtaken by a newer listing.
                return (job != nullptr && job->shouldExit()) || listingGeneration.load() != generation;
            };

            std::vector<KivFileListComponent::ListedFile> found;
            // The mode is read once, so one set of endings applies to the whole listing.
            const auto result = listFolder (directory, kitsMode.load(), found, stale);
            if (result == Listing::stopped)
                return;

            {
                const juce::ScopedLock sl (fileList->listLock);
                // Checked again under the lock, as a new listing may have started since listFolder
                // last asked.
                if (listingGeneration.load() != generation)
                    return;
                fileList->files.swap (found);
                fileList->fileToSelect = fileToSelect == juce::File() ? juce::String() : fileToSelect.getFullPathName();
                // For an unreadable folder the files swapped in are empty, and this is what tells
                // that case from a folder with nothing to show.
                unreadableFolder = result == Listing::unreadable ? directory : juce::File();
            }

            triggerAsyncUpdate();
        });
}

juce::String KivFileNavigation::unreadableFolderText (const juce::File& folder)
{
    return "The folder \"" + folder.getFullPathName() + "\" can't be read: nothing is listed.";
}

void KivFileNavigation::handleAsyncUpdate()
{
    // A pending search is folded into this rebuild.
    searchPause.stopTimer();
    fileList->updateFileList (searchEditor->getText());

    juce::File failed;
    {
        const juce::ScopedLock sl (fileList->listLock);
        // Taken out and cleared in one step under the lock, then reported after the lock is
        // released, so a waiting job isn't held up by the report.
        std::swap (failed, unreadableFolder);
    }
    if (failed != juce::File())
        errorReporter.report (unreadableFolderText (failed));
}

void KivFileNavigation::applySearch()
{
    searchPause.stopTimer();
    {
        // A search shows what matches; it selects nothing of its own.
        const juce::ScopedLock sl (fileList->listLock);
        fileList->fileToSelect = {};
    }
    fileList->updateFileList (searchEditor->getText());
}

void KivFileNavigation::refreshFolder()
{
    // changeDirectory takes its folder by value, so it can assign to the very member passed here.
    // If the folder has been deleted, the rows stay as they are.
    if (currentDirectory().isDirectory())
        changeDirectory (currentDirectory(), {});
}

void KivFileNavigation::directoryUp()
{
    // "/a/b" gives "/a"; "/a" gives an empty text, which the next step turns into "/".
    const juce::File parent (currentDirectory().getFullPathName().upToLastOccurrenceOf ("/", false, false));
    // "/" has no text before its last slash: the root is its own parent.
    const auto target = parent.getFullPathName().isEmpty() ? juce::File ("/") : parent;
    if (target.isDirectory())
        changeDirectory (target, {});
}

// The folder opens in the mode that is on, which is why the sample browser switches to its SAMPLES
// tab before calling this.
void KivFileNavigation::fileSelected (juce::File file) { changeDirectory (file.getParentDirectory(), file); }

void KivFileNavigation::comboBoxChanged (juce::ComboBox*)
{
    // The id is 0 when the box shows a text that is none of its items, such as a path set by
    // changeDirectory. A notification that arrives late then changes nothing.
    const int id = pathBox->getSelectedId();
    if (id >= 1 && id <= rootPaths.size())
        changeDirectory (juce::File (rootPaths[id - 1]), {});
    else
        changeDirectory ({}, {});
}

void KivFileNavigation::directorySelected (juce::File directory) { changeDirectory (directory, {}); }
void KivFileNavigation::load (juce::File file) { loadFileCallback.load (file); }
void KivFileNavigation::newFileSelected (juce::File file) { loadFileCallback.fileSelected (file); }
void KivFileNavigation::playStopSelectedSample() { loadFileCallback.playStopSelectedSample(); }

//==============================================================================
juce::Colour KivFileNavigation::defaultFavoriteColour()
{
    return colourOf (KivColourIds::background).interpolatedWith (colourOf (KivColourIds::text), 0.1f);
}

void KivFileNavigation::readFavorites (juce::OwnedArray<FavoriteDirectoryComponent>& list)
{
    for (auto* button : list)
        removeChildComponent (button);
    list.clear();

    // A copy is needed: setFavorite saves the list after each entry, so the stored lines are
    // rewritten while this loop runs.
    const auto lines = kitsMode ? sampleBrowser.getKitsFavorites() : sampleBrowser.getSamplesFavorites();
    for (const auto& line : lines)
    {
        juce::String colourText, path;
        if (line.containsChar (';'))
        {
            // Split at the first semicolon only, so a path that contains one survives behind its
            // colour.
            colourText = line.upToFirstOccurrenceOf (";", false, false);
            path = line.fromFirstOccurrenceOf (";", false, false);
        }
        else if (line.isEmpty())
        {
            continue;
        }
        else
        {
            path = line;
        }

        // Read as 64 bits because an opaque colour exceeds a signed 32-bit int: "4278190335" gives
        // 0xff0000ff. A line without a colour gives 0, which setFavorite takes as "use the
        // default".
        const auto argb = (juce::uint32) (colourText.getLargeIntValue() & 0xffffffff);
        const juce::File folder = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
        // A favourite whose folder is gone gets no button, and so is no longer in the settings
        // after the next save.
        if (folder != juce::File() && folder.exists())
        {
            setFavorite (list, folder, juce::Colour (argb));
            resized();
        }
    }
}

void KivFileNavigation::setFavorite (juce::OwnedArray<FavoriteDirectoryComponent>& list, juce::File directory,
                                     juce::Colour colour)
{
    for (auto* button : list)
    {
        if (button->directory.getFullPathName() == directory.getFullPathName())
        {
            // A folder is listed once: the existing favourite keeps its colour and the one passed
            // in is ignored.
            saveFavorites (list);
            return;
        }
    }

    auto* button = new FavoriteDirectoryComponent (directory, *this);
    button->colour = defaultFavoriteColour();
    button->setSize (FavoriteDirectoryComponent::widthFor (directory.getFileName(), button->font), 20);
    if (colour.getARGB() != 0)
        button->colour = colour;
    // The list owns the button from here on. It becomes visible only when resized() adds it as a
    // child, so callers follow up with that.
    list.add (button);
    saveFavorites (list);
}

void KivFileNavigation::saveFavorites (juce::OwnedArray<FavoriteDirectoryComponent>& list)
{
    juce::StringArray lines;
    for (auto* button : list)
        lines.add (juce::String (button->colour.getARGB()) + ";" + button->directory.getFullPathName());

    // The store is chosen by the mode, not by the list passed in, so `list` has to be the current
    // mode's; the other one would overwrite the wrong favourites.
    if (kitsMode)
        sampleBrowser.saveKitsFavorites (lines);
    else
        sampleBrowser.saveSamplesFavorites (lines);
}

void KivFileNavigation::setAsFavorite (juce::File directory)
{
    setFavorite (currentFavorites(), directory, juce::Colour());
    resized();
}

void KivFileNavigation::favoriteClicked (juce::File directory) { changeDirectory (directory, {}); }

void KivFileNavigation::favoriteRemove (juce::File directory)
{
    auto& list = currentFavorites();
    for (int i = 0; i < list.size(); ++i)
    {
        if (list.getUnchecked (i)->directory.getFullPathName() == directory.getFullPathName())
        {
            removeChildComponent (list.getUnchecked (i));
            list.remove (i);
            // One match is enough, as setFavorite lets a path in only once.
            break;
        }
    }
    saveFavorites (list);
    resized();
}

void KivFileNavigation::showColorDialog (juce::File directory)
{
    // Opened first because colourChanged finds the favourite to recolour by comparing with the
    // current folder.
    changeDirectory (directory, {});
    colourDialog->setBounds (0, searchEditor->getBottom(), getWidth(), getWidth());
    addAndMakeVisible (*colourDialog);
    colourDialog->toFront (false);
}

void KivFileNavigation::colourChanged (juce::Colour colour)
{
    auto& list = currentFavorites();
    const auto current = currentDirectory().getFullPathName();
    for (auto* button : list)
    {
        if (button->directory.getFullPathName() != current)
            continue;
        button->colour = colour;
        saveFavorites (list);
        repaint();
    }
}

//==============================================================================
void KivFileNavigation::resized()
{
    const int W = getWidth(), H = getHeight();

    // Buttons of both modes are taken out and only the current mode's are put back, which hides
    // the other mode's favourites after a switch.
    for (auto* list : { &kitsFavorites, &samplesFavorites })
        for (auto* button : *list)
            removeChildComponent (button);

    int x = 2, y = 2;
    auto& favourites = currentFavorites();
    for (auto* button : favourites)
    {
        const int w = button->getWidth(), h = button->getHeight();
        // Wraps to a new row. At width 200, buttons 90 and 100 wide sit at x 2 and 94; a third, 50
        // wide, would start at 196 and moves to the next row.
        if (x + w - 2 > W)
        {
            y += 22;
            x = 2;
        }
        button->setBounds (x, y, w, h);
        addAndMakeVisible (button);
        x += w + 2;
    }

    // One row of favourites leaves y at 2 and gives 30, the same as none, so adding the first
    // favourite doesn't move the path box. Two rows give 24 + 28 = 52.
    const int pathY = favourites.isEmpty() ? 30 : y + 28;
    pathBox->setBounds (2, pathY, W - 4, 24);
    upButton->setBounds (2, pathY + 28, 24, 24);
    refreshButton->setBounds (28, pathY + 28, 24, 24);
    searchEditor->setBounds (54, pathY + 28, W - 56, 24);
    // The list ends 8 pixels above the bottom in kits mode and 48 in samples mode, where the
    // sample browser's preview strip covers the lowest 38.
    fileList->setBounds (2, pathY + 60, W - 2, H - (pathY + 52) - (kitsMode ? 16 : 56));

    // The colour picker stays in front of the favourites just added.
    if (colourDialog->getParentComponent() == this)
        colourDialog->toFront (false);
}
