#include "core/processor/KivCore.h"
#include "engine/KivMpeProcessor.h"
#include "engine/SynthEngine.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/MissingSamples.h"
#include "samples/WavPreview.h"
#include "state/settings/KivProperties.h"
#include "state/KivStateTracker.h"

namespace PI = ParamIndex;

KivCore::KivCore()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output Master", juce::AudioChannelSet::stereo(), true))
{
    params = std::make_unique<Params> (*this);
    properties = std::make_unique<KivProperties>();
    // The tuning client opened the default library with the parameters; a
    // library path of the user's takes its place before any audio runs.
    if (const auto mtsPath = properties->getMtsLibraryPath(); mtsPath != KivMtsClient::defaultLibraryPath)
        params->microtuning.openMtsLibrary (mtsPath);
    stateTracker = std::make_unique<KivStateTracker>();
    properties->onSaveFailed = [this] (const juce::String& title, const juce::String& text)
    {
        stateTracker->report (title, text);
    };
    engineSampleRate = getSampleRate() > 0.0 ? (float) getSampleRate() : 44100.0f;
    paramHelper = std::make_unique<ParamHelper> (*params, engineSampleRate);
    midiProcessor = std::make_unique<KivMidiProcessor> (params->getTreeState());
    audioDataLoader = std::make_unique<KivAudioDataLoader> (*this, paramHelper.get());
    audioDataLoader->setKivWavKey (properties->getKivWavKey());

    synthEngine = std::make_unique<SynthEngine> (*paramHelper, *params, this, midiProcessor.get(), audioDataLoader.get(),
                                                 engineSampleRate);
    // The engine listens to every parameter and takes their current values
    // itself (all but the one-shot commands).
    synthEngine->prepare (engineSampleRate);
    preparedSampleRate = engineSampleRate;
    synthEngine->onPresetStepFailed = [this] (const juce::String& message)
    {
        stateTracker->report ("KIV-Sampler: Preset not loaded", message);
    };
    // The construction sweep is no learn gesture.
    paramHelper->setMidiLearnTargetIndex (-1);

    wavPreview = std::make_unique<WavPreview> (*this, paramHelper.get());

    mpeProcessor = std::make_unique<KivMpeProcessor> (synthEngine->getVoiceController(), &params->getTreeState());

    missingSampleSearch = std::make_unique<MissingSampleSearch> (*audioDataLoader);
    SampleNotFoundWarning::Settings warningSettings;
    warningSettings.isEnabled = [this]
    {
        auto* p = getKivProperties();
        return p == nullptr || p->isSampleNotFoundWarningDialogEnabled();
    };
    warningSettings.searchFolder = [this]
    {
        auto* p = getKivProperties();
        return p != nullptr ? p->readFileProperty (sampleNotFoundDirectoryProperty) : getDefaultPresetDirectory();
    };
    sampleNotFoundWarning = std::make_unique<SampleNotFoundWarning> (*audioDataLoader, *paramHelper, *missingSampleSearch,
                                                                     std::move (warningSettings));

    loadDefaultPreset();
}

KivCore::~KivCore()
{
    mpeProcessor->stopListening();
    // The search changes the engine's zones from its own thread.
    sampleNotFoundWarning.reset();
    missingSampleSearch.reset();
    // A loader job (a state restore, a queued load) calls back into this
    // processor: it ends before any part of the processor goes.
    audioDataLoader->stopAllJobs();
    // The preview's own loads suspend this processor, which reads the
    // preview's pointer under the suspension lock.
    {
        std::unique_ptr<WavPreview> preview;
        {
            const juce::ScopedLock sl (suspendLock);
            preview.swap (wavPreview);
        }
    }
    properties.reset();
    midiProcessor.reset();
    mpeProcessor.reset();
    audioDataLoader.reset();
    synthEngine.reset();
    paramHelper.reset();
    params.reset();
}

void KivCore::prepareToPlay (double sampleRate, int)
{
    paramHelper->pitchBend = 0.0f;

    // Hosts prepare again on every transport start: with the rate unchanged
    // the tails, the chorus and the smoothers play on. Buffers for a new
    // rate are sized here, off the audio thread; the callback still takes
    // the rate itself when it first sees it. The engine renders in chunks
    // of its own fixed size, so the block size needs nothing of its own.
    if (sampleRate > 0.0 && (float) sampleRate != preparedSampleRate)
    {
        preparedSampleRate = (float) sampleRate;
        synthEngine->prepare (preparedSampleRate);
    }
}

bool KivCore::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainOutputChannelSet() != juce::AudioChannelSet::stereo())
        return false;
    const auto input = layouts.getMainInputChannelSet();
    return input == juce::AudioChannelSet::stereo() || input.isDisabled();
}

void KivCore::changeProgramName (int, const juce::String& name) { params->programName = name; }

//==============================================================================
void KivCore::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // Flush denormals to zero and treat them as zero from here on (FTZ and DAZ).
    juce::FloatVectorOperations::disableDenormalisedNumberSupport();
    if (isNonRealtime())
        waitForLoadsBeforeOfflineBlock();

    if (processingSuspended.load())
    {
        processWhileSuspended (buffer, midiMessages);
        return;
    }

    const int n = buffer.getNumSamples();
    const int numIn = getTotalNumInputChannels();
    const int numOut = getTotalNumOutputChannels();
    for (int ch = numIn; ch < numOut && ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    const float rate = (float) getSampleRate();
    if (rate != engineSampleRate)
    {
        engineSampleRate = rate > 0.0f ? rate : 44100.0f;
        synthEngine->setSampleRate (engineSampleRate);
    }

    {
        // A stop requested while processing was suspended takes effect
        // before this block's first event, so a note starting at frame 0 is
        // not cut.
        auto& voices = synthEngine->getVoiceController();
        if (voices.takeStopAllVoicesRequest())
            voices.stopAllNow();
    }

    if (numQueuedNotes > 0)
        startQueuedNotes();

    if (auto* playHead = getPlayHead())
    {
        if (const auto position = playHead->getPosition())
        {
            const float tempo = (float) position->getBpm().orFallback (120.0);
            if (tempo > 0.0f && tempo != hostBpm)
            {
                hostBpm = tempo;
                paramHelper->bpm = tempo;
                paramHelper->setDelayTime (params->getParameter (PI::effectdelaytime)->getValue());
                paramHelper->effectiveValues[PI::effectdelaytime] = paramHelper->shapedValues[PI::effectdelaytime];
                static constexpr int rates[3] { PI::lforate1, PI::lforate2, PI::lforate3 };
                for (int lfo = 0; lfo < 3; ++lfo)
                {
                    paramHelper->shapedValues[rates[lfo]] = params->getParameter (rates[lfo])->getValue();
                    paramHelper->setLfoRate (lfo);
                    paramHelper->effectiveValues[rates[lfo]] = paramHelper->shapedValues[rates[lfo]];
                }
            }
        }
    }

    {
        const juce::ScopedLock sl (keyboardState.getLock());
        keyboardState.addPendingEventsToBuffer (midiMessages, n);
    }
    {
        const juce::ScopedLock sl (keyboardState.getLock());
        keyboardState.processMidiBuffer (midiMessages);
        keyboardState.addPendingEventsToBuffer (midiMessages, n);
    }

    auto& cursor = *midiProcessor;
    cursor.eventCursor = midiMessages.cbegin();
    cursor.eventEnd = midiMessages.cend();
    cursor.hasNextEvent = cursor.eventCursor != cursor.eventEnd;
    if (cursor.hasNextEvent)
    {
        const auto metadata = *cursor.eventCursor;
        cursor.nextEvent = metadata.getMessage();
        cursor.nextEventPosition = metadata.samplePosition;
        ++cursor.eventCursor;
    }

    if (numOut == 2 && buffer.getNumChannels() >= 2)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        // The engine renders the stretches between events in one call each.
        for (int i = 0; i < n;)
        {
            processMidiPerSample (i);
            int end = n;
            if (cursor.hasNextEvent && cursor.nextEventPosition < n)
                end = cursor.nextEventPosition > i ? cursor.nextEventPosition : i + 1;
            synthEngine->processBlock (left + i, right + i, end - i);
            for (; i < end; ++i)
                wavPreview->processFrame (left[i], right[i], engineSampleRate);
        }
    }

    {
        const juce::ScopedLock sl (keyboardState.getLock());
        keyboardState.processMidiBuffer (midiMessages);
    }
    midiMessages.clear();
}

void KivCore::processWhileSuspended (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    // The mapping model is being changed: nothing renders and no note
    // starts. What ends notes still reaches the voices, so that none hangs
    // and the resume needs no cut. While every voice is to be cut anyway
    // they are left alone, since their mappings may be on their way out;
    // the pedal is always followed.
    const int n = buffer.getNumSamples();
    buffer.clear();

    {
        const juce::ScopedLock sl (keyboardState.getLock());
        keyboardState.addPendingEventsToBuffer (midiMessages, n);
        keyboardState.processMidiBuffer (midiMessages);
    }

    auto& voices = synthEngine->getVoiceController();
    const bool voicesAreCut = voices.isStopAllVoicesRequested();

    for (const auto metadata : midiMessages)
    {
        const auto m = metadata.getMessage();
        const bool allOff = m.isController() && (m.getControllerNumber() == 123 || m.getControllerNumber() == 120);

        // A note played now starts at the resume, unless it ends before.
        if (m.isNoteOn())
            queueNoteOn (m);
        else if (m.isNoteOff())
            forgetQueuedNote (m.getChannel(), m.getNoteNumber());
        else if (allOff)
            numQueuedNotes = 0;

        if (m.isController() && m.getControllerNumber() == 64)
            voices.setSustainPedal (m.getControllerValue() > 63);
        else if (voicesAreCut)
            continue;
        else if (allOff)
            voices.allNotesOff();
        else if (m.isNoteOff())
            voices.setNoteOffWithoutRetrigger (m.getNoteNumber());
    }

    midiMessages.clear();
}

void KivCore::queueNoteOn (const juce::MidiMessage& m) noexcept
{
    const int channel = m.getChannel();
    const int note = m.getNoteNumber();

    // A key struck again while waiting keeps its place and takes the new
    // velocity; past the bound further notes are dropped.
    for (int i = 0; i < numQueuedNotes; ++i)
    {
        if (queuedNotes[(size_t) i].channel == channel && queuedNotes[(size_t) i].note == note)
        {
            queuedNotes[(size_t) i].velocity = m.getVelocity();
            return;
        }
    }

    if (numQueuedNotes < (int) queuedNotes.size())
        queuedNotes[(size_t) numQueuedNotes++] = { channel, note, m.getVelocity() };
}

void KivCore::forgetQueuedNote (int channel, int note) noexcept
{
    int kept = 0;
    for (int i = 0; i < numQueuedNotes; ++i)
        if (queuedNotes[(size_t) i].channel != channel || queuedNotes[(size_t) i].note != note)
            queuedNotes[(size_t) kept++] = queuedNotes[(size_t) i];
    numQueuedNotes = kept;
}

void KivCore::startQueuedNotes()
{
    // Before this block's own events, which may end them again.
    mpeProcessor->applyPendingModeChange();
    for (int i = 0; i < numQueuedNotes; ++i)
    {
        const auto& q = queuedNotes[(size_t) i];
        dispatchMidiEvent (juce::MidiMessage::noteOn (q.channel, q.note, q.velocity));
    }
    numQueuedNotes = 0;
}

bool KivCore::loadsArePending()
{
    return isLoading() || stateTracker->isRestoring() || audioDataLoader->threadPool->getNumJobs() > 0;
}

void KivCore::waitForLoadsBeforeOfflineBlock()
{
    if (! loadsArePending())
    {
        offlineWaitGaveUp = false;
        return;
    }

    if (offlineWaitGaveUp)
        return;

    // From here on nothing of the engine is touched until the flag is
    // cleared under suspendLock: the loads suspend and resume meanwhile
    // without the callback lock, which this block holds.
    offlineWaitParked.store (true);
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        juce::Thread::sleep (1);
        const bool timedOut = juce::Time::getMillisecondCounterHiRes() - start > maxOfflineWaitMs;

        if (! timedOut && loadsArePending())
            continue;

        const juce::ScopedLock sl (suspendLock);
        if (! timedOut && loadsArePending())
            continue;

        offlineWaitParked.store (false);
        if (timedOut)
        {
            offlineWaitGaveUp = true;
            stateTracker->report ("KIV-Sampler: Samples not loaded",
                                  "The samples were still loading after 30 seconds. The offline render goes on with "
                                  "what is loaded, so it may miss notes.");
        }
        return;
    }
}

void KivCore::setParameterFromMidi (int index, float normalised)
{
    auto* parameter = params->getParameter (index);
    if (parameter == nullptr)
        return;
    parameter->setValue (normalised);
    paramHelper->parameterChangedByIndex (index, parameter->convertFrom0to1 (normalised));
    midiProcessor->notifyHostAboutParameterChange (index, ! isNonRealtime());
}

void KivCore::processMidiPerSample (int sample)
{
    // A switch of "mpeEnabled" made on another thread takes effect here.
    mpeProcessor->applyPendingModeChange();

    auto& cursor = *midiProcessor;

    while (cursor.hasNextEvent && cursor.nextEventPosition <= sample)
    {
        currentMidiMessage = cursor.nextEvent;
        if (cursor.eventCursor != cursor.eventEnd)
        {
            const auto metadata = *cursor.eventCursor;
            cursor.nextEvent = metadata.getMessage();
            cursor.nextEventPosition = metadata.samplePosition;
            ++cursor.eventCursor;
        }
        else
        {
            cursor.hasNextEvent = false;
        }

        dispatchMidiEvent (currentMidiMessage);
    }
}

void KivCore::dispatchMidiEvent (const juce::MidiMessage& m)
{
    // Every event goes to the MPE instrument first (its note list is
    // fixed, so this never allocates). In MPE mode notes, aftertouch and
    // bend reach the voices only through its listener; in legacy mode
    // the listener ignores them and they are dispatched below.
    const bool mpeMode = mpeProcessor->isMpeMode();
    mpeProcessor->instrument.processNextMidiEvent (m);
    auto& voices = synthEngine->getVoiceController();

    if (m.isController() && (m.getControllerNumber() == 123 || m.getControllerNumber() == 120))
    {
        voices.allNotesOff();
    }
    else if (m.isController() && m.getControllerNumber() == 64)
    {
        voices.setSustainPedal (m.getControllerValue() > 63);
    }
    else if (m.isAftertouch() && ! mpeMode)
    {
        voices.setPolyAftertouch (m.getNoteNumber(), (float) m.getAfterTouchValue() / 127.0f);
    }
    else if (m.isChannelPressure() && ! mpeMode)
    {
        voices.setChannelAftertouch ((float) m.getChannelPressureValue() / 127.0f);
    }
    else if (m.isNoteOn() && ! mpeMode)
    {
        voices.setNoteOn (m.getChannel(), m.getNoteNumber(), (float) m.getVelocity() / 127.0f);
    }
    else if (m.isNoteOff() && ! mpeMode)
    {
        voices.setNoteOff (m.getNoteNumber());
    }
    else if (m.isPitchWheel() && ! mpeMode)
    {
        const float v = (float) m.getPitchWheelValue() / 16383.0f;
        params->getParameter (PI::pitchwheel)->setValue (v);
        paramHelper->pitchBend = (v - 0.5f) * 2.0f;
        midiProcessor->notifyHostAboutParameterChange (PI::pitchwheel, ! isNonRealtime());
    }
    else if (m.isController() && m.getControllerNumber() == 1)
    {
        paramHelper->modWheel = (float) m.getControllerValue() / 127.0f;
    }

    if (m.isController() && (! mpeMode || m.getChannel() == 1))
    {
        const int cc = m.getControllerNumber();
        const int value = m.getControllerValue();

        if (params->getParameter (PI::midilearn)->getValue() > 0.5f)
        {
            const int k = paramHelper->getMidiLearnTargetIndex();
            if (params->getParameter (k) != nullptr)
            {
                for (auto& entry : params->midiControllerMap)
                    if (entry == k)
                        entry = 0;
                params->midiControllerMap[cc] = k;
            }
        }

        const int k = params->midiControllerMap[cc];
        if (k > 0 && k < ParamIndex::count)
            setParameterFromMidi (k, (float) value / 127.0f);
    }
}

//==============================================================================
// The callback lock, which waits for a callback under way; or, while an
// offline block is parked waiting for loads, nothing: that block holds the
// callback lock, and it leaves the wait only under suspendLock, which the
// caller holds.
class KivCore::CallbackGate
{
public:
    explicit CallbackGate (KivCore& c) : core (c)
    {
        while (! core.getCallbackLock().tryEnter())
        {
            if (core.offlineWaitParked.load())
                return;
            juce::Thread::yield();
        }
        locked = true;
    }

    ~CallbackGate()
    {
        if (locked)
            core.getCallbackLock().exit();
    }

private:
    KivCore& core;
    bool locked = false;
};

void KivCore::suspendProcessingAndStopAllVoices (bool suspend, bool stopVoices)
{
    const juce::ScopedLock sl (suspendLock);
    const int c = suspendCounter.load();

    if (suspend)
    {
        {
            // Waits for a callback under way; the next one sees both flags,
            // and one running silent never touches a voice once a stop is
            // requested.
            const CallbackGate gate (*this);
            if (c == 0)
                processingSuspended.store (true);
            if (stopVoices && synthEngine != nullptr)
                synthEngine->getVoiceController().requestStopAllVoices();
        }
        // Records are freed only inside suspensions that stop the voices; a
        // zone audition plays a record of the engine's store, so it ends too.
        if (stopVoices && wavPreview != nullptr)
            wavPreview->releaseBorrowedAudio();
        suspendCounter.fetch_add (1);
        return;
    }

    // An unpaired resume must not drive the counter below zero.
    if (c <= 0)
        return;
    if (c == 1)
    {
        const CallbackGate gate (*this);
        processingSuspended.store (false);
    }
    suspendCounter.fetch_sub (1);
}

void KivCore::prepareStretchBuffers (int layer)
{
    if (synthEngine != nullptr)
        synthEngine->prepareStretchBuffers (layer);
}

bool KivCore::isPlayingMapping (const MappedSample* mapping)
{
    return synthEngine == nullptr || synthEngine->getVoiceController().isPlayingMapping (mapping);
}

bool KivCore::supportsDirectEvent (uint16_t spaceId, uint16_t eventType)
{
    return spaceId == CLAP_CORE_EVENT_SPACE_ID && eventType == CLAP_EVENT_NOTE_EXPRESSION;
}

void KivCore::handleDirectEvent (const clap_event_header* event, int)
{
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID || event->type != CLAP_EVENT_NOTE_EXPRESSION)
        return;
    if (event->size < sizeof (clap_event_note_expression))
        return;
    const auto& e = *reinterpret_cast<const clap_event_note_expression*> (event);
    const int key = e.key;
    const auto value = (float) e.value;
    switch (e.expression_id)
    {
        case CLAP_NOTE_EXPRESSION_TUNING: mpeProcessor->setMpeNotePitchbend (key, value); break;
        case CLAP_NOTE_EXPRESSION_BRIGHTNESS: mpeProcessor->setMpeTimbre (key, value - 0.5f); break;
        case CLAP_NOTE_EXPRESSION_PRESSURE: mpeProcessor->setMpePressure (key, value); break;
        default: break;
    }
}

//==============================================================================
void KivCore::playPreview (juce::File file, float gain) { wavPreview->startPlaying (file, gain); }

void KivCore::stopPreview() { wavPreview->stopPlaying(); }

void KivCore::playPreview (MappedSample* mapping, int startFrame)
{
    if (mapping == nullptr)
    {
        stopPreview();
        return;
    }

    wavPreview->playMapping (*mapping, startFrame, paramHelper->effectiveValues[PI::volume], *audioDataLoader);
}

void KivCore::ShowSampleNotFoundWarningDialog() { sampleNotFoundWarning->request(); }

void KivCore::setSampleNotFoundDirectory (juce::String directory)
{
    // Stored with a trailing "/"; setProperty saves the file when it changed.
    if (auto* p = getKivProperties())
        p->setProperty (sampleNotFoundDirectoryProperty, MissingSamples::toStoredSearchFolder (directory));
}
