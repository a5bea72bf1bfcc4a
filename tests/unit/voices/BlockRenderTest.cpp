#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <map>
#include "VoiceTestSupport.h"
#include "engine/dsp/kernels/Kernels.h"

namespace PI = ParamIndex;
using voicetest::EngineRig;

// processBlock must give exactly the frames that runs of one frame give,
// whatever the block sizes, with notes starting and ending, voices finishing
// inside a block and the cases in which the voices take turns frame by frame
// (matrix entries on destinations other voices read, a retrigger waiting for
// its declick fade) or evaluate their matrix entries frame by frame each for
// itself. The meter levels left at the end are compared too (the two values
// after the frames), and for the matrix scenarios the sources, offsets and
// effective values the last evaluation left at the end of every block.
namespace
{
struct Event
{
    int frame;
    std::function<void (EngineRig&)> apply;
};

struct Scenario
{
    const char* name;
    std::function<void (EngineRig&)> setUp;
    std::vector<Event> events;
    int frames;
    bool comparesMatrixState = false;
};

void setUpLayers (EngineRig& rig)
{
    rig.addSineZone (0, 261.6256f, 100);
    rig.addSquareZone (1, 40);
    auto& oneShot = rig.addSineZone (2, 300.0f, 60, 3);
    oneShot.loopenabled = false; // runs out after a few hundred frames
    rig.addSineZone (3, 200.0f, 77);
    for (int index : { PI::sampleenableda, PI::sampleenabledb, PI::sampleenabledc, PI::sampleenabledd })
        rig.set (index, 1.0f);
    rig.set (PI::samplepana, 0.2f);
    rig.set (PI::samplevolumeb, 0.6f);
}

Event noteOn (int frame, int note)
{
    return { frame, [note] (EngineRig& r)
             {
                 r.voices().setNoteOn (1, note, 0.8f);
             } };
}
Event noteOff (int frame, int note)
{
    return { frame, [note] (EngineRig& r)
             {
                 r.voices().setNoteOff (note);
             } };
}
Event setParameter (int frame, int index, float value)
{
    return { frame, [index, value] (EngineRig& r)
             {
                 r.set (index, value);
             } };
}

void setNormalised (EngineRig& rig, int index, float normalised)
{
    rig.params.getParameter (index)->setValueNotifyingHost (normalised);
}

// Entries 0 to 2 driven by the three LFOs, so that the LFO states the
// entry-free blocks left become audible.
void aimTheLfos (EngineRig& rig)
{
    const int destinations[] { PI::samplepana, PI::volume, PI::filtercutoff };
    for (int i = 0; i < 3; ++i)
    {
        rig.paramHelper.modMatrixDestinations[i] = (int16_t) destinations[i];
        rig.paramHelper.modMatrixSources[i] = (int16_t) (3 + i);
    }
    rig.paramHelper.matrixConfigurationChanged();
    for (int i = 0; i < 3; ++i)
        setNormalised (rig, PI::mod_amount_index_start + i, 0.9f);
}

struct Entry
{
    int destination, source;
    float amount; // normalised: 0.5 is none
};

// Entries 0 up, from the first one on.
void aim (EngineRig& rig, std::initializer_list<Entry> entries)
{
    int i = 0;
    for (const auto& e : entries)
    {
        rig.paramHelper.modMatrixDestinations[i] = (int16_t) e.destination;
        rig.paramHelper.modMatrixSources[i] = (int16_t) e.source;
        ++i;
    }
    rig.paramHelper.matrixConfigurationChanged();
    i = 0;
    for (const auto& e : entries)
        setNormalised (rig, PI::mod_amount_index_start + i++, e.amount);
}

void shapeTheLfos (EngineRig& rig)
{
    const int waveforms[] { PI::lfowaveform1, PI::lfowaveform2, PI::lfowaveform3 };
    const int rates[] { PI::lforate1, PI::lforate2, PI::lforate3 };
    const float shapes[] { 0.75f, 1.0f, 0.25f }; // sample and hold, noise, saw
    for (int i = 0; i < 3; ++i)
    {
        setNormalised (rig, waveforms[i], shapes[i]);
        setNormalised (rig, rates[i], 0.7f + 0.1f * (float) i);
    }
}

void routeTheFilter (EngineRig& rig)
{
    rig.set (PI::filterlayera, 1.0f);
    rig.set (PI::filterlayerb, 1.0f);
    rig.set (PI::filterresonance, 0.3f);
    rig.set (PI::filtercutoff, 0.6f);
}

const Scenario scenarios[] = {
    { "ChordOnFourLayersWithVolumeRamp",
      setUpLayers,
      { noteOn (0, 48), noteOn (3, 55), noteOn (130, 60), noteOn (131, 64), setParameter (500, PI::volume, 0.3f),
        noteOff (900, 55), noteOn (1000, 67), setParameter (1200, PI::samplevolumeb, 0.1f) },
      3000 },
    { "ShortReleaseEndsVoicesInsideBlocks",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::adsramprelease, 0.0f);
      },
      { noteOn (0, 50), noteOn (10, 62), noteOff (200, 50), noteOff (333, 62), noteOn (700, 57), noteOff (701, 57) },
      2000 },
    { "MonoRetriggerWaitsForTheDeclick",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::polymode, 0.0f);
      },
      { noteOn (0, 48), noteOn (400, 52), noteOn (450, 55), noteOff (1500, 55) },
      2500 },
    { "GlideAndPitchWheel",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::polymode, 0.0f);
          r.set (PI::portamentomode, 1.0f);
          r.set (PI::globalpitchbendrange, 0.5f);
      },
      { noteOn (0, 48), noteOn (300, 60), setParameter (600, PI::pitchwheel, 0.9f), noteOn (900, 50) },
      2000 },
    { "EveryEffectOnAndATailAfterTheNotes",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::adsramprelease, 0.0f);
          for (int index : { PI::effecteq1enabled, PI::chorusenabled, PI::effectdelayon, PI::effectreverbon })
              r.set (index, 1.0f);
      },
      { noteOn (0, 48), noteOn (70, 60), noteOff (400, 48), noteOff (410, 60), setParameter (1500, PI::effectreverbon, 0.0f),
        setParameter (1800, PI::effectreverbon, 1.0f) },
      3000 },
    { "SilenceAfterANoteSettlesTheOutputStage",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::adsramprelease, 0.0f);
      },
      { noteOn (0, 55), noteOff (100, 55) },
      30000 },
    { "NoNoteAtAll", setUpLayers, {}, 12000 },
    // The voice ends on the frame after its layers ran out, inside a block,
    // while its envelope still holds: what the voice carries into the next
    // note (the glide pitch, the stepped envelope's held value) must be where
    // the last played frame left it.
    { "LayersRunningOutEndTheVoiceInsideABlock",
      [] (EngineRig& r)
      {
          auto& a = r.addSineZone (0, 300.0f, 60, 2);
          a.loopenabled = false;
          auto& b = r.addSineZone (1, 450.0f, 40, 3);
          b.loopenabled = false;
          r.set (PI::sampleenableda, 1.0f);
          r.set (PI::sampleenabledb, 1.0f);
          r.set (PI::polymode, 0.0f);
          r.set (PI::portamentomode, 2.0f); // every note glides from the last pitch
          r.set (PI::portamentointensity, 0.7f);
          r.set (PI::adsrampcrush, 1.0f); // the stepped envelope keeps its held value
          r.set (PI::globalpitchbendrange, 0.5f);
      },
      { noteOn (0, 48), setParameter (20, PI::pitchwheel, 0.9f), noteOn (1500, 60), noteOn (3000, 52),
        setParameter (3050, PI::pitchwheel, 0.2f) },
      4500 },
    // Each converter mode cuts its bursts in its own way; one-shot layers run
    // out inside a block.
    { "OneShotLayersInConverterModeLinear",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::sampleresamplermode, 1.0f);
          r.set (PI::samplebits, 0.4f);
      },
      { noteOn (0, 41), noteOn (2, 70), noteOn (300, 58), setParameter (400, PI::pitchwheel, 0.8f), noteOff (900, 58) },
      1800 },
    { "OneShotLayersInConverterModeAm6070",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::sampleresamplermode, 2.0f);
          r.set (PI::samplebits, 0.4f);
      },
      { noteOn (0, 41), noteOn (2, 70), noteOn (300, 58), setParameter (400, PI::pitchwheel, 0.8f), noteOff (900, 58) },
      1800 },
    { "OneShotLayersInConverterModeEmuII",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::sampleresamplermode, 3.0f);
          r.set (PI::samplebits, 0.4f);
      },
      { noteOn (0, 41), noteOn (2, 70), noteOn (300, 58), setParameter (400, PI::pitchwheel, 0.8f), noteOff (900, 58) },
      1800 },
    { "OneShotLayersInConverterModeClean",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::sampleresamplermode, 4.0f);
          r.set (PI::samplebits, 0.4f);
      },
      { noteOn (0, 41), noteOn (2, 70), noteOn (300, 58), setParameter (400, PI::pitchwheel, 0.8f), noteOff (900, 58) },
      1800 },
    { "OneShotLayersInConverterModeS1000",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::sampleresamplermode, 5.0f);
          r.set (PI::samplebits, 0.4f);
      },
      { noteOn (0, 41), noteOn (2, 70), noteOn (300, 58), setParameter (400, PI::pitchwheel, 0.8f), noteOff (900, 58) },
      1800 },
    { "LfoStatesCarryIntoALaterMatrixEntry",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          const int waveforms[] { PI::lfowaveform1, PI::lfowaveform2, PI::lfowaveform3 };
          const int rates[] { PI::lforate1, PI::lforate2, PI::lforate3 };
          const float shapes[] { 0.75f, 1.0f, 0.25f }; // sample and hold, noise, saw
          for (int i = 0; i < 3; ++i)
          {
              setNormalised (r, waveforms[i], shapes[i]);
              setNormalised (r, rates[i], 0.7f + 0.1f * (float) i);
          }
      },
      { noteOn (0, 48), noteOn (40, 57), { 1100, aimTheLfos } },
      2500 },
    { "MatrixEntryRendersInFrameOrder",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.paramHelper.modMatrixDestinations[0] = (int16_t) PI::samplepana;
          r.paramHelper.modMatrixSources[0] = 3; // the first LFO
          r.paramHelper.matrixConfigurationChanged();
      },
      { noteOn (0, 48), noteOn (5, 53), noteOn (260, 59) },
      1500,
      true },
    // Every destination the voices evaluate for themselves, from sources
    // that move every frame, hold, or are out of the table, with an entry on
    // another entry's amount; voices end inside blocks.
    { "EntriesOnEveryVoiceOwnDestination",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          routeTheFilter (r);
          shapeTheLfos (r);
          r.set (PI::adsramprelease, 0.0f);
          r.set (PI::globalpitchbendrange, 0.5f);
          aim (r, { { PI::samplepana, 3, 0.9f },
                    { PI::samplevolumeb, 0, 0.2f },
                    { PI::volume, 2, 0.8f },
                    { PI::filtercutoff, 4, 0.7f },
                    { PI::mod_amount_index_start, 6, 0.9f },
                    { PI::samplepand, 7, 0.1f },
                    { PI::samplepanb, 16, 0.7f },
                    { PI::samplevolumec, 40, 0.9f },
                    { PI::samplepana, 5, 0.3f } });
      },
      { noteOn (0, 48), noteOn (3, 55), noteOn (130, 60), setParameter (300, PI::pitchwheel, 0.9f), noteOff (330, 48),
        noteOff (900, 55), noteOn (1000, 67), noteOff (1400, 60) },
      2500,
      true },
    // Voices whose layers run out inside a block while their envelopes
    // hold: the sources must advance only for the frames played, and the
    // state left must be the evaluation that came last in frame order (the
    // higher note, on the later voice, runs out first).
    { "LayersRunningOutUnderMatrixEntries",
      [] (EngineRig& r)
      {
          auto& a = r.addSineZone (0, 300.0f, 60, 2);
          a.loopenabled = false;
          auto& b = r.addSineZone (1, 450.0f, 40, 3);
          b.loopenabled = false;
          r.set (PI::sampleenableda, 1.0f);
          r.set (PI::sampleenabledb, 1.0f);
          shapeTheLfos (r);
          aim (r, { { PI::samplepana, 3, 0.9f }, { PI::samplevolumeb, 1, 0.2f }, { PI::volume, 5, 0.8f } });
      },
      { noteOn (0, 48), noteOn (10, 72), noteOn (1500, 60), noteOn (1510, 50) },
      3000,
      true },
    // A mono retrigger's declick makes the voices take turns frame by frame
    // between runs in which each evaluates its own entry.
    { "MonoRetriggerUnderAVoiceOwnEntry",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          r.set (PI::polymode, 0.0f);
          aim (r, { { PI::samplepana, 3, 0.9f }, { PI::filtercutoff, 0, 0.2f } });
      },
      { noteOn (0, 48), noteOn (400, 52), noteOn (450, 55), noteOff (1500, 55) },
      2500,
      true },
    // An entry on what the next voice reads before its own evaluation (an
    // LFO rate, the resonance) beside one on a voice's own pan.
    { "AnEntryOnAnLfoRateTakesTurnsFrameByFrame",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          aim (r, { { PI::lforate2, 3, 0.9f }, { PI::samplepana, 4, 0.8f } });
      },
      { noteOn (0, 48), noteOn (5, 53), noteOn (260, 59), noteOff (700, 53) },
      1500,
      true },
    { "AnEntryOnTheResonanceTakesTurnsFrameByFrame",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          routeTheFilter (r);
          aim (r, { { PI::filterresonance, 0, 0.8f }, { PI::samplepana, 4, 0.8f } });
      },
      { noteOn (0, 48), noteOn (5, 53), noteOn (260, 59), noteOff (700, 53) },
      1500,
      true },
    // The hiss band and the saturation on both buses, the filter on two
    // layers and the velocity in the gain.
    { "HissSaturationAndVelocityOnBothBuses",
      [] (EngineRig& r)
      {
          setUpLayers (r);
          routeTheFilter (r);
          setNormalised (r, PI::samplehiss, 0.8f);
          setNormalised (r, PI::samplesaturation, 0.6f);
          r.set (PI::globalvelocity, 1.0f);
      },
      { noteOn (0, 48), noteOn (5, 60), noteOff (900, 48), noteOn (1000, 67) },
      2000 },
    // Zones with filters of their own, and a layer that starts late.
    { "ZoneFiltersAndALateLayer",
      [] (EngineRig& r)
      {
          auto& a = r.addSineZone (0, 261.6256f, 100);
          a.filtermode = 1;
          a.filtercutoff = 0.4f;
          a.filterhighpass = 0.2f;
          auto& b = r.addSquareZone (1, 40);
          b.filtermode = 2;
          b.filtercutoff = 0.3f;
          r.addSineZone (2, 200.0f, 77);
          for (int index : { PI::sampleenableda, PI::sampleenabledb, PI::sampleenabledc })
              r.set (index, 1.0f);
          setNormalised (r, PI::sampledelayc, 0.05f);
      },
      { noteOn (0, 48), noteOn (7, 60), noteOff (1200, 48) },
      2500 },
    // Grains render a chunk ahead of the frames played, whatever the blocks.
    { "GrainsOnTwoLayers",
      [] (EngineRig& r)
      {
          auto& a = r.addSineZone (0, 261.6256f, 100, 40);
          a.stretchmode = 3;
          a.graindensity = 1.0f;
          a.grainwindowtype = 0.75f;
          a.grainpitchspread = 0.3f;
          a.grainpositionspread = 0.1f;
          a.grainstereospread = 0.5f;
          a.graindirection = 0.3f;
          auto& b = r.addSquareZone (1, 40);
          b.stretchmode = 3;
          b.grainwindowtype = 0.25f;
          b.grainrandomoctave = 0.5f;
          r.set (PI::sampleenableda, 1.0f);
          r.set (PI::sampleenabledb, 1.0f);
      },
      { noteOn (0, 48), noteOn (130, 60), noteOff (1500, 48) },
      3000 },
};

// What the last matrix evaluation left after a number of frames: every
// source, and the offset and effective value of every parameter.
using MatrixStates = std::map<int, std::vector<float>>;

void recordMatrixState (MatrixStates* states, int frames, EngineRig& rig)
{
    if (states == nullptr)
        return;
    const ParamHelper& ph = rig.paramHelper;
    auto& out = (*states)[frames];
    out.assign (std::begin (ph.modSourceValues), std::end (ph.modSourceValues));
    for (int i = 0; i < ParamHelper::numParams; ++i)
    {
        out.push_back (ph.modulationOffsets[i]);
        out.push_back (ph.effectiveValues[i]);
    }
}

// The LFOs seed their generators from the C library's: both rigs get the
// same seeds instead.
void seedLfos (EngineRig& rig)
{
    for (int v = 0; v < ManualVoiceController::numVoices; ++v)
        for (int i = 0; i < 3; ++i)
            rig.voices().getVoice (v).lfos[i].generator = ParkMiller (1000 + 3 * v + i);
}

std::vector<float> renderFrameByFrame (const Scenario& s, MatrixStates* states = nullptr)
{
    std::srand (7); // the filters' generators seed from it
    EngineRig rig;
    seedLfos (rig);
    s.setUp (rig);
    std::vector<float> out;
    size_t next = 0;
    for (int i = 0; i < s.frames; ++i)
    {
        for (; next < s.events.size() && s.events[next].frame == i; ++next)
            s.events[next].apply (rig);
        float l = 0.0f, r = 0.0f;
        rig.engine->processBlock (&l, &r, 1);
        out.push_back (l);
        out.push_back (r);
        recordMatrixState (states, i + 1, rig);
    }
    out.push_back (rig.engine->meterLevel[0]);
    out.push_back (rig.engine->meterLevel[1]);
    return out;
}

// Every voice and converter on the AVX2 build of their loops, or all on
// the baseline build.
void useWideLoops (EngineRig& rig, bool wide)
{
    for (int v = 0; v < ManualVoiceController::numVoices; ++v)
    {
        auto& voice = rig.voices().getVoice (v);
        const Kernels::Table* kernels = wide ? &Kernels::avx2::table : &Kernels::baseline::table;
        voice.kernels = kernels;
        for (auto& layer : voice.layers)
        {
            layer->resampler->useBuild (wide);
            layer->stretch->grainEngine.distributor.kernels = kernels;
        }
    }
}

// Blocks cut at every event, and otherwise cycling through blockSizes.
std::vector<float> renderInBlocks (const Scenario& s, const std::vector<int>& blockSizes, bool wide = Kernels::avx2Available(),
                                   MatrixStates* states = nullptr)
{
    std::srand (7);
    EngineRig rig;
    seedLfos (rig);
    useWideLoops (rig, wide);
    s.setUp (rig);
    std::vector<float> left ((size_t) s.frames), right ((size_t) s.frames);
    size_t next = 0, size = 0;
    for (int i = 0; i < s.frames;)
    {
        for (; next < s.events.size() && s.events[next].frame == i; ++next)
            s.events[next].apply (rig);
        int end = std::min (s.frames, i + blockSizes[size++ % blockSizes.size()]);
        if (next < s.events.size())
            end = std::min (end, s.events[next].frame);
        rig.engine->processBlock (left.data() + i, right.data() + i, end - i);
        recordMatrixState (states, end, rig);
        i = end;
    }
    std::vector<float> out;
    for (size_t i = 0; i < left.size(); ++i)
    {
        out.push_back (left[i]);
        out.push_back (right[i]);
    }
    out.push_back (rig.engine->meterLevel[0]);
    out.push_back (rig.engine->meterLevel[1]);
    return out;
}

size_t firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (std::memcmp (&a[i], &b[i], sizeof (float)) != 0)
            return i;
    return a.size() == b.size() ? a.size() : std::min (a.size(), b.size());
}
} // namespace

TEST (BlockRender, GivesTheFramesOfRunsOfOneFrameBitForBit)
{
    const std::vector<std::vector<int>> blockPatterns { { 1 }, { 7, 64, 3 }, { 128 }, { 300, 129 } };
    for (const auto& s : scenarios)
    {
        MatrixStates referenceStates;
        const auto reference = renderFrameByFrame (s, s.comparesMatrixState ? &referenceStates : nullptr);
        float level = 0.0f;
        for (float x : reference)
            level = std::max (level, std::fabs (x));
        if (! s.events.empty())
            ASSERT_GT (level, 1e-3f) << s.name << " renders silence";

        for (const auto& pattern : blockPatterns)
        {
            MatrixStates states;
            const auto blocks = renderInBlocks (s, pattern, Kernels::avx2Available(), s.comparesMatrixState ? &states : nullptr);
            const size_t at = firstDifference (reference, blocks);
            EXPECT_EQ (at, reference.size())
                << s.name << ", blocks of " << pattern.front() << "...: first difference at frame " << at / 2 << " "
                << (at < reference.size() ? reference[at] : 0.0f) << " " << (at < blocks.size() ? blocks[at] : 0.0f);

            // The matrix state at the end of every block.
            for (const auto& [end, state] : states)
            {
                const auto& expected = referenceStates[end];
                const size_t differs = firstDifference (expected, state);
                if (differs != expected.size())
                {
                    ADD_FAILURE() << s.name << ", blocks of " << pattern.front() << "...: matrix state after frame " << end
                                  << " differs at value " << differs;
                    break;
                }
            }
        }
    }
}

// Where the processor has AVX2, blocks take the build of the voice's and the
// converters' loops for it: it must give the baseline build's frames.
TEST (BlockRender, WideLoopsGiveTheBaselineLoopsFramesBitForBit)
{
    if (! Kernels::avx2Available())
        GTEST_SKIP() << "no AVX2 on this processor";
    const std::vector<std::vector<int>> blockPatterns { { 7, 64, 3 }, { 128 } };
    for (const auto& s : scenarios)
        for (const auto& pattern : blockPatterns)
        {
            const auto baseline = renderInBlocks (s, pattern, false);
            const auto wide = renderInBlocks (s, pattern, true);
            const size_t at = firstDifference (baseline, wide);
            EXPECT_EQ (at, baseline.size()) << s.name << ", blocks of " << pattern.front() << "...: first difference at frame "
                                            << at / 2;
        }
}

// Taking turns frame by frame gives the frames the voices give rendering
// their runs alone: an entry of no amount on what the next voice reads (an
// LFO rate) makes them take turns without moving a value.
TEST (BlockRender, TakingTurnsFrameByFrameGivesTheFramesOfRunsBitForBit)
{
    for (const auto& s : scenarios)
    {
        Scenario turns = s;
        turns.setUp = [&s] (EngineRig& r)
        {
            s.setUp (r);
            constexpr int last = ParamHelper::numMatrixEntries - 1;
            r.paramHelper.modMatrixDestinations[last] = (int16_t) PI::lforate1;
            r.paramHelper.modMatrixSources[last] = 3;
            r.paramHelper.matrixConfigurationChanged();
            setNormalised (r, PI::mod_amount_index_start + last, 0.5f);
        };
        const auto alone = renderInBlocks (s, { 128 });
        const auto taken = renderInBlocks (turns, { 128 });
        const size_t at = firstDifference (alone, taken);
        EXPECT_EQ (at, alone.size()) << s.name << ": first difference at frame " << at / 2;
    }
}

TEST (BlockRender, CountsTheVoicesThatPlayedTheLastFrame)
{
    EngineRig rig;
    setUpLayers (rig);
    rig.set (PI::adsramprelease, 0.0f);
    rig.voices().setNoteOn (1, 48, 0.8f);
    rig.voices().setNoteOn (1, 60, 0.8f);
    std::vector<float> left (100), right (100);
    rig.engine->processBlock (left.data(), right.data(), 100);
    EXPECT_EQ (rig.voices().playedVoiceCount, 2);

    rig.voices().setNoteOff (48);
    for (int i = 0; i < 40; ++i)
        rig.engine->processBlock (left.data(), right.data(), 100);
    EXPECT_EQ (rig.voices().playedVoiceCount, 1);
    EXPECT_EQ (rig.engine->voicesPlaying, 1.0f);
}

// Only the pan and volume of a layer, the voice's volume and cutoff and the
// entries' amounts are read by the evaluating voice alone, after its own
// evaluation; the rest is read by the next voice, the layers or the output
// stage within the same frame.
TEST (BlockRender, OnlyAVoiceOwnDestinationsLetTheVoicesRenderAlone)
{
    for (int d : { PI::samplepana, PI::samplepand, PI::samplevolumea, PI::samplevolumec, PI::volume, PI::filtercutoff,
                   PI::mod_amount_index_start, PI::mod_amount_index_start + 9 })
        EXPECT_TRUE (SynthVoice::isVoiceLocalDestination (d)) << d;
    for (int d : { PI::lforate1, PI::lforate2, PI::lforate3, PI::filterresonance, PI::sampletunea, PI::samplestarta, PI::lowPassa,
                   PI::adsrampattack, PI::samplehiss, PI::effectdelayamount, PI::mod_amount_index_start + 10, -1 })
        EXPECT_FALSE (SynthVoice::isVoiceLocalDestination (d)) << d;
}
