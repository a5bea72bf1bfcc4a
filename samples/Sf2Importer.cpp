#include "samples/Sf2Importer.h"
#include "core/KivFileReader.h"
#include "core/KivFileWriter.h"

#include <cmath>
#include <vector>
#include "core/IPresetSelectorInterface.h"
#include "core/KivConstants.h"
#include "core/Params.h"
#include "platform/sf2/SF2Sound.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/ZoneLayout.h"

const juce::String LoadSf2AllByFileName::cannotWriteText { "Cannot write the sample files to this folder: " };

juce::String LoadSf2AllByFileName::leftOutText (const juce::String& presetName, int count)
{
    return "SF2 preset \"" + presetName + "\": " + juce::String (count) + (count == 1 ? " zone" : " zones") +
           " left out (hidden by other zones in all four layers)";
}

namespace
{
// One zone of a sub-sound as it will be mapped, decided before anything is
// changed.
struct PlannedZone
{
    int layer = 0;
    int regionIndex = 0;
    const sfzero::Region* region = nullptr;
    MappedSample fields;
};

int toInt (juce::int64 v) noexcept
{
    return (int) juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max(), v);
}

ZoneLayout::Range rangeOf (const sfzero::Region& r) noexcept
{
    return { juce::jlimit (0, 127, r.lokey), juce::jlimit (0, 127, r.hikey), juce::jlimit (0, 127, r.lovel),
             juce::jlimit (0, 127, r.hivel) };
}

// The zone's fields from the region; `velocities` is the region's velocity
// range after widening against the other zones of the sub-sound.
MappedSample planFields (const sfzero::Region& r, const ZoneLayout::Range& velocities)
{
    MappedSample m;
    m.loopstartsample = toInt (r.loop_start);
    m.loopendsample = toInt (r.loop_end);
    m.lowkey = juce::jlimit (0, 127, r.lokey);
    m.highkey = juce::jlimit (0, 127, r.hikey);
    m.velocitystart = velocities.velocitystart;
    m.velocityend = velocities.velocityend;
    m.loopenabled = r.loop_mode != sfzero::Region::no_loop && r.loop_mode != sfzero::Region::one_shot;
    m.startsample = toInt (r.offset);
    m.endsample = toInt (r.end);
    m.sampleRate = r.sample != nullptr ? (float) r.sample->getSampleRate() : 44100.0f;

    // A zone either follows the keys a semitone a key or plays every key at
    // one pitch; a scale tuning in between takes the nearer of the two, and
    // the pitch is made right at the centre of the zone's keys (every key of
    // a one-key zone, as drum kits have them). 0 plays the root's pitch.
    const auto tracking = ZoneKeyTracking::fromScale (r.pitch_keytrack, r.pitch_keycenter, m.lowkey, m.highkey);
    m.track = tracking.track;
    const auto pitch = ZonePitch::split (r.pitch_keycenter, r.transpose, (double) r.tune + tracking.correctionCents);
    m.rootkey = pitch.rootkey;
    m.transpose = pitch.transpose;
    m.detune = pitch.detune;

    // Stereo pairs keep their sides.
    if (r.pan != 0)
        m.setPan (juce::jlimit (0.0f, 1.0f, ((float) r.pan + 100.0f) / 200.0f));
    return m;
}

// A sample's identity in the map of written files.
juce::String sampleKey (const sfzero::Sample* s) { return juce::String ((juce::int64) (juce::pointer_sized_int) s); }
} // namespace

juce::MemoryBlock LoadSf2AllByFileName::createWavImage (const sfzero::Sample& sample, bool looped, int loopStart, int loopEnd,
                                                        int rootKey)
{
    juce::MemoryBlock image;
    const auto& buffer = sample.getBuffer();
    const double rate = sample.getSampleRate();

    if (buffer.getNumChannels() <= 0 || buffer.getNumSamples() <= 0 || ! (rate >= 1000.0 && rate <= 1000000.0))
        return image;

    juce::StringPairArray metadata;
    metadata.set ("MidiUnityNote", juce::String (juce::jlimit (0, 127, rootKey)));

    if (looped && loopEnd > loopStart)
    {
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Type", "0");
        metadata.set ("Loop0Start", juce::String (loopStart));
        metadata.set ("Loop0End", juce::String (loopEnd));
    }

    juce::WavAudioFormat wav;
    auto* stream = new juce::MemoryOutputStream (image, false);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        stream, rate, juce::AudioChannelSet::canonicalChannelSet (buffer.getNumChannels()), 16, metadata, 0));

    if (writer == nullptr)
    {
        delete stream;
        return {};
    }

    // The bank's data is 16-bit: each float goes back to exactly the integer
    // it was read from (the float path of the writer scales by 2^31 - 1 and
    // can lose one step). The writer takes left-justified 32-bit integers.
    const int channels = buffer.getNumChannels();
    const int frames = buffer.getNumSamples();
    constexpr int block = 4096;
    juce::HeapBlock<int> ints ((size_t) (channels * block));
    std::vector<const int*> pointers ((size_t) channels + 1, nullptr);
    bool ok = true;

    for (int start = 0; start < frames && ok; start += block)
    {
        const int n = juce::jmin (block, frames - start);
        for (int c = 0; c < channels; ++c)
        {
            const float* src = buffer.getReadPointer (c, start);
            int* dst = ints + c * block;
            for (int i = 0; i < n; ++i)
                dst[i] = juce::jlimit (-32768, 32767, juce::roundToInt (src[i] * 32768.0f)) * 65536;
            pointers[(size_t) c] = dst;
        }
        ok = writer->write (pointers.data(), n);
    }

    writer.reset();
    return ok ? image : juce::MemoryBlock();
}

juce::Result LoadSf2AllByFileName::writeNewFile (const juce::MemoryBlock& image, const juce::File& preferred, juce::File& written)
{
    const auto folder = preferred.getParentDirectory();
    const auto stem = preferred.getFileNameWithoutExtension();
    const auto extension = preferred.getFileExtension();

    for (int n = 1; n < 1000; ++n)
    {
        const auto candidate = n == 1 ? preferred : folder.getChildFile (stem + " (" + juce::String (n) + ")" + extension);

        if (candidate.exists())
        {
            // Ours already (an earlier import of the same sample): reuse it.
            if (candidate.existsAsFile() && candidate.getSize() == (juce::int64) image.getSize())
            {
                juce::MemoryBlock existing;
                if (KivFileReader::readAll (candidate, (juce::int64) image.getSize(), existing) == KivFileReader::Outcome::ok &&
                    existing == image)
                {
                    written = candidate;
                    return juce::Result::ok();
                }
            }
            continue;
        }

        juce::TemporaryFile temp (candidate);
        if (KivFileWriter::replace (temp.getFile(), image).failed())
            return juce::Result::fail (cannotWriteText + folder.getFullPathName());

        // Read back before it takes the name: a short write never becomes a
        // sample file.
        juce::MemoryBlock check;
        if (! temp.getFile().loadFileAsData (check) || check != image)
            return juce::Result::fail (cannotWriteText + folder.getFullPathName());

        // The name may have been taken meanwhile; never replace it then.
        if (candidate.exists())
            continue;

        if (! temp.getFile().moveFileTo (candidate))
            return juce::Result::fail (cannotWriteText + folder.getFullPathName());

        written = candidate;
        return juce::Result::ok();
    }

    return juce::Result::fail (cannotWriteText + folder.getFullPathName());
}

juce::Result LoadSf2AllByFileName::importSubSound (IPresetSelectorInterface& processor, sfzero::SF2Sound* sound, int subSound,
                                                   juce::HashMap<juce::String, juce::String>& writtenFiles,
                                                   const juce::File& exportFolder, const juce::String& prefix, int octaveOffset,
                                                   juce::StringArray* warnings)
{
    auto* loader = processor.getAudioDataLoader();
    auto* params = processor.getParams();

    if (sound == nullptr || loader == nullptr || params == nullptr)
        return juce::Result::fail ("Cannot open SF2 file");

    if (subSound < 0 || subSound >= sound->numSubsounds())
        return juce::Result::fail ("Invalid SF2 file: no such preset");

    sound->useSubsound (subSound);
    const auto regions = sound->getRegions();

    if (regions.isEmpty())
        return juce::Result::fail ("Invalid SF2 file: the preset \"" + sound->subsoundName (subSound) +
                                   "\" has no playable zones");

    // Velocity ranges narrower than the editor's ten steps widen only into
    // velocities that no other zone of the same keys holds: a velocity still
    // selects the zones the file selects.
    std::vector<const sfzero::Region*> usable;
    std::vector<int> indices;
    std::vector<ZoneLayout::Range> ranges;
    for (int k = 0; k < regions.size(); ++k)
    {
        const auto* r = regions.getUnchecked (k);
        if (r == nullptr || r->sample == nullptr)
            continue;
        usable.push_back (r);
        indices.push_back (k);
        ranges.push_back (rangeOf (*r));
    }
    ZoneLayout::widenVelocities (ranges);

    // Zones that answer the same notes go to different layers, so that each
    // sounds: the first layer from the exclusive class's one upward, then
    // from A, that holds nothing the zone overlaps, else one where part of it
    // still sounds. A zone that every layer already answers everywhere (more
    // than four deep) is left out and reported.
    std::vector<PlannedZone> plan;
    plan.reserve (usable.size());
    ZoneLayout layout;
    int leftOut = 0;

    for (size_t i = 0; i < usable.size(); ++i)
    {
        const auto* r = usable[i];
        PlannedZone z;
        z.regionIndex = indices[i];
        z.region = r;
        z.fields = planFields (*r, ranges[i]);

        const ZoneLayout::Range cells { z.fields.lowkey, z.fields.highkey, z.fields.velocitystart, z.fields.velocityend };
        z.layer = layout.place (cells, juce::jlimit (0, 3, r->group), 0);
        if (z.layer < 0)
        {
            ++leftOut;
            continue;
        }
        plan.push_back (z);
    }

    if (leftOut > 0 && warnings != nullptr)
        warnings->add (leftOutText (sound->subsoundName (subSound), leftOut));

    // Write the sample files before anything loaded is touched.
    const int octave = juce::jlimit (0, 6, octaveOffset);
    const auto safePrefix = prefix.trim().isEmpty() ? juce::String() : sfzero::SF2Sound::safeFileNamePart (prefix);

    for (auto& z : plan)
    {
        const auto* sample = z.region->sample;
        const auto key = sampleKey (sample);

        if (! writtenFiles.contains (key))
        {
            if (! sample->hasAudio())
                return juce::Result::fail ("Cannot read SF2 sample data");

            // Named after the first zone that uses the sample.
            auto base = sample->getFile().getFileNameWithoutExtension();
            base = base.isNotEmpty()
                       ? sfzero::SF2Sound::safeFileNamePart (base)
                       : (safePrefix.isNotEmpty() ? safePrefix : sfzero::SF2Sound::safeFileNamePart (sample->getName()));
            // Only the base comes from outside; the legal-name conversion is
            // kept off the note name, which would lose its "#".
            const auto name = juce::File::createLegalFileName (base) + "-" + juce::String (z.regionIndex) + "-" +
                              midiNoteMap.noteName (z.fields.rootkey, octave) + ".wav";
            const auto target = exportFolder.getChildFile (name);

            if (target.getParentDirectory() != exportFolder)
                return juce::Result::fail (cannotWriteText + exportFolder.getFullPathName());

            const auto image = createWavImage (*sample, z.fields.loopenabled, z.fields.loopstartsample, z.fields.loopendsample,
                                               z.fields.rootkey);
            if (image.isEmpty())
                return juce::Result::fail ("Invalid SF2 file: sample \"" + sample->getName() + "\" cannot be written as WAV");

            juce::File written;
            const auto result = writeNewFile (image, target, written);
            if (result.failed())
                return result;

            writtenFiles.set (key, written.getFullPathName());
        }
    }

    // Queued loads hold zones that the clear below deletes.
    if (! loader->removeAllPendingJobs())
        return juce::Result::fail ("Samples are still loading. Please try again.");

    {
        const KivSuspension suspension (*loader);
        const KivRecursiveMutex::ScopedLockType sl (loader->sampleLoader->lock);
        loader->sampleDataContainer->clear();
    }

    params->programName = juce::File::createLegalFileName (sound->subsoundName (subSound));
    params->programPath.clear();

    for (int l = 0; l < 4; ++l)
        params->setLayerSwitch (l, 0.0f);

    for (auto& z : plan)
    {
        params->setLayerSwitch (z.layer, 1.0f);

        auto* m = loader->addMapping (z.layer);
        const auto& f = z.fields;
        m->loopstartsample = f.loopstartsample;
        m->loopendsample = f.loopendsample;
        m->lowkey = f.lowkey;
        m->highkey = f.highkey;
        m->rootkey = f.rootkey;
        m->velocitystart = f.velocitystart;
        m->velocityend = f.velocityend;
        m->loopenabled = f.loopenabled;
        m->startsample = f.startsample;
        m->endsample = f.endsample;
        m->sampleRate = f.sampleRate;
        m->track = f.track;
        m->url = writtenFiles[sampleKey (z.region->sample)];
        m->transpose = f.transpose;
        m->detune = f.detune;
        m->setPan (f.pan);

        loader->loadSampleOrRomAsync (m->url, m, m->isromsample, false);
    }

    return juce::Result::ok();
}

juce::Result LoadSf2AllByFileName::importAll (IPresetSelectorInterface& processor, sfzero::SF2Sound* sound, int subSound,
                                              const juce::File& exportFolder, const juce::String& prefix, int octaveOffset,
                                              juce::StringArray* warnings)
{
    if (sound == nullptr)
        return juce::Result::fail ("Cannot open SF2 file");

    if (sound->numSubsounds() == 0 && sound->getError().isEmpty())
        sound->loadRegions();

    if (sound->numSubsounds() == 0)
        return juce::Result::fail (sound->getError().isNotEmpty() ? sound->getError()
                                                                  : juce::String ("Invalid SF2 file: no presets"));

    if (subSound >= sound->numSubsounds())
        return juce::Result::fail ("Invalid SF2 file: no such preset");

    if (! juce::File::isAbsolutePath (exportFolder.getFullPathName()) || ! exportFolder.createDirectory().wasOk() ||
        ! exportFolder.isDirectory() || ! exportFolder.hasWriteAccess())
        return juce::Result::fail (cannotWriteText + exportFolder.getFullPathName());

    // The bank's audio is read once for all sub-sounds, before anything
    // loaded is touched.
    if (! sound->loadSamples (nullptr))
        return juce::Result::fail (sound->getError().isNotEmpty() ? sound->getError()
                                                                  : juce::String ("Cannot read SF2 sample data"));

    juce::HashMap<juce::String, juce::String> writtenFiles;

    if (subSound >= 0)
        return importSubSound (processor, sound, subSound, writtenFiles, exportFolder, prefix, octaveOffset, warnings);

    for (int i = 0; i < sound->numSubsounds(); ++i)
    {
        // A preset without playable zones (ROM samples only) is skipped.
        sound->useSubsound (i);
        if (sound->getNumRegions() == 0)
            continue;

        const auto result = importSubSound (processor, sound, i, writtenFiles, exportFolder, prefix, octaveOffset, warnings);
        if (result.failed())
            return result;

        auto* params = processor.getParams();
        const auto name = sfzero::SF2Sound::safeFileNamePart (params->programName) + "-" + juce::String (i) + "." +
                          presetFileNameExtension;
        const auto file = exportFolder.getChildFile (juce::File::createLegalFileName (name));

        if (file.getParentDirectory() != exportFolder)
            return juce::Result::fail (cannotWriteText + exportFolder.getFullPathName());

        processor.savePreset (file);
    }

    return juce::Result::ok();
}
