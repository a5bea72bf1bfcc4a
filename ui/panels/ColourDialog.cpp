/*
 * Lets the user edit the interface colours through one selector per colour, pick a built-in theme,
 * or load and save a theme file. Edits, themes and loaded files all end in updateColours, which
 * stores the selectors' colours in the settings and tells the listener. setData goes the other way
 * and fills the selectors from the colours in force, so a loaded file must reach the look and feel
 * before it runs. The selectors, settings keys, colour ids and theme colours share one index
 * order. open shows the dialog and OK takes it off its parent again, without deleting it.
 */
#include "ui/panels/ColourDialog.h"
#include "core/IPresetSelectorInterface.h"
#include "core/ParamHelper.h"
#include "state/settings/KivProperties.h"
#include "ui/panels/ColourThemeFile.h"
#include "ui/shell/IKivColourComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
// Where each colour's selector sits: column and row, in the file's order.
constexpr int selectorColumn[ColourDialog::numColours] { 0, 1, 0, 1, 2, 2, 3, 3 };
// Read together with the columns: index 4 is column 2, row 0, which the constructor places at x =
// 320, y = 60.
constexpr int selectorRow[ColourDialog::numColours] { 0, 0, 1, 1, 0, 1, 0, 1 };

// Shrinks each channel's distance to white by the factor 1.05 and keeps the alpha. Black goes from
// 0 to 12, while 255 stays 255, so no channel can overflow.
juce::Colour brightenedByFivePercent (juce::Colour c)
{
    auto channel = [] (juce::uint8 v)
    {
        return (juce::uint8) (255.0f - (float) (255 - v) / 1.05f);
    };
    return juce::Colour (channel (c.getRed()), channel (c.getGreen()), channel (c.getBlue()), c.getAlpha());
}
} // namespace

ColourDialog::ColourDialog (IPresetSelectorInterface& selector, juce::Component* parentComponent, IKivColourComponent* listener)
    : selectors {
          { juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour | juce::ColourSelector::showColourspace, 4, 7 },
          { juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour | juce::ColourSelector::showColourspace, 4, 7 },
          { juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour | juce::ColourSelector::showColourspace, 4, 7 },
          { juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour | juce::ColourSelector::showColourspace, 4, 7 },
          { juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour | juce::ColourSelector::showColourspace, 4, 7 },
          { juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour | juce::ColourSelector::showColourspace, 4, 7 },
          { juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour | juce::ColourSelector::showColourspace, 4, 7 },
          { juce::ColourSelector::showColourAtTop | juce::ColourSelector::editableColour | juce::ColourSelector::showColourspace, 4, 7 },
      },
      parent (parentComponent), colourListener (listener), presetSelector (selector)
{
    // This already calls resized, which does nothing yet because the dialog has no parent to
    // centre in.
    setSize (730, 450);

    for (int i = 0; i < numColours; ++i)
    {
        auto& s = selectors[i];
        s.setColour (juce::ColourSelector::backgroundColourId, juce::Colours::transparentBlack);
        s.setBounds (20 + 150 * selectorColumn[i], 60 + 170 * selectorRow[i], 140, 160);
        s.addChangeListener (this);
        addAndMakeVisible (s);
    }

    label.setText ("Change colors. You may need to reopen the UI to see the changes on all UI elements.",
                   juce::dontSendNotification);
    // Only a starting value; setData and updateColours replace it with the theme's text colour.
    label.setColour (juce::Label::textColourId, juce::Colours::black);
    label.setBounds (margin + 10, margin + 5, 500, 50);
    addAndMakeVisible (label);

    for (int t = 0; t < numThemes; ++t)
    {
        auto& button = themeButtons[t];
        button.setButtonText (ColourThemeFile::themes[(size_t) t].name);
        button.momentary = true;
        button.setBounds (620, 70 + 30 * t, 60, 20);
        button.addListener (this);
        addAndMakeVisible (button);
    }

    loadButton.setBounds (620, 260, 60, 20);
    loadButton.onClick = [this]
    {
        // onClick runs for the release as well, so the toggle state is checked to open just one
        // chooser per click.
        if (loadButton.getToggleState())
            chooseFile (false);
    };
    addAndMakeVisible (loadButton);

    saveButton.setBounds (620, 290, 60, 20);
    saveButton.onClick = [this]
    {
        if (saveButton.getToggleState())
            chooseFile (true);
    };
    addAndMakeVisible (saveButton);

    okButton.setBounds (getWidth() / 2 - 40, getHeight() - 40, 80, 20);
    okButton.addListener (this);
    addAndMakeVisible (okButton);
}

ColourDialog::~ColourDialog()
{
    for (auto& s : selectors)
        s.removeChangeListener (this);
}

// The selectors are filled before the dialog is shown, so it doesn't appear with colours left from
// an earlier use.
void ColourDialog::open()
{
    setData();
    if (parent != nullptr)
    {
        parent->addAndMakeVisible (this);
        toFront (false);
        // Joining a parent doesn't change the dialog's size, so the centring has to be called by
        // hand.
        resized();
        parent->repaint();
    }
    // Stays set until OK clears it in buttonClicked.
    presetSelector.getParamHelper()->overlayDialogOpen = true;
}

void ColourDialog::setData()
{
    // A selector whose colour changes sends a change message, which comes back through
    // changeListenerCallback and stores the same colours again.
    for (int i = 0; i < numColours; ++i)
        selectors[i].setCurrentColour (findColour (ColourThemeFile::colourIds[(size_t) i]), juce::sendNotification);
    label.setColour (juce::Label::textColourId, findColour (KivColourIds::text));
}

// Writes all colours, whichever selector changed, and can therefore be called repeatedly without
// harm.
void ColourDialog::updateColours()
{
    auto* properties = presetSelector.getKivProperties();
    const auto& keys = ColourThemeFile::settingsKeys();
    // Stored colours are made opaque, whatever alpha a selector holds.
    for (int i = 0; i < numColours; ++i)
        properties->setColour (keys[(size_t) i], selectors[i].getCurrentColour().withAlpha ((juce::uint8) 0xff));

    if (colourListener != nullptr)
        colourListener->colourChanged();

    if (parent != nullptr)
        parent->repaint();
    // Comes after the listener's turn, so a text colour that it has applied is picked up here.
    label.setColour (juce::Label::textColourId, findColour (KivColourIds::text));
}

void ColourDialog::changeListenerCallback (juce::ChangeBroadcaster*) { updateColours(); }

void ColourDialog::buttonClicked (juce::Button* button)
{
    // Momentary buttons report their press and their release; only the press acts.
    if (! button->getToggleState())
        return;

    for (int t = 0; t < numThemes; ++t)
    {
        if (button != &themeButtons[t])
            continue;
        const auto& theme = ColourThemeFile::themes[(size_t) t];
        for (int i = 0; i < numColours; ++i)
            selectors[i].setCurrentColour (juce::Colour (theme.colours[(size_t) i]), juce::sendNotification);
        // The selectors' change messages arrive later through the message loop; this direct call
        // applies the theme at once.
        updateColours();
        return;
    }

    if (button == &okButton)
    {
        // Asks for the actual parent instead of using the stored pointer, so the removal also
        // works if the dialog was added elsewhere.
        if (auto* p = getParentComponent())
            p->removeChildComponent (this);
        presetSelector.getParamHelper()->overlayDialogOpen = false;
        updateColours();
    }
}

juce::File ColourDialog::getStartFolder() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

void ColourDialog::chooseFile (bool save)
{
    // Saving proposes a file name in the folder, not the folder's own name.
    const auto start = save ? getStartFolder().getChildFile (defaultThemeName + themeExtension) : getStartFolder();
    // Held in a member because launchAsync returns at once and the chooser must live until its
    // callback has run.
    fileChooser = std::make_unique<juce::FileChooser> (save ? "Save colors" : "Load colors", start, "*.kivsamplercolor", true);
    const int flags = (save ? juce::FileBrowserComponent::saveMode : juce::FileBrowserComponent::openMode) |
                      juce::FileBrowserComponent::canSelectFiles;
    // The dialog may be deleted while the chooser is open; the safe pointer then turns null and
    // the callback does nothing.
    juce::Component::SafePointer<ColourDialog> safeThis (this);
    fileChooser->launchAsync (flags,
                              [safeThis, save] (const juce::FileChooser& chooser)
                              {
                                  const auto file = chooser.getResult();
                                  // A cancelled chooser yields an empty path.
                                  if (safeThis == nullptr || file.getFullPathName().isEmpty())
                                      return;
                                  if (save)
                                      safeThis->saveChosenFile (file);
                                  else
                                      safeThis->loadFromFile (file);
                              });
}

// Appends the extension instead of replacing one, so a name like "dark.v2" keeps its ".v2". The
// folder stays the same.
juce::File ColourDialog::withThemeExtension (const juce::File& file)
{
    if (file.hasFileExtension (themeExtension))
        return file;
    return file.getSiblingFile (file.getFileName() + themeExtension);
}

void ColourDialog::saveChosenFile (const juce::File& chosen)
{
    // Load lists only theme files: a name typed without the extension gets
    // it, and a file already there is replaced only when the user says so.
    const auto target = withThemeExtension (chosen);
    // The check uses the final name: the extension may have been added after the chooser closed,
    // so the chooser can't have asked about this file.
    if (! target.exists())
    {
        saveToFile (target);
        return;
    }

    juce::Component::SafePointer<ColourDialog> safeThis (this);
    auto answer = [safeThis, target] (bool replace)
    {
        if (safeThis != nullptr && replace)
            safeThis->saveToFile (target);
    };
    // If set, this callback takes the place of the message box. It gets the target and must pass
    // the decision to answer; nothing is written until that is called with true.
    if (confirmReplace)
    {
        confirmReplace (target, answer);
        return;
    }
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Save colors",
                                        "\"" + target.getFileName() + "\" already exists. Do you want to replace it?", "Replace",
                                        "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([answer] (int result) { answer (result != 0); }));
}

// Takes the colours from the look and feel, not from the selectors, with their alpha. A failed
// write is reported to the user and returned as false.
bool ColourDialog::saveToFile (const juce::File& file)
{
    auto* lf = KivLookAndFeel::getInstance();
    ColourThemeFile::Colours colours {};
    for (int i = 0; i < numColours; ++i)
        colours[(size_t) i] = lf->findColour (ColourThemeFile::colourIds[(size_t) i]).getARGB();
    if (ColourThemeFile::write (file, colours))
        return true;
    errorReporter.report ("The colors could not be written to \"" + file.getFullPathName() + "\".");
    return false;
}

bool ColourDialog::loadFromFile (const juce::File& file)
{
    const auto colours = ColourThemeFile::read (file);
    // Nothing has been changed at this point, so an unreadable file leaves the current colours as
    // they are.
    if (! colours)
        return false;

    auto* lf = KivLookAndFeel::getInstance();
    for (int i = 0; i < numColours; ++i)
        lf->setColour (ColourThemeFile::colourIds[(size_t) i], juce::Colour ((*colours)[(size_t) i]));
    // Must follow the loop above, since it reads the colours back into the selectors, and precede
    // updateColours, which stores what the selectors hold.
    setData();
    updateColours();
    return true;
}

void ColourDialog::paint (juce::Graphics& g)
{
    // The partly transparent fill lets the parent show through behind the selectors.
    g.fillAll (brightenedByFivePercent (findColour (KivColourIds::background)).withAlpha ((juce::uint8) 0xcc));
}

void ColourDialog::resized()
{
    // Moves the dialog without resizing it, so this doesn't trigger itself again.
    if (auto* p = getParentComponent())
        setCentrePosition (p->getWidth() / 2, p->getHeight() / 2);
}
