/*
 * Shows four performance knobs in a row, each bound to its own parameter. The loop position yields
 * the knob's label, its index and its parameter id, so the three must stay in step.
 */
#include "ui/panels/KivPerformanceComponent.h"
#include "core/processor/KivCore.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

KivPerformanceComponent::KivPerformanceComponent (KivCore* processor, KivLcdInfoLabelComponent* display)
{
    auto* helper = processor->getParamHelper();
    for (int i = 0; i < 4; ++i)
    {
        // Labels count from 1 but ids from 0: i = 2 is labelled "P 3", has index 168 and binds to
        // "parammodmatrix2".
        knobs[i] = std::make_unique<KivKnobComponent> (helper, "P " + juce::String (i + 1), 166 + i);
        // P 3 and P 4 swing around their centre.
        knobs[i]->bipolar = i >= 2;
        addAndMakeVisible (*knobs[i]);
    }
    auto& state = processor->getParams()->getTreeState();
    for (int i = 0; i < 4; ++i)
        attachments[i] = std::make_unique<KivSliderAttachment> (state, "parammodmatrix" + juce::String (i), *knobs[i], display);
}

KivPerformanceComponent::~KivPerformanceComponent()
{
    // The attachments are released while their knobs still exist.
    for (auto& attachment : attachments)
        attachment.reset();
}

void KivPerformanceComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, {}, getWidth() + 4, getHeight(), 116, findColour (KivColourIds::border));
}

void KivPerformanceComponent::resized()
{
    // The knobs are 60 wide but 52 apart, so neighbours overlap by 8 pixels; they start at x 3,
    // 55, 107 and 159.
    const int y = (getHeight() - 58) / 2 + 8;
    for (int i = 0; i < 4; ++i)
        knobs[i]->setBounds (3 + 52 * i, y, 60, 58);
}
