/*
 * Shows one listing entry and turns mouse actions on it into calls on the selection callback: a
 * press selects, a double click opens, the star marks a folder as favourite. A drag of a file goes
 * to the enclosing drag container instead. The list reuses these components while scrolling, so
 * everything tied to an entry is replaced through setEntry, and handlers read `file` when they
 * run.
 */
#include "ui/browser/KivFileListEntryComponent.h"
#include "core/KivConstants.h"
#include "ui/browser/KivBrowserIcons.h"
#include "ui/shell/KivLookAndFeel.h"

KivFileListIcons::KivFileListIcons()
    : star (KivIconButtonComponent::parseIcon (KivBrowserIcons::star_filled_24dp_svg())),
      folder (KivIconButtonComponent::parseIcon (KivBrowserIcons::folder_black_24dp_svg())),
      file (KivIconButtonComponent::parseIcon (KivBrowserIcons::insert_drive_file24px_svg()))
{}

KivFileListEntryComponent::KivFileListEntryComponent (juce::File rowFile, IKivSelectedCallback& selectedCallback, int index,
                                                      const KivFileListIcons* sharedIcons)
    : file (rowFile), callback (selectedCallback), listIndex (index), isFolder (rowFile.isDirectory())
{
    std::unique_ptr<KivFileListIcons> ownIcons;
    // Without shared icons a temporary set is parsed, which is gone when the constructor returns;
    // the buttons must not rely on its drawables after that.
    if (sharedIcons == nullptr)
    {
        ownIcons = std::make_unique<KivFileListIcons>();
        sharedIcons = ownIcons.get();
    }

    auto* lf = KivLookAndFeel::getInstance();
    const auto R = lf->findColour (KivColourIds::text).interpolatedWith (lf->findColour (KivColourIds::background), 0.2f);
    const auto S = R.darker (0.3f);

    starButton = std::make_unique<KivIconButtonComponent> (sharedIcons->star.get(), R.darker (0.4f), R, true);
    const auto starHover = lf->findColour (KivColourIds::sliderArc).brighter (0.2f);
    // The old hover colour is what gets searched for in the icon, so it has to be replaced there
    // before `hoverColour` is overwritten below.
    if (starButton->hoverIcon != nullptr)
        starButton->hoverIcon->replaceColour (starButton->hoverColour, starHover);
    starButton->hoverColour = starHover;
    // Every notification (press and release) passes the folder on; the second
    // finds it among the favourites already.
    starButton->onClick = [this]
    {
        // Reads the member at click time, so a reused row passes on the folder it shows now.
        callback.setAsFavorite (file);
    };

    folderIcon = std::make_unique<KivIconButtonComponent> (sharedIcons->folder.get(), S.darker (0.4f), S, true);
    fileIcon = std::make_unique<KivIconButtonComponent> (sharedIcons->file.get(), S.darker (0.4f), S, true);
    // Presses on the icons fall through to the row, which then selects as usual.
    folderIcon->setInterceptsMouseClicks (false, false);
    fileIcon->setInterceptsMouseClicks (false, false);

    addChildComponent (*starButton);
    addChildComponent (*folderIcon);
    addChildComponent (*fileIcon);
    // The children were added hidden; this call shows the ones that fit the entry, even though
    // none of its values differ.
    setEntry (file, listIndex, isFolder, false);
}

void KivFileListEntryComponent::setEntry (juce::File newFile, int newListIndex, bool folder, bool isSelected)
{
    // Compared before the members are overwritten. The list refreshes rows often, and an unchanged
    // one needs no repaint.
    const bool changed = newFile != file || newListIndex != listIndex || folder != isFolder || isSelected != selected;
    file = newFile;
    listIndex = newListIndex;
    isFolder = folder;
    selected = isSelected;
    starButton->setVisible (isFolder);
    folderIcon->setVisible (isFolder);
    fileIcon->setVisible (! isFolder);
    if (changed)
        repaint();
}

KivFileListEntryComponent::~KivFileListEntryComponent() = default;

void KivFileListEntryComponent::resized()
{
    // One icon width stays free between the star and the right edge.
    starButton->setBounds (getWidth() - 2 * iconSize, 0, iconSize, iconSize);
    folderIcon->setBounds (0, 0, iconSize, iconSize);
    fileIcon->setBounds (0, 0, iconSize, iconSize);
}

juce::Colour KivFileListEntryComponent::getBackgroundColour() const
{
    auto* lf = KivLookAndFeel::getInstance();
    const auto background = lf->findColour (KivColourIds::background);
    const auto text = lf->findColour (KivColourIds::text);
    // A selected row always gets 0.17, whatever its stripe or hover state, which is more than
    // others can reach: an even row has 0.05 and 0.15 when hovered, an odd one 0 and 0.10.
    float amount = 0.17f;
    if (! selected)
        amount = (hovered ? 0.10f : 0.0f) + (listIndex % 2 == 0 ? 0.05f : 0.0f);
    return background.interpolatedWith (text, amount);
}

void KivFileListEntryComponent::paint (juce::Graphics& g)
{
    g.fillAll (getBackgroundColour());

    // A name too long for its row ends in an ellipsis, and a folder's stops
    // short of its star.
    g.setFont (juce::Font (KivDefaultFont, 14.0f, juce::Font::plain));
    g.setColour (KivLookAndFeel::getInstance()->findColour (KivColourIds::text));
    g.drawText (file.getFileName(), getNameArea(), juce::Justification::centredLeft, true);
}

juce::Rectangle<int> KivFileListEntryComponent::getNameArea() const
{
    // A folder's name ends 2 pixels before the star. In a very narrow row the width is held at 0
    // instead of going negative.
    const int right = isFolder ? getWidth() - 2 * iconSize - 2 : getWidth() - 1;
    return { iconSize + 3, 0, juce::jmax (0, right - (iconSize + 3)), getHeight() };
}

void KivFileListEntryComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void KivFileListEntryComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void KivFileListEntryComponent::openInDefaultApplication()
{
    // The file may have been removed since it was listed, in which case nothing happens.
    if (file.exists())
        errorReporter.report (opener.open (file));
}

void KivFileListEntryComponent::mouseDown (const juce::MouseEvent& e)
{
    // Comes before the button check, so a right press selects the row before its menu opens.
    callback.fileSelected (file);

    if (! e.mods.isRightButtonDown())
        return;

    juce::PopupMenu menu;
    menu.addItem (openItemId, "Open file or folder...");
    // The menu returns at once and answers later. By then the row may have been deleted, and the
    // callback gets null in that case; closing the menu without a choice gives 0, which matches no
    // item. The plus sign turns the lambda into the plain function pointer that forComponent
    // takes.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
                            juce::Rectangle<int> (e.getScreenX(), e.getScreenY(), 1, 1)),
                        juce::ModalCallbackFunction::forComponent (
                            +[] (int result, KivFileListEntryComponent* row)
                            {
                                if (result == openItemId && row != nullptr)
                                    row->openInDefaultApplication();
                            },
                            this));
}

void KivFileListEntryComponent::mouseDrag (const juce::MouseEvent& e)
{
    const auto offset = e.getOffsetFromDragStart();
    // Movement beyond the threshold on either axis is enough; smaller movement still counts as a
    // click.
    if (std::abs (offset.x) <= dragThreshold && std::abs (offset.y) <= dragThreshold)
        return;

    if (! file.existsAsFile())
        return;

    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    // Drag events keep coming while the mouse moves, so a drag already under way must not be
    // started again.
    if (container == nullptr || container->isDragAndDropActive())
        return;

    // Drop targets receive the full path as the description. With an empty image JUCE uses a
    // snapshot of the row, and the last argument keeps the drag inside the container's window.
    container->startDragging (file.getFullPathName(), this, juce::ScaledImage(), false);
}

void KivFileListEntryComponent::mouseDoubleClick (const juce::MouseEvent&) { callback.fileDoubleClicked (file); }
