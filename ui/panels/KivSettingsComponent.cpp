/*
 * Shows three settings held by KivProperties and writes each back from its control's callback. The
 * constructor loads the current values without notification, so opening the page stores nothing. A
 * folder takes the longest way: the button launches an asynchronous chooser, its result goes to
 * folderChosen, that changes the text field, and the field's onTextChange stores the path.
 */
#include "ui/panels/KivSettingsComponent.h"
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "state/settings/KivProperties.h"
#include "ui/shell/KivLookAndFeel.h"

KivSettingsComponent::KivSettingsComponent (KivCore& core, juce::Component& parentComponent)
    : processor (core), parent (parentComponent)
{
    auto* properties = processor.getKivProperties();

    closeButton.onClick = [this]
    {
        close();
    };
    addAndMakeVisible (closeButton);

    middleCLabel.setText ("Middle C (you need to reopen the UI to see the change)", juce::dontSendNotification);
    addAndMakeVisible (middleCLabel);

    for (int octave = 2; octave <= 5; ++octave)
        octaveCombo.addItem ("Octave " + juce::String (octave), octave);
    // The setting is a float, rounded here to the nearest whole octave: 2.6 gives 3. Item ids
    // equal the octave numbers, so no conversion is needed; a value outside 2 to 5 matches no item
    // and leaves nothing selected.
    octaveCombo.setSelectedId ((int) (properties->getOctave() + 0.5f), juce::dontSendNotification);
    octaveCombo.onChange = [this]
    {
        // Id 0 means that nothing is selected, and must not be stored as an octave.
        if (octaveCombo.getSelectedId() != 0)
            processor.getKivProperties()->setOctave ((float) octaveCombo.getSelectedId());
    };
    addAndMakeVisible (octaveCombo);

    directoryLabel.setText (
        "This path will be used to generate a relative path to the samples that will be persisted within the DAW session. \n"
        "This way it's possible to switch the operating systems and the plugin will still find the samples. You just have "
        "to make sure that you have the same folder structure relative to this directory.",
        juce::dontSendNotification);
    addAndMakeVisible (directoryLabel);

    directoryField.setReadOnly (true);
    directoryField.setText (properties->getDefaultPresetDirectory(), false);
    directoryField.onTextChange = [this]
    {
        // A relative or empty path names no folder of ours.
        const auto text = directoryField.getText();
        if (juce::File::isAbsolutePath (text))
            processor.getKivProperties()->setPresetDirectory (juce::File (text));
    };
    addAndMakeVisible (directoryField);

    chooseButton.onClick = [this]
    {
        if (! chooseButton.getToggleState())
            return;
        // The chooser is a member because launchAsync returns at once and the object has to
        // outlive the open dialog.
        chooser = std::make_unique<juce::FileChooser> ("Please choose directory", getStartFolder(), juce::String(), true);
        // The page can be deleted while the dialog is open. The safe pointer then turns null and
        // the result is dropped.
        juce::Component::SafePointer<KivSettingsComponent> safeThis (this);
        chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safeThis] (const juce::FileChooser& fc)
                              {
                                  if (safeThis != nullptr)
                                      safeThis->folderChosen (fc.getResult().getFullPathName());
                              });
    };
    addAndMakeVisible (chooseButton);

    warningToggle.setToggleState (properties->isSampleNotFoundWarningDialogEnabled(), juce::dontSendNotification);
    warningToggle.onClick = [this]
    {
        processor.getKivProperties()->setSampleNotFoundWarningDialogEnabled (warningToggle.getToggleState());
    };
    addAndMakeVisible (warningToggle);
}

KivSettingsComponent::~KivSettingsComponent() = default;

juce::File KivSettingsComponent::getStartFolder() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }

void KivSettingsComponent::close()
{
    // Removing a child does not delete it, so the page keeps its state and can be added again.
    // Without a parent it is just hidden.
    if (auto* p = getParentComponent())
        p->removeChildComponent (this);
    setVisible (false);
}

void KivSettingsComponent::folderChosen (const juce::String& path)
{
    // A cancelled dialog yields an empty File and so an empty path, which leaves the field and the
    // setting as they were.
    if (path.isEmpty())
        return;
    // Passing true asks for a change message; it is what makes onTextChange store the folder. With
    // false the path would show but not be saved.
    directoryField.setText (path, true);
}

void KivSettingsComponent::paint (juce::Graphics& g)
{
    const auto background = findColour (KivColourIds::background);
    auto channel = [] (juce::uint8 v)
    {
        // Lightens a channel by shrinking its distance from 255: 45 is 210 away, 210 / 1.05 is
        // 200, so the result is 55. White stays white.
        return (juce::uint8) (255.0f - (float) (255 - v) / 1.05f);
    };
    g.fillAll (juce::Colour (channel (background.getRed()), channel (background.getGreen()), channel (background.getBlue()),
                             background.getAlpha()));

    g.setColour (findColour (KivColourIds::text));
    g.setFont (juce::Font (KivDefaultFont, 32.0f, juce::Font::plain).withHorizontalScale (1.2f));
    g.drawFittedText ("Global Settings", juce::Rectangle<int> (20, 10, getWidth(), 40), juce::Justification::centredLeft, 1,
                      1.0f);
}

void KivSettingsComponent::resized()
{
    const int w = getWidth();
    // From the octave box down, each row starts from the bottom of the one before, so a changed
    // height shifts all that follows. The last row ends at y = 286.
    closeButton.setBounds (w - 32, 2, 30, 30);
    middleCLabel.setBounds (18, 70, w - 36, 30);
    octaveCombo.setBounds (18, middleCLabel.getBottom(), 120, 24);
    directoryLabel.setBounds (18, octaveCombo.getBottom() + 18, w - 36, 60);
    directoryField.setBounds (18, directoryLabel.getBottom(), w - 108, 24);
    chooseButton.setBounds (directoryField.getRight() + 4, directoryField.getY(), 58, 24);
    warningToggle.setBounds (18, chooseButton.getBottom() + 36, w - 36, 24);
}
