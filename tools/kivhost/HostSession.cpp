/*
 * Runs one VST 2.4 plug-in through a command-line job: load, restore state, set it up, then list,
 * show, save or render. run drives the steps in a fixed order and skips the rest after the first
 * failed Result, since they need the instance that loadPlugin creates. readInputs comes first
 * because an input file's rate becomes the plug-in's rate. render converts seconds to sample
 * positions and cuts blocks at parameter changes. In live mode a second thread renders while the
 * calling thread dispatches messages, and the two coordinate through atomics. Records go to
 * stdout, warnings to stderr.
 */
#include "HostSession.h"

#include "EditorCapture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <atomic>

namespace Vst2
{
#include <pluginterfaces/vst2.x/aeffect.h>
}

namespace
{
/** Fields are tab-separated, one record a line: a tab or line break inside a
    name would break the format, so they become spaces. */
juce::String field (const juce::String& text) { return text.replaceCharacters ("\t\r\n", "   "); }

// Nine significant digits are enough to restore a 32-bit float exactly; %g drops trailing zeros,
// so 44100.0 prints as 44100.
juce::String number (double value) { return juce::String::formatted ("%.9g", value); }

// stdout may be buffered, so a record can stay in memory until run or printParameters flushes it.
void emit (const juce::String& line) { std::fputs ((line + "\n").toRawUTF8(), stdout); }

// Kept off stdout so that a program reading the records never meets a line that isn't one.
void warn (const juce::String& message) { std::fputs (("kivhost: warning: " + message + "\n").toRawUTF8(), stderr); }

// Takes the bytes from the most significant down, so 0x41424344 gives "ABCD". One unprintable byte
// makes the whole result empty, which leaves an empty field in the uniqueId record.
juce::String fourCharCode (int value)
{
    juce::String code;

    for (int shift = 24; shift >= 0; shift -= 8)
    {
        // Where char is signed, a byte of 0x80 or more turns negative and fails the lower bound;
        // where it is unsigned it fails the upper one. Either way it is rejected.
        const auto c = (char) ((value >> shift) & 0xff);

        if (c < 32 || c > 126)
            return {};

        code += juce::String::charToString ((juce::juce_wchar) (juce::uint8) c);
    }

    return code;
}

/** A "<key> <n> kB" line of /proc/self/status, in kB (0 when not there). */
juce::int64 residentKilobytes (const char* key)
{
    // On a system without /proc the text is empty, the loop finds nothing and the result is 0.
    const auto status = juce::File ("/proc/self/status").loadFileAsString();

    // The number parser stops at the first character that isn't a digit, so what follows the key,
    // "   1234 kB", is trimmed and read as 1234.
    for (auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith (key))
            return line.substring ((int) std::strlen (key)).trim().getLargeIntValue();

    return 0;
}

// The size is tested first so that memcmp never reads past the end of a shorter file.
bool startsWithFxMagic (const juce::MemoryBlock& data)
{
    // Banks and programs saved as .fxb/.fxp start with 'CcnK'.
    return data.getSize() >= 4 && std::memcmp (data.getData(), "CcnK", 4) == 0;
}

/** The position the plug-in sees: playing from the start at a fixed tempo in 4/4. */
class RenderPlayHead final : public juce::AudioPlayHead
{
public:
    RenderPlayHead (double rate, double bpmToUse) : sampleRate (rate), bpm (bpmToUse) {}

    // Called by render before each processBlock; the position is that of the block's first sample.
    void setPosition (juce::int64 newPosition) { position = newPosition; }

    // Derives the musical position from the sample position alone. At 44100 Hz and 120 bpm, sample
    // 132300 is 3 s and 6 quarter notes, so the last bar started at quarter note 4 and the bar
    // count, which begins at 0, is 1.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto seconds = (double) position / sampleRate;
        const auto ppq = seconds * bpm / 60.0;

        info.setTimeInSamples (position);
        info.setTimeInSeconds (seconds);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setPpqPositionOfLastBarStart (std::floor (ppq / 4.0) * 4.0);
        info.setBarCount ((juce::int64) std::floor (ppq / 4.0));
        info.setIsPlaying (true);
        return info;
    }

private:
    double sampleRate, bpm;
    juce::int64 position = 0;
};
} // namespace

// sampleRate is only a starting value here: readInputs replaces it with the input file's rate when
// there is one.
HostSession::HostSession (const HostOptions& optionsToUse) : options (optionsToUse), sampleRate (optionsToUse.sampleRate) {}

HostSession::~HostSession()
{
    // The editor (if any) is gone by now; the instance unloads its module last.
    instance.reset();
}

// Each step is guarded by the Result so far, and the first error is the one returned. The program
// is selected before the parameter changes, because selecting it may replace the parameter values.
juce::Result HostSession::run()
{
    auto result = readInputs();

    if (result.wasOk())
        result = loadPlugin();
    if (result.wasOk() && options.loadStateFile != juce::File())
        result = loadState (options.loadStateFile);
    if (result.wasOk())
        result = selectProgram();
    if (result.wasOk())
        result = applyChanges();

    // Listed after state, program and changes have been applied, so the values printed are the
    // resulting ones.
    if (result.wasOk() && options.list)
    {
        printIdentity();
        printPrograms();
        printParameters();
    }

    if (result.wasOk() && options.editor)
        result = showEditor();
    // A save right after a restore gets the document being restored; the
    // wait lets the restore's sample loads finish first.
    if (result.wasOk())
        result = waitForPlugin();
    if (result.wasOk() && options.saveStateFile != juce::File())
        result = saveState (options.saveStateFile);

    // The state saved and the parameters listed in this branch are those left by the render,
    // including its timed changes; the save above holds the state before it.
    if (result.wasOk() && options.wantsRender())
    {
        result = render();

        if (result.wasOk() && options.stateAfterFile != juce::File())
            result = saveState (options.stateAfterFile);

        if (result.wasOk() && options.listAfter)
            printParameters();
    }

    std::fflush (stdout);
    return result;
}

//==============================================================================
juce::Result HostSession::readInputs()
{
    // Everything that can be checked without the plug-in is checked here, so a bad input or MIDI
    // file fails before any plug-in code runs.
    if (options.inFile != juce::File())
    {
        if (! options.inFile.existsAsFile())
            return juce::Result::fail ("input file not found: " + options.inFile.getFullPathName());

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.inFile));

        if (reader == nullptr)
            return juce::Result::fail ("cannot read the input file (not a WAV, AIFF, FLAC or Ogg file?): " +
                                       options.inFile.getFullPathName());

        // AudioBuffer counts samples in an int, so the length must fit one before the casts below.
        if (reader->numChannels == 0 || reader->lengthInSamples > (juce::int64) std::numeric_limits<int>::max())
            return juce::Result::fail ("the input file has no channels or is too long: " + options.inFile.getFullPathName());

        // Only a rate asked for explicitly can conflict; the default gives way to the file's. The
        // half-hertz margin absorbs rounding in a stored rate.
        if (options.sampleRateGiven && std::abs (reader->sampleRate - options.sampleRate) > 0.5)
            return juce::Result::fail ("the input file's sample rate (" + number (reader->sampleRate) + ") differs from --rate " +
                                       number (options.sampleRate));

        sampleRate = reader->sampleRate;
        inputAudio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&inputAudio, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    events = options.events;

    if (options.midiFile != juce::File())
    {
        juce::FileInputStream stream (options.midiFile);

        if (! stream.openedOk())
            return juce::Result::fail ("cannot open the MIDI file: " + options.midiFile.getFullPathName());

        juce::MidiFile midiFile;

        if (! midiFile.readFrom (stream))
            return juce::Result::fail ("not a Standard MIDI File: " + options.midiFile.getFullPathName());

        // Must come before the events are copied: until then their time stamps are ticks, while
        // the rest of the session works in seconds.
        midiFile.convertTimestampTicksToSeconds();

        // Tracks are appended one after another, so events isn't in time order until render sorts
        // its own copy. Meta events aren't sent to the plug-in; the tempo changes among them have
        // already been used by the conversion above.
        for (int t = 0; t < midiFile.getNumTracks(); ++t)
            for (auto* holder : *midiFile.getTrack (t))
                if (! holder->message.isMetaEvent())
                    events.push_back ({ holder->message.getTimeStamp(), holder->message });
    }

    // The latest time of any event or timed change; render falls back on it for the length when
    // neither --seconds nor an input file gives one.
    for (auto& e : events)
        lastEventSeconds = std::max (lastEventSeconds, e.seconds);

    for (auto& c : options.timedChanges)
        lastEventSeconds = std::max (lastEventSeconds, c.seconds);

    return juce::Result::ok();
}

// Finds the plug-in types in the file and creates an instance of the first, at the rate settled by
// readInputs. On success instance is non-null, which all later steps rely on.
juce::Result HostSession::loadPlugin()
{
    const auto& file = options.pluginFile;

    if (! file.existsAsFile())
        return juce::Result::fail ("plug-in not found: " + file.getFullPathName());

    if (! format.fileMightContainThisPluginType (file.getFullPathName()))
        return juce::Result::fail ("not a VST 2.4 plug-in (expected a .so file): " + file.getFullPathName());

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, file.getFullPathName());

    if (types.isEmpty())
        return juce::Result::fail ("cannot load the plug-in (no VST 2.4 entry point, or it failed to start): " +
                                   file.getFullPathName());

    if (types.size() > 1)
        warn ("the file holds " + juce::String (types.size()) + " plug-ins; using the first");

    description = *types.getFirst();

    juce::String error;
    instance = format.createInstanceFromDescription (description, sampleRate, options.blockSize, error);

    if (instance == nullptr)
        return juce::Result::fail ("cannot create the plug-in: " + (error.isNotEmpty() ? error : file.getFullPathName()));

    // Refreshes the description from the running instance; printIdentity prints from it.
    instance->fillInPluginDescription (description);
    return juce::Result::ok();
}

//==============================================================================
juce::Result HostSession::loadState (const juce::File& file)
{
    // Accepts two kinds of file: a bank or program recognised by its magic bytes, or else the raw
    // bytes of a chunk. The last field of the state-loaded record tells which was used. render
    // also calls this for timed loads.
    juce::MemoryBlock data;

    if (! file.existsAsFile() || ! file.loadFileAsData (data))
        return juce::Result::fail ("cannot read the state file: " + file.getFullPathName());

    if (data.isEmpty())
        return juce::Result::fail ("the state file is empty: " + file.getFullPathName());

    if (startsWithFxMagic (data))
    {
        if (! juce::VSTPluginFormat::loadFromFXBFile (instance.get(), data.getData(), data.getSize()))
            return juce::Result::fail ("the plug-in did not accept the bank or program in " + file.getFullPathName());

        emit ("state-loaded\t" + field (file.getFullPathName()) + "\t" + juce::String ((juce::int64) data.getSize()) + "\tfxb");
        return juce::Result::ok();
    }

    // setChunkData takes its size as an int, so a larger file would have its length cut by the
    // cast.
    if (data.getSize() > (size_t) std::numeric_limits<int>::max())
        return juce::Result::fail ("the state file is too large: " + file.getFullPathName());

    // The final false means the chunk covers the whole bank and not just the current program,
    // matching the getChunkData call in saveState.
    if (! juce::VSTPluginFormat::setChunkData (instance.get(), data.getData(), (int) data.getSize(), false))
        return juce::Result::fail ("the plug-in keeps no state chunk, and " + file.getFullPathName() +
                                   " is no .fxb/.fxp bank either");

    emit ("state-loaded\t" + field (file.getFullPathName()) + "\t" + juce::String ((juce::int64) data.getSize()) + "\tchunk");
    return juce::Result::ok();
}

juce::Result HostSession::saveState (const juce::File& file)
{
    juce::MemoryBlock data;
    juce::String kind = "chunk";

    // The plug-in's own chunk where it has one; otherwise a bank of its
    // parameter values, as hosts keep for plug-ins without chunks.
    if (! juce::VSTPluginFormat::getChunkData (instance.get(), data, false))
    {
        // Drops whatever the failed chunk request may have left, so the file holds the bank alone.
        data.reset();
        kind = "fxb";

        if (! juce::VSTPluginFormat::saveToFXBFile (instance.get(), data, true))
            return juce::Result::fail ("the plug-in gave no state to save");
    }

    // The result isn't checked here: if the folder can't be made, the write below fails and
    // reports it.
    file.getParentDirectory().createDirectory();

    if (! file.replaceWithData (data.getData(), data.getSize()))
        return juce::Result::fail ("cannot write the state file: " + file.getFullPathName());

    emit ("state-saved\t" + field (file.getFullPathName()) + "\t" + juce::String ((juce::int64) data.getSize()) + "\t" + kind);
    return juce::Result::ok();
}

juce::Result HostSession::selectProgram()
{
    // A negative number means that no program was asked for, and the plug-in keeps its current
    // one.
    if (options.program < 0)
        return juce::Result::ok();

    // Programs count from 0, so with 16 programs the highest accepted number is 15.
    if (options.program >= instance->getNumPrograms())
        return juce::Result::fail ("--program " + juce::String (options.program) + ": the plug-in has " +
                                   juce::String (instance->getNumPrograms()) + " programs");

    instance->setCurrentProgram (options.program);
    return juce::Result::ok();
}

juce::Result HostSession::findParameter (const juce::String& key, int& index) const
{
    const auto& params = instance->getParameters();

    // A key made only of digits is taken as an index, even if some parameter has that name; such a
    // parameter has to be addressed by its index.
    if (key.isNotEmpty() && key.containsOnly ("0123456789"))
    {
        index = key.getIntValue();

        // Nine digits fit in an int (999999999), while ten may overflow, so longer keys are
        // refused whatever value the conversion gave. Leading zeros count towards the length.
        if (key.length() > 9 || index >= params.size())
            return juce::Result::fail ("parameter index " + key + " is out of range (the plug-in has " +
                                       juce::String (params.size()) + " parameters)");

        return juce::Result::ok();
    }

    // Tried in order; the first rule that matches anything decides.
    const std::function<bool (juce::AudioProcessorParameter&)> rules[] {
        [&] (juce::AudioProcessorParameter& p) { return p.getName (1024) == key; },
        [&] (juce::AudioProcessorParameter& p) { return p.getName (1024).equalsIgnoreCase (key); },
        [&] (juce::AudioProcessorParameter& p)
        {
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&p);
            return hosted != nullptr && hosted->getParameterID() == key;
        }
    };

    // With parameters "Gain" and "gain", the key "gain" matches one exactly and is settled by the
    // first rule, while "GAIN" matches both under the second and is ambiguous. A rule with several
    // matches ends the search; later rules aren't used to break the tie.
    for (auto& matches : rules)
    {
        // Indices are kept as text because the ambiguity message joins them into a list.
        juce::StringArray found;

        for (auto* p : params)
            if (matches (*p))
                found.add (juce::String (p->getParameterIndex()));

        if (found.size() == 1)
        {
            index = found[0].getIntValue();
            return juce::Result::ok();
        }

        if (found.size() > 1)
            return juce::Result::fail ("parameter name \"" + key + "\" is ambiguous (indices " + found.joinIntoString (", ") +
                                       "): give the index");
    }

    return juce::Result::fail ("the plug-in has no parameter \"" + key + "\" (give an index, a name or an id; see --list)");
}

juce::Result HostSession::applyChanges()
{
    const auto& params = instance->getParameters();

    // Applied in command-line order, so the last of several changes to one parameter wins. A name
    // that can't be resolved stops the loop, with the earlier changes already made.
    for (auto& change : options.changes)
    {
        int index = 0;

        if (auto r = findParameter (change.param, index); r.failed())
            return juce::Result::fail ("--set " + change.param + ": " + r.getErrorMessage());

        params[index]->setValueNotifyingHost (change.value);
    }

    return juce::Result::ok();
}

juce::Result HostSession::waitForPlugin()
{
    // Runs the message loop instead of sleeping, so work the plug-in has posted to the message
    // thread can go on during the wait.
    if (options.waitSeconds > 0.0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) std::lround (options.waitSeconds * 1000.0));

    return juce::Result::ok();
}

//==============================================================================
void HostSession::printIdentity() const
{
    // JUCE passes the raw effect only to a visitor. If visitVSTClient isn't called, effect stays
    // null and the fields taken from it print as 0.
    struct EffectFinder final : juce::ExtensionsVisitor
    {
        void visitVSTClient (const VSTClient& client) override
        {
            effect = reinterpret_cast<Vst2::AEffect*> (client.getAEffectPtr());
        }
        Vst2::AEffect* effect = nullptr;
    } finder;

    instance->getExtensions (finder);
    auto* effect = finder.effect;
    const auto uid = description.deprecatedUid;
    const bool chunks = effect != nullptr && (effect->flags & Vst2::effFlagsProgramChunks) != 0;

    emit ("name\t" + field (instance->getName()));
    emit ("effectName\t" + field (description.descriptiveName));
    emit ("vendor\t" + field (description.manufacturerName));
    emit ("uniqueId\t" + juce::String (uid) + "\t" + fourCharCode (uid));
    emit ("version\t" + field (description.version));
    emit ("pluginVersion\t" + juce::String (effect != nullptr ? effect->version : 0));
    // Asks the plug-in itself through its dispatcher; a VST 2.4 plug-in answers 2400.
    emit ("vstVersion\t" +
          juce::String (effect != nullptr ? (int) effect->dispatcher (effect, Vst2::effGetVstVersion, 0, 0, nullptr, 0.0f) : 0));
    emit ("category\t" + field (description.category.isNotEmpty() ? description.category : juce::String ("Unknown")));
    emit ("isSynth\t" + juce::String (description.isInstrument ? 1 : 0));
    emit ("numInputs\t" + juce::String (instance->getTotalNumInputChannels()));
    emit ("numOutputs\t" + juce::String (instance->getTotalNumOutputChannels()));
    emit ("acceptsMidi\t" + juce::String (instance->acceptsMidi() ? 1 : 0));
    emit ("producesMidi\t" + juce::String (instance->producesMidi() ? 1 : 0));
    emit ("latency\t" + juce::String (instance->getLatencySamples()));
    emit ("tailSeconds\t" + number (instance->getTailLengthSeconds()));
    emit ("hasEditor\t" + juce::String (instance->hasEditor() ? 1 : 0));
    emit ("stateChunks\t" + juce::String (chunks ? 1 : 0));
}

void HostSession::printPrograms() const
{
    const auto numPrograms = instance->getNumPrograms();
    emit ("numPrograms\t" + juce::String (numPrograms));
    emit ("currentProgram\t" + juce::String (instance->getCurrentProgram()));

    // The index printed is the number that --program expects.
    for (int i = 0; i < numPrograms; ++i)
        emit ("program\t" + juce::String (i) + "\t" + field (instance->getProgramName (i)));
}

void HostSession::printParameters() const
{
    const auto& params = instance->getParameters();
    emit ("numParams\t" + juce::String (params.size()));

    for (auto* p : params)
    {
        // Gives both the normalised value from 0 to 1, which is the scale setValueNotifyingHost
        // takes, and the plug-in's own text for it.
        emit ("param\t" + juce::String (p->getParameterIndex()) + "\t" + field (p->getName (1024)) + "\t" +
              number (p->getValue()) + "\t" + field (p->getCurrentValueAsText()) + "\t" +
              juce::String (p->isAutomatable() ? 1 : 0) + "\t" + field (p->getLabel()));
    }

    // Pushes the listing out now, so a crash in a later step can't lose it in the buffer.
    std::fflush (stdout);
}

//==============================================================================
juce::Result HostSession::showEditor()
{
    if (! instance->hasEditor())
        return juce::Result::fail ("the plug-in has no editor");

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return juce::Result::fail ("--editor needs an X display, and DISPLAY is not set (run under xvfb-run?)");

    // The caller owns the editor that createEditorIfNeeded returns, and it must be deleted before
    // the instance it belongs to.
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());

    if (editor == nullptr)
        return juce::Result::fail ("the plug-in did not create its editor");

    // A bare top-level window at the screen's corner, so that the whole
    // editor lies on screen for the picture.
    editor->setTopLeftPosition (0, 0);
    editor->setVisible (true);
    editor->addToDesktop (0);

    // The editor is painted only while messages are dispatched. At least 50 ms are given even when
    // --editor-seconds is 0.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (std::max (50, (int) std::lround (options.editorSeconds * 1000.0)));

    auto result = juce::Result::ok();
    // Measured after the loop, so a resize made by the editor while opening is included.
    emit ("editor\t" + juce::String (editor->getWidth()) + "\t" + juce::String (editor->getHeight()));

    if (options.editorPngFile != juce::File())
    {
        // The native window exists only once the component is on the desktop, so the peer can't be
        // fetched earlier.
        if (auto* peer = editor->getPeer())
            result = saveWindowAsPng ((unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle(), options.editorPngFile);
        else
            result = juce::Result::fail ("the editor's window did not open");

        if (result.wasOk())
            emit ("editor-png\t" + field (options.editorPngFile.getFullPathName()));
    }

    // Reached whether or not the picture succeeded; the short loop afterwards handles messages
    // left over from closing the window.
    editor->removeFromDesktop();
    editor.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    return result;
}

//==============================================================================
juce::int64 HostSession::toSample (double seconds) const { return (juce::int64) std::llround (seconds * sampleRate); }

juce::Result HostSession::render()
{
    const auto numIns = instance->getTotalNumInputChannels();
    const auto numOuts = instance->getTotalNumOutputChannels();
    // processBlock reads its inputs from and writes its outputs to the same buffer, so there must
    // be room for the larger count.
    const auto numChannels = std::max (numIns, numOuts);

    if (numOuts == 0)
        return juce::Result::fail ("the plug-in has no audio outputs to render");

    if (inputAudio.getNumChannels() > 0 && numIns == 0)
        warn ("the plug-in has no audio inputs; --in is not used");

    // The render's length: as asked, else the input's, else past the last event.
    double seconds = options.seconds;

    // For example, a last event at 2.5 s gives a 3.5 s render; the extra second lets a final note
    // ring.
    if (seconds < 0.0)
    {
        if (inputAudio.getNumSamples() > 0)
            seconds = inputAudio.getNumSamples() / sampleRate;
        else if (lastEventSeconds >= 0.0)
            seconds = lastEventSeconds + 1.0;
        else
            seconds = 1.0;
    }

    // toSample rounds to the nearest sample. MIDI events at or after this total are never reached
    // by a block and so aren't sent.
    const auto totalSamples = toSample (seconds);

    std::vector<ScheduledMidi> midi;

    for (auto& e : events)
        midi.push_back ({ toSample (e.seconds), e.message });

    // At the same sample a note-off goes before anything else, so that a note
    // that ends where the next one on the same key starts doesn't cut it off.
    std::stable_sort (midi.begin(), midi.end(),
                      [] (const ScheduledMidi& a, const ScheduledMidi& b)
                      {
                          if (a.sample != b.sample)
                              return a.sample < b.sample;

                          // With a note-off and a note-on both at sample 1000, the note-off sorts
                          // first. JUCE also counts a note-on with velocity 0 as a note-off. Two
                          // note-offs compare equal and keep their order, which the sort needs for
                          // a valid ordering.
                          return a.message.isNoteOff() && ! b.message.isNoteOff();
                      });

    std::vector<ScheduledChange> changes;

    // Names are resolved before the output file is touched, so a wrong --set-at leaves an earlier
    // output file in place.
    for (auto& c : options.timedChanges)
    {
        int index = 0;

        if (auto r = findParameter (c.param, index); r.failed())
            return juce::Result::fail ("--set-at " + c.param + ": " + r.getErrorMessage());

        changes.push_back ({ toSample (c.seconds), index, c.value });
    }

    // Being stable, the sort keeps changes on the same sample in command-line order, so the last
    // one given takes effect.
    std::stable_sort (changes.begin(), changes.end(),
                      [] (const ScheduledChange& a, const ScheduledChange& b) { return a.sample < b.sample; });

    std::unique_ptr<juce::AudioFormatWriter> writer;

    if (options.outFile != juce::File())
    {
        options.outFile.getParentDirectory().createDirectory();
        // FileOutputStream appends to an existing file, so the old one has to go first.
        options.outFile.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (options.outFile);

        if (! stream->openedOk())
            return juce::Result::fail ("cannot write the output file: " + options.outFile.getFullPathName());

        juce::WavAudioFormat wav;
        // JUCE writes 32-bit WAV as floating point, so samples beyond full scale are kept
        // unclipped. The writer takes over the stream only on success; if it is null, the
        // unique_ptr still deletes the stream.
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numOuts, 32, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("cannot write a WAV file with " + juce::String (numOuts) + " channels at " +
                                       number (sampleRate) + " Hz");

        stream.release(); // now owned by the writer
    }

    RenderPlayHead playHead (sampleRate, options.tempo);
    // The plug-in now holds a pointer to a local object. Leaving render by any path from here on
    // must first reach the setPlayHead (nullptr) call below.
    instance->setPlayHead (&playHead);
    instance->setNonRealtime (options.offline);
    instance->prepareToPlay (sampleRate, options.blockSize);

    // Blocks of --block-sequence may be larger than the prepared size.
    int largestBlock = options.blockSize;
    for (auto n : options.blockSequence)
        largestBlock = std::max (largestBlock, n);

    // The sample memory is allocated once at the largest size; each block is a shorter view of it.
    juce::AudioBuffer<float> buffer (numChannels, largestBlock);
    juce::MidiBuffer midiBuffer;
    midiBuffer.ensureSize (4096);

    // These cursors, the meters below and renderError are used by renderBlock without locks. In
    // live mode they belong to the audio thread until it has been joined.
    size_t nextMidi = 0, nextChange = 0, nextBlockSize = 0;
    double peak = 0.0, sumOfSquares = 0.0;
    juce::int64 nonFinite = 0, subnormal = 0;
    double nextRssReport = options.rssEvery;
    const auto& params = instance->getParameters();
    juce::String renderError;

    // Renders from `position` up to the next block boundary; false when the
    // output could not be written.
    auto renderBlock = [&] (juce::int64& position) -> bool
    {
        // Parameter changes land on their sample: a block is cut short at the
        // next change.
        while (nextChange < changes.size() && changes[nextChange].sample <= position)
        {
            // Set before the block is processed, so the new value holds from the block's first
            // sample.
            params[changes[nextChange].index]->setValueNotifyingHost (changes[nextChange].value);
            ++nextChange;
        }

        int size = options.blockSize;

        if (! options.blockSequence.empty())
        {
            // Sizes must be above 0 or position would never advance. A block cut short still uses
            // up its entry: with sizes 64 and 128 and a change at sample 10, the blocks are 10 and
            // then 128 samples long.
            size = options.blockSequence[nextBlockSize];
            nextBlockSize = (nextBlockSize + 1) % options.blockSequence.size();
        }

        auto end = std::min (position + size, totalSamples);

        // With blocks of 512 and a change at sample 700, the blocks run 0-512, 512-700 and
        // 700-1212. The loop above has consumed the changes up to position, so this one lies
        // beyond it and the block can't be empty.
        if (nextChange < changes.size())
            end = std::min (end, changes[nextChange].sample);

        const auto numSamples = (int) (end - position);
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), numChannels, numSamples);
        // Without this, the previous block's output would be fed back as input wherever no input
        // audio is copied.
        block.clear();

        for (int ch = 0; ch < numIns && inputAudio.getNumChannels() > 0; ++ch)
        {
            const auto& source = inputAudio;
            // Input channels repeat to fill the plug-in's inputs: a mono file feeds each of them,
            // and a stereo file fills three inputs as 0, 1, 0.
            const auto sourceChannel = ch % source.getNumChannels();
            // With 1000 input samples and a block of 512, position 900 leaves 100 to copy; at
            // position 1100 the difference is -100 and is clamped to 0, so the rest stays silent.
            const auto available = (int) std::clamp<juce::int64> (source.getNumSamples() - position, 0, numSamples);

            if (available > 0)
                block.copyFrom (ch, 0, source, sourceChannel, (int) position, available);
        }

        midiBuffer.clear();

        while (nextMidi < midi.size() && midi[nextMidi].sample < end)
        {
            // Offsets are relative to the block: an event at sample 700 in a block starting at 512
            // goes in at 188. One with a time before the start is moved to the first sample.
            midiBuffer.addEvent (midi[nextMidi].message, (int) std::max<juce::int64> (0, midi[nextMidi].sample - position));
            ++nextMidi;
        }

        playHead.setPosition (position);
        instance->processBlock (block, midiBuffer);

        for (int ch = 0; ch < numOuts; ++ch)
        {
            const auto* data = block.getReadPointer (ch);

            for (int i = 0; i < numSamples; ++i)
            {
                const auto s = (double) data[i];
                // Classifies the float itself: a subnormal float becomes a normal number once
                // widened to double and would be missed.
                const auto kind = std::fpclassify (data[i]);

                // Non-finite samples are counted but kept out of the meters, where a single NaN
                // would spoil the sum.
                if (kind == FP_NAN || kind == FP_INFINITE)
                    ++nonFinite;
                else
                {
                    if (kind == FP_SUBNORMAL)
                        ++subnormal;

                    peak = std::max (peak, std::abs (s));
                    sumOfSquares += s * s;
                }
            }
        }

        if (writer != nullptr && ! writer->writeFromAudioSampleBuffer (block, 0, numSamples))
        {
            renderError = "writing the output file failed: " + options.outFile.getFullPathName();
            return false;
        }

        position = end;

        // Tested once a block, so the time is that of a block's end: with 512-sample blocks at
        // 44100 Hz, a report due at 1 s comes at sample 44544, about 1.01 s. The next due time
        // advances by the interval and not from position, so the lateness doesn't add up.
        if (options.rssEvery > 0.0 && (double) position / sampleRate >= nextRssReport)
        {
            emit ("rss\t" + number ((double) position / sampleRate) + "\t" + juce::String (residentKilobytes ("VmRSS:")));
            nextRssReport += options.rssEvery;
        }

        return true;
    };

    if (! options.live)
    {
        // Runs as fast as the plug-in allows, on the calling thread, with no messages dispatched
        // between blocks.
        for (juce::int64 position = 0; position < totalSamples;)
            if (! renderBlock (position))
                break;
    }
    else
    {
        // The audio thread plays in real time; the message thread dispatches
        // messages meanwhile and does the --...-at actions when the render
        // has reached their time.
        std::atomic<juce::int64> renderedTo { 0 };
        std::atomic<bool> done { false };

        // A sorted copy; stable, so actions given for the same time run in command-line order.
        auto actions = options.liveActions;
        std::stable_sort (actions.begin(), actions.end(),
                          [] (const LiveAction& a, const LiveAction& b) { return a.seconds < b.seconds; });
        size_t nextAction = 0;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        double closeEditorAt = 0.0;

        // The render never runs past an action the message thread has not
        // done yet (a slow editor would otherwise miss its turn at the end
        // of a short render); between actions it keeps its real-time pace.
        constexpr double never = std::numeric_limits<double>::infinity();
        // Set before the thread starts, so the render can't slip past the first action before
        // updateHold has run.
        std::atomic<double> holdAt { actions.empty() ? never : actions.front().seconds };
        std::atomic<bool> stopHolding { false };

        // Reads nextAction, editor and closeEditorAt, which only the message thread touches;
        // holdAt is the one value it hands to the audio thread.
        auto updateHold = [&]
        {
            auto next = nextAction < actions.size() ? actions[nextAction].seconds : never;
            if (editor != nullptr)
                next = std::min (next, closeEditorAt);
            holdAt = next;
        };

        std::thread audio (
            [&]
            {
                const auto start = juce::Time::getMillisecondCounterHiRes();

                for (juce::int64 position = 0; position < totalSamples;)
                {
                    if (! renderBlock (position))
                        break;

                    // Published before the hold below: the message thread acts on this value, so
                    // holding first would leave each thread waiting for the other.
                    renderedTo = position;
                    // Computed from the start and not from the previous block, so sleeping too
                    // long in one block is made up in the next ones. Position 44100 at 44100 Hz is
                    // due 1000 ms after the start.
                    const auto due = start + 1000.0 * (double) position / sampleRate;

                    while (juce::Time::getMillisecondCounterHiRes() < due)
                        juce::Thread::sleep (1);

                    // Checked after a block, so an action happens up to one block late. This also
                    // covers the last block: an action due exactly at the end still runs before
                    // done is set.
                    while (! stopHolding && (double) position / sampleRate >= holdAt.load())
                        juce::Thread::sleep (1);
                }

                // Also set when writing failed, which ends the message loop without waiting for
                // the remaining actions.
                done = true;
            });

        // Does nothing with no editor open, so it can be called again after the loop. It must run
        // on the message thread, as it deletes a component.
        auto closeEditor = [&]
        {
            if (editor == nullptr)
                return;

            editor->removeFromDesktop();
            editor.reset();
            emit ("editor-closed\t" + number ((double) renderedTo.load() / sampleRate));
        };

        juce::Result actionResult = juce::Result::ok();

        while (! done)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            // Action times are compared with audio rendered so far, not with the clock.
            const auto now = (double) renderedTo.load() / sampleRate;

            // Closing comes first, so an openEditor action due in the same pass finds no window in
            // its way.
            if (editor != nullptr && now >= closeEditorAt)
                closeEditor();

            while (actionResult.wasOk() && nextAction < actions.size() && actions[nextAction].seconds <= now)
            {
                // The index moves on before the action is done, so a failed or skipped one isn't
                // tried again.
                const auto& action = actions[nextAction++];

                if (action.kind == LiveAction::loadState)
                {
                    actionResult = loadState (action.file);
                }
                else if (action.kind == LiveAction::selectProgram)
                {
                    // An unknown program only gives a warning here and the render goes on, whereas
                    // --program fails the run.
                    if (action.program < instance->getNumPrograms())
                        instance->setCurrentProgram (action.program);
                    else
                        warn ("--program-at " + juce::String (action.program) + ": the plug-in has " +
                              juce::String (instance->getNumPrograms()) + " programs");
                }
                else if (editor == nullptr)
                {
                    // Reached only with no window open; an openEditor action that comes due while
                    // one is showing is passed over.
                    if (! instance->hasEditor() || juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
                    {
                        actionResult = juce::Result::fail ("--editor-at needs a plug-in with an editor and an X display");
                    }
                    else if ((editor.reset (instance->createEditorIfNeeded()), editor != nullptr))
                    {
                        editor->setTopLeftPosition (0, 0);
                        editor->setVisible (true);
                        editor->addToDesktop (0);
                        // Counted from the actual opening, so an editor opened a block late still
                        // gets its full duration.
                        closeEditorAt = now + action.duration;
                        emit ("editor-opened\t" + number (now) + "\t" + juce::String (editor->getWidth()) + "\t" +
                              juce::String (editor->getHeight()));
                    }
                    else
                    {
                        actionResult = juce::Result::fail ("the plug-in did not create its editor");
                    }
                }
            }

            // After a failure no further action is carried out, so nothing would release a hold;
            // the render has to be let through to its end.
            if (actionResult.failed())
                stopHolding = true;
            updateHold();
        }

        // Only after the join may this thread read renderError and the meters.
        audio.join();
        // Closes an editor whose time outlasts the render, while the instance still exists.
        closeEditor();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        // A failure to write the output takes precedence over a failed action.
        if (actionResult.failed() && renderError.isEmpty())
            renderError = actionResult.getErrorMessage();
    }

    // Done before the error return below, so a failed render also stops the plug-in and takes back
    // the pointer to playHead.
    instance->releaseResources();
    instance->setPlayHead (nullptr);

    if (renderError.isNotEmpty())
        return juce::Result::fail (renderError);

    if (writer != nullptr && ! writer->flush())
        return juce::Result::fail ("writing the output file failed: " + options.outFile.getFullPathName());

    // Deleting the writer closes the file, so it is complete before the rendered record announces
    // it.
    writer.reset();

    // The mean is taken over the samples of all output channels together; the test avoids dividing
    // by zero after a render of length 0.
    const auto rms = totalSamples > 0 ? std::sqrt (sumOfSquares / (double) (totalSamples * numOuts)) : 0.0;
    emit ("rendered\t" + juce::String (totalSamples) + "\t" + number (sampleRate) + "\t" + juce::String (numOuts) + "\t" +
          number (peak) + "\t" + number (rms));
    emit ("output\t" + juce::String (nonFinite) + "\t" + juce::String (subnormal));

    // VmHWM is the peak of the whole process since it started, so loading the plug-in counts as
    // well as rendering.
    if (options.rssEvery > 0.0)
        emit ("rss-peak\t" + juce::String (residentKilobytes ("VmHWM:")));

    const bool finite = nonFinite == 0;

    // Only a warning: the run still succeeds, and the count is in the output record.
    if (! finite)
        warn ("the plug-in's output holds NaN or infinite samples");

    return juce::Result::ok();
}
