#include "ProcessorBench.h"
#include "core/ParamHelper.h"
#include "core/Params.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <sys/resource.h>
#include <time.h>

// FluidSynth rendering the same held notes as a yardstick, measured as the
// same work on both sides and printed side by side in one run:
//   - FluidSynth (Debian's, fast-render mode, reverb and chorus off) plays an
//     organ on the TimGM6mb bank, which sustains like a looped zone. Each
//     render is timed twice, with the notes held for the whole length and
//     with the same notes 0.01 s long: the difference leaves out the start-up,
//     the bank loading and the release tail rendered after the file ends.
//     The voices it starts are counted from its verbose note log (the organ
//     plays two per note).
//   - This instrument renders the default sound ("Number Of Voices" at its
//     maximum) through the processor for the same length, again less the
//     same notes 0.01 s long.
// Counters: ns per voice-sample for both, ns per note-sample for both, and
// the ratios. Skipped when fluidsynth or the bank is missing.
namespace
{
const juce::File bank ("/usr/share/sounds/sf2/TimGM6mb.sf2");
const juce::File program ("/usr/bin/fluidsynth");
constexpr double seconds = 20.0;
constexpr double shortNote = 0.01;
constexpr double rate = 44100.0;
constexpr int blockSize = 512;

int keyOf (int i) { return 48 + 2 * i; }

// CPU seconds (user and system) of the children waited for so far.
double childrenCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_stime.tv_sec +
           ((double) usage.ru_utime.tv_usec + (double) usage.ru_stime.tv_usec) * 1e-6;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

juce::File writeNotes (int notes, double length)
{
    juce::MidiMessageSequence track;
    for (int i = 0; i < notes; ++i)
    {
        // Channels 1 to 8: channel 10 would be drums.
        track.addEvent (juce::MidiMessage::programChange (1 + i % 8, 19), 0.0);
        track.addEvent (juce::MidiMessage::noteOn (1 + i % 8, keyOf (i), (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1 + i % 8, keyOf (i)), length * 960.0 * 2.0);
    }
    // The file lasts the whole length either way.
    track.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), seconds * 960.0 * 2.0);
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-fs-bench", ".mid");
    juce::FileOutputStream stream (out);
    file.writeTo (stream);
    return out;
}

juce::StringArray fluidArguments (const juce::File& midi, const juce::File& wav, bool verbose)
{
    juce::StringArray args { program.getFullPathName(), "-n", "-i", "-R", "0", "-C", "0", "-r", juce::String ((int) rate) };
    args.addArray (verbose ? juce::StringArray { "-o", "synth.verbose=1" } : juce::StringArray { "-q" });
    args.addArray ({ "-F", wav.getFullPathName(), bank.getFullPathName(), midi.getFullPathName() });
    return args;
}

// CPU seconds of one FluidSynth render of `notes` notes `length` s long
// (CPU time, so that other work on the machine counts on neither side).
double fluidSeconds (int notes, double length)
{
    const auto midi = writeNotes (notes, length);
    const auto wav = midi.withFileExtension (".wav");
    juce::ChildProcess child;
    const auto start = childrenCpuSeconds();
    child.start (fluidArguments (midi, wav, false), 0);
    child.waitForProcessToFinish (300000);
    const double cpu = childrenCpuSeconds() - start;
    midi.deleteFile();
    wav.deleteFile();
    return cpu;
}

int fluidVoices (int notes)
{
    const auto midi = writeNotes (notes, shortNote);
    const auto wav = midi.withFileExtension (".wav");
    juce::ChildProcess child;
    child.start (fluidArguments (midi, wav, true));
    const auto log = juce::StringArray::fromLines (child.readAllProcessOutput());
    midi.deleteFile();
    wav.deleteFile();
    int voices = 0;
    for (const auto& line : log)
        voices += line.contains ("noteon") ? 1 : 0;
    return voices;
}

// CPU seconds of this instrument rendering the same notes (the render runs
// on this thread).
double ourSeconds (int notes, double length, double& peak)
{
    KivCore core;
    core.setRateAndBufferSizeDetails (rate, blockSize);
    core.prepareToPlay (rate, blockSize);
    auto* voices = core.getParams()->getParameter (ParamIndex::numvoices);
    voices->setValueNotifyingHost (1.0f);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto total = (int64_t) (seconds * rate);
    const auto noteOff = (int64_t) (length * rate);
    peak = 0.0;
    const auto start = threadCpuSeconds();
    for (int64_t frame = 0; frame < total; frame += blockSize)
    {
        midi.clear();
        if (frame == 0)
            for (int i = 0; i < notes; ++i)
                midi.addEvent (juce::MidiMessage::noteOn (1, keyOf (i), (juce::uint8) 100), 0);
        if (noteOff >= frame && noteOff < frame + blockSize)
            for (int i = 0; i < notes; ++i)
                midi.addEvent (juce::MidiMessage::noteOff (1, keyOf (i)), (int) (noteOff - frame));
        buffer.clear();
        core.processBlock (buffer, midi);
        peak = std::max (peak, (double) buffer.getMagnitude (0, blockSize));
    }
    return threadCpuSeconds() - start;
}
} // namespace

static void BM_FluidSynthHeldNotes (benchmark::State& state)
{
    if (! bank.existsAsFile() || ! program.existsAsFile())
    {
        state.SkipWithError ("fluidsynth or the TimGM6mb bank is not installed");
        return;
    }
    const int notes = (int) state.range (0);
    const int voices = fluidVoices (notes);
    double fluid = 0.0, ours = 0.0, peak = 0.0, unused = 0.0;
    for (auto _ : state)
    {
        fluid += fluidSeconds (notes, seconds) - fluidSeconds (notes, shortNote);
        ours += ourSeconds (notes, seconds, peak) - ourSeconds (notes, shortNote, unused);
    }
    if (peak <= 0.0)
    {
        state.SkipWithError ("the default sound rendered silence");
        return;
    }
    const double heldSamples = (double) state.iterations() * (seconds - shortNote) * rate;
    const double fluidPerVoice = fluid * 1e9 / (heldSamples * juce::jmax (1, voices));
    const double fluidPerNote = fluid * 1e9 / (heldSamples * notes);
    const double oursPerVoice = ours * 1e9 / (heldSamples * notes);
    state.counters["fs_voices"] = voices;
    state.counters["fs_ns_per_voice_sample"] = fluidPerVoice;
    state.counters["fs_ns_per_note_sample"] = fluidPerNote;
    state.counters["kiv_ns_per_voice_sample"] = oursPerVoice;
    state.counters["ratio_per_voice"] = oursPerVoice / fluidPerVoice;
    state.counters["ratio_per_note"] = oursPerVoice / fluidPerNote;
}
BENCHMARK (BM_FluidSynthHeldNotes)->Arg (1)->Arg (12)->Iterations (1)->Unit (benchmark::kMillisecond);
