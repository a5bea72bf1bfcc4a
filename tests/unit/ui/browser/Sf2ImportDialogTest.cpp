/*
 * Exercises the SF2 import dialog with a small bank that is built in code, written to a temporary
 * folder and parsed by the real loader. Opening hands the parsed sound to the dialog, fills the
 * list of sub-sounds and sets an export folder. From then on the selection decides the file
 * prefix, while selection and folder together decide whether import is enabled. Importing uses up
 * the sound and writes WAV files to the folder, whereas cancelling keeps it. Tests look at the
 * controls, at the files written and at the error texts collected.
 */
#include "BrowserTestSupport.h"
#include "unit/sf2/Sf2TestBank.h"
#include "core/ParamHelper.h"
#include "platform/sf2/SF2Sound.h"
#include "ui/browser/Sf2ImportDialog.h"

using namespace browsertest;

namespace
{
struct Sf2Dialog : ::testing::Test
{
    KivCore core;
    juce::Component content;
    std::unique_ptr<Sf2ImportDialog> dialog;
    juce::StringArray errors;
    TempFolder temp;

    void SetUp() override
    {
        finishLoads (core);
        content.setSize (1330, 720);
        dialog = std::make_unique<Sf2ImportDialog> (core, content);
        // Error texts land in a list instead of being presented, so a test can require that an
        // import reported none.
        dialog->errorReporter.presenter = [this] (const juce::String& text)
        {
            errors.add (text);
        };
    }

    void TearDown() override
    {
        // The presenter writes to errors, which is declared after dialog and would otherwise be
        // destroyed before it.
        dialog.reset();
        finishLoads (core);
    }

    // Opens the dialog on a bank of three presets, as the preset browser does.
    void open (const juce::StringArray& itemNames, const juce::Array<int>& ids)
    {
        auto bank = sf2test::simpleBank();
        bank.presets.clear();
        // The three presets share one instrument and differ in name and number. The list shows the
        // names a test passes in, not these.
        for (int i = 0; i < 3; ++i)
            bank.presets.push_back ({ "P" + std::to_string (i), i, 0, { { { sf2test::instrument (0) } } } });
        const auto file = sf2test::writeBank (temp.file ("Bank.sf2"), bank.build());
        auto sound = std::make_unique<sfzero::SF2Sound> (file);
        ASSERT_TRUE (sound->loadRegions());
        // The dialog owns the sound from here on, and hasSound() tells whether it still does.
        dialog->setSound (file, std::move (sound));
        content.addAndMakeVisible (*dialog);
        // The opener sets this flag, not the dialog, so it is set by hand here. Cancelling has to
        // clear it.
        core.getParamHelper()->overlayDialogOpen = true;
        // Names and ids run in parallel. An id is the sub-sound's index plus one, because JUCE
        // keeps id 0 for "nothing selected".
        for (int i = 0; i < itemNames.size(); ++i)
            dialog->subSoundBox.addItem (itemNames[i], ids[i]);
        // Selected silently, then the callback is called by hand, so the prefix is filled in at
        // once and not by a later message. The path below is handled the same way.
        dialog->subSoundBox.setSelectedItemIndex (0, juce::dontSendNotification);
        dialog->comboBoxChanged (&dialog->subSoundBox);
        dialog->exportPathEditor.setText (temp.dir.getFullPathName(), juce::dontSendNotification);
        dialog->textEditorTextChanged (dialog->exportPathEditor);
    }

    void press (juce::Component& button)
    {
        button.mouseDown (makeMouseEvent (button, { 2.0f, 2.0f }));
        button.mouseUp (makeMouseEvent (button, { 2.0f, 2.0f }));
    }
};

TEST_F (Sf2Dialog, ControlsSitWhereTheLayoutPutsThem)
{
    // Centred in the content: 665 and 360 are half of 1330 and 720, less half of the dialog's 650
    // by 250.
    EXPECT_EQ (dialog->getBounds(), juce::Rectangle<int> (665 - 325, 360 - 125, 650, 250));
    EXPECT_EQ (dialog->importButton.getBounds(), juce::Rectangle<int> (122, 210, 80, 24));
    EXPECT_EQ (dialog->exportAllButton.getBounds(), juce::Rectangle<int> (284, 210, 80, 24));
    EXPECT_EQ (dialog->cancelButton.getBounds(), juce::Rectangle<int> (446, 210, 80, 24));
    EXPECT_EQ (dialog->chooseButton.getBounds(), juce::Rectangle<int> (545, 90, 50, 23));
    EXPECT_EQ (dialog->titleLabel.getText(), "Sf2 import options:");
    EXPECT_EQ (dialog->subSoundLabel.getText(), "Choose sub-sound:");
    EXPECT_EQ (dialog->pathLabel.getText(), "Sample export path:");
    EXPECT_EQ (dialog->prefixLabel.getText(), "Sample file prefix:");
    EXPECT_EQ (dialog->statusLabel.findColour (juce::Label::textColourId), juce::Colour (0xffffff00u));
    // The dialog is given the content when it is built but becomes its child only when it is
    // opened.
    EXPECT_EQ (dialog->getParentComponent(), nullptr);
    EXPECT_FALSE (dialog->hasSound());
}

TEST_F (Sf2Dialog, PrefixIsTheSelectedSubSoundsOwnName)
{
    // Sub-sound 1 has no name: ids 1 and 3 are listed.
    open ({ "0: Lead:Soft", "2: Pad" }, { 1, 3 });
    // Both colons turn into dashes, the one after the number and the one inside the name.
    EXPECT_EQ (dialog->prefixEditor.getText(), "0- Lead-Soft");

    // Id 3 sits at position 1.
    dialog->subSoundBox.setSelectedId (3, juce::dontSendNotification);
    dialog->comboBoxChanged (&dialog->subSoundBox);
    // Using the id less one as a list position would give 2, past the end of this list of two.
    EXPECT_EQ (dialog->prefixEditor.getText(), "2- Pad");
}

TEST_F (Sf2Dialog, WithAnUnnamedFirstSubSoundTheFirstListedOneIsImported)
{
    // The first entry has id 2, so position and id less one differ from the start.
    open ({ "1: B", "2: C" }, { 2, 3 });
    EXPECT_EQ (dialog->subSoundBox.getSelectedId(), 2);
    EXPECT_EQ (dialog->prefixEditor.getText(), "1- B");
    EXPECT_TRUE (dialog->importButton.isEnabled());

    press (dialog->importButton);
    // Checked before the loads finish: the sound leaves the dialog during the click.
    EXPECT_FALSE (dialog->hasSound());
    finishLoads (core);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_GT (temp.dir.findChildFiles (juce::File::findFiles, false, "1- B*.wav").size(), 0);
    // One sub-sound, not every one saved as a preset.
    EXPECT_EQ (temp.dir.findChildFiles (juce::File::findFiles, false, "*.kivsmpl").size(), 0);
}

TEST_F (Sf2Dialog, WithoutASelectionImportIsDisabled)
{
    open ({ "0: A", "1: B" }, { 1, 2 });
    // Id 0 clears the selection, which must also empty the prefix.
    dialog->subSoundBox.setSelectedId (0, juce::dontSendNotification);
    dialog->comboBoxChanged (&dialog->subSoundBox);
    EXPECT_FALSE (dialog->importButton.isEnabled());
    EXPECT_EQ (dialog->prefixEditor.getText(), "");
    dialog->importButton.setToggleState (true, juce::sendNotificationSync); // even a click that gets through
    // Without a selection the handler returns with the sound kept, the dialog open and no preset
    // files written.
    EXPECT_TRUE (dialog->hasSound());
    EXPECT_EQ (dialog->getParentComponent(), &content);
    finishLoads (core);
    EXPECT_EQ (temp.dir.findChildFiles (juce::File::findFiles, false, "*.kivsmpl").size(), 0);

    // Choosing a sub-sound enables it again.
    dialog->subSoundBox.setSelectedId (2, juce::dontSendNotification);
    dialog->comboBoxChanged (&dialog->subSoundBox);
    EXPECT_TRUE (dialog->importButton.isEnabled());
}

TEST_F (Sf2Dialog, ImportLoadsTheChosenSubSoundOnce)
{
    open ({ "0: P0", "1: P1", "2: P2" }, { 1, 2, 3 });
    dialog->subSoundBox.setSelectedId (2, juce::dontSendNotification);
    dialog->comboBoxChanged (&dialog->subSoundBox);
    press (dialog->importButton);
    finishLoads (core);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_FALSE (dialog->hasSound());
    EXPECT_GT (temp.dir.findChildFiles (juce::File::findFiles, false, "*.wav").size(), 0);
    EXPECT_EQ (temp.dir.findChildFiles (juce::File::findFiles, false, "*.kivsmpl").size(), 0);

    // With the sound consumed the buttons do nothing until the next bank.
    dialog->setVisible (true);
    // Put back on the content so that Cancel would have something to close. That it stays there
    // shows the press was ignored.
    content.addAndMakeVisible (*dialog);
    press (dialog->cancelButton);
    EXPECT_EQ (dialog->getParentComponent(), &content);
}

TEST_F (Sf2Dialog, CancelClosesAndKeepsTheSound)
{
    open ({ "0: P0" }, { 1 });
    press (dialog->cancelButton);
    EXPECT_EQ (dialog->getParentComponent(), nullptr);
    EXPECT_FALSE (core.getParamHelper()->overlayDialogOpen);
    // Unlike an import, cancelling leaves the sound with the dialog.
    EXPECT_TRUE (dialog->hasSound());
}

TEST_F (Sf2Dialog, ExportFolderCheck)
{
    open ({ "0: P0" }, { 1 });
    // One path as typed, with the status text and import state it should lead to.
    struct Case
    {
        juce::String path;
        juce::String status;
        bool importEnabled;
    };
    // An empty path counts as a folder that does not exist.
    std::vector<Case> cases {
        { temp.dir.getFullPathName(), "", true },
        { temp.file ("missing").getFullPathName(), Sf2ImportDialog::directoryNotExistsText, false },
        { "", Sf2ImportDialog::directoryNotExistsText, false },
    };
    // A read-only folder, and a missing one inside it (root writes anywhere:
    // then the case cannot be made).
    const auto locked = temp.file ("locked");
    locked.createDirectory();
    locked.setReadOnly (true);
    if (! locked.hasWriteAccess())
    {
        cases.push_back ({ locked.getFullPathName(), Sf2ImportDialog::noWriteAccessText, false });
        // Missing as well, but reported as lacking write access: the locked parent decides the
        // message, while a missing folder under a writable parent gets the other text.
        cases.push_back ({ locked.getChildFile ("new").getFullPathName(), Sf2ImportDialog::noWriteAccessText, false });
    }

    for (const auto& c : cases)
    {
        dialog->exportPathEditor.setText (c.path, juce::sendNotification);
        // The text editor reports changes through a posted message, so the check has not run until
        // messages are pumped.
        pumpMessages (20);
        EXPECT_EQ (dialog->statusLabel.getText(), c.status) << c.path;
        EXPECT_EQ (dialog->importButton.isEnabled(), c.importEnabled) << c.path;
        // Stays enabled for every path in the table, unlike import.
        EXPECT_TRUE (dialog->exportAllButton.isEnabled());
    }
    // Undone so that the folder does not stay read-only on disk after the test.
    locked.setReadOnly (false);
    EXPECT_EQ (Sf2ImportDialog::noWriteAccessText, "No write accress. Please change permissions or choose another directory.");
}

TEST_F (Sf2Dialog, PrefixAcceptsOnlyItsCharactersUpToAHundred)
{
    auto& prefix = dialog->prefixEditor;
    prefix.setText ({}, juce::dontSendNotification);
    // Inserted text passes the editor's input filter, which setText() bypasses. Slash, colon and
    // full stop are dropped, leaving 10 of 13 characters.
    prefix.insertTextAtCaret ("ab/c:d_e-f 9.");
    EXPECT_EQ (prefix.getText(), "abcd_e-f 9");
    prefix.insertTextAtCaret (juce::String::repeatedString ("x", 200));
    // The long insertion is cut, not refused: 10 characters are there already, so 90 of the 200
    // fit.
    EXPECT_EQ (prefix.getText().length(), 100);
}

TEST_F (Sf2Dialog, ChooseTakesAFolderWhoseParentExists)
{
    open ({ "0: P0" }, { 1 });
    ChooserStub stub (dialog->fileChooser);
    press (dialog->chooseButton);
    ASSERT_EQ (stub.requests.size(), 1u);
    EXPECT_EQ (stub.last().title, "Load Preset");
    // The chooser starts in the folder that open() put into the path field.
    EXPECT_EQ (stub.last().start, temp.dir);
    EXPECT_EQ (stub.last().flags, KivAsyncFileChooser::openFolderFlags);

    // Not even the parent "no/such" exists, so the answer is ignored and the old path stays.
    stub.answer (temp.file ("no/such/folder"));
    EXPECT_EQ (dialog->exportPathEditor.getText(), temp.dir.getFullPathName());

    const auto chosen = temp.file ("samples");
    chosen.createDirectory();
    // Calls the handler directly, this time with a folder that exists.
    dialog->exportFolderChosen (chosen);
    EXPECT_EQ (dialog->exportPathEditor.getText(), chosen.getFullPathName());
    EXPECT_EQ (dialog->statusLabel.getText(), "");
}
} // namespace
