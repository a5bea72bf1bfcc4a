/*
 * Draws a favourite folder as a rounded button and turns mouse events into calls on the callback.
 * The mouse handlers only set the pressed and hovered flags and ask for a repaint; paint then
 * derives the fill and name colours from those flags and the stored colour. Opening the folder
 * waits for the release, while the context menu appears on the press and answers later through
 * menuItemChosen.
 */
#include "ui/browser/FavoriteDirectoryComponent.h"
#include "core/KivConstants.h"
#include "ui/shell/KivAttributedString.h"

FavoriteDirectoryComponent::FavoriteDirectoryComponent (juce::File folder, IFavoriteDirectoryCallback& favouriteCallback)
    : directory (folder), callback (favouriteCallback), font (KivDefaultFont, 14.0f, juce::Font::plain)
{}

FavoriteDirectoryComponent::~FavoriteDirectoryComponent() = default;

int FavoriteDirectoryComponent::widthFor (const juce::String& name, const juce::Font& font)
{
    // The width in the face the name is drawn with.
    const auto drawn = KivAttributedString::needsFallbackFont (name)
                           ? juce::Font (juce::Font::getDefaultSansSerifFontName(), font.getHeight(), font.getStyleFlags())
                           : font;
    // Rounded up so that a fraction of a pixel can't clip the name: 40.2 gives 41 + 12 = 53.
    // Paint's 4 pixel inset on both sides takes 8 of the 12.
    return (int) std::ceil (drawn.getStringWidthFloat (name)) + 12;
}

juce::Colour FavoriteDirectoryComponent::getBaseColour() const { return pressed ? juce::Colour (0xffaaaaaau) : colour; }

juce::Colour FavoriteDirectoryComponent::getFillColour() const
{
    const auto base = getBaseColour();
    return hovered ? base.brighter (0.5f) : base;
}

juce::Colour FavoriteDirectoryComponent::getTextColour() const
{
    // Judged on the colour before the hover brightening, so the name keeps its colour as the mouse
    // passes over. The largest channel decides: the pressed grey gives 170 / 255 = 0.67, hence
    // dark text.
    const auto base = getBaseColour();
    const float brightness = (float) juce::jmax (base.getRed(), base.getGreen(), base.getBlue()) / 255.0f;
    return brightness > 0.5f ? juce::Colour (0xff121212u) : juce::Colour (0xffaaaaaau);
}

void FavoriteDirectoryComponent::paint (juce::Graphics& g)
{
    g.setColour (getFillColour());
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    KivAttributedString name;
    name.setText (directory.getFileName(), font);
    name.setJustification (juce::Justification::centred);
    name.setColour (getTextColour());
    name.draw (g, juce::Rectangle<int> (4, 0, getWidth() - 8, getHeight()).toFloat());
}

void FavoriteDirectoryComponent::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void FavoriteDirectoryComponent::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void FavoriteDirectoryComponent::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;

    if (e.mods.isRightButtonDown())
    {
        juce::PopupMenu menu;
        menu.addItem (changeColourItemId, "Change Color...");
        menu.addItem (deleteItemId, "Delete");
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
                                juce::Rectangle<int> (e.getScreenX(), e.getScreenY(), 1, 1)),
                            juce::ModalCallbackFunction::forComponent (
                                +[] (int result, FavoriteDirectoryComponent* button)
                                {
                                    // The menu outlives this call; the pointer is null if the
                                    // button was deleted while it was open.
                                    if (button != nullptr)
                                        button->menuItemChosen (result);
                                },
                                this));
    }

    repaint();
}

void FavoriteDirectoryComponent::menuItemChosen (int result)
{
    // The callbacks may delete this button: the folder is copied first.
    const auto folder = directory;
    // A dismissed menu answers 0, which matches neither id, so nothing happens.
    if (result == changeColourItemId)
        callback.showColorDialog (folder);
    else if (result == deleteItemId)
        callback.favoriteRemove (folder);
}

void FavoriteDirectoryComponent::mouseUp (const juce::MouseEvent& e)
{
    // The flags and the repaint come before the callback, since nothing here may touch the button
    // once favoriteClicked has run.
    pressed = false;
    hovered = false;
    repaint();
    if (! e.mods.isRightButtonDown())
    {
        const auto folder = directory;
        callback.favoriteClicked (folder);
    }
}
