#pragma once

#include "ui/panels/KivComboBoxLabel.h"
#include "ui/shell/KivKnobComponent.h"
#include "ui/shell/KivSliderAttachment.h"

class KivCore;
class ParamHelper;
class KivLcdInfoLabelComponent;

// One slot of the modulation matrix: its amount knob, the destination field
// (assigned by learning: click the field, then any knob) and the source
// field with its popup menu. The slot's state lives in ParamHelper; the slot
// only shows and edits it. Message thread.
class KivMatrixEntryComponent : public juce::Component
{
public:
    static constexpr int numSources = 23;

    KivMatrixEntryComponent (int slotIndex, KivCore* processor, KivLcdInfoLabelComponent* display);
    ~KivMatrixEntryComponent() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void resized() override;

    // Pulls the slot's destination and source from ParamHelper.
    void refreshParameters();
    // Recolours and retexts both fields (also after the user colours change).
    void updateLabels();

    // The "Assign" / "Delete" menu of an assigned destination, and the
    // source menu (ids 1..23, ticked at the current source).
    juce::PopupMenu createDestinationMenu() const;
    juce::PopupMenu createSourceMenu() const;

    // Menu results; a null slot (destroyed while its menu was open) is ignored.
    static void optionsMenuStaticCallback (int result, KivMatrixEntryComponent* slot);
    static void optionsMenuStaticCallbackSource (int result, KivMatrixEntryComponent* slot);

    // The fixed names of the layers' start, end and loop points, or empty.
    static juce::String pointDestinationName (int destination);

    const int slotIndex;
    KivCore* processor;
    ParamHelper* paramHelper;
    KivComboBoxLabel destinationField;
    KivComboBoxLabel sourceField;
    KivKnobComponent amountKnob;
    // Declared after the knob, so it goes first.
    std::unique_ptr<KivSliderAttachment> amountAttachment;
    juce::StringArray sourceNames;
    int sourceId = 0;
    juce::String destinationName;
    juce::String lastDestinationName;
    bool isLearning = false;

private:
    // Clears the slot's destination and recomputes the modulation.
    void clearDestination();
    // Empties the slot and makes it the one waiting for a knob click.
    void startLearning();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivMatrixEntryComponent)
};
