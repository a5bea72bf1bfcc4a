/*
 * Arranges the matrix entries in a grid over a faintly tinted background and forwards refresh
 * requests to them; its destructor also resets the learn index shared through ParamHelper.
 */
#include "ui/panels/KivMatrixComponentView.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "ui/shell/KivLookAndFeel.h"

KivMatrixComponentView::KivMatrixComponentView (KivCore* core, juce::Viewport* owner) : processor (core), viewport (owner) {}

KivMatrixComponentView::~KivMatrixComponentView()
{
    // A learn started in this editor must not catch a knob of the next one.
    processor->getParamHelper()->modMatrixLearnIndex = -1;
}

void KivMatrixComponentView::refreshParameters()
{
    for (auto* entry : entries)
        entry->refreshParameters();
}

void KivMatrixComponentView::paint (juce::Graphics& g)
{
    auto* lf = KivLookAndFeel::getInstance();
    const auto shade = lf->findColour (KivColourIds::text).interpolatedWith (lf->findColour (KivColourIds::background), 0.1f);
    // The shade is nine tenths text colour, and the background moves 4 percent of the way towards
    // it.
    g.fillAll (findColour (KivColourIds::background).interpolatedWith (shade, 0.04f));
}

void KivMatrixComponentView::resized()
{
    const int w = getWidth();
    for (int k = 0; k < entries.size(); ++k)
    {
        // Entries fill the left column first: k = 7 gives column 1 and row 2, so at a width of 560
        // it sits at x 280, y 64.
        const int column = k < 5 ? 0 : 1;
        const int row = k % 5;
        entries[k]->setBounds (column * (w / 2), 32 * row, w / 2, 24);
    }
}
