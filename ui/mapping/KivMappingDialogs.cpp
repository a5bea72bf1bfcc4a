/*
 * Builds all four overlays up front and shows one by making it a child of the content component;
 * that parent link later tells which layer is open.
 */
#include "ui/mapping/KivMappingDialogs.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"

KivMappingDialogs::KivMappingDialogs (juce::Component& contentComponent, KivCore& processor)
    : content (contentComponent), core (processor)
{
    for (int layer = 0; layer < 4; ++layer)
        dialogs[layer] = std::make_unique<MappingDialog> (&content, leave[layer], core, layer, browser);
}

void KivMappingDialogs::open (int layer, MappedSample* current)
{
    auto& dialog = get (layer);
    // Holds the loader's lock until open returns; a mapping deleted meanwhile comes back null, so
    // the view keeps its own selection.
    const auto held = dialog.holdMapping (current);
    if (held)
        dialog.view->selectedMapping (current);
    core.getParamHelper()->overlayDialogOpen = true;
    dialog.view->setData (dialog.getOctave());
    dialog.view->startEditorTimers();
    resized();
    content.addAndMakeVisible (dialog);
    dialog.toFront (false);
}

int KivMappingDialogs::getOpenLayer() const
{
    for (int layer = 0; layer < 4; ++layer)
        if (dialogs[layer]->getParentComponent() == &content)
            return layer;
    return -1;
}

void KivMappingDialogs::resized()
{
    // A content width of 1010 gives 6; 1330 gives 326, shifted by the browser's 320 pixels.
    const int x = content.getWidth() < 1011 ? 6 : 326;
    for (auto& dialog : dialogs)
        dialog->setBounds (x, 37, 998, juce::jmax (0, content.getHeight() - 42));
}
