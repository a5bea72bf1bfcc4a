// A SoundFont 2 bank: its structure and audio read, every region checked
// against its sample, each used sample written as the importer's WAV image
// and read back, and the first sub-sound imported into an instrument.

#include "FuzzSupport.h"
#include "core/processor/KivCore.h"
#include "platform/sf2/SF2Sound.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/Sf2Importer.h"

namespace
{
KivCore& instrument()
{
    // Built on the first call and never deleted, so no destructor runs at exit; every input that
    // reaches the import shares this one object.
    static KivCore* core = []
    {
        auto* c = new KivCore();
        c->properties->setSampleNotFoundWarningDialogEnabled (false);
        return c;
    }();
    return *core;
}

// Loop mode, loop points and root key come from the region, so a sample shared by several regions
// is checked once for each of them.
void checkWavImage (const sfzero::Sample& sample, const sfzero::Region& region)
{
    const auto image = LoadSf2AllByFileName::createWavImage (sample, region.loop_mode == sfzero::Region::loop_continuous,
                                                             (int) region.loop_start, (int) region.loop_end,
                                                             region.pitch_keycenter);
    if (image.isEmpty())
        return;

    juce::WavAudioFormat wav;
    // The stream reads the image's memory without copying it, so the image must outlive the
    // reader. Declared earlier, it is destroyed later.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::MemoryInputStream (image, false), true));
    KIV_FUZZ_CHECK (reader != nullptr);
    KIV_FUZZ_CHECK (reader->lengthInSamples == sample.getBuffer().getNumSamples());
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    kivfuzz::initialise();
    // Must follow initialise(), so that the core is constructed with the temporary home and the
    // message thread in place.
    instrument();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto file = kivfuzz::writeInput (data, size, "input.sf2");
    sfzero::SF2Sound sound (file);

    if (! sound.loadRegions())
    {
        KIV_FUZZ_CHECK (sound.getError().isNotEmpty());
        // A failed load must give a reason and leave no partial content behind.
        KIV_FUZZ_CHECK (sound.numSubsounds() == 0 && sound.getNumRegions() == 0);
        return 0;
    }

    sound.loadSamples (nullptr);

    for (int s = 0; s < sound.numSubsounds(); ++s)
    {
        KIV_FUZZ_CHECK (sound.subsoundName (s).isNotEmpty());
        sound.useSubsound (s);

        for (auto* region : sound.getRegions())
        {
            KIV_FUZZ_CHECK (region != nullptr && region->sample != nullptr);
            const auto frames = region->sample->getSampleLength();
            // The end is an inclusive frame index: with 100 frames it may be 99 at most. With 0
            // frames the limit becomes 1, so offset and end must both be 0.
            KIV_FUZZ_CHECK (0 <= region->offset && region->offset <= region->end &&
                            region->end < juce::jmax ((juce::int64) 1, frames));
            KIV_FUZZ_CHECK (region->loop_start <= region->loop_end);
            KIV_FUZZ_CHECK (0 <= region->lokey && region->lokey <= region->hikey && region->hikey <= 127);
            KIV_FUZZ_CHECK (0 <= region->lovel && region->lovel <= region->hivel && region->hivel <= 127);

            if (region->sample->hasAudio())
                checkWavImage (*region->sample, *region);
        }
    }

    if (sound.numSubsounds() > 0)
    {
        // The folder is emptied and the map starts fresh for each input, so exports of an earlier
        // bank can't affect this one.
        const auto exportFolder = kivfuzz::scratch().getChildFile ("export");
        exportFolder.deleteRecursively();
        exportFolder.createDirectory();
        juce::HashMap<juce::String, juce::String> written;
        auto& core = instrument();
        const auto result = LoadSf2AllByFileName::importSubSound (core, &sound, 0, written, exportFolder, "fuzz", 0);
        // A refused import is acceptable as long as it says why.
        KIV_FUZZ_CHECK (result.wasOk() || result.getErrorMessage().isNotEmpty());
        // The core lives on, so its last message is cleared before the next input.
        core.stateTracker->clearLastMessage();
    }

    return 0;
}
