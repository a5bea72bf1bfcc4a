/*
 * Runs one row that edits a VoiceTuning record in place. Until setup supplies the record, a knob
 * change only clears the read-out. Afterwards a change goes through sliderValueChanged into the
 * record, and the read-out shows the matching offset or factor. refresh copies the other way, from
 * record to knobs.
 */
#include "ui/panels/ServiceControlEntry.h"
#include "core/KivConstants.h"
#include "engine/dsp/VoiceTuning.h"
#include "ui/shell/KivLookAndFeel.h"

ServiceControlEntry::ServiceControlEntry()
{
    // The position in this list is the index handed to setKnob, so the order must match the cases
    // in sliderValueChanged.
    static const char* const names[] { "CUTOFF", "PITCH", "ATTACK", "DECAY", "RELEASE" };
    for (int k = 0; k < VoiceTuning::numKnobs; ++k)
    {
        // No ParamHelper: these knobs can never become a matrix destination.
        auto& knob = knobs[k];
        knob.initialize (names[k], 0);
        knob.bipolar = true;
        knob.keepNameOnHover = true;
        knob.setDoubleClickReturnValue (true, 0.5);
        knob.setOnDisplay (this);
        knob.addListener (this);
        addAndMakeVisible (knob);
    }
    readOut.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (readOut);
}

ServiceControlEntry::~ServiceControlEntry()
{
    // The knobs are destroyed after this body has run, so their links back to the row are cut
    // first.
    for (auto& knob : knobs)
    {
        knob.setOnDisplay (nullptr);
        knob.removeListener (this);
    }
}

void ServiceControlEntry::setup (int number, VoiceTuning* record)
{
    voiceNumber = number;
    tuning = record;
    refresh();
}

void ServiceControlEntry::refresh()
{
    if (tuning == nullptr)
        return;
    // Setting the knobs without notification keeps sliderValueChanged from storing the values
    // again.
    for (int k = 0; k < VoiceTuning::numKnobs; ++k)
        knobs[k].setValue (tuning->knobs[k], juce::dontSendNotification);
    active = tuning->active.load();
    repaint();
}

// Takes the same path as an edit, so the knob's current value is also stored in the record.
void ServiceControlEntry::showSliderValue (juce::Slider* slider) { sliderValueChanged (slider); }

void ServiceControlEntry::sliderValueChanged (juce::Slider* slider)
{
    int knob = -1;
    for (int k = 0; k < VoiceTuning::numKnobs; ++k)
        if (slider == &knobs[k])
            knob = k;
    // A slider that is none of the row's knobs leaves the index at -1 and blanks the read-out.
    if (knob < 0 || tuning == nullptr)
    {
        readOut.setText ({}, juce::dontSendNotification);
        return;
    }

    const float v = (float) slider->getValue();
    tuning->setKnob (knob, v);
    juce::String text;
    // The text comes from the record's fields, not the knob position: an attackFactor of 1.25
    // reads 125.0 %.
    switch (knob)
    {
        case VoiceTuning::cutoffKnob: text = juce::String (tuning->cutoffOffset, 4); break;
        case VoiceTuning::pitchKnob: text = juce::String (tuning->pitchOffset, 4); break;
        case VoiceTuning::attackKnob: text = juce::String (tuning->attackFactor * 100.0f, 1) + " %"; break;
        case VoiceTuning::decayKnob: text = juce::String (tuning->decayFactor * 100.0f, 1) + " %"; break;
        case VoiceTuning::releaseKnob: text = juce::String (tuning->releaseFactor * 100.0f, 1) + " %"; break;
        default: break;
    }
    readOut.setText (text, juce::dontSendNotification);
}

void ServiceControlEntry::paint (juce::Graphics& g)
{
    g.setColour (findColour (KivColourIds::background));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (findColour (KivColourIds::text));
    g.setFont (juce::Font (KivDefaultFont, 30.0f, juce::Font::bold));
    g.drawText (juce::String (voiceNumber), juce::Rectangle<int> (10, 0, getWidth(), getHeight()),
                juce::Justification::centredLeft, true);
}

void ServiceControlEntry::resized()
{
    const int h = getHeight();
    knobs[0].setBounds (46, 1, 62, h);
    knobs[1].setBounds (knobs[0].getRight(), 1, 62, h);
    // Sits between the second knob, ending at x 170, and the third, starting at 258.
    readOut.setBounds (knobs[1].getRight() + 4, 9, 80, 22);
    knobs[2].setBounds (readOut.getRight() + 4, 1, 62, h);
    knobs[3].setBounds (knobs[2].getRight(), 1, 62, h);
    knobs[4].setBounds (knobs[3].getRight(), 1, 62, h);
}
