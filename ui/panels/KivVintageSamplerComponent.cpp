/*
 * Edits the sample mappings of one layer: points, loop, filter, stretch and grain settings.
 * setSelectedMappingIndex copies a mapping into the controls without notifying; after that, each
 * user change looks the mapping up again by index, holds it, and writes through forEachTarget to
 * that mapping or, with editAll, to the whole layer. Four UI point parameters form a second way
 * in: parameterChanged notes the value, handleAsyncUpdate moves the matching knob on the message
 * thread, and the knob's notification then takes the same path as a user edit.
 */
#include "ui/panels/KivVintageSamplerComponent.h"
#include "core/ParamLayout.h"
#include "core/processor/KivCore.h"
#include "core/ParamHelper.h"
#include "core/ParamIds.h"
#include "samples/KivAudioDataLoader.h"

namespace
{
constexpr float dimmed = 0.2f;

juce::String withSuffix (float value, const char* suffix) { return juce::String (value, 2) + suffix; }

// The four UI point parameters, in the order of the point knobs.
const juce::String* const uiPointIds[4] { &paramStartUi, &paramEndUi, &paramLoopStartUi, &paramLoopEndUi };
// Has to match uiPointIds entry by entry. The arrays of point knobs in sliderValueChanged and
// handleAsyncUpdate rely on this order too.
const int uiPointIndices[4] { ParamIndex::samplestartui, ParamIndex::sampleendui, ParamIndex::sampleloopstartui,
                              ParamIndex::sampleloopendui };

// A point as a fraction of the sample, and back (the product in single
// precision, as the engine's own conversions).
float pointToKnob (int point, int length) { return (float) point / (float) length; }
// Scales by length - 1, so that 1.0 gives the last frame and not one past it. Adding 0.5 before
// the cast rounds to nearest: with 1000 frames, 0.5 gives 499.5 + 0.5 = 500.
int knobToPoint (double v, int length) { return (int) ((float) (length - 1) * (float) v + 0.5f); }
} // namespace

juce::String KivVintageSamplerComponent::percentText (double v) { return withSuffix ((float) v * 100.0f, " %"); }

juce::String KivVintageSamplerComponent::bipolarPercentText (double v)
{
    // Puts zero at the knob's centre: 0.5 shows 0.00 %, 0.75 shows 50.00 % and 0 shows -100.00 %.
    return withSuffix ((2.0f * (float) v - 1.0f) * 100.0f, " %");
}

juce::String KivVintageSamplerComponent::frequencyText (double v)
{
    const float x = (float) v;
    // The fourth power gives the low frequencies most of the travel: 0.25 shows 86.1 Hz, 0.5 shows
    // 1.4 kHz and 1.0 shows 22.1 kHz.
    const float f = x * x * x * x * 22050.0f;
    if (f > 1000.0f)
        return juce::String (f / 1000.0f, 1) + " kHz";
    return juce::String (f, 1) + " Hz";
}

KivVintageSamplerComponent::KivVintageSamplerComponent (ParamHelper& helper, KivCore& processor, juce::Component* target,
                                                        int layer)
    : core (processor), paramHelper (helper), repaintTarget (target), layerIndex (layer)
{
    for (int i = 0; i < numUiPoints; ++i)
    {
        pendingPointValues[i] = 0.0f;
        pendingPoints[i] = false;
    }

    // The points and the filter frequencies are found through this layer offset. The other knobs
    // below add layerIndex straight to a base index instead, so the two kinds of offset must not
    // be swapped.
    const int block = ParamLayout::layerOffset (layerIndex);
    auto knob =
        [this] (std::unique_ptr<KivKnobComponent>& slot, const char* label, int index, std::function<juce::String (double)> text)
    {
        slot = std::make_unique<KivKnobComponent> (&paramHelper, label, index);
        slot->showCap = false;
        // The point knobs pass nullptr and keep the text function they were built with.
        if (text != nullptr)
            slot->textFromValueFunction = std::move (text);
        slot->addListener (this);
        addAndMakeVisible (*slot);
    };
    auto combo = [this] (std::unique_ptr<KivComboBox>& slot, std::initializer_list<const char*> items)
    {
        // Item ids count from 1 while the mapping's modes count from 0, so mode = id - 1
        // throughout this class. Reordering the items would change what stored modes mean.
        slot = std::make_unique<KivComboBox>();
        int id = 1;
        for (auto* item : items)
            slot->addItem (item, id++);
        slot->addListener (this);
        addAndMakeVisible (*slot);
    };

    knob (startKnob, "Start", ParamIndex::samplestarta + block, nullptr);
    knob (endKnob, "End", ParamIndex::sampleenda + block, nullptr);
    knob (loopStartKnob, "L Start", ParamIndex::sampleloopstarta + block, nullptr);
    knob (loopEndKnob, "L End", ParamIndex::sampleloopenda + block, nullptr);
    for (auto* point : { startKnob.get(), endKnob.get(), loopStartKnob.get(), loopEndKnob.get() })
        point->keepNameOnHover = true;

    loopButton = std::make_unique<KivLedTextButtonComponent> ("Loop", false);
    loopButton->setClickingTogglesState (true);
    loopButton->addListener (this);
    addAndMakeVisible (*loopButton);

    combo (filterCombo, { "FILTER OFF", "6dB", "12dB LP", "12dB HP", "12dB BP", "12dB Notch" });
    knob (lowPassKnob, "LP", ParamIndex::lowPassa + block, frequencyText);
    knob (highPassKnob, "HP", ParamIndex::highPassa + block, frequencyText);
    // Shares its index and its mapping field with the "LP" knob. The two are never shown together;
    // showFilterMode picks one of them.
    knob (cutoffKnob, "Cutoff", ParamIndex::lowPassa + block, frequencyText);
    knob (resonanceKnob, "Reso", ParamIndex::resonancea + layerIndex, percentText);

    combo (stretchCombo, { "STRETCH OFF", "CYCLIC", "INTELL", "GRAIN" });
    knob (stretchKnob, "Stretch", ParamIndex::modulationsamplestretcha + layerIndex, bipolarPercentText);
    stretchKnob->bipolar = true;
    // A double click returns to the centre, which reads as 0 % stretch.
    stretchKnob->setDoubleClickReturnValue (true, 0.5);
    knob (sizeKnob, "Size", ParamIndex::modulationsamplestretchsizea + layerIndex, percentText);

    knob (positionSpreadKnob, "R Pos", ParamIndex::grainpositionspreada + layerIndex, percentText);
    // Two grain parameters share one run of indices, with the second four places after the first:
    // for layer index 2, position spread is at base + 2 and pitch spread at base + 6. The same
    // step of 4 is used for stereo spread and direction.
    knob (pitchSpreadKnob, "R Pitch", ParamIndex::grainpositionspreada + 4 + layerIndex, percentText);
    knob (densityKnob, "Density", ParamIndex::graindensitya + layerIndex, percentText);
    knob (stereoSpreadKnob, "Stereo", ParamIndex::graindensitya + 4 + layerIndex, percentText);

    // Built by hand because the helper above creates plain KivKnobComponents. It repeats the
    // helper's steps, including the listener that edits depend on.
    windowKnob = std::make_unique<KivGrainWindowKnobComponent> (&paramHelper, "Window",
                                                                ParamIndex::grainwindowtypea + layerIndex);
    windowKnob->showCap = false;
    windowKnob->keepNameOnHover = true;
    windowKnob->textFromValueFunction = percentText;
    windowKnob->setDoubleClickReturnValue (true, 0.5);
    windowKnob->addListener (this);
    addAndMakeVisible (*windowKnob);

    knob (directionKnob, "Direction", ParamIndex::grainwindowtypea + 4 + layerIndex, percentText);
    knob (octaveKnob, "Octave", ParamIndex::grainrandomoctavea + layerIndex, percentText);

    // Registered last, since a parameter can change as soon as the listener is in place, and the
    // pending flags must be set up by then.
    auto& state = core.getParams()->getTreeState();
    for (auto* id : uiPointIds)
        state.addParameterListener (*id, this);
}

KivVintageSamplerComponent::~KivVintageSamplerComponent()
{
    auto& state = core.getParams()->getTreeState();
    for (auto* id : uiPointIds)
        state.removeParameterListener (*id, this);
    // Comes after the listeners are removed. In the other order, a parameter change between the
    // two steps could trigger an update again for a component that is being destroyed.
    cancelPendingUpdate();
}

juce::Array<KivKnobComponent*> KivVintageSamplerComponent::grainKnobs() const
{
    return { positionSpreadKnob.get(), pitchSpreadKnob.get(), densityKnob.get(), stereoSpreadKnob.get(),
             windowKnob.get(),         directionKnob.get(),   octaveKnob.get() };
}

//==============================================================================
MappedSample* KivVintageSamplerComponent::lookUp (int index) const
{
    return core.getAudioDataLoader()->findMapping (layerIndex, index);
}

int KivVintageSamplerComponent::mappingCount() const
{
    auto& container = *core.getAudioDataLoader()->sampleDataContainer;
    // Covers just the read of the count and is released on return, so the number is a snapshot.
    const juce::GenericScopedLock<KivRecursiveMutex> storeLock (container.lock);
    return container.getNumMappings (layerIndex);
}

template <typename Write>
void KivVintageSamplerComponent::forEachTarget (MappedSample& selected, Write&& write)
{
    // The selected mapping is written directly here. With editAll it gets its write as one of the
    // layer's list, and an index that finds no mapping is skipped.
    if (! editAll)
    {
        write (selected);
        return;
    }
    // The count is read again before every step: the loader lock keeps the
    // list from changing, but the store's own rule is one read per lock.
    for (int i = 0; i < mappingCount(); ++i)
        if (auto* mapping = lookUp (i))
            write (*mapping);
}

//==============================================================================
void KivVintageSamplerComponent::setSelectedMappingIndex (int index)
{
    const auto held = core.getAudioDataLoader()->holdMapping (layerIndex, index);
    // Stored even when no mapping is found. Later edits then look up the same index, get null and
    // write nothing, while the controls keep showing their former values.
    selectedMappingIndex = index;
    auto* mapping = held.get();
    if (mapping == nullptr)
        return;

    const int length = mapping->length;
    // Guards the divisions below against a length of zero. A mapping without frames shows the
    // start at 0, the end at 1 and both loop points at 0.
    const bool hasFrames = length >= 1;
    startKnob->setValue (hasFrames ? pointToKnob (mapping->startsample, length) : 0.0f, juce::dontSendNotification);
    endKnob->setValue (hasFrames ? pointToKnob (mapping->endsample, length) : 1.0f, juce::dontSendNotification);
    loopStartKnob->setValue (hasFrames ? pointToKnob (mapping->loopstartsample, length) : 0.0f, juce::dontSendNotification);
    loopEndKnob->setValue (hasFrames ? pointToKnob (mapping->loopendsample, length) : 0.0f, juce::dontSendNotification);

    // The cutoff goes to both "LP" and "Cutoff", so the right value is there whichever of them the
    // filter mode shows.
    const std::pair<KivKnobComponent*, float> fields[] {
        { sizeKnob.get(), mapping->stretchgrainsize },
        { stretchKnob.get(), mapping->stretchvalue },
        { positionSpreadKnob.get(), mapping->grainpositionspread },
        { pitchSpreadKnob.get(), mapping->grainpitchspread },
        { densityKnob.get(), mapping->graindensity },
        { stereoSpreadKnob.get(), mapping->grainstereospread },
        { directionKnob.get(), mapping->graindirection },
        { octaveKnob.get(), mapping->grainrandomoctave },
        { windowKnob.get(), mapping->grainwindowtype },
        { lowPassKnob.get(), mapping->filtercutoff },
        { highPassKnob.get(), mapping->filterhighpass },
        { cutoffKnob.get(), mapping->filtercutoff },
        { resonanceKnob.get(), mapping->filterresonance },
    };
    for (const auto& field : fields)
        field.first->setValue (field.second, juce::dontSendNotification);

    // Showing a mapping's modes writes nothing back: a notification here
    // would reach comboBoxChanged, which in edit-all mode would give every
    // mapping of the layer this one's modes.
    filterCombo->setSelectedId (mapping->filtermode + 1, juce::dontSendNotification);
    stretchCombo->setSelectedId (mapping->stretchmode + 1, juce::dontSendNotification);
    // With the notifications suppressed, comboBoxChanged does not run, so visibility and dimming
    // are brought up to date by hand.
    showFilterMode (filterCombo->getSelectedId());
    showStretchMode (stretchCombo->getSelectedId());

    loopButton->setToggleState (mapping->loopenabled, juce::dontSendNotification);
    setLoopAlpha (mapping->loopenabled);

    // Has to follow the setValue calls above: the loop knobs' double-click targets are the start
    // and end positions that were just loaded.
    startKnob->setDoubleClickReturnValue (true, 0.0);
    loopStartKnob->setDoubleClickReturnValue (true, startKnob->getValue());
    loopEndKnob->setDoubleClickReturnValue (true, endKnob->getValue());
    endKnob->setDoubleClickReturnValue (true, 1.0);
}

void KivVintageSamplerComponent::updateSliderValues (MappedSample* mapping, juce::Slider* knob)
{
    if (mapping == nullptr)
        return;
    auto& m = *mapping;
    const double v = knob->getValue();
    const float f = (float) v;

    // The knob is recognised by its address; one that is not listed changes nothing. Points are
    // scaled by each mapping's own length, so in edit-all mode one knob position gives different
    // frames: 0.5 is frame 500 of 1000 but frame 1000 of 2000.
    if (knob == startKnob.get())
        m.startsample = knobToPoint (v, m.length);
    else if (knob == endKnob.get())
        m.endsample = knobToPoint (v, m.length);
    else if (knob == loopStartKnob.get())
        m.loopstartsample = knobToPoint (v, m.length);
    else if (knob == loopEndKnob.get())
        m.loopendsample = knobToPoint (v, m.length);
    else if (knob == lowPassKnob.get() || knob == cutoffKnob.get())
        m.filtercutoff = f;
    else if (knob == highPassKnob.get())
        m.filterhighpass = f;
    else if (knob == resonanceKnob.get())
        m.filterresonance = f;
    else if (knob == stretchKnob.get())
        m.stretchvalue = f;
    else if (knob == sizeKnob.get())
        m.stretchgrainsize = f;
    else if (knob == positionSpreadKnob.get())
        m.grainpositionspread = f;
    else if (knob == pitchSpreadKnob.get())
        m.grainpitchspread = f;
    else if (knob == densityKnob.get())
        m.graindensity = f;
    else if (knob == stereoSpreadKnob.get())
        m.grainstereospread = f;
    else if (knob == windowKnob.get())
        m.grainwindowtype = f;
    else if (knob == directionKnob.get())
        m.graindirection = f;
    else if (knob == octaveKnob.get())
        m.grainrandomoctave = f;
}

//==============================================================================
void KivVintageSamplerComponent::sliderValueChanged (juce::Slider* knob)
{
    // Kept until the function returns, so the mapping stays in place during the whole edit,
    // including the walk over the layer.
    const auto held = core.getAudioDataLoader()->holdMapping (layerIndex, selectedMappingIndex);
    auto* selected = held.get();
    if (selected == nullptr)
        return;

    const juce::Slider* points[4] { startKnob.get(), endKnob.get(), loopStartKnob.get(), loopEndKnob.get() };
    // A moved point knob offers its UI point parameter for MIDI learn, not the layer parameter it
    // was built with. Changes of that parameter come back through parameterChanged and move the
    // knob. Other knobs leave the learn target alone.
    for (int i = 0; i < 4; ++i)
        if (knob == points[i])
            paramHelper.setMidiLearnTargetIndex (uiPointIndices[i]);

    forEachTarget (*selected, [this, knob] (MappedSample& m) { updateSliderValues (&m, knob); });

    if (repaintTarget != nullptr)
        repaintTarget->repaint();
}

void KivVintageSamplerComponent::comboBoxChanged (juce::ComboBox* combo)
{
    const auto held = core.getAudioDataLoader()->holdMapping (layerIndex, selectedMappingIndex);
    auto* selected = held.get();
    const int id = combo->getSelectedId();

    if (combo == stretchCombo.get())
    {
        // The look follows the combo even with no mapping selected; only the writes need one.
        showStretchMode (id);
        if (selected != nullptr)
        {
            forEachTarget (*selected, [id] (MappedSample& m) { m.stretchmode = id - 1; });
            // Called once, after all targets have the new mode, and not once per mapping.
            core.getAudioDataLoader()->stretchModeChosen (layerIndex, id - 1);
        }
        return;
    }

    if (combo == filterCombo.get())
    {
        showFilterMode (id);
        if (selected != nullptr)
            forEachTarget (*selected, [id] (MappedSample& m) { m.filtermode = id - 1; });
    }
}

void KivVintageSamplerComponent::showStretchMode (int id)
{
    // Ids below 2 are "STRETCH OFF" and no selection. The grain knobs light up for id 4, "GRAIN",
    // alone. Dimmed knobs still take input.
    for (auto* k : { stretchKnob.get(), sizeKnob.get() })
        k->setAlpha (id < 2 ? dimmed : 1.0f);
    for (auto* k : grainKnobs())
        k->setAlpha (id == 4 ? 1.0f : dimmed);
}

void KivVintageSamplerComponent::showFilterMode (int id)
{
    // Undoes the dimming left by "FILTER OFF" before the mode is looked at; otherwise it would
    // carry over into the 12dB modes.
    cutoffKnob->setAlpha (1.0f);
    resonanceKnob->setAlpha (1.0f);
    // Two pairs of knobs share one place, so each branch shows one pair and hides the other. The
    // 12dB modes use cutoff and resonance, 6dB uses "LP" and "HP", and off shows the first pair
    // dimmed. An id outside 1 to 6 leaves the visible pair as it is.
    if (id >= 3 && id <= 6)
    {
        lowPassKnob->setVisible (false);
        highPassKnob->setVisible (false);
        cutoffKnob->setVisible (true);
        resonanceKnob->setVisible (true);
    }
    else if (id == 2)
    {
        lowPassKnob->setVisible (true);
        highPassKnob->setVisible (true);
        cutoffKnob->setVisible (false);
        resonanceKnob->setVisible (false);
    }
    else if (id == 1)
    {
        lowPassKnob->setVisible (false);
        highPassKnob->setVisible (false);
        cutoffKnob->setVisible (true);
        resonanceKnob->setVisible (true);
        cutoffKnob->setAlpha (dimmed);
        resonanceKnob->setAlpha (dimmed);
    }
}

void KivVintageSamplerComponent::buttonClicked (juce::Button* button)
{
    if (button != loopButton.get())
        return;
    const auto held = core.getAudioDataLoader()->holdMapping (layerIndex, selectedMappingIndex);
    auto* selected = held.get();
    if (selected == nullptr)
        return;
    // JUCE flips the toggle before it calls the listeners, so this is already the new state.
    const bool on = loopButton->getToggleState();
    forEachTarget (*selected, [on] (MappedSample& m) { m.loopenabled = on; });
    setLoopAlpha (on);
    if (repaintTarget != nullptr)
        repaintTarget->repaint();
}

void KivVintageSamplerComponent::setLoopAlpha (bool on)
{
    loopStartKnob->setAlpha (on ? 1.0f : dimmed);
    loopEndKnob->setAlpha (on ? 1.0f : dimmed);
}

//==============================================================================
void KivVintageSamplerComponent::parameterChanged (const juce::String& parameterID, float newValue)
{
    for (int i = 0; i < numUiPoints; ++i)
    {
        if (parameterID == *uiPointIds[i])
        {
            // The value is stored before the flag, so a reader that sees the flag finds this value
            // or a newer one. Nothing here touches a control, because parameter callbacks can come
            // from the audio thread.
            pendingPointValues[i].store (newValue);
            pendingPoints[i].store (true);
            // Calls made before the message thread gets round to it merge into one update, so a
            // fast controller moves the knob just to its latest value.
            triggerAsyncUpdate();
            return;
        }
    }
}

void KivVintageSamplerComponent::handleAsyncUpdate()
{
    KivKnobComponent* points[4] { startKnob.get(), endKnob.get(), loopStartKnob.get(), loopEndKnob.get() };
    const bool showing = panelIsShowing();
    for (int i = 0; i < numUiPoints; ++i)
    {
        // The flag is cleared before the value is read. A change that lands in between raises it
        // again and triggers another update, so the newest value is not lost.
        if (! pendingPoints[i].exchange (false))
            continue;
        // A change that arrives while the panel is hidden is dropped: the
        // learned controller then edits no mapping the user cannot see.
        if (showing)
            points[i]->setValue (pendingPointValues[i].load(), juce::sendNotificationAsync);
    }
}

//==============================================================================
void KivVintageSamplerComponent::resized()
{
    // Knobs in a pair are 52 apart but 60 wide, so they overlap by 8 pixels. The top row starts at
    // x = 10, 62, 124 and 176, with the loop button at 236.
    const int knobW = 60, knobH = 42;
    startKnob->setBounds (10, 0, knobW, knobH);
    endKnob->setBounds (startKnob->getX() + 52, 0, knobW, knobH);
    loopStartKnob->setBounds (endKnob->getX() + 62, 0, knobW, knobH);
    loopEndKnob->setBounds (loopStartKnob->getX() + 52, 0, knobW, knobH);
    loopButton->setBounds (loopEndKnob->getRight(), startKnob->getY() + 7, 76, 24);

    // The offset of 19 centres the 24 pixel combo on the knobs beside it: the knobs span y = 52 to
    // 94 and the combo 61 to 85.
    filterCombo->setBounds (startKnob->getX() + 10, startKnob->getBottom() + 19, 102, 24);
    lowPassKnob->setBounds (loopStartKnob->getX(), startKnob->getBottom() + 10, knobW, startKnob->getHeight());
    highPassKnob->setBounds (lowPassKnob->getX() + 52, lowPassKnob->getY(), knobW, startKnob->getHeight());
    // The same bounds as the "LP" and "HP" knobs, which works because showFilterMode keeps one
    // pair hidden.
    cutoffKnob->setBounds (lowPassKnob->getBounds());
    resonanceKnob->setBounds (highPassKnob->getBounds());

    stretchCombo->setBounds (startKnob->getX() + 10, cutoffKnob->getBottom() + 19, 102, 24);
    stretchKnob->setBounds (loopStartKnob->getX(), cutoffKnob->getBottom() + 10, knobW, startKnob->getHeight());
    sizeKnob->setBounds (stretchKnob->getX() + 52, stretchKnob->getY(), knobW, startKnob->getHeight());

    const int grainY = stretchKnob->getY() + startKnob->getHeight() + 10;
    auto place = [&] (juce::Component& c, int x)
    {
        c.setBounds (x, grainY, stretchKnob->getWidth(), stretchKnob->getHeight());
    };
    // Each call reads the position set by an earlier one, so the order matters. From left to right
    // the row reads octave at x = 20, direction, position, pitch, density, stereo and window at
    // 332.
    place (*positionSpreadKnob, stretchKnob->getX());
    place (*pitchSpreadKnob, positionSpreadKnob->getX() + 52);
    place (*densityKnob, pitchSpreadKnob->getX() + 52);
    place (*stereoSpreadKnob, densityKnob->getX() + 52);
    place (*windowKnob, stereoSpreadKnob->getX() + 52);
    place (*directionKnob, positionSpreadKnob->getX() - 52);
    place (*octaveKnob, directionKnob->getX() - 52);
}
