/*
 * Turns note, pedal, aftertouch and expression events into calls on a fixed pool of voices. One
 * voice in use means mono: voice 0 plays everything, and heldNotes decides what it returns to when
 * a key is released. With more voices, activeVoices orders the sounding ones by start, which
 * drives stealing, note offs and expression lookup. The mono path adds nothing to activeVoices, so
 * code that serves both modes must address voice 0 directly or scan voices by index.
 */
#include "engine/ManualVoiceController.h"
#include "engine/KivSampler.h"

#include "core/KivMidiProcessor.h"
#include "core/ParamHelper.h"
#include "core/Params.h"

ManualVoiceController::ManualVoiceController (ParamHelper& ph, Params& p, KivMidiProcessorBase* mp, KivAudioDataLoader& loader,
                                              float sampleRate)
    : voiceTunings (std::make_unique<VoiceTunings>()), paramHelper (ph), params (p), midiProcessor (mp)
{
    // Each voice receives *this while later slots are still null, so a voice must not call
    // processMuteGroups from its constructor.
    for (int i = 0; i < numVoices; ++i)
        voices[i] = std::make_unique<SynthVoice> (loader, ph, p, voiceTunings->tunings[i], *this, i, sampleRate);
    setSampleRate (sampleRate);
}

ManualVoiceController::~ManualVoiceController()
{
    // Voices go before the tunings they were built from. Left to the implicit member order,
    // voiceTunings would be destroyed first, because it is declared after voices.
    for (auto& v : voices)
        v.reset();
    voiceTunings.reset();
}

void ManualVoiceController::prepare (float sampleRate)
{
    for (auto& v : voices)
        v->prepare (sampleRate);
}

void ManualVoiceController::setSampleRate (float sampleRate) noexcept
{
    for (auto& v : voices)
        v->setSampleRate (sampleRate);
}

void ManualVoiceController::setVoicesInUse (int n) noexcept
{
    n = n < 1 ? 1 : (n > numVoices ? numVoices : n);
    if (n != voicesInUse)
        voicesInUse = n;
    // Raised even when the count is unchanged. The render loop visits only indices below
    // voicesInUse, so after a reduction a higher voice would otherwise stay frozen in the middle
    // of its note.
    requestStopAllVoices();
}

// Compacts the list in place and keeps its order: with A, B, C listed and B ended, it becomes A,
// C, null and numActive is 2.
void ManualVoiceController::purgeFreeVoices() noexcept
{
    int kept = 0;
    for (int i = 0; i < numActive; ++i)
        if (activeVoices[i]->isPlaying())
            activeVoices[kept++] = activeVoices[i];
    for (int i = kept; i < numActive; ++i)
        activeVoices[i] = nullptr;
    numActive = kept;
}

void ManualVoiceController::moveToFront (SynthVoice* voice) noexcept
{
    // numActive stands for "not listed". Moving C in A, B, C gives at = 2 and C, A, B; a new D
    // raises numActive to 4 and gives D, A, B, C.
    int at = numActive;
    for (int i = 0; i < numActive; ++i)
        if (activeVoices[i] == voice)
            at = i;
    if (at == numActive)
    {
        if (numActive == numVoices)
            at = numVoices - 1; // cannot happen: every voice appears at most once
        else
            ++numActive;
    }
    for (int i = at; i > 0; --i)
        activeVoices[i] = activeVoices[i - 1];
    activeVoices[0] = voice;
}

void ManualVoiceController::setNoteOn (int, int note, float velocity)
{
    alternateToggle = ! alternateToggle;
    purgeFreeVoices();

    SynthVoice* chosen = nullptr;
    if (isMono())
    {
        // At 128 keys the count drops to 127, so the shift below overwrites the last slot and
        // stays inside the array.
        if (numHeld == maxHeldNotes)
            --numHeld; // the oldest key drops out of a full stack
        for (int i = numHeld; i > 0; --i)
            heldNotes[i] = heldNotes[i - 1];
        heldNotes[0] = { note, velocity };
        ++numHeld;

        chosen = voices[0].get();
        chosen->setNoteOn (note, velocity);
    }
    else
    {
        // The searches below run in order of preference, and each is skipped once chosen is set:
        // voice 0 if nothing sounds, then the lowest free index, then a released voice, then a
        // voice still held.
        const int n = voicesInUse;
        if (numActive == 0)
            chosen = voices[0].get();

        for (int i = 0; chosen == nullptr && i < n; ++i)
            if (! voices[i]->isPlaying())
                chosen = voices[i].get();

        // Walks from the back, so the released voice that started longest ago is taken first.
        for (int i = numActive - 1; chosen == nullptr && i >= 0; --i)
            if (! activeVoices[i]->gate)
                chosen = activeVoices[i];

        // Every listed voice is still gated, so the one started longest ago is stolen. The list
        // cannot be empty here, since that case already chose voice 0.
        if (chosen == nullptr)
            chosen = activeVoices[numActive - 1];

        moveToFront (chosen);
        chosen->setNoteOn (note, velocity);
    }

    chosen->alternate = alternateToggle;
}

void ManualVoiceController::removeHeldNote (int note) noexcept
{
    for (int i = 0; i < numHeld; ++i)
    {
        if (heldNotes[i].note == note)
        {
            for (int j = i; j < numHeld - 1; ++j)
                heldNotes[j] = heldNotes[j + 1];
            --numHeld;
            return;
        }
    }
}

void ManualVoiceController::setNoteOff (int note)
{
    if (isMono())
    {
        // Removal comes first so that heldNotes[0] is the newest key still down. With 60 then 64
        // held, releasing 64 leaves 60 in front and voice 0 returns to it; releasing 60 leaves 64
        // in front and nothing changes.
        removeHeldNote (note);

        SynthVoice& voice = *voices[0];
        if (numHeld == 0)
            voice.setNoteOff();
        else if (heldNotes[0].note != voice.note)
            // Legato return: the key still held plays at the velocity it was
            // pressed with.
            voice.setNoteOn (heldNotes[0].note, heldNotes[0].velocity);
        return;
    }

    // No early exit: the same note can sound on several voices, and all of them are released.
    for (int i = 0; i < numActive; ++i)
        if (activeVoices[i]->note == note)
            activeVoices[i]->setNoteOff();
}

void ManualVoiceController::setNoteOffWithoutRetrigger (int note) noexcept
{
    if (! isMono())
    {
        setNoteOff (note);
        return;
    }

    removeHeldNote (note);

    SynthVoice& voice = *voices[0];
    // Releasing an older key under a newer sounding one leaves the voice alone, as neither
    // condition holds.
    if (voice.note == note || numHeld == 0)
        voice.setNoteOff();
}

bool ManualVoiceController::isPlayingMapping (const MappedSample* mapping) const noexcept
{
    // A null query would otherwise match any layer whose mapping is null.
    if (mapping == nullptr)
        return false;

    // A voice that has ended may still name its mappings; it counts too.
    // The layers' mappings change only when a note starts or a voice is
    // cut, which a callback running silent never does.
    for (auto& v : voices)
        for (auto& layer : v->layers)
            if (layer->mapping == mapping)
                return true;

    return false;
}

void ManualVoiceController::setSustainPedal (bool on) noexcept
{
    if (on == sustainPedal)
        return;
    sustainPedal = on;
    for (auto& v : voices)
        v->sustainHold = on;
}

void ManualVoiceController::allNotesOff() noexcept
{
    // With the held keys forgotten first, the note offs below release voice
    // 0 in mono mode instead of returning it to an older held key.
    numHeld = 0;
    for (auto& v : voices)
    {
        v->gate = false;
        v->sustainHold = false;
        // In poly mode this reaches every listed voice with that note; in mono mode each pass
        // releases voice 0.
        setNoteOff (v->note);
    }
    playedVoiceCount = 0;
}

void ManualVoiceController::setPolyAftertouch (int note, float value) noexcept
{
    // Scans by index rather than through activeVoices, so the mono voice is reached too.
    for (int i = 0; i < voicesInUse; ++i)
        if (voices[i]->note == note)
            voices[i]->aftertouch = value;
}

void ManualVoiceController::setChannelAftertouch (float value) noexcept
{
    for (int i = 0; i < voicesInUse; ++i)
        voices[i]->aftertouch = value;
}

void ManualVoiceController::stopAllNow() noexcept
{
    for (auto& v : voices)
        v->stopNow();
    // Cleared together with the voices, so that no later note off or expression value finds a
    // silenced voice through the list.
    for (int i = 0; i < numActive; ++i)
        activeVoices[i] = nullptr;
    numActive = 0;
    numHeld = 0;
    playedVoiceCount = 0;
}

// Reads exactly four entries from groups; voiceIndex is the voice left out of the muting.
void ManualVoiceController::processMuteGroups (int* groups, int voiceIndex)
{
    for (int i = 0; i < voicesInUse; ++i)
    {
        if (i == voiceIndex)
            continue;
        SynthVoice& v = *voices[i];
        // A voice already waiting to retrigger is passed over, since muting it would replace its
        // waiting note with -1.
        if (! v.isPlaying() || v.pendingRetrigger)
            continue;

        bool muted = false;
        for (int layer = 0; layer < SynthVoice::numLayers && ! muted; ++layer)
        {
            const int g = v.muteGroups[layer];
            // Group 0 means no group, so zero entries in groups match nothing: { 3, 0, 0, 0 }
            // mutes only voices with a layer in group 3.
            if (g != 0)
                for (int k = 0; k < 4; ++k)
                    muted = muted || g == groups[k];
        }

        if (muted)
        {
            // The voice is not cut here: its declick count restarts, with -1, which is no MIDI
            // note, in place of a waiting note.
            v.declickCounter = 0;
            v.pendingRetrigger = true;
            v.pendingNote = -1;
        }
    }
}

SynthVoice* ManualVoiceController::expressionTarget (int note) noexcept
{
    // In mono mode the note is not compared, so expression for any key reaches voice 0. In poly
    // mode the newest voice with the note wins, and null means none plays it.
    if (isMono())
        return voices[0].get();
    for (int i = 0; i < numActive; ++i)
        if (activeVoices[i]->note == note)
            return activeVoices[i];
    return nullptr;
}

void ManualVoiceController::setExpression (int note, Expression which, float value) noexcept
{
    SynthVoice* v = expressionTarget (note);
    if (v == nullptr)
        return;

    // While a declick fade runs before a new note, the value belongs to the
    // waiting note only.
    const bool pendingOnly = v->isDeclicking() && v->pendingRetrigger;
    // The voice's current and waiting value of each expression, in the
    // order of Expression.
    struct Slots
    {
        float SynthVoice::*current;
        float SynthVoice::*pending;
    };
    // Indexed by Expression, so the rows must follow the enum's order; the assertion below stops
    // the build if the enum values move.
    static constexpr Slots slots[] { { &SynthVoice::pressure, &SynthVoice::pendingPressure },
                                     { &SynthVoice::timbre, &SynthVoice::pendingTimbre },
                                     { &SynthVoice::masterBend, &SynthVoice::pendingMasterBend },
                                     { &SynthVoice::noteBend, &SynthVoice::pendingNoteBend } };
    static_assert (pressureExpression == 0 && timbreExpression == 1 && masterBendExpression == 2 && noteBendExpression == 3);
    const Slots& slot = slots[which];
    // The waiting value is written in both cases; only the current one is held back, so a fading
    // note keeps its own expression.
    v->*slot.pending = value;
    if (! pendingOnly)
        v->*slot.current = value;
}

void ManualVoiceController::setMpePressure (int note, float value) { setExpression (note, pressureExpression, value); }
void ManualVoiceController::setMpeTimbre (int note, float value) { setExpression (note, timbreExpression, value); }
void ManualVoiceController::setMpeNotePitchbend (int note, float value) { setExpression (note, noteBendExpression, value); }

void ManualVoiceController::setMpeMasterPitchbend (int note, float value)
{
    setExpression (note, masterBendExpression, value);

    // Maps -1..1 to the parameter's 0..1, so 0 becomes 0.5 and 0.5 becomes 0.75. This happens even
    // when no voice plays the note.
    if (auto* wheel = params.getParameter (ParamIndex::pitchwheel))
        wheel->setValue (value * 0.5f + 0.5f);
    if (midiProcessor != nullptr)
        midiProcessor->pushParameterChange (ParamIndex::pitchwheel);
}
