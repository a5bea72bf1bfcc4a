/*
 * Drives the colour dialog inside a real editor and checks both places where a colour change must
 * land: the stored properties and the shared look-and-feel. The fixture writes the scale and theme
 * 0 before it creates the editor, so its tests begin from known colours. From there the tests
 * press buttons, set selectors or pass files straight to the dialog's save and load methods.
 * Saving asks its question through a replaceable callback, so a test can answer at once, later, or
 * after the editor is gone. Colours are handled as parallel arrays of eight, where one index means
 * the same colour in selectors, settings keys, colour ids and themes.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "state/settings/KivProperties.h"
#include "ui/panels/ColourDialog.h"
#include "ui/panels/ColourThemeFile.h"
#include "ui/editor/KivComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
struct ColourDialogInEditor : ::testing::Test
{
    // Declared before the editor, so the processor is destroyed after it even if a test stops
    // early.
    KivCore core;
    std::unique_ptr<KivComponent> editor;
    // juce::TemporaryFile picks an unused name with this suffix and deletes the file when the
    // fixture is destroyed.
    juce::TemporaryFile tempFile { ".kivsamplercolor" };

    void SetUp() override
    {
        auto* properties = core.getKivProperties();
        // Scale and colours have to be in the properties before createEditor runs, or the editor
        // would be built from whatever earlier settings left behind.
        properties->setProperty (properties->scaleKey, "1.0");
        properties->setProperty (KivProperties::hideBrowserProperty, "");
        applyTheme (0);
        // The fixture owns the returned editor. A failed cast gives null, and the fatal assertion
        // in SetUp then keeps the test body from dereferencing it.
        editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor goes first, then the pump lets messages it left queued run while the
        // processor still exists.
        editor.reset();
        pumpMessages (20);
        // Later tests start from the default colours.
        applyTheme (0);
    }

    void applyTheme (int t)
    {
        auto* properties = core.getKivProperties();
        // The properties are filled first because applyColourScheme takes its colours from them.
        // Calling it before the loop would apply the previous theme.
        for (int i = 0; i < 8; ++i)
            properties->setColour (ColourThemeFile::settingsKeys()[(size_t) i],
                                   juce::Colour (ColourThemeFile::themes[(size_t) t].colours[(size_t) i]));
        KivLookAndFeel::getInstance()->applyColourScheme (*properties);
    }

    ColourDialog& dialog() { return *editor->colourDialog; }

    static void press (KivTextButtonComponent& button)
    {
        // A click needs both halves, down and up. The point (2, 2) lies inside even the smallest
        // button pressed here, which is 60 by 20.
        button.mouseDown (makeMouseEvent (button, { 2.0f, 2.0f }));
        button.mouseUp (makeMouseEvent (button, { 2.0f, 2.0f }));
    }

    // Reads by index while applyTheme writes by key, so a match also shows that index i and
    // settingsKeys()[i] address the same setting.
    juce::uint32 stored (int i) { return core.getKivProperties()->getColour (i).getARGB(); }
    static juce::uint32 lookAndFeel (int i)
    {
        return KivLookAndFeel::getInstance()->findColour (ColourThemeFile::colourIds[(size_t) i]).getARGB();
    }
};

TEST_F (ColourDialogInEditor, LayoutOfSelectorsLabelAndButtons)
{
    auto& d = dialog();
    EXPECT_EQ (d.getWidth(), 730);
    EXPECT_EQ (d.getHeight(), 450);
    // The order is not uniform: selectors 0 to 3 fill the left block row by row, while 4 to 7 run
    // down one column and then the next. Steps of 150 and 170 around a 140 by 160 selector leave
    // gaps of 10.
    const juce::Point<int> selectorPositions[8] { { 20, 60 },  { 170, 60 },  { 20, 230 }, { 170, 230 },
                                                  { 320, 60 }, { 320, 230 }, { 470, 60 }, { 470, 230 } };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (d.selectors[i].getBounds(), juce::Rectangle<int> (selectorPositions[i].x, selectorPositions[i].y, 140, 160))
            << i;
    EXPECT_EQ (d.label.getBounds(), juce::Rectangle<int> (20, 15, 500, 50));
    EXPECT_EQ (d.label.getText(), "Change colors. You may need to reopen the UI to see the changes on all UI elements.");
    const char* names[] { "Default", "Blue I", "Beige", "Blue II", "Cyan", "White" };
    for (int t = 0; t < 6; ++t)
    {
        EXPECT_EQ (d.themeButtons[t].getButtonText(), names[t]);
        // The sixth button starts at 70 + 30 * 5 = 220 and ends at 240, which leaves 20 pixels
        // before the load button at 260.
        EXPECT_EQ (d.themeButtons[t].getBounds(), juce::Rectangle<int> (620, 70 + 30 * t, 60, 20));
        EXPECT_TRUE (d.themeButtons[t].momentary);
    }
    EXPECT_EQ (d.loadButton.getBounds(), juce::Rectangle<int> (620, 260, 60, 20));
    EXPECT_EQ (d.saveButton.getBounds(), juce::Rectangle<int> (620, 290, 60, 20));
    EXPECT_EQ (d.okButton.getBounds(), juce::Rectangle<int> (325, 410, 80, 20));
    EXPECT_EQ (d.okButton.getButtonText(), "OK");
    // The dialog exists as soon as the editor does, but it has no parent until it is opened.
    EXPECT_EQ (d.getParentComponent(), nullptr);
}

TEST_F (ColourDialogInEditor, OpeningShowsTheCurrentColoursAndOkCloses)
{
    auto* helper = core.getParamHelper();
    editor->openColourDialog();
    auto& d = dialog();
    EXPECT_EQ (d.getParentComponent(), editor->content.get());
    // JUCE paints children in index order, so the last index means the dialog lies on top of the
    // other content.
    EXPECT_EQ (editor->content->getIndexOfChildComponent (&d), editor->content->getNumChildComponents() - 1);
    // With a size of 730 by 450, this centre puts the top left corner at (300, 135).
    EXPECT_EQ (d.getBounds().getCentre(), juce::Point<int> (665, 360));
    EXPECT_TRUE (helper->overlayDialogOpen);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (d.selectors[i].getCurrentColour().getARGB(), ColourThemeFile::themes[0].colours[(size_t) i]) << i;
    // This is the second colour of theme 0, so the label's text follows the theme as well.
    EXPECT_EQ (d.label.findColour (juce::Label::textColourId).getARGB(), 0xffdadadau);

    press (d.okButton);
    EXPECT_EQ (d.getParentComponent(), nullptr);
    EXPECT_FALSE (helper->overlayDialogOpen);
    pumpMessages (20);
}

TEST_F (ColourDialogInEditor, EveryThemeIsStoredAndApplied)
{
    editor->openColourDialog();
    // Theme 0 is already active, so it comes last. That way each press, including the one for the
    // default theme, really changes the colours.
    for (int t : { 1, 2, 3, 4, 5, 0 })
    {
        press (dialog().themeButtons[t]);
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (stored (i), ColourThemeFile::themes[(size_t) t].colours[(size_t) i]) << t << " " << i;
            EXPECT_EQ (lookAndFeel (i), ColourThemeFile::themes[(size_t) t].colours[(size_t) i]) << t << " " << i;
        }
        const auto key = ColourThemeFile::settingsKeys()[2];
        // The raw setting is decimal text, since getLargeIntValue does not read hex. The cast
        // keeps the low 32 bits, so 0xffefefef matches whether it was written as 4293914607 or as
        // -1052689.
        EXPECT_EQ ((juce::uint32) core.getKivProperties()->getProperty (key, {}).getLargeIntValue(),
                   ColourThemeFile::themes[(size_t) t].colours[2]);
    }
    pumpMessages (20);
}

TEST_F (ColourDialogInEditor, ASecondPressOfTheSameThemeNotifiesNoSelector)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;
    editor->openColourDialog();
    // Delivers notifications caused by opening before the counter is attached, so they are not
    // counted.
    pumpMessages (20);
    dialog().selectors[0].addChangeListener (&counter);
    press (dialog().themeButtons[5]);
    // Change messages are delivered asynchronously, so the count can be read only after a pump.
    pumpMessages (20);
    EXPECT_EQ (counter.count, 1);
    // The selectors already hold these colours, so setting them again must not broadcast: the
    // count stays at 1.
    press (dialog().themeButtons[5]);
    pumpMessages (20);
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (stored (0), 0xffa9a59du);
    // The counter is a local that dies before TearDown destroys the selector, so it must be
    // detached here or the selector would keep a dangling listener.
    dialog().selectors[0].removeChangeListener (&counter);
}

TEST_F (ColourDialogInEditor, APickedColourIsStoredOpaque)
{
    editor->openColourDialog();
    // The selector is set silently, so the explicit updateColours call is what carries the colour
    // over. The half-transparent 0x80123456 is stored with its alpha raised to ff.
    dialog().selectors[3].setCurrentColour (juce::Colour (0x80123456u), juce::dontSendNotification);
    dialog().updateColours();
    EXPECT_EQ (stored (3), 0xff123456u);
    EXPECT_EQ (lookAndFeel (3), 0xff123456u);
}

TEST_F (ColourDialogInEditor, SaveWritesTheLineAndLoadingItBackChangesNothing)
{
    ASSERT_TRUE (dialog().saveToFile (tempFile.getFile()));
    EXPECT_EQ (tempFile.getFile().loadFileAsString(),
               "0xff191919;0xffdadada;0xffefefef;0xffc03838;0xff3a3a3a;0xfff6f6f6;0xff272727;0xff414141");
    // Eight values of 10 characters plus 7 separators make 87 bytes, so there is no byte order
    // mark, trailing separator or line end.
    EXPECT_EQ (tempFile.getFile().getSize(), 87);

    ASSERT_TRUE (dialog().loadFromFile (tempFile.getFile()));
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (stored (i), ColourThemeFile::themes[0].colours[(size_t) i]) << i;
}

TEST_F (ColourDialogInEditor, SaveAddsTheExtensionAndAsksBeforeReplacing)
{
    // getNonexistentSibling yields an unused name, so the recursive delete at the end cannot
    // remove a folder that was there before.
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("colour-themes").getNonexistentSibling();
    ASSERT_TRUE (folder.createDirectory());
    juce::Array<juce::File> asked;
    std::function<void (bool)> pending;
    // Replaces the question to the user. It records which file was asked about and keeps the
    // callback, so the test decides when the answer comes and what it is.
    dialog().confirmReplace = [&] (const juce::File& existing, std::function<void (bool)> answer)
    {
        asked.add (existing);
        pending = std::move (answer);
    };
    const juce::String line = "0xff191919;0xffdadada;0xffefefef;0xffc03838;0xff3a3a3a;0xfff6f6f6;0xff272727;0xff414141";

    struct Case
    {
        const char* chosen;
        const char* written;
    };
    // The extension is recognised in any letter case. A different one, as in "my.theme", counts as
    // part of the name and gets the real extension appended.
    for (const auto& c : { Case { "mine", "mine.kivsamplercolor" }, Case { "dark.KIVSAMPLERCOLOR", "dark.KIVSAMPLERCOLOR" },
                           Case { "my.theme", "my.theme.kivsamplercolor" } })
    {
        dialog().saveChosenFile (folder.getChildFile (c.chosen));
        EXPECT_EQ (folder.getChildFile (c.written).loadFileAsString(), line) << c.chosen;
    }
    EXPECT_FALSE (folder.getChildFile ("mine").exists());
    EXPECT_TRUE (asked.isEmpty());

    // An existing file, named with or without the extension, is kept until
    // the user agrees.
    const auto existing = folder.getChildFile ("mine.kivsamplercolor");
    // Plain "mine" must get its extension before the check for an existing file, otherwise the
    // question would be skipped and the file overwritten.
    for (const auto* chosen : { "mine", "mine.kivsamplercolor" })
    {
        existing.replaceWithText ("keep");
        dialog().saveChosenFile (folder.getChildFile (chosen));
        ASSERT_EQ (asked.getLast(), existing) << chosen;
        EXPECT_EQ (existing.loadFileAsString(), "keep") << chosen;
        pending (false);
        EXPECT_EQ (existing.loadFileAsString(), "keep") << chosen;
        // The refusal ended the first request, so a new save is needed to get a fresh callback to
        // accept.
        dialog().saveChosenFile (folder.getChildFile (chosen));
        pending (true);
        EXPECT_EQ (existing.loadFileAsString(), line) << chosen;
    }

    // An answer that comes after the editor closed writes nothing.
    existing.replaceWithText ("keep");
    dialog().saveChosenFile (existing);
    // Destroys the dialog while the callback is still held. From here dialog() must not be called,
    // and the callback has to notice that its dialog is gone.
    editor.reset();
    pending (true);
    EXPECT_EQ (existing.loadFileAsString(), "keep");
    folder.deleteRecursively();
}

TEST_F (ColourDialogInEditor, LoadingFilesOfSevenSixAndNoValues)
{
    struct Case
    {
        const char* text;
        bool loads;
        // Read only when loads is true. Refused rows leave it empty, and the check then expects
        // theme 0.
        juce::uint32 expected[8];
    };
    // Seven values are the least that loads; six are refused as a whole, without storing the ones
    // that were readable.
    const Case cases[] {
        // The knob colour missing reads as opaque black; alpha is forced.
        { "0x801c1d1e;0xffdcd6d6;0xff9bdaef;0xff61cfec;0xff007997;0xff86e6ff;0xff252627",
          true,
          { 0xff1c1d1e, 0xffdcd6d6, 0xff9bdaef, 0xff61cfec, 0xff007997, 0xff86e6ff, 0xff252627, 0xff000000 } },
        { "0xff1c1d1e;0xffdcd6d6;0xff9bdaef;0xff61cfec;0xff007997;0xff86e6ff", false, {} },
        { "", false, {} },
        // Tokens after the eighth are ignored; junk around the digits is skipped.
        { "0xff8d8d88;0xff202020;0xff171717;0xff006582;0xff484848;0xff000000;0xff8d8d88;zz0xff3f3f3f;0xffffffff",
          true,
          { 0xff8d8d88, 0xff202020, 0xff171717, 0xff006582, 0xff484848, 0xff000000, 0xff8d8d88, 0xff3f3f3f } },
    };
    for (const auto& c : cases)
    {
        // Starting each case from theme 0 keeps one file's colours from hiding a failure in the
        // next.
        applyTheme (0);
        // The arguments ask for no UTF-16, no byte order mark and no line end conversion, so the
        // file holds exactly the text of the case.
        ASSERT_TRUE (tempFile.getFile().replaceWithText (c.text, false, false, nullptr));
        EXPECT_EQ (dialog().loadFromFile (tempFile.getFile()), c.loads) << c.text;
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (stored (i), c.loads ? c.expected[i] : ColourThemeFile::themes[0].colours[(size_t) i])
                << c.text << " " << i;
    }
    // A file that does not exist changes nothing either.
    EXPECT_FALSE (dialog().loadFromFile (tempFile.getFile().getSiblingFile ("missing.kivsamplercolor")));
    pumpMessages (20);
}

// Does without the fixture because the editor's lifetime is itself under test: it is destroyed
// while the dialog is still a child of its content.
TEST (ColourDialogAlone, DestroyingTheEditorWithTheDialogOpenIsSafe)
{
    KivCore core;
    std::unique_ptr<KivComponent> editor (dynamic_cast<KivComponent*> (core.createEditor()));
    editor->openColourDialog();
    editor.reset();
    pumpMessages (20);

    // The processor takes a new editor, whose dialog opens over its content.
    editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
    ASSERT_NE (editor, nullptr);
    editor->openColourDialog();
    EXPECT_EQ (editor->colourDialog->getParentComponent(), editor->content.get());
    EXPECT_TRUE (core.getParamHelper()->overlayDialogOpen);
}
} // namespace
