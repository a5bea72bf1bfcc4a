/*
 * Supplies the colours, fonts and widget drawing that the user interface shares. The base
 * constructor fills in fixed default colours; applyColourScheme later loads the user's colours
 * into the shared table, reads them back and derives many of the framework's colour ids from them.
 * Typeface requests go from a name to embedded data, with a system face as the fallback. Tab
 * painting goes from drawTabButton through getTabFillArea to drawTabButtonText.
 * KivLookAndFeelSpecial has no user colours of its own, so it reads the text colour from the
 * KivLookAndFeel singleton when it creates a slider's parts.
 */
#include "ui/shell/KivLookAndFeel.h"
#include <juce_audio_utils/juce_audio_utils.h>
#include "KivBinaryData.h"
#include "core/KivConstants.h"
#include "state/settings/KivProperties.h"
#include "ui/shell/KivArrowButtonComponent.h"

namespace
{
// Replaces the alpha outright instead of scaling it, so the result does not depend on how
// transparent the source colour was.
juce::Colour withAlphaByte (juce::Colour c, juce::uint8 alpha)
{
    return juce::Colour (c.getRed(), c.getGreen(), c.getBlue(), alpha);
}

// The framework's brighter(amount) with the factor 1 / (1 + amount) given
// directly, so the numbers match the ones the colour rules are written in.
juce::Colour brighterBy (juce::Colour c, float factor)
{
    auto channel = [factor] (juce::uint8 v)
    {
        // Shrinks the distance to white and truncates: with factor 0.2 a channel of 55 becomes 255
        // - 0.2 * 200 = 215, while 255 stays 255. A smaller factor therefore gives a lighter
        // colour.
        return (juce::uint8) (255.0f - factor * (float) (255 - v));
    };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}

// The largest channel on a 0 to 1 scale, so a pure blue counts as being as bright as white.
// applyColourScheme compares these values to choose the tab text colour.
float brightnessOf (juce::Colour c) { return (float) juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) / 255.0f; }
} // namespace

//==============================================================================
KivLookAndFeelBase::KivLookAndFeelBase() { setDefaultColours(); }

KivLookAndFeelBase::~KivLookAndFeelBase() = default;

// Runs in the constructor of every derived look and feel. In KivLookAndFeel the list box, popup
// menu and scroll bar entries last only until applyColourScheme overwrites them; the table header
// entries are not touched there and keep these values.
void KivLookAndFeelBase::setDefaultColours()
{
    setColour (juce::TableHeaderComponent::highlightColourId, juce::Colour (0xff262323u));
    setColour (juce::TableHeaderComponent::textColourId, juce::Colour (0xffaaaaaau));
    setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (0x00aaaaaau));
    setColour (juce::ListBox::outlineColourId, juce::Colour (0x00aaaaaau));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00ff1212u));
    setColour (juce::ListBox::textColourId, juce::Colour (0xffaaaaaau));
    setColour (juce::ListBox::outlineColourId, juce::Colour (0x00aaaaaau));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff465e6du));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffd5dadau));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff454545u));
    setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xff434343u));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff242424u));
    setColour (juce::ScrollBar::trackColourId, juce::Colour (0xff121212u));
}

juce::CaretComponent* KivLookAndFeelBase::createCaretComponent (juce::Component* keyFocusOwner)
{
    auto* caret = new juce::CaretComponent (keyFocusOwner);
    // A colour set on the caret itself takes precedence over the caret entry in a look and feel's
    // table. The caller takes ownership of the returned caret.
    caret->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffaaaaaau));
    return caret;
}

void KivLookAndFeelBase::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

// KivLookAndFeelSpecial inherits this bold font, whereas KivLookAndFeel overrides it with a plain
// one of the same height.
juce::Font KivLookAndFeelBase::getPopupMenuFont() { return juce::Font (16.0f, juce::Font::bold); }

//==============================================================================
JUCE_IMPLEMENT_SINGLETON (KivLookAndFeel)

KivLookAndFeel::KivLookAndFeel() = default;

// Resets the singleton's static pointer, which would otherwise still point at the destroyed
// object.
KivLookAndFeel::~KivLookAndFeel() { clearSingletonInstance(); }

// Returns string literals, so the pointer stays valid and needs no freeing. Only the default
// font's name is matched without regard to case; the other names must match exactly. The result is
// a resource name for KivBinaryData, not a typeface name.
const char* KivLookAndFeel::embeddedFontFor (const juce::String& name)
{
    if (name == "Electronic Highway Sign")
        return "EHSMB_TTF";
    if (name == "Arial Black")
        return "ariblk_ttf";
    if (name == "Verdana" || name.equalsIgnoreCase (KivDefaultFont))
        return "RobotoMedium_ttf";
    return "";
}

bool KivLookAndFeel::hasEmbeddedFont (const char* resourceName)
{
    int size = 0;
    // Both conditions matter: a resource that is found but has no bytes counts as not embedded,
    // the same test getTypefaceForFont applies before it parses the data.
    return KivBinaryData::getNamedResource (resourceName, size) != nullptr && size > 0;
}

juce::Typeface::Ptr KivLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The style flags do not change the data chosen; the framework's typeface
    // cache keeps the result per name and style, so the data is parsed once.
    const char* resource = embeddedFontFor (font.getTypefaceName());
    // Names without an embedded counterpart skip this block and the fallback below, and reach the
    // framework with the font unchanged.
    if (*resource != 0)
    {
        int size = 0;
        if (const char* data = KivBinaryData::getNamedResource (resource, size); data != nullptr && size > 0)
            if (auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size))
                return typeface;
    }

    // Data that can't be read as a font falls back to the system's default
    // sans-serif face rather than to a missing family of that name.
    if (*resource != 0)
    {
        // Works on a copy because the font passed in is const; the copy keeps the height and
        // style, and only the typeface name changes.
        juce::Font fallback (font);
        fallback.setTypefaceName (juce::Font::getDefaultSansSerifFontName());
        return juce::LookAndFeel::getTypefaceForFont (fallback);
    }
    return juce::LookAndFeel::getTypefaceForFont (font);
}

void KivLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

juce::Font KivLookAndFeel::getPopupMenuFont() { return juce::Font (16.0f, juce::Font::plain); }

juce::Label* KivLookAndFeel::createSliderTextBox()
{
    auto* label = new juce::Label();
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setJustificationType (juce::Justification::centred);
    // The text editor exists only while the label is being edited, so its justification has to be
    // set each time it opens; otherwise the text would lose its centring during editing. Capturing
    // the raw pointer works because the label owns this callback.
    label->onEditorShow = [label]
    {
        if (auto* editor = label->getCurrentTextEditor())
            editor->setJustification (juce::Justification::centred);
    };
    return label;
}

juce::Label* KivLookAndFeel::createSliderTextBox (juce::Slider&) { return createSliderTextBox(); }

//==============================================================================
int KivLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int)
{
    auto& bar = button.getTabbedButtonBar();
    const int n = bar.getNumTabs();
    // Integer division shares the bar evenly and leaves the remainder at the end: 500 pixels over
    // 3 tabs gives 166 each, with 2 left over. An empty bar returns its full width, avoiding a
    // division by zero.
    return n > 0 ? bar.getWidth() / n : bar.getWidth();
}

juce::Rectangle<int> KivLookAndFeel::getTabFillArea (juce::TabBarButton& button)
{
    const auto area = button.getActiveArea();
    auto& bar = button.getTabbedButtonBar();
    const int n = bar.getNumTabs();

    // The button is located by address, since its position in the bar decides which edges are
    // trimmed.
    int index = -1;
    for (int i = n; --i >= 0;)
        if (bar.getTabButton (i) == &button)
        {
            index = i;
            break;
        }

    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // Tested before the first-tab case, so a lone tab, which is both first and last, is handled
    // here.
    if (index == n - 1)
    {
        // m is zero or negative, and the fill narrows by twice its size. With 3 tabs of 100 in a
        // bar of 300, m is -2 and the last fill is 96 wide; in a bar of 302, m is 0 and it keeps
        // all 100. The clamps below stop a very narrow tab from getting a negative size.
        const int m = juce::jmin (0, bar.getWidth() - n * w - 2);
        return { x, y, juce::jmax (0, w + 2 * m), juce::jmax (0, h) };
    }
    if (index == 0)
        return { x + 2, y, w - 4, h };
    return { x, y, w - 2, h };
}

void KivLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    // Looked up through the button, so a background colour set on one tab applies to that tab
    // alone. Tabs that are not in front use the same colour with a 5 percent share of a near-text
    // tint.
    const auto own = button.findColour (KivColourIds::background);
    const auto colour = button.getToggleState() ? own
                                                : findColour (KivColourIds::text)
                                                      .interpolatedWith (findColour (KivColourIds::background), 0.1f)
                                                      .interpolatedWith (own, 0.95f);

    g.setColour (colour);
    g.fillRoundedRectangle (getTabFillArea (button).toFloat(), 3.5f);
    drawTabButtonText (button, g, isMouseOver, isMouseDown);
}

void KivLookAndFeel::drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool, bool)
{
    const auto area = button.getTextArea().toFloat();
    float depth = area.getHeight();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    // Depth is the tab's size across the direction of its text, which for side tabs is the width.
    // It sets the number of text lines allowed below: a depth of 32 allows 2, and anything under
    // 24 allows 1.
    if (orientation == juce::TabbedButtonBar::TabsAtLeft || orientation == juce::TabbedButtonBar::TabsAtRight)
        depth = area.getWidth();

    juce::Font font (KivDefaultFont, 16.0f, juce::Font::bold);
    font.setUnderline (button.hasKeyboardFocus (false));

    juce::AffineTransform t;
    // Text is laid out from the origin, so the rotation must come before the translation. Left
    // tabs turn anticlockwise and start at the bottom left corner, reading upwards; right tabs
    // turn clockwise and start at the top right, reading downwards.
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            t = t.rotated (-juce::MathConstants<float>::halfPi).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            t = t.rotated (juce::MathConstants<float>::halfPi).translated (area.getRight(), area.getY());
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        case juce::TabbedButtonBar::TabsAtBottom:
        default: t = t.translated (area.getX(), area.getY()); break;
    }

    const auto colour =
        button.getToggleState()
            ? button.findColour (KivColourIds::border)
            : button.findColour (KivColourIds::text).interpolatedWith (button.findColour (KivColourIds::background), 0.4f);

    g.setColour (colour);
    g.setFont (font);
    // The transform stays on the graphics context, so anything drawn after this line would be
    // rotated and moved as well.
    g.addTransform (t);
    g.drawFittedText (button.getButtonText().trim(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
                      juce::jmax (1, (int) depth / 12));
}

void KivLookAndFeel::createTabButtonShape (juce::TabBarButton& button, juce::Path& p, bool, bool)
{
    const auto area = button.getActiveArea();
    const float w = (float) area.getWidth(), h = (float) area.getHeight();
    // getTabButtonOverlap returns 0 in this class, so the indent is 0 and each outline below is a
    // plain rectangle. A non-zero overlap would slope the sides into a trapezium whose wide edge
    // faces the content.
    const float indent = (float) getTabButtonOverlap (h > w ? (int) w : (int) h);

    switch (button.getTabbedButtonBar().getOrientation())
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            p.startNewSubPath (w, 0.0f);
            p.lineTo (0.0f, indent);
            p.lineTo (0.0f, h - indent);
            p.lineTo (w, h);
            p.lineTo (w, h);
            p.lineTo (w, 0.0f);
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            p.startNewSubPath (0.0f, 0.0f);
            p.lineTo (w, indent);
            p.lineTo (w, h - indent);
            p.lineTo (0.0f, h);
            p.lineTo (0.0f, h);
            p.lineTo (0.0f, 0.0f);
            break;
        case juce::TabbedButtonBar::TabsAtBottom:
            p.startNewSubPath (0.0f, 0.0f);
            p.lineTo (indent, h);
            p.lineTo (w - indent, h);
            p.lineTo (w, 0.0f);
            p.lineTo (w, 0.0f);
            p.lineTo (0.0f, 0.0f);
            break;
        case juce::TabbedButtonBar::TabsAtTop:
        default:
            p.startNewSubPath (0.0f, h);
            p.lineTo (indent, 0.0f);
            p.lineTo (w - indent, 0.0f);
            p.lineTo (w, h);
            p.lineTo (w, h);
            p.lineTo (0.0f, h);
            break;
    }
    p.closeSubPath();
    // Rounding comes after closeSubPath so that the corner where the path starts and ends is
    // rounded too.
    p = p.createPathWithRoundedCorners (2.0f);
}

//==============================================================================
void KivLookAndFeel::applyColourScheme (KivProperties& properties)
{
    // Index i selects both the setting and the colour id, so userColours must keep the order of
    // the settings. This loop has to run first, because everything below reads the new values back
    // from the table.
    for (int i = 0; i < KivProperties::numColours; ++i)
        setColour (KivColourIds::userColours[i], properties.getColour (i));

    const auto T = findColour (KivColourIds::text);
    const auto B = findColour (KivColourIds::background);
    const auto R = findColour (KivColourIds::border);
    const auto A = findColour (KivColourIds::sliderArc);
    // M1 is the text colour moved a tenth of the way towards the background, a slightly muted
    // text; M2 is the reverse, a panel shade just off the background.
    const auto M1 = T.interpolatedWith (B, 0.1f);
    const auto M2 = B.interpolatedWith (T, 0.1f);
    // The tab texts take whichever of text and background stands further
    // from the border colour in brightness; a tie takes the background.
    const auto X = std::abs (brightnessOf (T) - brightnessOf (R)) > std::abs (brightnessOf (B) - brightnessOf (R)) ? T : B;

    setColour (KivColourIds::textButtonForeground, T);
    setColour (KivColourIds::textButtonBase, B);
    setColour (juce::Label::textColourId, T);
    setColour (juce::Slider::textBoxTextColourId, M1);
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0x4cc8c8c8u));
    setColour (juce::ComboBox::buttonColourId, juce::Colour (0xcc000000u));
    setColour (juce::ComboBox::arrowColourId, T);
    setColour (juce::TabbedButtonBar::tabOutlineColourId, juce::Colour (0xffc8c8c8u));
    setColour (juce::TabbedButtonBar::tabTextColourId, withAlphaByte (X, 0xcc));
    setColour (juce::TabbedButtonBar::frontOutlineColourId, juce::Colour (0xffffffffu));
    setColour (juce::TabbedButtonBar::frontTextColourId, X);
    // Alpha 0x66 is 40 percent, which keeps selected text readable through the highlight.
    setColour (juce::TextEditor::highlightColourId, withAlphaByte (A, 0x66));
    // Text editors swap the two main colours: the text colour fills the box, so both the
    // characters and the caret take the background colour to stand out. Highlighted popup and file
    // list rows are swapped in the same way.
    setColour (juce::TextEditor::backgroundColourId, T);
    setColour (juce::TextEditor::textColourId, B);
    setColour (juce::CaretComponent::caretColourId, B);
    setColour (juce::MidiKeyboardComponent::keyDownOverlayColourId, withAlphaByte (B, 0x4c));
    setColour (juce::MidiKeyboardComponent::mouseOverKeyOverlayColourId, withAlphaByte (B, 0x80));
    setColour (juce::MidiKeyboardComponent::whiteNoteColourId, brighterBy (B, 0.2f));
    setColour (juce::TreeView::linesColourId, T);
    setColour (juce::TreeView::backgroundColourId, M2);
    setColour (juce::ListBox::textColourId, T);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, T);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, T);
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, B);
    setColour (juce::ListBox::outlineColourId, T);
    setColour (juce::ListBox::backgroundColourId, M2);
    setColour (juce::PopupMenu::backgroundColourId, M2);
    setColour (juce::PopupMenu::textColourId, T);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, T);
    setColour (juce::PopupMenu::highlightedTextColourId, B);
    // The factor is 1 / 1.8, a milder lift than the 0.2 used for the white keys: it removes under
    // half of the distance to white instead of four fifths.
    const auto scrollColour = brighterBy (B, 0.5555556f);
    setColour (juce::ScrollBar::backgroundColourId, scrollColour);
    setColour (juce::ScrollBar::trackColourId, scrollColour);
    setColour (juce::ScrollBar::thumbColourId, scrollColour);
    setColour (KivColourIds::arrow, T);
}

//==============================================================================
juce::Button* KivLookAndFeelSpecial::createSliderButton (juce::Slider&, bool isIncrement)
{
    auto* button = new KivArrowButtonComponent (isIncrement, false);
    button->vertical = true;
    // The colour is copied into the button when it is created, so a later applyColourScheme does
    // not by itself recolour an existing arrow.
    button->setColour (KivColourIds::arrow, KivLookAndFeel::getInstance()->findColour (KivColourIds::text));
    return button;
}

juce::Label* KivLookAndFeelSpecial::createSliderTextBox (juce::Slider&)
{
    auto* label = new juce::Label();
    // KivLookAndFeel::embeddedFontFor maps this name to the embedded Roboto Medium data, so the
    // face drawn need not be the one named here.
    label->setFont (juce::Font ("Verdana", 14.0f, juce::Font::bold));
    label->setColour (juce::Label::textColourId, KivLookAndFeel::getInstance()->findColour (KivColourIds::text));
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setJustificationType (juce::Justification::centred);
    return label;
}
