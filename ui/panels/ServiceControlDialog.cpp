/*
 * Builds the overlay once at a fixed size and ties each row to one record of the processor's voice
 * tuning table. Rows and randomise write into that table, while refreshRows copies it back into
 * the knobs, and the timer repeats that copy while the overlay is on screen. OK only detaches the
 * overlay, so the same object can be shown again.
 */
#include "ui/panels/ServiceControlDialog.h"
#include <cstdlib>
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "ui/shell/KivLookAndFeel.h"

ServiceControlDialog::ServiceControlDialog (juce::Component* parentComponent, KivCore* core)
    : parent (parentComponent), processor (core)
{
    // Set first, because the OK button and the rows take their bounds from this size.
    setSize (500, 600);

    intensityKnob.initialize ("INTENSITY", 0);
    intensityKnob.setBounds (margin + 290, margin + 12, 100, 46);
    intensityKnob.addListener (this);
    intensityKnob.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff898989u));
    intensityKnob.setValue (0.2, juce::sendNotificationAsync);
    addAndMakeVisible (intensityKnob);

    randomButton.setBounds (intensityKnob.getRight() - 10, intensityKnob.getY() - 2, 80, 48);
    randomButton.addListener (this);
    addAndMakeVisible (randomButton);

    okButton.setBounds (getWidth() / 2 - 40, getHeight() - 50, 80, 20);
    okButton.addListener (this);
    addAndMakeVisible (okButton);

    auto& tunings = processor->getVoiceTunings();
    for (int i = 0; i < VoiceTunings::count; ++i)
    {
        auto& entry = entries[i];
        entry.setBounds (26, 76 + 39 * i, getWidth() - 52, 38);
        // The row keeps this pointer into the table, so the table must stay in place as long as
        // the dialog uses it.
        entry.setup (i + 1, &tunings.tunings[i]);
        addAndMakeVisible (entry);
    }

    if (parent != nullptr)
        setCentrePosition (parent->getWidth() / 2, parent->getHeight() / 2);
    startTimer (200);
}

ServiceControlDialog::~ServiceControlDialog()
{
    stopTimer();
    intensityKnob.removeListener (this);
}

void ServiceControlDialog::refreshRows()
{
    for (auto& entry : entries)
        entry.refresh();
}

void ServiceControlDialog::timerCallback()
{
    if (isShowing())
        refreshRows();
}

void ServiceControlDialog::randomise()
{
    const float intensity = (float) intensityKnob.getValue();
    for (auto& entry : entries)
    {
        if (entry.tuning == nullptr)
            continue;
        for (int k = 0; k < VoiceTuning::numKnobs; ++k)
        {
            const float r = (float) std::rand() / 2147483648.0f;
            // Values spread around the centre 0.5: at intensity 0.2, an r of 0.75 gives 0.25 * 0.2
            // + 0.5 = 0.55.
            entry.tuning->setKnob (k, juce::jlimit (0.0f, 1.0f, (r - 0.5f) * intensity + 0.5f));
        }
    }
    // setKnob wrote only to the table, so the knobs are brought into line here instead of at the
    // next timer tick.
    refreshRows();
}

void ServiceControlDialog::buttonClicked (juce::Button* button)
{
    // Momentary buttons report their press and their release; only the press acts.
    if (! button->getToggleState())
        return;

    if (button == &randomButton)
        randomise();

    if (button == &okButton)
    {
        // Asks for the current parent, since the stored one serves only for centring; p is still
        // needed for the repaint after this component has lost its parent.
        if (auto* p = getParentComponent())
        {
            p->removeChildComponent (this);
            p->repaint();
        }
        processor->getParamHelper()->overlayDialogOpen = false;
    }
}

void ServiceControlDialog::paint (juce::Graphics& g)
{
    const auto background = findColour (KivColourIds::background);
    const auto text = findColour (KivColourIds::text);
    const auto r = juce::Rectangle<int> (margin, margin, getWidth() - 2 * margin, getHeight() - 2 * margin).toFloat();

    const auto fill = background.interpolatedWith (text, 0.1f);
    auto darker = [] (juce::uint8 v)
    {
        // The cast truncates: a channel of 200 becomes 166.
        return (juce::uint8) ((float) v * 0.8333333f);
    };
    g.setColour (juce::Colour (darker (fill.getRed()), darker (fill.getGreen()), darker (fill.getBlue()), fill.getAlpha()));
    g.fillRoundedRectangle (r, 5.0f);

    g.setColour (fill);
    g.drawRoundedRectangle (r, 5.0f, 1.0f);

    g.setColour (text.interpolatedWith (background, 0.1f));
    g.setFont (juce::Font (KivDefaultFont, 13.0f, juce::Font::bold));
    g.drawFittedText ("Service Control / Voice Tuning\nPlay a chord to tune it by ear.", juce::Rectangle<int> (32, 32, 400, 50),
                      juce::Justification::topLeft, 2);
}
