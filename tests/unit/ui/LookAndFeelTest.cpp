/*
 * Checks how KivLookAndFeel picks typefaces, derives its colours, shapes tab fills and supplies
 * fonts, labels and carets, and that its shared instance stays one object. Colours travel from
 * KivProperties through applyColourScheme() into the table that findColour() reads, so a test that
 * changes a property applies the scheme again before looking. Tests that build their own
 * KivLookAndFeel leave the shared one alone; the menu drawing test writes its colours to the
 * shared one.
 */
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include "core/KivConstants.h"
#include "state/settings/KivProperties.h"
#include "ui/shell/KivComboBox.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
// The initialiser is a member, so JUCE's GUI side is up before a test body starts and goes down
// only after the body's local components and look-and-feels have been destroyed.
struct LookAndFeelFixture : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
};

using LookAndFeel = LookAndFeelFixture;

// Font names are matched with their case: "Verdana" gives the medium face, "verdana" gives
// nothing. The word "default" is accepted in all three spellings tried. An unknown name must give
// an empty string and not null, which EXPECT_STREQ tells apart.
TEST_F (LookAndFeel, TypefaceNamesMapOntoTheEmbeddedFonts)
{
    struct Case
    {
        const char* name;
        const char* resource;
    };
    const Case cases[] {
        { "Electronic Highway Sign", "EHSMB_TTF" },
        { "Arial Black", "ariblk_ttf" },
        { "Verdana", "RobotoMedium_ttf" },
        { "default", "RobotoMedium_ttf" },
        { "DEFAULT", "RobotoMedium_ttf" },
        { "Default", "RobotoMedium_ttf" },
        { "verdana", "" },
        { "arial black", "" },
        { "Electronic highway sign", "" },
        { "DejaVu Sans", "" },
    };
    for (const auto& c : cases)
        EXPECT_STREQ (KivLookAndFeel::embeddedFontFor (c.name), c.resource) << c.name;
}

// The name asked for and the family stored in the font differ: "Electronic Highway Sign" comes
// back as Roboto Condensed. Each case goes from the name to the resource, then to the loaded
// typeface.
TEST_F (LookAndFeel, EveryBuildEmbedsTheThreeFaces)
{
    struct Case
    {
        const char* typefaceName;
        const char* family;
        const char* style;
    };
    const Case cases[] = {
        { "Electronic Highway Sign", "Roboto Condensed", "Regular" },
        { "Arial Black", "Roboto", "Black" },
        { "default", "Roboto", "Medium" },
    };
    KivLookAndFeel lf;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typefaceName);
        // Checked before loading, because a wrong family name further down would not tell a
        // missing resource from a wrong mapping.
        ASSERT_TRUE (KivLookAndFeel::hasEmbeddedFont (KivLookAndFeel::embeddedFontFor (c.typefaceName)));
        auto typeface = lf.getTypefaceForFont (juce::Font (c.typefaceName, 14.0f, juce::Font::plain));
        ASSERT_NE (typeface, nullptr);
        EXPECT_EQ (typeface->getName(), c.family);
        EXPECT_EQ (typeface->getStyle(), c.style);
    }
}

// Draws the stretch menu's widest item as the panel shows it and measures the
// ink: in the embedded face "STRETCH OFF" fits the menu whole, with the width
// the committed font file gives it; a fallback face is wider and the framework
// drops the last letter ("STRETCH OF").
TEST_F (LookAndFeel, MenuTextIsDrawnWholeInTheEmbeddedFace)
{
    // White on black gives the ink scan below a wide brightness gap. Both colours stay on the
    // shared instance for as long as it lives.
    auto& lf = *KivLookAndFeel::getInstance();
    lf.setColour (KivColourIds::background, juce::Colours::black);
    lf.setColour (KivColourIds::text, juce::Colours::white);
    // Components without a look-and-feel of their own draw with the default one, so it has to be
    // in place before the snapshot.
    juce::LookAndFeel::setDefaultLookAndFeel (&lf);

    KivComboBox combo;
    combo.addItemList ({ "STRETCH OFF", "CYCLIC" }, 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    combo.setBounds (0, 0, 102, 24);
    // At scale 1.0 one image pixel is one component unit, so the columns counted below compare
    // directly with a string width.
    const auto image = combo.createComponentSnapshot (combo.getLocalBounds(), true, 1.0f);
    // Reset as soon as the image exists: a failed ASSERT further down leaves the function, and the
    // default would then outlast this test.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // Text pixels are bright; the menu's face is a dark grey. The arrow
    // starts right of the text area (4 .. 90).
    int left = -1, right = -1;
    // Goes column by column; one bright pixel is enough, and the break leaves only the inner loop.
    // The first such column stays in left and the latest ends up in right, so ink in columns 6 to
    // 80 measures 80 - 6 + 1 = 75.
    for (int x = 0; x < 90; ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getBrightness() > 0.5f)
            {
                if (left < 0)
                    left = x;
                right = x;
                break;
            }
    // Fails as well when nothing bright was drawn, since left is then still -1.
    ASSERT_GE (left, 4);

    // The font is read from the resources folder beside the test sources, so the source tree must
    // be present when the test runs.
    const auto file =
        juce::File (KIV_TEST_SOURCE_DIR).getSiblingFile ("resources").getChildFile ("fonts").getChildFile ("Roboto-Medium.ttf");
    juce::MemoryBlock data;
    ASSERT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
    const juce::Font reference (juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize()));
    const float expected = reference.withHeight (14.0f).getStringWidthFloat ("STRETCH OFF");
    // The string width adds up whole letter advances, blank edges included, while the scan sees
    // only bright columns; the 3 pixels allow for that.
    EXPECT_NEAR ((float) (right - left + 1), expected, 3.0f);
    EXPECT_LT (right, 90);
}

// A bold request must return the same style as a plain one: the name alone picks the face, and
// bold selects no other.
TEST_F (LookAndFeel, EmbeddedFontsAreDrawnWhateverTheStyle)
{
    KivLookAndFeel lf;
    auto plain = lf.getTypefaceForFont (juce::Font (KivDefaultFont, 14.0f, juce::Font::plain));
    auto bold = lf.getTypefaceForFont (juce::Font ("Verdana", 14.0f, juce::Font::bold));
    ASSERT_NE (plain, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_EQ (plain->getName(), "Roboto");
    EXPECT_EQ (bold->getName(), "Roboto");
    EXPECT_EQ (plain->getStyle(), bold->getStyle());

    auto title = lf.getTypefaceForFont (juce::Font ("Arial Black", 54.0f, juce::Font::bold));
    auto titlePlain = lf.getTypefaceForFont (juce::Font ("Arial Black", 54.0f, juce::Font::plain));
    ASSERT_NE (title, nullptr);
    EXPECT_EQ (title->getStyle(), titlePlain->getStyle());
    // Without this, the equalities above would also hold if every name led to one and the same
    // face.
    EXPECT_NE (title->getStyle(), plain->getStyle());
}

// Painting before applyColourScheme() finds opaque black under these ids, while the framework ids
// checked below already hold their own values.
TEST_F (LookAndFeel, ProgramColoursAreBlackUntilTheSchemeIsApplied)
{
    KivLookAndFeel lf;
    for (int id : { 94001, 94002, 94003, 94004, 94005, 94006, 94010, 94011, 99, 100, 103 })
        EXPECT_EQ (lf.findColour (id), juce::Colour (0xff000000u)) << id;
    // The framework colours the family overrides at construction.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff454545u));
    // The alpha is 00, so the list outline is fully transparent.
    EXPECT_EQ (lf.findColour (juce::ListBox::outlineColourId), juce::Colour (0x00aaaaaau));
    EXPECT_EQ (lf.findColour (juce::ScrollBar::trackColourId), juce::Colour (0xff121212u));
}

TEST_F (LookAndFeel, TheDefaultSchemeDerivesTheFrameworkColours)
{
    KivProperties properties;
    KivLookAndFeel lf;
    lf.applyColourScheme (properties);

    // B is the default background and T the default text. Ids 99, 100 and 103 must repeat them, as
    // B, T and T.
    const juce::Colour B (0xff191919u), T (0xffdadadau);
    EXPECT_EQ (lf.findColour (94001), B);
    EXPECT_EQ (lf.findColour (94002), T);
    EXPECT_EQ (lf.findColour (94003), juce::Colour (0xffefefefu));
    EXPECT_EQ (lf.findColour (94004), juce::Colour (0xffc03838u));
    EXPECT_EQ (lf.findColour (94005), juce::Colour (0xff3a3a3au));
    EXPECT_EQ (lf.findColour (94006), juce::Colour (0xfff6f6f6u));
    EXPECT_EQ (lf.findColour (94010), juce::Colour (0xff272727u));
    EXPECT_EQ (lf.findColour (94011), juce::Colour (0xff414141u));
    EXPECT_EQ (lf.findColour (100), T);
    EXPECT_EQ (lf.findColour (99), B);
    EXPECT_EQ (lf.findColour (103), T);
    // The text is nearer the border in brightness, so tab texts use the background.
    EXPECT_EQ (lf.findColour (juce::TabbedButtonBar::frontTextColourId), B);
    // 0xcc is 204 of 255, so tabs that are not in front use the same colour at 80 percent opacity.
    EXPECT_EQ (lf.findColour (juce::TabbedButtonBar::tabTextColourId), B.withAlpha ((juce::uint8) 0xcc));
    // A tenth of the way from B to T: with 25 and 218 per channel that is about 25 + 0.1 * 193 =
    // 44.
    EXPECT_EQ (lf.findColour (juce::PopupMenu::backgroundColourId), B.interpolatedWith (T, 0.1f));
    // Text editors are inverted: the text colour fills them and the background colour writes in
    // them.
    EXPECT_EQ (lf.findColour (juce::TextEditor::backgroundColourId), T);
    EXPECT_EQ (lf.findColour (juce::TextEditor::textColourId), B);
    // 255 - 0.5555556 * (255 - 0x19) = 127.2, truncated.
    EXPECT_EQ (lf.findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xff7f7f7fu));
}

// Per channel the first border is 128, with the background at 32 and the text at 224: both are 96
// away, and the tie goes to the background. With the border at 16 the distances are 16 and 208, so
// the text wins.
TEST_F (LookAndFeel, TabTextsTakeWhicheverColourStandsFurtherFromTheBorder)
{
    KivProperties properties;
    properties.setColour (backgroundColourProperty, juce::Colour (0xff202020u));
    properties.setColour (textColourProperty, juce::Colour (0xffe0e0e0u));
    properties.setColour (borderColourProperty, juce::Colour (0xff808080u)); // equally far: a tie
    KivLookAndFeel lf;
    lf.applyColourScheme (properties);
    EXPECT_EQ (lf.findColour (juce::TabbedButtonBar::frontTextColourId), juce::Colour (0xff202020u));

    properties.setColour (borderColourProperty, juce::Colour (0xff101010u)); // the text is further
    lf.applyColourScheme (properties);
    EXPECT_EQ (lf.findColour (juce::TabbedButtonBar::frontTextColourId), juce::Colour (0xffe0e0e0u));
}

// Five tabs share 500 pixels, 100 each. The first fill loses 2 pixels on both sides, a middle one
// 2 on the right, and the last one 4 on the right.
TEST_F (LookAndFeel, TabsShareTheBarAndTheOuterOnesAreInset)
{
    KivLookAndFeel lf;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (&lf);
    for (auto name : { "ALL", "LAYER A", "LAYER B", "LAYER C", "LAYER D" })
        bar.addTab (name, juce::Colours::transparentBlack, -1);
    bar.setBounds (0, 0, 500, 22);

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (bar.getTabButton (i)->getWidth(), 100) << i;
    EXPECT_EQ (KivLookAndFeel::getTabFillArea (*bar.getTabButton (0)), juce::Rectangle<int> (2, 0, 96, 22));
    EXPECT_EQ (KivLookAndFeel::getTabFillArea (*bar.getTabButton (2)), juce::Rectangle<int> (0, 0, 98, 22));
    EXPECT_EQ (KivLookAndFeel::getTabFillArea (*bar.getTabButton (4)), juce::Rectangle<int> (0, 0, 96, 22));

    // A single tab is drawn by the last-tab rule: at full width once the bar
    // is two pixels wider than the tab.
    juce::TabbedButtonBar single (juce::TabbedButtonBar::TabsAtTop);
    single.setLookAndFeel (&lf);
    single.addTab ("ONE", juce::Colours::transparentBlack, -1);
    single.setBounds (0, 0, 100, 22);
    EXPECT_EQ (KivLookAndFeel::getTabFillArea (*single.getTabButton (0)).getWidth(), 96);

    // A component does not own its look-and-feel, so both bars let go of lf before it is
    // destroyed.
    bar.setLookAndFeel (nullptr);
    single.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, PopupMenusAndValueLabels)
{
    KivLookAndFeel lf;
    KivLookAndFeelSpecial special;
    EXPECT_FALSE (lf.getPopupMenuFont().isBold());
    EXPECT_EQ (lf.getPopupMenuFont().getHeight(), 16.0f);
    EXPECT_TRUE (special.getPopupMenuFont().isBold());

    // The create methods return raw pointers that the caller owns, hence the unique_ptr here and
    // for the caret.
    std::unique_ptr<juce::Label> label (lf.createSliderTextBox());
    EXPECT_TRUE (label->getText().isEmpty());
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);

    juce::TextEditor owner;
    std::unique_ptr<juce::CaretComponent> caret (lf.createCaretComponent (&owner));
    EXPECT_EQ (caret->findColour (juce::CaretComponent::caretColourId), juce::Colour (0xffaaaaaau));

    // No scheme was applied to lf, so these are the values it has from construction.
    EXPECT_EQ (lf.getActualTextColour (owner), juce::Colour (0xffaaaaaau));
    EXPECT_EQ (lf.getActualBackgroundColour (owner), juce::Colour (0xff424141u));
}

TEST_F (LookAndFeel, TheSharedInstanceIsOneObject)
{
    auto* first = KivLookAndFeel::getInstance();
    EXPECT_EQ (first, KivLookAndFeel::getInstance());
    // A separate instance destroyed does not clear the shared one.
    {
        KivLookAndFeel other;
    }
    // getInstance() would build a new object if the pointer had been cleared; this call would
    // return null instead and so shows the loss.
    EXPECT_EQ (KivLookAndFeel::getInstanceWithoutCreating(), first);
}
} // namespace
