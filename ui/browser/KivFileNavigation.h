#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/FavoriteDirectoryComponent.h"
#include "ui/browser/IFavoriteDirectoryCallback.h"
#include "ui/browser/IFileBrowserColourChangedCallback.h"
#include "ui/browser/IKivLoadFile.h"
#include "ui/browser/IKivSelectDirectoryCallback.h"
#include "ui/browser/KivFileBrowserColourDialog.h"
#include "ui/browser/KivFileBrowserComboBoxComponent.h"
#include "ui/browser/KivFileBrowserTextEditorFocus.h"
#include "ui/browser/KivFileListComponent.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/shell/IKivSampleBrowser.h"
#include "ui/shell/KivIconButtonComponent.h"

// The folder browser of the browser column: favourite folders, a path box
// with the file-system roots, up and refresh buttons, a search field, and the
// scrolling file list. It has a kits mode (PRESETS tab: preset and SFZ files)
// and a samples mode (SAMPLES tab: sample files), each with its own current
// folder (kept in the settings) and favourites.
//
// Threads: everything runs on the message thread except the folder listings,
// which run as jobs on the navigation's own one-thread pool. A job reads
// `kitsMode` (atomic), hands its result to the list under the list's lock
// and reaches the message thread only through triggerAsyncUpdate.
class KivFileNavigation : public juce::Component,
                          public juce::ComboBox::Listener,
                          public IKivSelectDirectoryCallback,
                          public IFavoriteDirectoryCallback,
                          public IFileBrowserColourChangedCallback,
                          public juce::AsyncUpdater
{
public:
    KivFileNavigation (IKivSampleBrowser& sampleBrowser, IKivLoadFile& loadFileCallback);
    ~KivFileNavigation() override;

    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void handleAsyncUpdate() override;

    // IKivSelectDirectoryCallback
    void directorySelected (juce::File directory) override;
    void newFileSelected (juce::File file) override;
    void playStopSelectedSample() override;
    void directoryUp() override;
    void setAsFavorite (juce::File directory) override;
    void load (juce::File file) override;

    // IFileBrowserColourChangedCallback
    void colourChanged (juce::Colour colour) override;

    // IFavoriteDirectoryCallback
    void favoriteClicked (juce::File directory) override;
    void favoriteRemove (juce::File directory) override;
    void showColorDialog (juce::File directory) override;

    // Shows a folder; fileToSelect (may be the empty File) is selected once
    // the listing has arrived. A missing folder is never shown.
    void changeDirectory (juce::File directory, juce::File fileToSelect);
    void refreshFolder();
    // Shows the folder of the file and selects the file.
    void fileSelected (juce::File file);
    void setKitsMode (bool kits);
    bool isKitsMode() const noexcept { return kitsMode.load(); }

    // The path itself when it starts with "~" or "/" and exists, else the
    // user's music folder.
    static juce::String returnValidPath (juce::String path);

    void readFavorites (juce::OwnedArray<FavoriteDirectoryComponent>& list);
    void setFavorite (juce::OwnedArray<FavoriteDirectoryComponent>& list, juce::File directory, juce::Colour colour);
    void saveFavorites (juce::OwnedArray<FavoriteDirectoryComponent>& list);

    // The mode's current folder, settings key, wildcard and favourites.
    juce::File& currentDirectory() { return kitsMode ? kitsDirectory : samplesDirectory; }
    const juce::String& currentPathKey() const;
    juce::OwnedArray<FavoriteDirectoryComponent>& currentFavorites() { return kitsMode ? kitsFavorites : samplesFavorites; }

    // The default colour of a new favourite.
    static juce::Colour defaultFavoriteColour();

    std::unique_ptr<KivIconButtonComponent> refreshButton;
    std::unique_ptr<KivIconButtonComponent> upButton;
    std::unique_ptr<KivFileBrowserComboBoxComponent> pathBox;
    std::unique_ptr<KivFileListComponent> fileList;
    std::unique_ptr<KivFileBrowserTextEditorFocus> searchEditor;
    std::unique_ptr<KivFileBrowserColourDialog> colourDialog;
    juce::OwnedArray<FavoriteDirectoryComponent> kitsFavorites;
    juce::OwnedArray<FavoriteDirectoryComponent> samplesFavorites;
    juce::StringArray rootPaths;
    juce::File kitsDirectory;
    juce::File samplesDirectory;
    std::atomic<bool> kitsMode { false };
    IKivSampleBrowser& sampleBrowser;
    IKivLoadFile& loadFileCallback;
    std::unique_ptr<juce::ThreadPool> threadPool;

    // How a listing ended.
    enum class Listing
    {
        complete,
        stopped,    // no longer wanted; `found` incomplete
        unreadable, // the folder could not be opened
    };

    // Lists a folder as the list shows it: the subfolders, then the mode's
    // files, each group in natural order. Asks `shouldStop` before every
    // entry and gives up as soon as it answers true. This is the one place
    // where a folder is opened for the list.
    static Listing listFolder (const juce::File& directory, bool kits, std::vector<KivFileListComponent::ListedFile>& found,
                               const std::function<bool()>& shouldStop);

    // How long the search waits after the last keystroke before it filters.
    static constexpr int searchPauseMs = 200;
    // Filters the listing already read with the search text now.
    void applySearch();

    // Tells the user that a folder can't be read.
    KivBrowserErrorReporter errorReporter;
    static juce::String unreadableFolderText (const juce::File& folder);

private:
    // Counts the listings started; a job whose count is no longer the
    // latest stops and hands nothing over.
    std::atomic<int> listingGeneration { 0 };

    void listDirectory (const juce::File& directory, const juce::File& fileToSelect);

    // The folder whose listing failed, handed over with the empty listing
    // (under the list's lock); reported once on the message thread.
    juce::File unreadableFolder;

    struct SearchPause : juce::Timer
    {
        explicit SearchPause (KivFileNavigation& n) : navigation (n) {}
        void timerCallback() override
        {
            stopTimer();
            navigation.applySearch();
        }
        KivFileNavigation& navigation;
    };
    SearchPause searchPause { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileNavigation)
};
