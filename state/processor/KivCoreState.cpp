// The processor's state operations: host chunks, preset files and the
// default program.
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "core/KivFileWriter.h"
#include "core/KivText.h"
#include "engine/SynthEngine.h"
#include "engine/dsp/VoiceTuning.h"
#include "samples/KivAudioDataLoader.h"
#include "core/KivStateXml.h"

namespace PI = ParamIndex;
using X = KivStateXml;

namespace
{
// The parameters that are not written into the program element: commands,
// MIDI learn, and the matrix amounts (carried by "modmatrix").
bool isLeftOutOfProgram (const juce::String& id)
{
    static const juce::StringArray ids { "midilearn",
                                         "midilearndelete",
                                         "midilearnlock",
                                         "panic",
                                         "presetup",
                                         "presetdown",
                                         "mod_amount_index_start",
                                         "mod_amount_index_start_1",
                                         "mod_amount_index_start_2",
                                         "mod_amount_index_start_3",
                                         "mod_amount_index_start_4",
                                         "mod_amount_index_start_5",
                                         "mod_amount_index_start_6",
                                         "mod_amount_index_start_7",
                                         "mod_amount_index_start_8",
                                         "mod_amount_index_start_9" };
    return ids.contains (id);
}

// The parameters a document's program element carries, in the processor's
// order.
template <typename Visit>
void forEachStoredParameter (KivCore& core, Visit&& visit)
{
    const auto& parameters = core.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
        if (auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameters[i]))
            if (p->paramID.isNotEmpty() && ! isLeftOutOfProgram (p->paramID))
                visit (i, *p);
}

const char* const voiceTuningAttributes[VoiceTuning::numKnobs] { "cutoff", "detune", "attack", "decay", "release" };

// How long a writer waits for a structural change to end, or for a sample
// read to let go of the records. Sample loads themselves are never waited
// for: they run outside the suspension, and a restore answers with its
// document.
constexpr double maxWaitForSuspensionMs = 250.0;

// A preset larger than this is no preset of ours; reading it whole could
// exhaust the host's memory.
constexpr juce::int64 maxPresetFileBytes = (juce::int64) 1 << 30;

const juce::String presetNotLoadedTitle { "KIV-Sampler: Preset not loaded" };
const juce::String presetNotSavedTitle { "KIV-Sampler: Preset not saved" };
const juce::String stateNotRestoredTitle { "KIV-Sampler: State not restored" };

bool asyncLoadPending (KivCore& core)
{
    return core.stateTracker->isRestoring() || core.audioDataLoader->threadPool->getNumJobs() > 0;
}

// A preset file is never written from layers a restore is still filling.
bool isRestoringInto (KivCore& core, const juce::String& dir) { return dir.isNotEmpty() && core.stateTracker->isRestoring(); }

bool stateIsBusy (KivCore& core) { return core.isLoading() || asyncLoadPending (core); }

// Waits, with a bound, until no structural change of the model is under
// way. False when one still is.
bool waitForSuspensionToEnd (KivCore& core)
{
    if (! core.isLoading())
        return true;

    // A job of a pool must not wait for the pool it runs on.
    if (juce::ThreadPoolJob::getCurrentThreadPoolJob() != nullptr)
        return false;

    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (core.isLoading())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > maxWaitForSuspensionMs)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

// Takes a lock that a sample read holds, waiting for it no longer than a
// suspension.
bool tryEnterFor (juce::CriticalSection& lock)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    while (! lock.tryEnter())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start > maxWaitForSuspensionMs)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

// False when a sample read kept the records busy for too long.
bool writeSampleData (KivCore& core, juce::XmlElement& program)
{
    auto& loader = *core.audioDataLoader;
    auto& container = *loader.sampleDataContainer;
    auto* sampledata = program.createNewChildElement ("sampledata");

    // The fill lock keeps the records whole while they are encoded and the
    // loader lock keeps them alive. The store lock is only held to list
    // them: a voice starting a note takes it, and encoding takes long. A
    // read holds the fill lock for as long as the file takes, so it is not
    // waited for without bound.
    const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
    auto& fillLock = loader.sampleLoader->getFillLock();
    if (! tryEnterFor (fillLock))
        return false;
    struct Exit
    {
        juce::CriticalSection& lock;
        ~Exit() { lock.exit(); }
    } exitFill { fillLock };

    juce::Array<SampleData*> records;
    {
        const KivRecursiveMutex::ScopedLockType cl (container.lock);
        for (auto* r : container.sampleDataList)
            records.add (r);
    }

    for (auto* r : records)
    {
        auto* s = sampledata->createNewChildElement ("sample");
        s->setAttribute ("url", r->url);
        s->setAttribute ("samplerate", (double) r->samplerate);
        s->setAttribute ("loopenabled", r->loopenabled ? 1 : 0);
        s->setAttribute ("loopstart", r->loopstart);
        s->setAttribute ("loopend", r->loopend);
        s->setAttribute ("viewscalefactor", (double) r->viewscalefactor);

        // The overlap tail is rebuilt when the audio is read back.
        const auto size = r->audio.size();
        const auto tail = (size_t) juce::jmax (0, r->overlapSamples);
        if (size >= (size_t) SampleData::defaultOverlapSamples && size > tail)
            s->addTextElement (X::encodeAudio (r->audio.data(), size - tail));
    }

    return true;
}

std::unique_ptr<juce::XmlElement> writeDocument (KivCore& core, const juce::String& dir)
{
    auto& params = *core.params;
    auto& ph = *core.paramHelper;

    auto root = std::make_unique<juce::XmlElement> ("kiv");
    root->setAttribute ("curprogram", 0);
    root->setAttribute ("version", X::currentVersion);

    auto* programs = root->createNewChildElement ("programs");
    auto* program = programs->createNewChildElement ("program");
    program->setAttribute ("path", params.programPath);
    program->setAttribute ("programname", params.programName);
    program->setAttribute ("category", params.programCategory);

    forEachStoredParameter (core, [program] (int, juce::AudioProcessorParameterWithID& p)
                            { program->setAttribute (p.paramID, (double) p.getValue()); });

    program->setAttribute ("microtuningFileName", params.microtuning.tuningName);

    const bool embed = params.getValue (paramIncludeWaveInPreset) > 0.5f;
    const auto defaultPresetDir = core.properties->getDefaultPresetDirectory();

    if (embed && ! writeSampleData (core, *program))
        return nullptr;

    for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
        program->addChildElement (
            PresetHelper::getMappingsXmlLayer (dir, defaultPresetDir, *core.audioDataLoader, layer, embed).release());

    auto* voicetunings = program->createNewChildElement ("voicetunings");
    for (auto& tuning : core.getVoiceTunings().tunings)
    {
        auto* e = voicetunings->createNewChildElement ("voicetuning");
        for (int k = 0; k < VoiceTuning::numKnobs; ++k)
            e->setAttribute (voiceTuningAttributes[k], (double) tuning.knobs[k]);
    }

    auto* modmatrix = program->createNewChildElement ("modmatrix");
    for (int i = 0; i < ParamHelper::numMatrixEntries; ++i)
    {
        auto* e = modmatrix->createNewChildElement ("entry");
        e->setAttribute ("parameterid", (int) ph.modMatrixDestinations[i]);
        e->setAttribute ("modmatrixsourceid", (int) ph.modMatrixSources[i]);
        e->setAttribute ("modmatrixamount", (double) ph.shapedValues[PI::mod_amount_index_start + i]);
    }

    auto* tuningtable = program->createNewChildElement ("tuningtable");
    tuningtable->setAttribute ("name", params.microtuning.tuningName);
    for (float pitch : params.microtuning.tuningTable)
        tuningtable->createNewChildElement ("entry")->setAttribute ("tuning", (double) pitch);

    auto* midimap = root->createNewChildElement ("midimap");
    for (int cc = 0; cc < 256; ++cc)
    {
        if (params.midiControllerMap[cc] >= 0)
        {
            auto* e = midimap->createNewChildElement ("map");
            e->setAttribute ("param", params.midiControllerMap[cc]);
            e->setAttribute ("controllernumber", cc);
        }
    }

    return root;
}

void readMidiMap (Params& params, const juce::XmlElement& root)
{
    auto* midimap = X::findChild (&root, "midimap");
    if (midimap == nullptr)
        return;

    for (auto* e = midimap->getFirstChildElement(); X::isNamed (e, "map"); e = e->getNextElement())
    {
        const int cc = X::readInt (*e, "controllernumber", 0);
        const int target = X::readInt (*e, "param", 0);

        // Neither a slot nor a parameter outside the tables reaches the
        // MIDI dispatch.
        if (cc < 0 || cc > 255 || target < 0 || target >= PI::count)
            continue;

        params.midiControllerMap[cc] = target;
    }
}

void readVoiceTunings (VoiceTunings& tunings, const juce::XmlElement& program)
{
    for (auto& t : tunings.tunings)
    {
        t.reset();
        t.active = false;
    }

    auto* list = X::findChild (&program, "voicetunings");
    if (list == nullptr)
        return;

    int voice = 0;
    for (auto* e : list->getChildIterator())
    {
        if (voice >= VoiceTunings::count)
            break;
        for (int k = 0; k < VoiceTuning::numKnobs; ++k)
            tunings.tunings[voice].setKnob (k, X::readReal (*e, voiceTuningAttributes[k], 0.5f, 0.0f, 1.0f));
        ++voice;
    }
}

void readTuningTable (KivMicrotuning& tuning, const juce::XmlElement& program, const juce::String& previousName)
{
    for (int n = 0; n < 128; ++n)
        tuning.tuningTable[n] = (float) n;

    auto* table = X::findChild (&program, "tuningtable");
    if (table == nullptr)
    {
        tuning.tuningName = previousName;
        return;
    }

    int n = 0;
    for (auto* e : table->getChildIterator())
    {
        if (n >= 128)
            break;
        tuning.tuningTable[n] = X::readReal (*e, "tuning", (float) n, 0.0f, KivMicrotuning::maxPitch);
        ++n;
    }
}

// After a destination or a source changed: no modulation is left over and
// the ranges follow the new routing.
void resetModulationState (ParamHelper& ph)
{
    std::fill (std::begin (ph.modMatrixScaledAmounts), std::end (ph.modMatrixScaledAmounts), 0.0f);
    ph.matrixConfigurationChanged();
}

void readModMatrix (KivCore& core, const juce::XmlElement& program, float version)
{
    auto& ph = *core.paramHelper;
    auto& params = *core.params;

    if (auto* matrix = X::findChild (&program, "modmatrix"))
    {
        int i = 0;
        for (auto* e : matrix->getChildIterator())
        {
            if (i >= ParamHelper::numMatrixEntries)
                break;

            int destination = X::readInt (*e, "parameterid", -1);
            if (version < 7.99f)
            {
                // Older documents counted the parameters differently.
                if (destination >= 200 && destination <= 275)
                    destination -= 30;
                else if (destination > 275)
                    destination = -1;
            }
            if (! ParamHelper::isValidDestination (destination))
                destination = -1;

            ph.modMatrixDestinations[i] = (int16_t) destination;
            resetModulationState (ph);

            int source = X::readInt (*e, "modmatrixsourceid", 0);
            if (source < 0 || source >= ParamHelper::numModSources)
                source = 0;
            ph.modMatrixSources[i] = (int16_t) source;
            resetModulationState (ph);
            ph.calcModMaxValue();

            ph.parameterChangedByIndex (PI::mod_amount_index_start + i, X::readReal (*e, "modmatrixamount", 0.5f, 0.0f, 1.0f));
            ph.matrixChanged = true;
            ++i;
        }
    }

    // Host and editor show the amounts the matrix now holds.
    for (int i = 0; i < ParamHelper::numMatrixEntries; ++i)
    {
        if (auto* p = params.getParameter (PI::mod_amount_index_start + i))
        {
            const float v = ph.shapedValues[PI::mod_amount_index_start + i];
            p->setValue (v);
            p->sendValueChangedMessageToListeners (v);
        }
    }
}

std::vector<float> currentParameterValues (KivCore& core)
{
    const auto& parameters = core.getParameters();
    std::vector<float> values ((size_t) parameters.size());
    for (int i = 0; i < parameters.size(); ++i)
        values[(size_t) i] = parameters[i]->getValue();
    return values;
}

// The document being restored answers for the instance until the job has
// run; what the host or the user changed since the restore began is part
// of the instance's state by now.
void carryParameterChanges (KivCore& core, juce::XmlElement& document)
{
    auto* program = X::getProgram (&document);
    if (program == nullptr)
        return;

    const auto atRestore = core.stateTracker->getParameterValuesAtRestore();
    forEachStoredParameter (core,
                            [&] (int index, juce::AudioProcessorParameterWithID& p)
                            {
                                const float value = p.getValue();
                                if ((size_t) index < atRestore.size() && value != atRestore[(size_t) index])
                                    program->setAttribute (p.paramID, (double) value);
                            });
}

// What a host asking for the state during a restore gets: the document with
// the program name the restore imposes, and the sample paths of a preset
// file made absolute, since a host chunk has no folder to resolve them in.
juce::XmlElement documentToAnswerWith (const juce::XmlElement& root, const juce::String& name, const juce::String& dir)
{
    juce::XmlElement answer (root);
    auto* program = X::getProgram (&answer);

    if (program == nullptr)
        return answer;

    if (name.isNotEmpty())
        program->setAttribute ("programname", name);

    if (dir.isEmpty() || ! juce::File::isAbsolutePath (dir))
        return answer;

    for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
    {
        auto* multisamples = X::findChild (X::findChild (program, "samplelayer" + juce::String (layer)), "multisamples");
        if (multisamples == nullptr)
            continue;

        for (auto* e : multisamples->getChildIterator())
        {
            const auto url = PresetHelper::convertSamplePath (e->getStringAttribute ("url"));
            if (url.isNotEmpty() && ! X::readBool (*e, "isromsample", false) && ! juce::File::isAbsolutePath (url) &&
                ! url.startsWith ("~"))
                e->setAttribute ("url", juce::File (dir).getChildFile (url).getFullPathName());
        }
    }

    return answer;
}

// The reader. Refuses a document it can't restore before it changes
// anything; returns the reason, empty when the document was applied.
juce::String restoreDocument (KivCore& core, const juce::XmlElement* root, const juce::String& name, const juce::String& dir)
{
    juce::String whyNot;
    if (! X::isRestorable (root, &whyNot))
        return whyNot;

    auto& loader = *core.audioDataLoader;
    auto& params = *core.params;
    auto& ph = *core.paramHelper;

    // In flight from here until its job is queued (which counts on its own):
    // an offline block on another thread must not render the old sound in
    // the moment between the old jobs being stopped and the new one queued.
    struct UnderWay
    {
        KivStateTracker& tracker;
        explicit UnderWay (KivStateTracker& t) : tracker (t) { tracker.restoreBegins(); }
        ~UnderWay() { tracker.restoreEnded(); }
    } underWay (*core.stateTracker);

    if (! PresetHelper::cancelLoaderJobs (loader))
        return "A sample load could not be stopped.";

    // Restoring is no MIDI-learn gesture.
    const int learnTarget = ph.getMidiLearnTargetIndex();

    // One level of the suspension for the whole restore; the mappings are
    // cleared inside it.
    KivSuspension suspension (loader);
    {
        const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
        loader.sampleDataContainer->clear();
    }
    // The editor's in-place audition ends with the mappings it played in.
    loader.send (KivLoaderMessage::disablePreview);

    const float version = X::readVersion (*root);
    auto* program = X::getProgram (root);

    ph.presetFilePath = params.programPath;
    const auto previousTuningName = params.microtuning.tuningName;

    PresetHelper::setXmlPrograms (program, params, version);

    // Without a preset of its own the instance takes the document's, so that
    // samples stored beside that preset are found when they have moved.
    if (ph.presetFilePath.isEmpty())
        ph.presetFilePath = params.programPath;

    // Until the job has run, a host asking for the state gets this document:
    // the layers are incomplete until then.
    auto* tracker = core.stateTracker.get();
    tracker->setParameterValuesAtRestore (currentParameterValues (core));
    tracker->restoreQueued (documentToAnswerWith (*root, name, dir));
    PresetHelper::loadMappingsAndSamplesAsync (loader, *program, dir, core.properties->getDefaultPresetDirectory(),
                                               (double) version, [tracker] (bool) { tracker->restoreEnded(); });

    if (! params.sectionLocks[Params::lockMidiLearn])
        readMidiMap (params, *root);

    if (name.isNotEmpty())
        core.changeProgramName (0, name);

    auto& tunings = core.getVoiceTunings();
    // The voice-tuning dialog's L switch keeps the tunings across loads.
    if (! tunings.voiceTuningEnabled)
        readVoiceTunings (tunings, *program);

    if (! params.microtuning.lockTuning)
        readTuningTable (params.microtuning, *program, previousTuningName);
    else
        params.microtuning.tuningName = previousTuningName;

    if (! params.sectionLocks[Params::lockMatrix])
        readModMatrix (core, *program, version);

    suspension.close();
    ph.setMidiLearnTargetIndex (learnTarget);
    return {};
}
} // namespace

//==============================================================================
VoiceTunings& KivCore::getVoiceTunings() { return *synthEngine->getVoiceController().voiceTunings; }

juce::String KivCore::getDefaultPresetDirectory() { return properties->getDefaultPresetDirectory(); }

std::unique_ptr<juce::XmlElement> KivCore::getCurrentProgramStateInformationAsXml (juce::String name, juce::String dir)
{
    if (name.isNotEmpty())
        changeProgramName (0, name);

    // A host often asks for the state right after restoring it, or saves
    // while a large library loads: until the restore has finished it gets
    // the document being restored, at once. Otherwise it waits only for a
    // structural change to end, and gets the last complete state when one
    // takes too long; never an empty instrument when there was one.
    if (dir.isEmpty())
    {
        if (auto restoring = stateTracker->restoredDocument())
        {
            carryParameterChanges (*this, *restoring);
            return restoring;
        }
    }

    std::unique_ptr<juce::XmlElement> document;
    if (! isRestoringInto (*this, dir) && waitForSuspensionToEnd (*this))
        document = writeDocument (*this, dir);

    if (document == nullptr)
    {
        if (dir.isEmpty())
            if (auto last = stateTracker->lastComplete())
                return last;
        return std::make_unique<juce::XmlElement> ("kiv");
    }

    if (dir.isEmpty())
        stateTracker->remember (*document);

    return document;
}

std::unique_ptr<juce::XmlElement> KivCore::getStateInformationAsXml() { return getCurrentProgramStateInformationAsXml ({}, {}); }

void KivCore::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = getStateInformationAsXml())
        copyXmlToBinary (*xml, destData);
}

void KivCore::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = getCurrentProgramStateInformationAsXml ({}, {}))
        copyXmlToBinary (*xml, destData);
}

bool KivCore::setStateInformationFromXml (juce::XmlElement* xml, juce::String name, juce::String dir)
{
    return restoreDocument (*this, xml, name, dir).isEmpty();
}

void KivCore::setStateInformation (const void* data, int sizeInBytes)
{
    // A host that has nothing to give restores nothing.
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = X::parseChunk (data, sizeInBytes);
    const auto whyNot = restoreDocument (*this, xml.get(), {}, {});

    if (whyNot.isNotEmpty())
        stateTracker->report (stateNotRestoredTitle,
                              "The saved state could not be restored. " + whyNot + " The current sound is kept.");

    // The check waits for the loads queued so far, the restore's among them.
    ShowSampleNotFoundWarningDialog();
}

void KivCore::setCurrentProgramStateInformation (const void* data, int sizeInBytes) { setStateInformation (data, sizeInBytes); }

void KivCore::savePreset (juce::File file)
{
    if (stateIsBusy (*this))
    {
        stateTracker->report (presetNotSavedTitle,
                              "The instrument is still loading. Save the preset again once loading has finished.");
        return;
    }

    auto target = file;
    if (! file.getFileExtension().equalsIgnoreCase ("." + presetFileNameExtension))
        target = juce::File (file.getFullPathName() + "." + presetFileNameExtension);

    const auto previousName = params->programName;
    auto document = getCurrentProgramStateInformationAsXml (target.getFileNameWithoutExtension(),
                                                            target.getParentDirectory().getFullPathName());

    // A load that began meanwhile leaves no state worth writing.
    const bool complete = document != nullptr && document->getNumChildElements() > 0;

    // Written whole or not at all: a full disk leaves the old preset as it was.
    const auto written = [&]
    {
        juce::MemoryOutputStream image;
        document->writeTo (image, {});
        return KivFileWriter::replace (target, image.getData(), image.getDataSize()).wasOk();
    };

    if (! complete || ! written())
    {
        params->programName = previousName;
        stateTracker->report (presetNotSavedTitle,
                              complete ? "The preset could not be written to \"" + target.getFullPathName() + "\"."
                                       : "The instrument is still loading. Save the preset again once loading has finished.");
        return;
    }

    params->programPath = target.getFullPathName();
    paramHelper->presetFilePath = target.getFullPathName();
}

void KivCore::loadPresetByFile (juce::File file, bool withNameAndFolder)
{
    const auto fileName = "\"" + file.getFileName() + "\"";

    // Only a regular file within the bound is read: a FIFO or a device in a
    // preset's place is refused at once instead of blocking the host.
    const auto text = KivText::readFile (file, maxPresetFileBytes);
    if (! text.has_value())
    {
        stateTracker->report (presetNotLoadedTitle, "The file " + fileName + " could not be read. The current sound is kept.");
        return;
    }

    auto root = X::parseText (*text);

    juce::String whyNot;
    if (! X::isRestorable (root.get(), &whyNot))
    {
        stateTracker->report (presetNotLoadedTitle,
                              "The file " + fileName + " is not a KIV Sampler preset. " + whyNot + " The current sound is kept.");
        return;
    }

    auto& loader = *audioDataLoader;

    if (! PresetHelper::cancelLoaderJobs (loader))
    {
        stateTracker->report (presetNotLoadedTitle, "A sample load could not be stopped. The current sound is kept.");
        return;
    }

    const KivSuspension suspension (loader);

    // Set before the document is read, so the file's own location wins over
    // the path stored in it.
    const auto previousPath = params->programPath;
    const auto previousPresetFilePath = paramHelper->presetFilePath;
    params->programPath = file.getFullPathName();
    paramHelper->presetFilePath = file.getFullPathName();
    params->sampleNotFoundDialogDone = false;

    const auto whyNotApplied = restoreDocument (*this, root.get(),
                                                withNameAndFolder ? file.getFileNameWithoutExtension() : juce::String(),
                                                withNameAndFolder ? file.getParentDirectory().getFullPathName() : juce::String());

    if (whyNotApplied.isNotEmpty())
    {
        params->programPath = previousPath;
        paramHelper->presetFilePath = previousPresetFilePath;
        stateTracker->report (presetNotLoadedTitle, whyNotApplied + " The current sound is kept.");
    }
}

void KivCore::loadDefaultPreset()
{
    auto& loader = *audioDataLoader;
    auto& ph = *paramHelper;
    const int learnTarget = ph.getMidiLearnTargetIndex();

    // No restore job may add its mappings to the default layers.
    PresetHelper::cancelLoaderJobs (loader);

    KivSuspension suspension (loader);

    // A looping "Saw" on layer A, one empty mapping on each other layer.
    loader.buildDefaultLayers();

    for (auto& t : getVoiceTunings().tunings)
    {
        t.reset();
        t.active = false;
    }

    ph.resetModMatrix();
    for (int i = 0; i < ParamHelper::numMatrixEntries; ++i)
    {
        ph.modMatrixDestinations[i] = -1;
        ph.modMatrixSources[i] = 0;
        ph.calcModMaxValue();
    }
    std::fill (std::begin (ph.modSourceValues), std::end (ph.modSourceValues), 0.0f);
    resetModulationState (ph);

    if (! params->microtuning.lockTuning)
    {
        for (int n = 0; n < 128; ++n)
            params->microtuning.tuningTable[n] = (float) n;
        params->microtuning.tuningName = {};
    }

    params->setDefaultValuesNotifyHost();

    params->programPath = {};
    ph.presetFilePath = {};
    params->programName = "Startup";

    suspension.close();
    ph.setMidiLearnTargetIndex (learnTarget);
}
