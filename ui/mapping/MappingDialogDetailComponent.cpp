/*
 * Shows the parameters of one sample mapping in a fixed grid of controls and writes edits straight
 * back into the mapping model. Sliders and toggles change each selected mapping under the
 * provider's lock, while the key lists, the mute group and LEARN change only the current mapping,
 * which the provider must first agree to hold. Edits don't redraw anything themselves: they raise
 * a shared flag, and the timer answers it by reading the model back into the controls, so limited
 * values appear there too. Played notes are only stored on arrival and applied by that same timer.
 * The provider, selection and note names must be set up by initialize before the controls have any
 * effect.
 */
#include "ui/mapping/MappingDialogDetailComponent.h"
#include "core/KivConstants.h"
#include "samples/MappedSample.h"
#include "ui/mapping/IGetSelectedMappings.h"
#include "ui/mapping/ISetMappingDataProvider.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
using Lock = KivRecursiveMutex::ScopedLockType;
}

MappingDialogDetailComponent::MappingDialogDetailComponent() = default;

MappingDialogDetailComponent::~MappingDialogDetailComponent()
{
    // Without this the keyboard state would go on calling a destroyed listener, so it has to
    // outlive this component.
    if (keyboardState != nullptr)
        keyboardState->removeListener (this);
    stopTimer();
}

void MappingDialogDetailComponent::initialize (ISetMappingDataProvider* dataProvider, KivMidiKeyboardState* state,
                                               IGetSelectedMappings* selection, int octave)
{
    // The three pointers are kept, not owned. With no current mapping, the key lists, mute group
    // and LEARN do nothing until one is set.
    provider = dataProvider;
    keyboardState = state;
    zoneSelection = selection;
    currentMapping = nullptr;
    if (keyboardState != nullptr)
        keyboardState->addListener (this);

    // The labels take the look and feel's label colour, which follows the
    // user's colour scheme.
    auto placeLabel = [this] (juce::Label& label, const juce::String& text, int x, int y, int width)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (KivDefaultFont, 13.0f, juce::Font::bold));
        label.setBounds (x, y, width, 24);
        addAndMakeVisible (label);
    };
    placeLabel (rootKeyLabel, "Root Key: ", 8, 2, 70);
    placeLabel (highKeyLabel, "High Key: ", 8, 28, 70);
    placeLabel (lowKeyLabel, "Low Key: ", 8, 54, 70);
    placeLabel (velocityStartLabel, "Velo Start:", 192, 2, 70);
    placeLabel (velocityEndLabel, "Velo End:", 192, 28, 70);
    placeLabel (volumeLabel, "Volume:", 364, 2, 70);
    placeLabel (fineTuneLabel, "Fine Tune:", 364, 28, 70);
    placeLabel (transposeLabel, "Transpose:", 364, 54, 70);
    placeLabel (panLabel, "Pan:", 516, 2, 90);
    placeLabel (fadeInLabel, "Fade In:", 516, 28, 90);
    placeLabel (muteGroupLabel, "Mute Group:", 516, 54, 90);

    auto placeList = [this] (juce::ComboBox& list, int x, int y, int width)
    {
        list.setBounds (x, y, width, 24);
        list.setWantsKeyboardFocus (false);
        list.addListener (this);
        addAndMakeVisible (list);
    };
    placeList (rootKeyList, 80, 2, 50);
    placeList (highKeyList, 80, 28, 50);
    placeList (lowKeyList, 80, 54, 50);
    placeList (muteGroupList, 608, 54, 70);

    auto placeButton = [this] (juce::Button& button, int x, int y)
    {
        // The width depends on the button's text, so that text must already be set when the button
        // is placed.
        button.setBounds (x, y, button.getButtonText() == "LEARN" ? 50 : 90, 24);
        button.setClickingTogglesState (true);
        button.addListener (this);
        addAndMakeVisible (button);
    };
    placeButton (rootLearnButton, 132, 2);
    placeButton (highLearnButton, 132, 28);
    placeButton (lowLearnButton, 132, 54);
    placeButton (loopButton, 688, 2);
    placeButton (pingPongButton, 688, 28);
    placeButton (reverseButton, 688, 54);
    placeButton (trackButton, 780, 2);
    placeButton (stereoInvButton, 780, 28);
    placeButton (phaseInvButton, 780, 54);

    for (auto* field : { &velocityStartField, &velocityEndField })
    {
        field->setRange (0.0, 127.0, 1.0);
        field->addListener (this);
        addAndMakeVisible (*field);
    }
    velocityStartField.setBounds (264, 2, 90, 24);
    velocityEndField.setBounds (264, 28, 90, 24);

    auto placeSlider =
        [this] (SimpleSlider& slider, int x, int y, bool bipolar, float scale, bool integer, bool centreOnDoubleClick)
    {
        // Each slider runs from 0 to 1 whatever its display scale, and sliderValueChanged stores
        // that raw value. Transpose at its centre is therefore stored as 0.5, the value a double
        // click returns to.
        slider.setRange (0.0, 1.0, 0.001);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        slider.setMouseDragSensitivity (300);
        slider.setSliderSnapsToMousePosition (false);
        slider.bipolar = bipolar;
        slider.displayScale = scale;
        slider.integerDisplay = integer;
        if (centreOnDoubleClick)
            slider.setDoubleClickReturnValue (true, 0.5);
        slider.setBounds (x, y, 70, 24);
        slider.addListener (this);
        addAndMakeVisible (slider);
    };
    placeSlider (volumeSlider, 436, 2, false, 1.0f, false, false);
    placeSlider (fineTuneSlider, 436, 28, true, 1.0f, false, true);
    placeSlider (transposeSlider, 436, 54, true, 24.0f, true, true);
    placeSlider (panSlider, 608, 2, true, 1.0f, false, true);
    placeSlider (fadeInSlider, 608, 28, false, 1.0f, false, false);

    refreshMidiNoteMap (octave);
    muteGroupList.clear (juce::dontSendNotification);
    // Ids are the group plus one, because a combo box uses id 0 for "nothing selected": OFF is id
    // 1 for group 0, and group 8 is id 9.
    muteGroupList.addItem ("OFF", 1);
    for (int i = 1; i <= 8; ++i)
        muteGroupList.addItem (juce::String (i), i + 1);
}

// Refills the three key lists. The octave shifts only the names, never the ids: with octave 2, key
// 60 takes its name from entry 84 but keeps id 61. Clearing also drops the selection, which stays
// empty until refreshData sets it again.
void MappingDialogDetailComponent::refreshMidiNoteMap (int octave)
{
    for (auto* list : { &rootKeyList, &highKeyList, &lowKeyList })
    {
        list->clear (juce::dontSendNotification);
        for (int k = 0; k < 128; ++k)
        {
            const auto& name = midiNoteMap[12 * octave + k];
            if (name.isNotEmpty())
                list->addItem (name, k + 1);
        }
    }
}

void MappingDialogDetailComponent::refreshData (bool flag)
{
    // Asked before the pointer is used, since the mapping may have been deleted meanwhile. In that
    // case the controls keep their old contents and the view isn't refreshed either.
    if (provider == nullptr || ! provider->mappingExists (currentMapping))
        return;

    {
        const Lock held (provider->getLock());
        auto& m = *currentMapping;
        setVisible (true);
        rootKeyLabel.setText ("Root Key: ", juce::dontSendNotification);
        lowKeyLabel.setText ("Low Key: ", juce::dontSendNotification);
        highKeyLabel.setText ("High Key: ", juce::dontSendNotification);
        fineTuneLabel.setText ("Tune: ", juce::dontSendNotification);
        transposeLabel.setText ("Transpose: ", juce::dontSendNotification);

        // Every value is set without notification. Otherwise the slider and button callbacks would
        // run and copy the current mapping's values onto all the selected ones.
        rootKeyList.setSelectedId (m.rootkey + 1, juce::dontSendNotification);
        lowKeyList.setSelectedId (m.lowkey + 1, juce::dontSendNotification);
        highKeyList.setSelectedId (m.highkey + 1, juce::dontSendNotification);
        velocityStartField.setValue (m.velocitystart, juce::dontSendNotification);
        velocityEndField.setValue (m.velocityend, juce::dontSendNotification);
        volumeSlider.setValue (m.volume, juce::dontSendNotification);
        fineTuneSlider.setValue (m.detune, juce::dontSendNotification);
        transposeSlider.setValue (m.transpose, juce::dontSendNotification);
        fadeInSlider.setValue (m.fadeinsamples, juce::dontSendNotification);
        panSlider.setValue (m.pan, juce::dontSendNotification);
        loopButton.setToggleState (m.loopenabled, juce::dontSendNotification);
        pingPongButton.setToggleState (m.pingpongloop, juce::dontSendNotification);
        reverseButton.setToggleState (m.reverse, juce::dontSendNotification);
        phaseInvButton.setToggleState (m.phaseinverse, juce::dontSendNotification);
        stereoInvButton.setToggleState (m.stereoinverse, juce::dontSendNotification);
        trackButton.setToggleState (m.track, juce::dontSendNotification);
        muteGroupList.setSelectedId (m.mutegroup + 1, juce::dontSendNotification);
    }
    // Stands outside the block so that the lock taken above is released before the view does its
    // work.
    provider->refreshMappingView (flag);
}

//==============================================================================
void MappingDialogDetailComponent::sliderValueChanged (juce::Slider* slider)
{
    if (zoneSelection == nullptr || provider == nullptr)
        return;
    const Lock held (provider->getLock());
    const double v = slider->getValue();
    for (auto* m : zoneSelection->getSelectedMappings())
    {
        if (m == nullptr)
            continue;
        // Keeps the start at least 10 below the end: with an end of 100, a drag to 120 stores 90.
        // The outer limit wins near the edges, so an end of 5 gives a start of 0 and a smaller
        // gap. Each mapping is limited by its own other end, so one drag can store different
        // values across the selection.
        if (slider == &velocityStartField)
            m->velocitystart = juce::jlimit (0, 127, juce::jmin ((int) v, m->velocityend - 10));
        else if (slider == &velocityEndField)
            m->velocityend = juce::jlimit (0, 127, juce::jmax ((int) v, m->velocitystart + 10));
        else if (slider == &volumeSlider)
            m->volume = (float) v;
        else if (slider == &fineTuneSlider)
            m->detune = (float) v;
        else if (slider == &transposeSlider)
            m->transpose = (float) v;
        else if (slider == &fadeInSlider)
            m->fadeinsamples = (float) v;
        else if (slider == &panSlider)
            m->setPan ((float) v);
    }
    // Leaves the redraw to the timer, so many drag steps between two ticks cost one refresh.
    changed = true;
}

// Writes one key of the current mapping, which the caller must have checked and be holding. Low
// and high push each other along so that low never ends above high: in a zone from 40 to 50,
// setting low to 60 moves high to 60 as well. The root key is free to lie outside the zone.
void MappingDialogDetailComponent::setKey (juce::ComboBox& list, int key)
{
    auto& m = *currentMapping;
    if (&list == &rootKeyList)
        m.rootkey = key;
    else if (&list == &lowKeyList)
    {
        m.lowkey = key;
        if (m.highkey < m.lowkey)
            m.highkey = m.lowkey;
    }
    else if (&list == &highKeyList)
    {
        m.highkey = key;
        if (m.lowkey > m.highkey)
            m.lowkey = m.highkey;
    }
}

void MappingDialogDetailComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (provider == nullptr || currentMapping == nullptr)
        return;
    // The hold lasts until the function returns, covering the writes below. If it isn't granted,
    // the mapping must not be touched.
    const auto held = provider->holdMapping (currentMapping);
    if (! held)
        return;
    const int id = box->getSelectedId();
    // Id 0 means no selection and would otherwise become key or group -1.
    if (id < 1)
        return;
    if (box == &muteGroupList)
        currentMapping->mutegroup = id - 1;
    else
        setKey (*box, id - 1);
    changed = true;
}

void MappingDialogDetailComponent::buttonClicked (juce::Button* button)
{
    // A LEARN button only arms itself; its toggle state is read when the next note is handled.
    if (button == &rootLearnButton || button == &highLearnButton || button == &lowLearnButton)
        return;
    if (zoneSelection == nullptr || provider == nullptr)
        return;
    {
        const Lock held (provider->getLock());
        const bool on = button->getToggleState();
        for (auto* m : zoneSelection->getSelectedMappings())
        {
            if (m == nullptr)
                continue;
            if (button == &loopButton)
                m->loopenabled = on;
            else if (button == &pingPongButton)
                m->pingpongloop = on;
            else if (button == &reverseButton)
                m->reverse = on;
            else if (button == &trackButton)
                m->track = on;
            else if (button == &stereoInvButton)
                m->stereoinverse = on;
            else if (button == &phaseInvButton)
                m->phaseinverse = on;
        }
    }
    // The loop switch refreshes the view at once, after the lock is released, while the other
    // toggles wait for the timer.
    if (button == &loopButton)
        provider->refreshMappingView (true);
    changed = true;
}

//==============================================================================
void MappingDialogDetailComponent::handleNoteOn (KivMidiKeyboardState*, int, int note, float)
{
    // The note is stored before the flag, so whoever sees the flag finds this note or a later one,
    // not the previous one. Controls are left alone here because the call may come from the audio
    // thread.
    learnNote = note;
    learnPending = true;
}

void MappingDialogDetailComponent::handleAsyncUpdate()
{
    if (provider == nullptr || currentMapping == nullptr)
        return;
    const auto held = provider->holdMapping (currentMapping);
    if (! held)
        return;
    const int note = juce::jlimit (0, 127, learnNote.load());
    bool any = false;
    std::pair<juce::Button*, juce::ComboBox*> learns[] { { &rootLearnButton, &rootKeyList },
                                                         { &lowLearnButton, &lowKeyList },
                                                         { &highLearnButton, &highKeyList } };
    // More than one LEARN may be armed: with low and high both on, note 60 selects id 61 in both
    // lists and the zone becomes the single key 60.
    for (auto& [button, list] : learns)
    {
        if (! button->getToggleState())
            continue;
        list->setSelectedId (note + 1, juce::dontSendNotification);
        setKey (*list, list->getSelectedId() - 1);
        any = true;
    }
    // LEARN is switched off only once a note has been used, so each arming takes one note.
    if (any)
    {
        changed = true;
        resetLearn();
    }
}

void MappingDialogDetailComponent::resetLearn()
{
    for (auto* button : { &rootLearnButton, &highLearnButton, &lowLearnButton })
        button->setToggleState (false, juce::dontSendNotification);
}

void MappingDialogDetailComponent::timerCallback()
{
    // The timer runs only while the overlay is open, and LEARN is turned off
    // when it closes, so a note from before the opening changes nothing.
    if (learnPending.exchange (false))
        handleAsyncUpdate();
    // Comes after the learn step so that a learned key shows in the same tick. The refresh sets
    // the controls silently and so doesn't raise the flag again.
    if (changed)
    {
        refreshData (true);
        changed = false;
    }
}

void MappingDialogDetailComponent::paint (juce::Graphics& g)
{
    auto* lf = KivLookAndFeel::getInstance();
    const auto background = lf->findColour (KivColourIds::background);
    const auto text = lf->findColour (KivColourIds::text);
    // Tints the background about 5% towards the text colour, so the panel stands out faintly in
    // any colour scheme.
    g.setColour (background.interpolatedWith (text.interpolatedWith (background, 0.1f), 0.05f));
    // Spans from 2 pixels above the component to 4 below the last row: that row starts at 54 and
    // is 24 high, so the fill runs from -2 to 82.
    g.fillRect (0, 2 - 4, getWidth(), 54 + 24 + 4 - (2 - 4));
}
