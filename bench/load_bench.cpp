/*
 * Times four benchmarks in pairs, the project's loader against an external sox process on the same
 * file. Each BM_ function calls fixtures() for its argument, so the first one to run makes both
 * files before its timed loop starts. The loops are entered only if the shared ok flag is set,
 * since a failed setup leaves paths without usable audio.
 */
#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include "samples/KivSampleLoader.h"
#include "samples/SampleDataContainer.h"

// Sample load throughput: a 60 s stereo 24-bit WAV and the same audio as
// FLAC, read by the loader into a fresh store, beside sox decoding the same
// files to nothing. Bytes are counted on the file, so the rates compare
// directly; the checksum of the loaded audio catches a change in what is read.
namespace
{
struct LoadFixtures
{
    LoadFixtures()
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-load-bench", ""))
    {
        dir.createDirectory();
        wav = dir.getChildFile ("minute24.wav");
        flac = dir.getChildFile ("minute24.flac");
        // The FLAC is encoded from the finished WAV, so the order matters; && skips the second run
        // when the first fails.
        ok = run ({ "sox", "-n", "-r", "44100", "-c", "2", "-b", "24", wav.getFullPathName(), "synth", "60", "pinknoise", "sine",
                    "220", "gain", "-6" }) &&
             run ({ "sox", wav.getFullPathName(), flac.getFullPathName() });
    }

    ~LoadFixtures() { dir.deleteRecursively(); }

    static bool run (const juce::StringArray& cmd)
    {
        juce::ChildProcess p;
        if (! p.start (cmd, juce::ChildProcess::wantStdErr))
            return false;
        // Reads until the child closes its stderr. Waiting first could stall on a full pipe, with
        // sox blocked in a write.
        p.readAllProcessOutput();
        return p.waitForProcessToFinish (120000) && p.getExitCode() == 0;
    }

    juce::File dir, wav, flac;
    bool ok = false;
};

LoadFixtures& fixtures()
{
    // Built on the first call and destroyed at program exit, which removes the temporary
    // directory.
    static LoadFixtures f;
    return f;
}

void loadFile (benchmark::State& state, const juce::File& file)
{
    if (! fixtures().ok)
    {
        state.SkipWithError ("sox could not make the fixtures");
        return;
    }

    double checksum = 0.0;
    int frames = 0;

    for (auto _ : state)
    {
        SampleDataContainer store;
        KivSampleLoader loader (store, nullptr);
        auto* m = store.addNewMapping (0);
        loader.loadSample (file.getFullPathName(), m, false, true);
        frames = m->length;

        if (m->length == 0)
        {
            state.SkipWithError ("load failed");
            return;
        }

        // Reset per iteration, so the reported value covers one load whatever the iteration count.
        checksum = 0.0;
        const auto& audio = m->sampleData->audio;
        // The odd stride visits even and odd indices in turn (0, 97, 194), so both interleaved
        // channels contribute at a fraction of the cost of a full sum.
        for (size_t i = 0; i < audio.size(); i += 97)
            checksum += audio[i];
        benchmark::DoNotOptimize (checksum);
    }

    state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
    state.counters["frames"] = frames;
    state.counters["checksum"] = checksum;
}

void soxDecode (benchmark::State& state, const juce::File& file)
{
    if (! fixtures().ok)
    {
        state.SkipWithError ("sox could not make the fixtures");
        return;
    }

    for (auto _ : state)
        if (! LoadFixtures::run ({ "sox", file.getFullPathName(), "-t", "f32", "-c", "2", "/dev/null" }))
            state.SkipWithError ("sox failed");

    state.SetBytesProcessed ((int64_t) state.iterations() * file.getSize());
}
} // namespace

static void BM_LoadWav24Stereo60s (benchmark::State& state) { loadFile (state, fixtures().wav); }
static void BM_LoadFlac24Stereo60s (benchmark::State& state) { loadFile (state, fixtures().flac); }
static void BM_SoxDecodeWav24Stereo60s (benchmark::State& state) { soxDecode (state, fixtures().wav); }
static void BM_SoxDecodeFlac24Stereo60s (benchmark::State& state) { soxDecode (state, fixtures().flac); }

// Wall-clock time matters for the sox rows: the decoding runs in a child process, whose CPU time
// this process's own clock wouldn't count.
BENCHMARK (BM_LoadWav24Stereo60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_SoxDecodeWav24Stereo60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_LoadFlac24Stereo60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_SoxDecodeFlac24Stereo60s)->Unit (benchmark::kMillisecond)->UseRealTime();
