/*
 * Replaces the stock combo box drawing with a rounded field, the selected item's text and a
 * triangle from getArrowPath. Colours are looked up on each paint, so a scheme change shows at the
 * next repaint. Disabled boxes are drawn at about half alpha.
 */
#include "ui/shell/KivComboBox.h"
#include "core/KivConstants.h"
#include "ui/shell/KivLookAndFeel.h"

KivComboBox::KivComboBox() : juce::ComboBox (juce::String())
{
    setEditableText (false);
    // The base class's own label is a child drawn after paint, so visible text there would print
    // the selection twice.
    setColour (juce::ComboBox::textColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    setWantsKeyboardFocus (false);
}

KivComboBox::~KivComboBox() = default;

juce::Path KivComboBox::getArrowPath (int width, int height)
{
    const float W = (float) width, H = (float) height;
    // The arrow sits in a square at the right end: at 200 by 30 the square is 20 wide from x 180,
    // and the triangle is (185, 10), (195, 10), (190, 20).
    const float a = H / 1.5f, x0 = W - a, top = (H - a) / 2.0f, q = a / 4.0f;
    juce::Path p;
    p.addTriangle (x0 + q, top + q, W - q, top + q, x0 + a / 2.0f, top + 3.0f * q);
    return p;
}

void KivComboBox::drawArrow (juce::Graphics& g, int width, int height) { g.fillPath (getArrowPath (width, height)); }

void KivComboBox::paint (juce::Graphics& g)
{
    auto& lf = *KivLookAndFeel::getInstance();
    const juce::uint8 alpha = isEnabled() ? 0xff : 0x80;
    const auto background = lf.findColour (KivColourIds::background);
    const auto text = lf.findColour (KivColourIds::text);

    g.setColour (background.interpolatedWith (text, 0.1f).withAlpha (alpha));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    g.setColour (text.interpolatedWith (background, 0.1f).withAlpha (alpha));
    g.setFont (juce::Font (KivDefaultFont, 14.0f, juce::Font::bold));
    const auto selected = getSelectedItemIndex() >= 0 ? getItemText (getSelectedItemIndex()) : juce::String();
    g.drawText (selected, juce::Rectangle<int> (4, 0, getWidth() - (int) ((float) getHeight() / 1.5f), getHeight()),
                juce::Justification::centred, false);
    drawArrow (g, *this);
}
