/*
 * Passes each colour picked in the selector to the callback while the dialog is showing, and hides
 * itself on presses elsewhere. Showing it starts a timer that sets `armed`; until then mouseDown
 * ignores every press, so the one that opened the dialog can't close it again.
 */
#include "ui/browser/KivFileBrowserColourDialog.h"
#include "ui/shell/KivLookAndFeel.h"

KivFileBrowserColourDialog::KivFileBrowserColourDialog (IFileBrowserColourChangedCallback& colourCallback,
                                                        juce::Component& parentComponent)
    : callback (colourCallback), parent (parentComponent)
{
    colourSelector.setCurrentColour (juce::Colours::white, juce::dontSendNotification);
    colourSelector.addChangeListener (this);
    addAndMakeVisible (colourSelector);
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

KivFileBrowserColourDialog::~KivFileBrowserColourDialog()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    stopTimer();
    colourSelector.removeChangeListener (this);
}

void KivFileBrowserColourDialog::paint (juce::Graphics& g)
{
    g.fillAll (KivLookAndFeel::getInstance()->findColour (KivColourIds::background));
}

void KivFileBrowserColourDialog::resized() { colourSelector.setBounds (getLocalBounds()); }

void KivFileBrowserColourDialog::visibilityChanged()
{
    armed = false;
    if (isVisible())
        startTimer (200);
    else
        stopTimer();
}

void KivFileBrowserColourDialog::timerCallback()
{
    armed = true;
    stopTimer();
}

void KivFileBrowserColourDialog::close()
{
    // The parent only lets go of the dialog and doesn't delete it, so it can be added again.
    // Hiding it then stops the timer through visibilityChanged.
    parent.removeChildComponent (this);
    setVisible (false);
    armed = false;
}

void KivFileBrowserColourDialog::mouseDown (const juce::MouseEvent& e)
{
    if (! armed || ! isVisible())
        return;

    auto* pressed = e.originalComponent;
    // Two levels count as the dialog: its direct child, the selector, and the selector's own
    // children.
    const bool onDialog = pressed == this || (pressed != nullptr && (pressed->getParentComponent() == this ||
                                                                     pressed->getParentComponent() == &colourSelector));
    if (onDialog && ! e.mods.isRightButtonDown())
        return;

    close();
}

void KivFileBrowserColourDialog::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Change messages can arrive late, so one that comes after closing is dropped. The colour is
    // passed on fully opaque.
    if (isVisible())
        callback.colourChanged (colourSelector.getCurrentColour().withAlpha ((juce::uint8) 0xff));
}
