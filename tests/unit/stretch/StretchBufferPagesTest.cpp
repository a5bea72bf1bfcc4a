/*
 * Checks when the stretch buffers take up physical memory, by asking the kernel through mincore
 * which of their pages are resident. The first test drives a whole engine and compares layers that
 * were asked for with layers that weren't. The second replaces the engine with a recorder and
 * checks which stretch modes make the loader send that request.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>
#include "engine/KivStretch.h"
#include "engine/SynthVoice.h"
#include "tests/unit/voices/VoiceTestSupport.h"

using voicetest::EngineRig;

// The stretch buffers start as untouched zero pages; asking for a layer's
// buffers faults in that layer's pages in every voice (and again after a
// prepare replaced them), and nothing else.
namespace
{
// Share of a buffer's pages that are resident.
double residentShare (const KivStretch::Buffer& buffer)
{
    if (buffer.empty())
        return 0.0;
    const size_t page = (size_t) sysconf (_SC_PAGESIZE);
    const size_t bytes = buffer.size() * sizeof (float);
    // Rounds up, so a partly used last page counts: 4097 bytes with 4096-byte pages make 2.
    const size_t pages = (bytes + page - 1) / page;
    std::vector<unsigned char> state (pages);
    // Fails if the address isn't page aligned; the -1 then matches neither the 0.0 nor the 1.0 the
    // tests expect.
    if (mincore ((void*) buffer.data(), bytes, state.data()) != 0)
        return -1.0;
    size_t resident = 0;
    // Only the lowest bit of each entry tells residency; the others are reserved.
    for (auto s : state)
        resident += s & 1;
    return (double) resident / (double) pages;
}

double residentShare (EngineRig& rig, int voice, int layer)
{
    const KivStretch& s = *rig.voices().getVoice (voice).layers[layer]->stretch;
    // The minimum reaches 1.0 only if all five buffers are fully resident.
    double least = 1.0;
    for (const auto* b : { &s.outputBuffer, &s.reference, &s.fadedReference, &s.candidate, &s.cyclicBuffer })
        least = std::min (least, residentShare (*b));
    return least;
}
} // namespace

TEST (StretchBufferPages, FaultedInForTheAskedLayerOnlyAndAgainAfterPrepare)
{
    EngineRig rig;
    for (int layer = 0; layer < SynthVoice::numLayers; ++layer)
        EXPECT_EQ (residentShare (rig, 0, layer), 0.0) << "layer " << layer << " touched at construction";

    rig.engine->prepareStretchBuffers (2);
    for (int voice = 0; voice < ManualVoiceController::numVoices; ++voice)
    {
        EXPECT_EQ (residentShare (rig, voice, 2), 1.0) << "voice " << voice;
        EXPECT_EQ (residentShare (rig, voice, 1), 0.0) << "voice " << voice;
    }

    // No new request follows, so layer 2 can only be resident again if the engine remembered the
    // earlier one.
    rig.engine->prepare (96000.0f);
    EXPECT_EQ (residentShare (rig, 5, 2), 1.0);
    EXPECT_EQ (residentShare (rig, 5, 3), 0.0);
    // Reading touches pages itself, so it comes after the residency checks.
    for (float x : rig.voices().getVoice (5).layers[2]->stretch->reference)
        ASSERT_EQ (x, 0.0f);
}

TEST (StretchBufferPages, OnlyTheModesThatWriteThemAskForThem)
{
    struct Recorder final : IKivAudioProcessor
    {
        void suspendProcessingAndStopAllVoices (bool, bool) override {}
        bool isLoading() override { return false; }
        void prepareStretchBuffers (int layer) override { layers.push_back (layer); }
        std::vector<int> layers;
    } recorder;
    KivAudioDataLoader loader (recorder);
    // The mode doubles as the other argument, so the recorded numbers show which modes asked: 0
    // and 3 leave no entry.
    for (int mode = 0; mode <= 3; ++mode)
        loader.stretchModeChosen (mode, mode);
    EXPECT_EQ (recorder.layers, (std::vector<int> { 1, 2 }));
}
