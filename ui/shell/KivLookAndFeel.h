#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class KivProperties;

// The colour ids of the program's own colour table entries. The eight user
// colours come first, in the order of the settings keys; 99, 100 and 103 are
// the defaults of the text and arrow buttons.
struct KivColourIds
{
    static constexpr int background = 94001;
    static constexpr int text = 94002;
    static constexpr int border = 94003;
    static constexpr int sliderArc = 94004;
    static constexpr int background2 = 94005;
    static constexpr int waveform = 94006;
    static constexpr int waveformBackground = 94010;
    static constexpr int knob = 94011;
    static constexpr int textButtonBase = 99;
    static constexpr int textButtonForeground = 100;
    static constexpr int arrow = 103;

    static constexpr int userColours[8] { background, text, border, sliderArc, background2, waveform, waveformBackground, knob };
};

// The two colours every control can ask a look and feel for, whatever it is.
class IKivLookAndFeel
{
public:
    virtual juce::Colour getActualTextColour (juce::Component&) = 0;
    virtual juce::Colour getActualBackgroundColour (juce::Component&) = 0;

protected:
    ~IKivLookAndFeel() = default;
};

// What every look and feel of the program shares: the framework colours it
// overrides, no button backgrounds or text-editor outlines, plain popup
// backgrounds and a grey caret. Message thread.
class KivLookAndFeelBase : public juce::LookAndFeel_V4, public IKivLookAndFeel
{
public:
    KivLookAndFeelBase();
    ~KivLookAndFeelBase() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    juce::Colour getActualTextColour (juce::Component&) override { return juce::Colour (0xffaaaaaau); }
    juce::Colour getActualBackgroundColour (juce::Component&) override { return juce::Colour (0xff424141u); }

    void setDefaultColours();
};

// The one look and feel of the process: the colour table with the user's
// colours, the embedded fonts behind the typeface names the program asks
// for, and the program's tab buttons and value labels. It is created on first
// use and lives until the process ends; every editor of every plug-in
// instance in the process shares it. Message thread (the accessor itself is
// safe from any thread).
class KivLookAndFeel : public KivLookAndFeelBase
{
public:
    KivLookAndFeel();
    ~KivLookAndFeel() override;

    JUCE_DECLARE_SINGLETON (KivLookAndFeel, false)

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    void drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) override {}
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    juce::Label* createSliderTextBox();
    juce::Label* createSliderTextBox (juce::Slider&) override;

    int getTabButtonSpaceAroundImage() override { return 0; }
    int getTabButtonOverlap (int) override { return 0; }
    int getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth) override;
    void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTabButtonText (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void drawTabAreaBehindFrontButton (juce::TabbedButtonBar&, juce::Graphics&, int, int) override {}
    void createTabButtonShape (juce::TabBarButton& button, juce::Path& path, bool isMouseOver, bool isMouseDown) override;

    // The rectangle drawTabButton fills for a tab (before the corner rounding).
    static juce::Rectangle<int> getTabFillArea (juce::TabBarButton& button);

    // Copies the user's eight colours from the settings into the table and
    // derives from them the framework colours and the button defaults.
    void applyColourScheme (KivProperties& properties);

    // Which embedded data a typeface name is drawn with: "EHSMB_TTF",
    // "ariblk_ttf", "RobotoMedium_ttf", or empty for the framework's choice.
    static const char* embeddedFontFor (const juce::String& typefaceName);

    // True when the program was built with that font embedded.
    static bool hasEmbeddedFont (const char* resourceName);

private:
    JUCE_DECLARE_NON_COPYABLE (KivLookAndFeel)
};

// The look of the increment/decrement control: bold popup menus, a bold
// number box and arrow buttons in the text colour. Each control owns one.
class KivLookAndFeelSpecial : public KivLookAndFeelBase
{
public:
    KivLookAndFeelSpecial() = default;
    ~KivLookAndFeelSpecial() override = default;

    juce::Button* createSliderButton (juce::Slider&, bool isIncrement) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
};
