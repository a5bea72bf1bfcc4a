/*
 * Shows one matrix slot and turns clicks on it into changes of the arrays in ParamHelper. A click
 * on the destination field starts or cancels a learn or opens a menu, and a click on the source
 * field opens the source menu. Menus are asynchronous, so their results come back through the
 * static callbacks. Edits are written to ParamHelper first, and refreshParameters() then reads
 * them back and updateLabels() redraws the fields. The learn index is shared by the slots, so one
 * slot at a time can wait for a knob, while isLearning is the slot's own flag for its highlight.
 */
#include "ui/panels/KivMatrixEntryComponent.h"
#include "core/ParamLayout.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "core/ParamIds.h"
#include "core/Params.h"
#include "ui/shell/KivLcdInfoLabelComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
// The table holds addresses, not copies, so it does not depend on the id strings being constructed
// first. It must grow with numMatrixEntries, because a missing entry would be a null pointer that
// the constructor dereferences.
const juce::String* const amountParameterIds[ParamHelper::numMatrixEntries] {
    &paramModAmount0, &paramModAmount1, &paramModAmount2, &paramModAmount3, &paramModAmount4,
    &paramModAmount5, &paramModAmount6, &paramModAmount7, &paramModAmount8, &paramModAmount9,
};

// Slot k gives its amount knob index 170 + k, so slot 3 uses 173.
constexpr int firstAmountIndex = 170;
} // namespace

// The initialiser list already dereferences core, so it must not be null.
KivMatrixEntryComponent::KivMatrixEntryComponent (int slot, KivCore* core, KivLcdInfoLabelComponent* display)
    : slotIndex (slot), processor (core), paramHelper (core->getParamHelper()),
      amountKnob (core->getParamHelper(), "Amount", firstAmountIndex + slot)
{
    addAndMakeVisible (destinationField);
    addAndMakeVisible (sourceField);

    // The order is part of the data: a name's position is the value stored in modMatrixSources,
    // and its position plus one is its menu id. The count must equal numSources.
    sourceNames.addArray ({ "ENV1", "ENV2", "ENV3", "LFO1", "LFO2", "LFO3", "VEL", "PW",  "MW",  "ALT",   "RND1", "RND2",
                            "RND3", "RND4", "KEYB", "AT",   "1",    "P 1",  "P 2", "P 3", "P 4", "MPE T", "MPE P" });

    amountKnob.bipolar = true;
    amountKnob.showCap = false;
    amountKnob.labelsRight = true;
    amountKnob.nameLabel->setJustificationType (juce::Justification::centredRight);
    amountKnob.valueLabel->setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (amountKnob);

    amountAttachment = std::make_unique<KivSliderAttachment> (processor->getParams()->getTreeState(), *amountParameterIds[slot],
                                                              amountKnob, display);
    amountKnob.setOnDisplay (amountAttachment.get());

    refreshParameters();
    updateLabels();
}

KivMatrixEntryComponent::~KivMatrixEntryComponent()
{
    // The knob was given a raw pointer to the attachment, so it is cleared before the attachment
    // is destroyed.
    amountKnob.setOnDisplay (nullptr);
    amountAttachment.reset();
}

juce::String KivMatrixEntryComponent::pointDestinationName (int destination)
{
    // Start, end, loop start and loop end sit at the same offsets in every
    // layer's block of parameters.
    static const char* const points[] { "Start", "End", nullptr, "Loop Start", "Loop End" };
    for (int layer = 0; layer < ParamLayout::numLayers; ++layer)
    {
        // Offset 3 in layer 1 gives "Loop Start B". Offset 2 has no fixed name, so the result
        // stays empty and refreshParameters() falls back to the parameter's own name.
        const int offset = destination - (ParamIndex::samplestarta + ParamLayout::layerOffset (layer));
        if (offset >= 0 && offset < 5 && points[offset] != nullptr)
            return juce::String (points[offset]) + " " + juce::String::charToString ((juce::juce_wchar) ('A' + layer));
    }
    return {};
}

void KivMatrixEntryComponent::refreshParameters()
{
    const int d = paramHelper->modMatrixDestinations[slotIndex];
    if (d < 0)
    {
        destinationName = {};
    }
    else
    {
        destinationName = pointDestinationName (d);
        // If neither lookup yields a name, the slot is drawn like an unassigned one.
        if (destinationName.isEmpty() && ParamHelper::isValidDestination (d))
            if (auto* parameter = processor->getParams()->getParameter (d))
                destinationName = parameter->getName (20);
        // A destination has arrived, so the wait is over. While the destination is negative the
        // flag is left alone, which lets the highlight survive a refresh during learning.
        isLearning = false;
    }

    if (! destinationName.equalsIgnoreCase (lastDestinationName))
    {
        lastDestinationName = destinationName;
        updateLabels();
    }

    // Stored sources count from 0 and ids from 1: a stored 6 becomes id 7, "VEL". A stored -1
    // becomes 0, which updateLabels() shows as empty text.
    sourceId = paramHelper->modMatrixSources[slotIndex] + 1;
    updateLabels();
}

void KivMatrixEntryComponent::updateLabels()
{
    // Full opacity is restored first, since the unassigned branch below is the one that dims the
    // slot.
    setAlpha (1.0f);
    const auto background = findColour (KivColourIds::background);
    const auto text = findColour (KivColourIds::text);
    // Learning is tested before the name because a learning slot has no destination and would
    // otherwise be dimmed.
    if (isLearning)
    {
        destinationField.fillColour = findColour (KivColourIds::sliderArc);
    }
    else if (destinationName.isNotEmpty())
    {
        destinationField.fillColour = text.interpolatedWith (background, 0.9f);
    }
    else
    {
        setAlpha (0.5f);
        destinationField.fillColour = background.interpolatedWith (text, 0.3f);
    }

    destinationField.text = destinationName;
    sourceField.text = sourceId >= 1 && sourceId <= numSources ? sourceNames[sourceId - 1] : juce::String();
    destinationField.repaint();
    sourceField.repaint();

    auto* lf = KivLookAndFeel::getInstance();
    sourceField.fillColour =
        lf->findColour (KivColourIds::background).interpolatedWith (lf->findColour (KivColourIds::text), 0.1f);
}

void KivMatrixEntryComponent::clearDestination()
{
    paramHelper->modMatrixDestinations[slotIndex] = -1;
    paramHelper->matrixConfigurationChanged();
}

void KivMatrixEntryComponent::startLearning()
{
    // Without this clear, the next refreshParameters() would find the old destination and switch
    // isLearning off again.
    clearDestination();
    paramHelper->modMatrixLearnIndex = slotIndex;
    paramHelper->matrixConfigurationChanged();
    isLearning = true;
}

juce::PopupMenu KivMatrixEntryComponent::createDestinationMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (1, "Assign", true, false);
    menu.addItem (2, "Delete", true, false);
    return menu;
}

juce::PopupMenu KivMatrixEntryComponent::createSourceMenu() const
{
    // "AT" follows "VEL"; "1" closes the first group.
    static const int order[] { 1, 2, 3, 4, 5, 6, 7, 16, 8, 9, 10, 11, 12, 13, 14, 15, 17, 0, 18, 19, 20, 21, 0, 22, 23 };
    juce::PopupMenu menu;
    // The list sets the display order alone: "AT" keeps id 16 although it is shown after id 7. A 0
    // marks a separator, which is free to use because JUCE returns 0 for a dismissed menu.
    for (int id : order)
    {
        if (id == 0)
            menu.addSeparator();
        else
            menu.addItem (id, sourceNames[id - 1], true, id == sourceId);
    }
    return menu;
}

void KivMatrixEntryComponent::mouseDown (const juce::MouseEvent& e)
{
    // The fields' bounds are in this component's coordinates, so the click is converted to them
    // too.
    const auto position = e.getEventRelativeTo (this).getPosition();
    auto& learnIndex = paramHelper->modMatrixLearnIndex;
    const int d = paramHelper->modMatrixDestinations[slotIndex];

    if (destinationField.getBounds().contains (position))
    {
        // A right click on an assigned destination deletes it directly, without the menu.
        if (d >= 0 && e.mods.isRightButtonDown())
        {
            clearDestination();
            isLearning = false;
            destinationName = {};
            learnIndex = -1;
        }
        else if (d >= 0 && learnIndex < 0)
        {
            // The call returns at once. forComponent() passes a null pointer to the callback if
            // this slot is deleted before the menu closes.
            createDestinationMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&destinationField),
                                                   juce::ModalCallbackFunction::forComponent (optionsMenuStaticCallback, this));
            return;
        }
        else if (learnIndex == slotIndex)
        {
            // A second click on the waiting slot cancels its learn.
            learnIndex = -1;
            isLearning = false;
            updateLabels();
            return;
        }
        else if (learnIndex >= 0)
        {
            // Another slot is waiting for its knob.
        }
        else
        {
            // This is reached when the slot is empty and no learn is pending; the branches above
            // take the other cases.
            startLearning();
        }
        refreshParameters();
        updateLabels();
        return;
    }

    if (sourceField.getBounds().contains (position))
        createSourceMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&sourceField),
                                          juce::ModalCallbackFunction::forComponent (optionsMenuStaticCallbackSource, this));
}

void KivMatrixEntryComponent::optionsMenuStaticCallback (int result, KivMatrixEntryComponent* slot)
{
    if (slot == nullptr)
        return;
    auto& learnIndex = slot->paramHelper->modMatrixLearnIndex;
    if (result == 2)
    {
        slot->clearDestination();
        slot->isLearning = false;
        slot->destinationName = {};
        learnIndex = -1;
    }
    else if (result == 1)
    {
        // Another slot may have started learning while the menu was open; "Assign" then leaves
        // that learn in place.
        if (learnIndex < 0 || learnIndex == slot->slotIndex)
        {
            learnIndex = -1;
            slot->startLearning();
        }
    }
    else
    {
        // Any other result, such as 0 for a dismissed menu, ends the pending learn.
        learnIndex = -1;
        slot->isLearning = false;
    }
    slot->refreshParameters();
    slot->updateLabels();
}

void KivMatrixEntryComponent::optionsMenuStaticCallbackSource (int result, KivMatrixEntryComponent* slot)
{
    // A dismissed menu returns 0, so the current source is kept.
    if (slot == nullptr || result < 1 || result > numSources)
        return;
    slot->sourceId = result;
    // The id is one above the stored value: choosing "VEL", id 7, stores 6.
    slot->paramHelper->modMatrixSources[slot->slotIndex] = (int16_t) (result - 1);
    slot->paramHelper->matrixConfigurationChanged();
    slot->paramHelper->calcModMaxValue();
    slot->refreshParameters();
    slot->updateLabels();
}

void KivMatrixEntryComponent::resized()
{
    // The view makes slots 24 pixels high, so a is 0 there. The destination field ends at x 204
    // and the source field starts at 212.
    const int a = (getHeight() - 24) / 2;
    amountKnob.setBounds (0, a + 2, 80, 30);
    destinationField.setBounds (84, a, 120, 24);
    sourceField.setBounds (destinationField.getRight() + 8, a, 66, 24);
}
