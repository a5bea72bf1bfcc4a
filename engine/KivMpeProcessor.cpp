/*
 * Rescales the instrument's note reports and passes them to the allocator, addressed by the
 * initial note number. The report handlers return at once in legacy mode, going by the
 * instrument's own flag. A mode change takes two steps: parameterChanged stores the wanted mode in
 * an atomic, then applyPendingModeChange compares it with that flag and switches. The switch ends
 * with a note off for all 128 note numbers, so no voice keeps a note from the old mode.
 */
#include "engine/KivMpeProcessor.h"
#include "core/ParamIds.h"

KivMpeProcessor::KivMpeProcessor (KivMpeInterface& a, juce::AudioProcessorValueTreeState* t) : allocator (a), tree (t)
{
    instrument.addListener (this);
    setLegacyMode (true);

    if (tree != nullptr)
    {
        tree->addParameterListener (paramMpeEnabled, this);
        // The listener hears later changes, so the present value is read here. If it asks for MPE,
        // the first applyPendingModeChange makes the switch.
        if (auto* value = tree->getRawParameterValue (paramMpeEnabled))
            wantedLegacy.store (value->load() < 0.5f);
    }
}

KivMpeProcessor::~KivMpeProcessor()
{
    stopListening();
    instrument.removeListener (this);
}

void KivMpeProcessor::stopListening()
{
    if (tree != nullptr)
        tree->removeParameterListener (paramMpeEnabled, this);
    // The null pointer turns a second call, such as the destructor's, into a no-op.
    tree = nullptr;
}

void KivMpeProcessor::parameterChanged (const juce::String& id, float value)
{
    if (id == paramMpeEnabled)
        wantedLegacy.store (value < 0.5f);
}

bool KivMpeProcessor::applyPendingModeChange()
{
    const bool wanted = wantedLegacy.load();
    // Several changes between two frames count as their last one: on and off again causes no
    // switch and no sweep.
    if (wanted == legacy())
        return false;
    setLegacyMode (wanted);
    return true;
}

void KivMpeProcessor::setLegacyMode (bool legacyMode)
{
    if (legacyMode)
    {
        // juce::Range excludes its end, so this covers channels 1 to 16.
        instrument.enableLegacyMode (1, juce::Range<int> (1, 17));
    }
    else
    {
        juce::MPEZoneLayout layout;
        layout.setLowerZone (memberChannels, perNoteBendRange, masterBendRange);
        instrument.setZoneLayout (layout);
    }

    // The instrument has forgotten every note: no voice may keep one.
    for (int n = 0; n < 128; ++n)
        allocator.setNoteOff (n);
}

void KivMpeProcessor::noteAdded (juce::MPENote note)
{
    if (legacy())
        return;
    allocator.setNoteOn (note.midiChannel, note.initialNote, toUnsigned (note.noteOnVelocity));
    // The voice starts with the note's current expression.
    notePitchbendChanged (note);
    noteTimbreChanged (note);
    notePressureChanged (note);
}

void KivMpeProcessor::notePressureChanged (juce::MPENote note)
{
    if (legacy())
        return;
    // A quickly rising curve: half pressure gives 0.75.
    const float p = 1.0f - toUnsigned (note.pressure);
    allocator.setMpePressure (note.initialNote, 1.0f - p * p);
}

void KivMpeProcessor::noteTimbreChanged (juce::MPENote note)
{
    if (legacy())
        return;
    // The 14-bit centre 8192 gives 0, the ends 0 and 16383 give -1 and 1.
    allocator.setMpeTimbre (note.initialNote, toSigned (note.timbre));
}

void KivMpeProcessor::notePitchbendChanged (juce::MPENote note)
{
    if (legacy())
        return;

    const auto zone = instrument.getZoneLayout().getLowerZone();
    double perNote = 0.0;
    // A note outside the member channels has no bend of its own: perNote stays 0 and its whole
    // bend counts as master bend below.
    if (zone.isActive() && zone.isUsingChannelAsMemberChannel (note.midiChannel))
    {
        perNote = (double) zone.perNotePitchbendRange * (double) toSigned (note.pitchbend);
        allocator.setMpeNotePitchbend (note.initialNote, (float) perNote);
    }

    // What is left of the total bend is the master channel's, as a fraction.
    const double master = (note.totalPitchbendInSemitones - perNote) / juce::jmax (1, zone.masterPitchbendRange);
    // With a total of 12.5 semitones and 12 per note, 0.5 is left, and over a range of 1 that is
    // 0.5. jmax avoids a division by a range of 0.
    allocator.setMpeMasterPitchbend (note.initialNote, (float) master);
}

void KivMpeProcessor::noteReleased (juce::MPENote note)
{
    if (legacy())
        return;
    allocator.setNoteOff (note.initialNote);
}

void KivMpeProcessor::setMpePressure (int note, float value)
{
    if (! legacy())
        allocator.setMpePressure (note, value);
}

void KivMpeProcessor::setMpeNotePitchbend (int note, float value)
{
    if (! legacy())
        allocator.setMpeNotePitchbend (note, value);
}

void KivMpeProcessor::setMpeMasterPitchbend (int note, float value) { allocator.setMpeMasterPitchbend (note, value); }

void KivMpeProcessor::setMpeTimbre (int note, float value)
{
    if (! legacy())
        allocator.setMpeTimbre (note, value);
}
