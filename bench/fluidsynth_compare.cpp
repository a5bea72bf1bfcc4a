#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

// FluidSynth rendering the same number of held notes, as a yardstick beside
// the voices benchmark. It runs Debian's fluidsynth in fast-render mode on a
// Debian GM bank and reports the wall time per note-sample. Skipped when
// either is missing.
namespace
{
const juce::File bank ("/usr/share/sounds/sf2/TimGM6mb.sf2");
const juce::File program ("/usr/bin/fluidsynth");
constexpr double seconds = 20.0;
constexpr double rate = 44100.0;

juce::File writeHeldNotes (int notes)
{
    juce::MidiMessageSequence track;
    for (int i = 0; i < notes; ++i)
    {
        // Organ (program 19) sustains without decaying, like a looped zone.
        track.addEvent (juce::MidiMessage::programChange (1 + i % 8, 19), 0.0);
        track.addEvent (juce::MidiMessage::noteOn (1 + i % 8, 48 + 3 * i, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1 + i % 8, 48 + 3 * i), seconds * 960.0 * 2.0);
    }
    track.updateMatchedPairs();
    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (track);
    auto out = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-fs-bench", ".mid");
    juce::FileOutputStream stream (out);
    file.writeTo (stream);
    return out;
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
    const auto midi = writeHeldNotes (notes);
    const auto wav = midi.withFileExtension (".wav");
    double wall = 0.0;
    for (auto _ : state)
    {
        juce::ChildProcess child;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        child.start (juce::StringArray { program.getFullPathName(), "-n", "-i", "-q", "-r", "44100", "-F", wav.getFullPathName(),
                                         bank.getFullPathName(), midi.getFullPathName() });
        child.waitForProcessToFinish (120000);
        wall += (juce::Time::getMillisecondCounterHiRes() - start) * 1e-3;
    }
    const double noteSamples = (double) state.iterations() * notes * seconds * rate;
    state.counters["ns_per_note_sample"] = wall * 1e9 / noteSamples;
    state.counters["realtime_x"] = (double) state.iterations() * seconds / wall;
    midi.deleteFile();
    wav.deleteFile();
}
BENCHMARK (BM_FluidSynthHeldNotes)->Arg (1)->Arg (5)->Arg (12)->Iterations (1)->Unit (benchmark::kMillisecond);
