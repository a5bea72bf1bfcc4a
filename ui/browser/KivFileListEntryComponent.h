#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/IKivSelectedCallback.h"
#include "ui/browser/KivBrowserErrorReporter.h"
#include "ui/browser/KivDesktopOpener.h"
#include "ui/shell/KivIconButtonComponent.h"

// The row icons, parsed once per list and copied into the rows.
struct KivFileListIcons
{
    KivFileListIcons();
    std::unique_ptr<juce::Drawable> star, folder, file;
};

// One row of the file list: an icon, the name, and for a folder the star that
// makes it a favourite. Clicks select, a double click opens or loads, a drag
// carries a file's path to the layer and mapping views, and the context menu
// opens the entry in the desktop's default application. Message thread.
class KivFileListEntryComponent : public juce::Component, public juce::SettableTooltipClient
{
public:
    static constexpr int openItemId = 1;
    static constexpr int dragThreshold = 3;

    // `icons` may be null: the row then parses its own.
    KivFileListEntryComponent (juce::File file, IKivSelectedCallback& callback, int listIndex,
                               const KivFileListIcons* icons = nullptr);
    ~KivFileListEntryComponent() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Shows another entry in this row (the list reuses rows as it scrolls).
    void setEntry (juce::File newFile, int newListIndex, bool folder, bool isSelected);
    bool isFolderRow() const noexcept { return isFolder; }

    // Where the name is drawn: right of the icon, clear of a folder's star.
    juce::Rectangle<int> getNameArea() const;

    // The background for the row's state and stripe.
    juce::Colour getBackgroundColour() const;
    // The context menu's item: opens the entry if it still exists; a desktop
    // without an opener is reported.
    void openInDefaultApplication();

    std::unique_ptr<KivIconButtonComponent> starButton;
    std::unique_ptr<KivIconButtonComponent> folderIcon;
    std::unique_ptr<KivIconButtonComponent> fileIcon;
    int iconSize = 22;
    juce::File file;
    IKivSelectedCallback& callback;
    int listIndex;
    bool selected = false;
    bool hovered = false;
    KivDesktopOpener opener;
    KivBrowserErrorReporter errorReporter;

private:
    bool isFolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivFileListEntryComponent)
};
