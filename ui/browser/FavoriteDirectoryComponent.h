#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include "ui/browser/IFavoriteDirectoryCallback.h"

// A favourite folder above the path box: a rounded button in the user's
// colour with the folder's name. A click opens the folder; the context menu
// recolours or deletes the favourite. Message thread.
class FavoriteDirectoryComponent : public juce::Component
{
public:
    static constexpr int changeColourItemId = 2;
    static constexpr int deleteItemId = 1;

    FavoriteDirectoryComponent (juce::File directory, IFavoriteDirectoryCallback& callback);
    ~FavoriteDirectoryComponent() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // The context menu's answer.
    void menuItemChosen (int result);

    // What paint draws: the fill and the name's colour.
    juce::Colour getFillColour() const;
    juce::Colour getTextColour() const;

    // The button width for a folder name: its text width plus 12.
    static int widthFor (const juce::String& name, const juce::Font& font);

    bool pressed = false;
    bool hovered = false;
    juce::File directory;
    IFavoriteDirectoryCallback& callback;
    juce::Font font;
    juce::Colour colour;

private:
    juce::Colour getBaseColour() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FavoriteDirectoryComponent)
};
