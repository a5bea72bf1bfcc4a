/*
 * Builds the scrolling list of matrix slots and keeps it in step with ParamHelper. initialize()
 * creates the viewport, its view and one entry per slot, then lays them out. From then on a timer
 * polls the matrixChanged flag, refreshes the entries when it is set and repaints the target
 * handed to initialize().
 */
#include "ui/panels/KivMatrixComponent.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "ui/shell/KivLookAndFeel.h"

KivMatrixComponent::KivMatrixComponent() = default;

KivMatrixComponent::~KivMatrixComponent()
{
    // timerCallback() uses the view, so the timer stops before the view is deleted.
    stopTimer();
    // The viewport does not own the view, so it must let go of it before the view is destroyed.
    if (viewport != nullptr)
        viewport->setViewedComponent (nullptr, false);
    view.reset();
    viewport.reset();
}

void KivMatrixComponent::initialize (KivCore* core, KivLcdInfoLabelComponent* display, juce::Component* target)
{
    processor = core;
    repaintTarget = target;
    // Timer callbacks arrive on the message thread, so none can run before this method has created
    // the view.
    startTimer (100);

    viewport = std::make_unique<juce::Viewport>();
    view = std::make_unique<KivMatrixComponentView> (processor, viewport.get());
    for (int k = 0; k < ParamHelper::numMatrixEntries; ++k)
    {
        auto* entry = view->entries.add (std::make_unique<KivMatrixEntryComponent> (k, processor, display));
        view->addAndMakeVisible (entry);
    }

    viewport->setViewedComponent (view.get(), false);
    viewport->setScrollBarThickness (16);
    viewport->setScrollBarsShown (false, false, false, false);
    addAndMakeVisible (*viewport);
    resized();
}

void KivMatrixComponent::timerCallback()
{
    // exchange() reads and clears the flag in one step, so a change that arrives during the
    // refresh sets it again and is handled on the next tick.
    if (processor == nullptr || ! processor->getParamHelper()->matrixChanged.exchange (false))
        return;
    view->refreshParameters();
    if (repaintTarget != nullptr)
        repaintTarget->repaint();
}

void KivMatrixComponent::paint (juce::Graphics& g)
{
    graphicHelper.drawTitledBorder (g, "MOD-MATRIX", getWidth(), getHeight(), 116, findColour (KivColourIds::border));
}

void KivMatrixComponent::resized()
{
    // A resize may come before initialize(), which therefore calls resized() itself once the
    // viewport exists.
    if (viewport == nullptr)
        return;
    viewport->setBounds (10, 34, getWidth() - 20, getHeight() - 36);
    view->setBounds (0, 0, viewport->getWidth(), 320);
}
