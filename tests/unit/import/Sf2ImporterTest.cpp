/*
 * Builds small SoundFont banks in memory, writes them to a temporary folder and imports them
 * through PresetSelector::loadSf2AllByFileName, then checks the zones, the exported WAV files and
 * the returned message. Sf2Fixture holds the bank file and the export folder, and a FakeSelector
 * receives the zones. Helpers work out from the zones what a key and velocity would play, so that
 * most checks are about sound and not about which layer holds what. Tests that save and restore
 * state use a real KivCore, since the fake does neither. Tests on installed banks are skipped
 * where the bank is missing.
 */
#include "ImportTestSupport.h"
#include "core/processor/KivCore.h"
#include "platform/sf2/SF2Sound.h"
#include "samples/PresetSelector.h"
#include "samples/Sf2Importer.h"
#include "samples/SfzExporter.h"
#include "samples/SfzImporter.h"
#include "state/KivStateTracker.h"
#include "unit/sf2/Sf2TestBank.h"
#include <set>

using namespace importtest;
using namespace sf2test;

namespace
{
// One export folder for the life of the fixture. Importing twice with the same fixture therefore
// meets the files of the first import, which the reimport test relies on.
struct Sf2Fixture
{
    // Must stay the first member: members are initialised in order of declaration, and the two
    // paths below are made from it.
    TempFolder tmp;
    juce::File bankFile = tmp.file ("bank.sf2");
    juce::File out = tmp.file ("export");

    // A sound built from the bank, its regions read, as the import dialog
    // hands it over.
    sfzero::SF2Sound* sound (const Bytes& bytes)
    {
        // The outcome of loadRegions is not checked here, because a broken bank has to reach the
        // importer, which must report it. The tests pass the returned pointer on and neither use
        // nor delete it afterwards.
        writeBank (bankFile, bytes);
        auto* s = new sfzero::SF2Sound (bankFile);
        s->loadRegions();
        return s;
    }

    // A sub-sound of -1 imports them all and saves a preset for each. The bank is written and read
    // anew on every call, so each import gets a sound of its own.
    juce::Result import (FakeSelector& p, const Bank& bank, int subSound, const juce::String& prefix = "kit")
    {
        return PresetSelector::loadSf2AllByFileName (p, bankFile, sound (bank.build()), subSound, out, prefix);
    }

    // Lists the export folder itself, without subfolders. The names are sorted because the order
    // in which a directory is listed is not fixed, and tests compare the whole list.
    juce::StringArray files (const juce::String& pattern = "*") const
    {
        juce::StringArray names;
        for (auto& f : out.findChildFiles (juce::File::findFiles, false, pattern))
            names.add (f.getFileName());
        names.sort (true);
        return names;
    }
};

// The 16-bit frames of a WAV file, and its loop.
struct WavContent
{
    int channels = 0, bits = 0;
    double rate = 0;
    std::vector<int> frames;
    juce::StringPairArray metadata;
};

// A file that cannot be read gives an empty result, with no frames and zero channels, so the
// caller's size check fails instead of the read crashing.
WavContent readWav (const juce::File& file)
{
    WavContent c;
    juce::WavAudioFormat wav;
    // With true as the second argument the stream is deleted even when no reader can be made;
    // otherwise the reader owns it.
    std::unique_ptr<juce::AudioFormatReader> r (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (r == nullptr)
        return c;
    c.channels = (int) r->numChannels;
    c.bits = (int) r->bitsPerSample;
    c.rate = r->sampleRate;
    c.metadata = r->metadataValues;
    juce::AudioBuffer<float> b ((int) r->numChannels, (int) r->lengthInSamples);
    r->read (&b, 0, (int) r->lengthInSamples, 0, true, true);
    // One 16-bit step is 1/32768 as a float, so scaling and rounding give back the integer that
    // was stored. Only the first channel is kept.
    for (int i = 0; i < b.getNumSamples(); ++i)
        c.frames.push_back (juce::roundToInt (b.getSample (0, i) * 32768.0f));
    return c;
}

// Five zones over the same keys and velocities, then one in exclusive class 7.
Bank stackedBank()
{
    // The samples differ in length (100 to 105 frames) and in their first value, so no two of them
    // could share an exported file.
    Bank b;
    for (int i = 0; i < 6; ++i)
        b.addSample ("s" + std::to_string (i), 100 + i, 0, 0, i * 100);
    Instrument inst { "Stack", {} };
    for (int i = 0; i < 5; ++i)
        inst.zones.push_back ({ { keyRange (40, 80), velRange (0, 127), sampleId (i) } });
    // These keys do not overlap the stack, so any layer would have room. Class 7 is higher than
    // the last layer index, 3, and such a zone is expected on layer D.
    inst.zones.push_back ({ { keyRange (10, 20), gen (exclusiveClass, 7), sampleId (5) } });
    b.instruments.push_back (inst);
    b.presets.push_back ({ "Stack", 0, 0, { { { instrument (0) } } } });
    return b;
}

// Semitones above the sample's own pitch at which a zone plays a key, as the
// layer player derives them from the zone.
double playedSemitones (const MappedSample& m, int key)
{
    // transpose holds -24 to +24 semitones as 0 to 1, detune -1 to +1 semitone. With root 45,
    // transpose 0.25 and detune 0.75 the shifts are -12 and +0.5, so the effective root is 45 + 12
    // - 0.5 = 56.5 and key 50 plays at -6.5.
    const double transpose = std::floor (48.0 * m.transpose + 0.5 - 24.0);
    const double root = m.rootkey - transpose - (2.0 * m.detune - 1.0);
    // Without key tracking the zone's root stands in for the key, so the result is the
    // transposition plus the detune, whatever key is pressed.
    return (m.track ? key : m.rootkey) - root;
}

// The zones in layer order, then in order within the layer. The pointers belong to the sample
// store, so collect them again after another import.
std::vector<MappedSample*> allZones (FakeSelector& p)
{
    std::vector<MappedSample*> zones;
    for (int l = 0; l < 4; ++l)
        for (int i = 0; i < p.count (l); ++i)
            zones.push_back (p.mapping (l, i));
    return zones;
}

// True when the zone is the one its layer plays for some key and velocity
// of its own.
bool sounds (FakeSelector& p, int layer, const MappedSample* m)
{
    // Tries the whole key and velocity rectangle of the zone. One free spot is enough: a zone that
    // is partly covered by another on its layer still counts as sounding, a fully covered one does
    // not.
    for (int key = m->lowkey; key <= m->highkey; ++key)
        for (int velocity = m->velocitystart; velocity <= m->velocityend; ++velocity)
            if (p.loader.sampleLoader->getPlayingMappingByMidiNote (layer, key, velocity) == m)
                return true;
    return false;
}

// Guards the rule that the import leaves no zone on a layer where another hides it completely.
// Such a zone would take up memory and a file without ever being heard.
void expectEveryZoneSounds (FakeSelector& p)
{
    for (int l = 0; l < 4; ++l)
        for (int i = 0; i < p.count (l); ++i)
            EXPECT_TRUE (sounds (p, l, p.mapping (l, i)))
                << "layer " << l << " zone " << i << " keys " << p.mapping (l, i)->lowkey << "-" << p.mapping (l, i)->highkey
                << " " << p.mapping (l, i)->url;
}
} // namespace

TEST (Sf2Importer, OverlappingZonesSpreadOverTheLayers)
{
    Sf2Fixture f;
    FakeSelector p;
    p.engine.params.programPath = "/presets/before.kivsmpl";
    const auto result = f.import (p, stackedBank(), 0);
    // Four layers play four of the five stacked zones; the fifth could only
    // hide behind them, so it is left out and reported.
    EXPECT_EQ (result.getErrorMessage(), LoadSf2AllByFileName::leftOutText ("0: Stack", 1));
    // The line above builds its expectation with the importer's own function; this one spells the
    // text out, so a change of wording does not go unnoticed. The message comes with an import
    // that did load.
    EXPECT_TRUE (result.getErrorMessage().startsWith ("SF2 preset \"0: Stack\": 1 zone left out")) << result.getErrorMessage();

    EXPECT_EQ (p.count (0), 1);
    EXPECT_EQ (p.count (1), 1);
    EXPECT_EQ (p.count (2), 1);
    // The class 7 zone comes last in the bank and so sits second on layer D.
    ASSERT_EQ (p.count (3), 2); // the fourth zone, and exclusive class 7
    EXPECT_EQ (p.mapping (3, 1)->lowkey, 10);
    EXPECT_EQ (p.mapping (0, 0)->lowkey, 40);

    for (auto id : { "sampleenableda", "sampleenabledb", "sampleenabledc", "sampleenabledd" })
        EXPECT_EQ (p.value (id), 1.0f) << id;

    // Named after the sub-sound; the program path no longer names the preset
    // loaded before, so nothing can be copied over it.
    EXPECT_EQ (p.engine.params.programName, "0 Stack");
    EXPECT_TRUE (p.engine.params.programPath.isEmpty());
    // Five files for six samples: the sample of the zone left out is not written.
    EXPECT_EQ (f.files().size(), 5);
    EXPECT_EQ (p.audio.depth, 0);
    expectEveryZoneSounds (p);
}

TEST (Sf2Importer, ZoneValuesComeFromTheRegion)
{
    Bank b;
    // The loop runs from frame 200 to 800, where a SoundFont names the first frame after the loop.
    b.addSample ("s", 1000, 200, 800);
    b.instruments.push_back (
        { "I",
          {
              { { keyRange (0, 10), velRange (125, 127), gen (sampleModes, 1), sampleId (0) } },
              { { keyRange (20, 30), velRange (0, 3), gen (sampleModes, 0), gen (startAddrsOffset, 5), gen (endAddrsOffset, -10),
                  sampleId (0) } },
              { { keyRange (40, 50), gen (sampleModes, 3), gen (coarseTune, -12), gen (fineTune, 50), gen (overridingRootKey, 45),
                  sampleId (0) } },
              { { keyRange (60, 70), gen (coarseTune, -36), gen (overridingRootKey, 65), gen (scaleTuning, 0), sampleId (0) } },
          } });
    b.presets.push_back ({ "P", 5, 0, { { { instrument (0) } } } });

    Sf2Fixture f;
    FakeSelector p;
    ASSERT_TRUE (f.import (p, b, 0).wasOk());

    // Looks a zone up by its lowest key, which differs between the four zones, so the test does
    // not depend on the layer a zone lands on.
    auto findByLowKey = [&p] (int key) -> MappedSample*
    {
        for (int l = 0; l < 4; ++l)
            for (int i = 0; i < p.count (l); ++i)
                if (p.mapping (l, i)->lowkey == key)
                    return p.mapping (l, i);
        return nullptr;
    };

    auto* a = findByLowKey (0);
    ASSERT_NE (a, nullptr);
    // 125 to 127 spans two steps. Zones that stand alone are widened to ten, and with the top at
    // its limit the start goes down to 117.
    EXPECT_EQ (a->velocitystart, 117);
    EXPECT_EQ (a->velocityend, 127);
    EXPECT_TRUE (a->loopenabled);
    EXPECT_EQ (a->loopstartsample, 200);
    // The zone's loop end is the last frame inside the loop, so the bank's 800 becomes 799.
    EXPECT_EQ (a->loopendsample, 799);
    EXPECT_EQ (a->length, 1000);
    EXPECT_FLOAT_EQ (a->sampleRate, 44100.0f);
    EXPECT_TRUE (a->track);

    auto* c = findByLowKey (20);
    ASSERT_NE (c, nullptr);
    EXPECT_EQ (c->velocitystart, 0);
    // The same widening at the bottom of the range: 0 to 3 grows upward to 0 to 10.
    EXPECT_EQ (c->velocityend, 10);
    EXPECT_FALSE (c->loopenabled);
    EXPECT_EQ (c->startsample, 5);
    // The end is inclusive too: the last frame of 1000 is 999, and the offset of -10 makes it 989.
    // The start offset of 5 is taken as it is.
    EXPECT_EQ (c->endsample, 989);

    auto* d = findByLowKey (40);
    ASSERT_NE (d, nullptr);
    // Sample mode 3, which loops until the key is released, counts as looped just as mode 1 does.
    EXPECT_TRUE (d->loopenabled);
    EXPECT_EQ (d->rootkey, 45);
    // -12 semitones on the scale of -24 to +24 is (-12 + 24) / 48 = 0.25, and +50 cents in the
    // next line is (0.5 + 1) / 2 = 0.75.
    EXPECT_FLOAT_EQ (d->transpose, 0.25f);
    EXPECT_FLOAT_EQ (d->detune, 0.75f);

    // Beyond two octaves the root key takes the rest of the transposition.
    auto* e = findByLowKey (60);
    ASSERT_NE (e, nullptr);
    // -36 is held at -24, the bottom of the range, which is stored as 0. The other 12 semitones
    // raise the root from 65 to 77.
    EXPECT_FLOAT_EQ (e->transpose, 0.0f);
    EXPECT_EQ (e->rootkey, 77);
    EXPECT_FALSE (e->track);
}

TEST (Sf2Importer, WritesEachSampleOnceAsA16BitWavWithItsLoop)
{
    Bank b;
    b.addSample ("Loop", 1000, 200, 800, -500, 1);
    b.addSample ("Hit", 300, 0, 0, 32767, -219); // the full 16-bit range, kept exactly
    // A second rate in the same bank shows that each file takes the rate of its own sample.
    b.samples[1].rate = 22050;
    b.instruments.push_back ({ "I",
                               {
                                   { { keyRange (0, 59), gen (sampleModes, 1), gen (overridingRootKey, 60), sampleId (0) } },
                                   { { keyRange (60, 127), gen (sampleModes, 1), gen (overridingRootKey, 60), sampleId (0) } },
                                   { { keyRange (36, 36), velRange (0, 127), gen (overridingRootKey, 37), sampleId (1) } },
                               } });
    b.presets.push_back ({ "P", 0, 0, { { { instrument (0) } } } });

    Sf2Fixture f;
    FakeSelector p;
    ASSERT_TRUE (f.import (p, b, 0).wasOk());

    // Shared samples are written once, named after the first zone using them.
    EXPECT_EQ (f.files(), juce::StringArray ({ "kit-0-C3.wav", "kit-2-C#1.wav" }));

    const auto loop = readWav (f.out.getChildFile ("kit-0-C3.wav"));
    EXPECT_EQ (loop.bits, 16);
    EXPECT_EQ (loop.channels, 1);
    EXPECT_EQ (loop.rate, 44100.0);
    ASSERT_EQ (loop.frames.size(), 1000u);
    // Compared frame by frame, without a tolerance: the export must not scale, dither or shift the
    // audio.
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (loop.frames[(size_t) i], -500 + i) << i;
    EXPECT_EQ (loop.metadata["NumSampleLoops"], "1");
    EXPECT_EQ (loop.metadata["Loop0Start"], "200");
    // A WAV file names the last frame of the loop, so 799 is written for the bank's 800, the same
    // value that the zone holds.
    EXPECT_EQ (loop.metadata["Loop0End"], "799");

    const auto hit = readWav (f.out.getChildFile ("kit-2-C#1.wav"));
    EXPECT_EQ (hit.rate, 22050.0);
    ASSERT_EQ (hit.frames.size(), 300u);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ (hit.frames[(size_t) i], 32767 - 219 * i) << i;
    EXPECT_FALSE (hit.metadata.containsKey ("Loop0Start")); // not looped

    int withLoopFile = 0;
    for (int l = 0; l < 4; ++l)
        for (int i = 0; i < p.count (l); ++i)
            if (juce::File (p.mapping (l, i)->url) == f.out.getChildFile ("kit-0-C3.wav"))
                ++withLoopFile;
    EXPECT_EQ (withLoopFile, 2);
    // The two zones on the looped sample share one block of sample data as well as one file.
    EXPECT_EQ (p.store().getNumSampleData(), 2);

    // The loaded zone sounds the bank's sample.
    auto* zone = p.loader.sampleLoader->getPlayingMappingByMidiNote (0, 70, 100);
    ASSERT_NE (zone, nullptr);
    ASSERT_NE (zone->sampleData, nullptr);
    // The loaded audio is interleaved stereo, even for a mono file: index 2 * 10 is the left value
    // of frame 10, which is -490 in the bank.
    EXPECT_NEAR (zone->sampleData->audio[2 * 10], (float) (-500 + 10) / 32768.0f, 1.0e-6f);
}

TEST (Sf2Importer, FileNamesUseTheOctaveSetting)
{
    Bank b;
    b.addSample ("s", 100);
    b.instruments.push_back ({ "I", { { { gen (overridingRootKey, 61), sampleId (0) } } } });
    b.presets.push_back ({ "P", 0, 0, { { { instrument (0) } } } });

    Sf2Fixture f;
    FakeSelector p;
    // The other tests leave the settings null, and their file names then count middle C as C3.
    // With the octave set to 4, key 61 is written as C#4.
    p.properties = std::make_unique<KivProperties>();
    p.properties->setOctave (4.0f);
    ASSERT_TRUE (f.import (p, b, 0).wasOk());
    EXPECT_EQ (f.files(), juce::StringArray ({ "kit-0-C#4.wav" }));
    // Back to 3, the octave that the names in the other tests go by. The name check above is an
    // EXPECT, so a wrong name does not keep this line from running.
    p.properties->setOctave (3.0f);
}

TEST (Sf2Importer, ExportAllSavesOnePresetPerSubSoundAndSharesFiles)
{
    Bank b;
    b.addSample ("a", 100);
    // The start value of 50 makes this sample differ from the first. Length, rate and root are
    // alike, so the content has to tell them apart.
    b.addSample ("b", 100, 0, 0, 50);
    b.instruments.push_back ({ "A", { { { sampleId (0) } } } });
    b.instruments.push_back ({ "B", { { { sampleId (1) } } } });
    b.presets.push_back ({ "Piano", 0, 0, { { { instrument (0) } } } });
    b.presets.push_back ({ "Organ", 1, 0, { { { instrument (1) } } } });
    b.presets.push_back ({ "Both", 2, 0, { { { instrument (0) } }, { { instrument (1) } } } });

    Sf2Fixture f;
    FakeSelector p;
    ASSERT_TRUE (f.import (p, b, -1).wasOk());

    // A preset file is named after the program, followed by the index of the sub-sound. The fake's
    // savePreset writes a stub to disk, which is why the files can be listed here.
    EXPECT_EQ (f.files ("*.kivsmpl"), juce::StringArray ({ "0 Piano-0.kivsmpl", "1 Organ-1.kivsmpl", "2 Both-2.kivsmpl" }));
    ASSERT_EQ (p.savedPresets.size(), 3);
    EXPECT_EQ (p.savedPresets[2].getFileName(), "2 Both-2.kivsmpl");
    // Two samples, two files, although the last preset uses both again.
    EXPECT_EQ (f.files ("*.wav").size(), 2);
    // The last sub-sound stays loaded.
    EXPECT_EQ (p.engine.params.programName, "2 Both");
    // Both zones cover the whole keyboard, so they need a layer each. The sum leaves open which of
    // the two goes on layer A.
    EXPECT_EQ (p.count (0) + p.count (1), 2);
}

TEST (Sf2Importer, ReimportingNeverReplacesFilesOfOtherPresets)
{
    Bank b;
    // This sample climbs by 1 a frame and the next one by 2. They have the same length and root,
    // so both ask for the name kit-0-C3.wav.
    b.addSample ("a", 100, 0, 0, 0, 1);
    b.addSample ("b", 100, 0, 0, 0, 2);
    b.instruments.push_back ({ "A", { { { sampleId (0) } } } });
    b.instruments.push_back ({ "B", { { { sampleId (1) } } } });
    b.presets.push_back ({ "One", 0, 0, { { { instrument (0) } } } });
    b.presets.push_back ({ "Two", 1, 0, { { { instrument (1) } } } });

    Sf2Fixture f;
    FakeSelector p;
    ASSERT_TRUE (f.import (p, b, 0).wasOk());
    const auto first = f.out.getChildFile ("kit-0-C3.wav");
    const auto firstContent = readWav (first).frames;
    ASSERT_EQ (firstContent.size(), 100u);

    // The other preset, same prefix, same zone index and key: a file of its own.
    ASSERT_TRUE (f.import (p, b, 1).wasOk());
    EXPECT_EQ (readWav (first).frames, firstContent);
    // The numbered file comes first because a space sorts before a dot.
    EXPECT_EQ (f.files(), juce::StringArray ({ "kit-0-C3 (2).wav", "kit-0-C3.wav" }));
    EXPECT_EQ (juce::File (p.mapping (0, 0)->url).getFileName(), "kit-0-C3 (2).wav");
    // Sample b climbs by 2 a frame, so frame 50 holds 100. With the audio of sample a it would
    // hold 50.
    EXPECT_EQ (readWav (f.out.getChildFile ("kit-0-C3 (2).wav")).frames[50], 100);

    // Importing either again reuses its own file.
    ASSERT_TRUE (f.import (p, b, 0).wasOk());
    // The choice of file follows the content. Going by the name alone would either overwrite the
    // other preset's audio or add a new numbered copy with each import.
    EXPECT_EQ (juce::File (p.mapping (0, 0)->url).getFileName(), "kit-0-C3.wav");
    ASSERT_TRUE (f.import (p, b, 1).wasOk());
    EXPECT_EQ (juce::File (p.mapping (0, 0)->url).getFileName(), "kit-0-C3 (2).wav");
    EXPECT_EQ (f.files().size(), 2);

    // A file the import did not write is never replaced.
    const auto foreign = f.out.getChildFile ("other-0-C3.wav");
    // The text is not a WAV file at all, so the importer cannot take it for an earlier export,
    // although it has the very name that the prefix \"other\" leads to.
    foreign.replaceWithText ("mine");
    ASSERT_TRUE (f.import (p, b, 0, "other").wasOk());
    EXPECT_EQ (foreign.loadFileAsString(), "mine");
}

TEST (Sf2Importer, NamesFromTheBankNeverLeaveTheExportFolder)
{
    Bank b;
    b.addSample ("../../escape", 100);
    b.addSample ("a/b\\c:d*e?", 100, 0, 0, 9);
    b.instruments.push_back ({ "I", { { { keyRange (0, 60), sampleId (0) } }, { { keyRange (61, 127), sampleId (1) } } } });
    b.presets.push_back ({ "../../../etc/x", 0, 0, { { { instrument (0) } } } });
    b.presets.push_back ({ "..", 1, 0, { { { instrument (0) } } } });

    // The prefix is typed by the user and joins the file name as the bank's names do, so it gets
    // the same treatment: empty, climbing, absolute and a bare parent folder.
    const juce::String prefixes[] = { "", "../up", "/abs/path", ".." };
    for (auto& prefix : prefixes)
    {
        SCOPED_TRACE (prefix);
        Sf2Fixture f;
        FakeSelector p;
        const auto result = f.import (p, b, -1, prefix);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        // Everything written lies directly inside the export folder.
        const auto all = f.tmp.dir.findChildFiles (juce::File::findFiles, true, "*");
        int inside = 0;
        for (auto& file : all)
        {
            if (file == f.bankFile)
                continue;
            EXPECT_EQ (file.getParentDirectory(), f.out) << file.getFullPathName();
            EXPECT_FALSE (file.getFileName().startsWith (".")) << file.getFullPathName();
            ++inside;
        }
        // The count also catches what the search cannot see: a file written further up, outside
        // the temporary folder, would be missing here. The samples are shared, so both presets
        // together need two WAV files.
        EXPECT_EQ (inside, 4); // two WAV files, two presets
        EXPECT_EQ (p.savedPresets.size(), 2);
        for (auto& saved : p.savedPresets)
            EXPECT_EQ (saved.getParentDirectory(), f.out);
    }
}

TEST (Sf2Importer, BrokenBanksAreRefusedAndChangeNothing)
{
    const auto good = stackedBank();

    struct Case
    {
        const char* what;
        // A function and not ready bytes, because the loop builds the bank twice: once for a
        // single import and once for the import of all sub-sounds.
        std::function<Bytes()> make;
        const char* message;
    };
    const Case cases[] = {
        { "zero length", [] { return Bytes(); }, "Invalid SF2 file: not a SoundFont 2 bank" },
        { "binary junk",
          []
          {
              // The fixed seed gives the same junk on every run, so a failure can be repeated.
              Bytes b (4000);
              juce::Random r (3);
              for (auto& x : b)
                  x = (std::uint8_t) r.nextInt (256);
              return b;
          },
          "Invalid SF2 file: not a SoundFont 2 bank" },
        { "truncated",
          [&]
          {
              // Half the file ends in the middle of some chunk. Which check trips over it depends
              // on the layout, so only the common start of the message is expected.
              auto bytes = good.build();
              bytes.resize (bytes.size() / 2);
              return bytes;
          },
          "Invalid SF2 file: " },
        { "zero-length chunk",
          [&]
          {
              // The chunk keeps its place and header but holds no records, not even the closing
              // one that the format requires.
              auto c = good.pdtaChunks();
              for (auto& chunk : c)
                  if (chunk.first == "pbag")
                      chunk.second.clear();
              return good.assemble (c);
          },
          "Invalid SF2 file: malformed 'pbag' chunk" },
        { "sample header past the data",
          [&]
          {
              // Works on a copy, since the other cases still need the good bank. The sample now
              // ends ten frames after the last one in the data.
              auto b = good;
              b.samples[3].end = (std::uint32_t) b.data.size() + 10;
              return b.build();
          },
          "Invalid SF2 file: sample header points past the sample data" },
        { "too many regions",
          []
          {
              Bank b;
              b.addSample ("s", 10);
              Instrument big { "Big", {} };
              for (int i = 0; i < 2000; ++i)
                  big.zones.push_back ({ { keyRange (i % 128, i % 128), sampleId (0) } });
              // Preset zones multiply with instrument zones: 300 times 2000 would make 600,000
              // regions out of a small file. The reader has to stop by count and cannot rely on
              // the file size.
              b.instruments.push_back (big);
              Preset p { "Many", 0, 0, {} };
              for (int i = 0; i < 300; ++i)
                  p.zones.push_back ({ { instrument (0) } });
              b.presets.push_back (p);
              return b.build();
          },
          "Invalid SF2 file: too many regions" },
        { "only ROM samples",
          []
          {
              Bank b;
              b.addSample ("rom", 10);
              // The top bit marks a sample that lives in the ROM of a sound card, so the bank has
              // no audio for it. The file itself is well formed, and only the preset has nothing
              // to play.
              b.samples[0].type = 0x8001;
              b.instruments.push_back ({ "I", { { { sampleId (0) } } } });
              b.presets.push_back ({ "P", 0, 0, { { { instrument (0) } } } });
              return b.build();
          },
          "Invalid SF2 file: the preset" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Sf2Fixture f;
        FakeSelector p;
        p.engine.params.programName = "Loaded";
        p.engine.params.programPath = "/presets/loaded.kivsmpl";
        // The pointer is kept to show that the layer still holds the same zone object afterwards,
        // and not a reloaded one with equal values.
        auto* saw = p.mapping (0, 0);
        // Drops the calls recorded while the selector was set up, so that the check after the
        // import is about the import alone. A refused bank must not even interrupt the audio.
        p.audio.takeCalls();

        const auto result = PresetSelector::loadSf2AllByFileName (p, f.bankFile, f.sound (c.make()), 0, f.out, "kit");
        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().startsWith (c.message)) << result.getErrorMessage();
        EXPECT_EQ (p.count (0), 1);
        EXPECT_EQ (p.mapping (0, 0), saw);
        EXPECT_EQ (p.engine.params.programName, "Loaded");
        EXPECT_EQ (p.engine.params.programPath, "/presets/loaded.kivsmpl");
        EXPECT_TRUE (p.audio.takeCalls().empty());
        EXPECT_TRUE (f.files ("*.wav").isEmpty());

        // "Export All" of a broken bank does nothing either.
        EXPECT_TRUE (PresetSelector::loadSf2AllByFileName (p, f.bankFile, f.sound (c.make()), -1, f.out, "kit").failed() ||
                     p.savedPresets.isEmpty());
        // Checked apart from the result, so that a preset saved before the failure was noticed
        // does not pass.
        EXPECT_TRUE (p.savedPresets.isEmpty());
    }

    // An export folder that cannot be written.
    Sf2Fixture f;
    FakeSelector p;
    // A file stands where the path needs a folder, so the export folder below it cannot be
    // created, whatever rights the user running the tests has.
    const auto blocked = f.tmp.file ("blocked");
    blocked.replaceWithText ("a file, not a folder");
    const auto result = PresetSelector::loadSf2AllByFileName (p, f.bankFile, f.sound (good.build()), 0,
                                                              blocked.getChildFile ("sub"), "kit");
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (result.getErrorMessage().startsWith (LoadSf2AllByFileName::cannotWriteText)) << result.getErrorMessage();
    // Zones come in only once their files are written, so the default Saw is still on layer A.
    EXPECT_EQ (p.mapping (0, 0)->url, "Saw");
}

TEST (Sf2Importer, DebianGeneralMidiBankImportsTheRightSamplesAtTheRightKeys)
{
    const juce::File bank ("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (! bank.existsAsFile())
        GTEST_SKIP() << "timgm6mb-soundfont is not installed";

    // The reference: the bank's own regions and audio, read separately.
    sfzero::SF2Sound reference (bank);
    ASSERT_TRUE (reference.loadRegions()) << reference.getError();
    // The audio is loaded as well because it is compared below. The sounds handed to the importer
    // in these tests have just their regions read.
    ASSERT_TRUE (reference.loadSamples (nullptr));
    ASSERT_GT (reference.numSubsounds(), 100);

    // The piano and the standard drum kit.
    int piano = -1, drums = -1;
    // Sub-sound names start with the program number, with the bank in front when it is not 0: \"0:
    // \" is program 0 of bank 0, and \"128/0: \" is the percussion bank.
    for (int i = 0; i < reference.numSubsounds(); ++i)
    {
        if (reference.subsoundName (i).startsWith ("0: ") && piano < 0)
            piano = i;
        if (reference.subsoundName (i).startsWith ("128/0: "))
            drums = i;
    }
    ASSERT_GE (piano, 0);
    ASSERT_GE (drums, 0);

    for (int index : { piano, drums })
    {
        SCOPED_TRACE (reference.subsoundName (index));
        TempFolder tmp;
        FakeSelector p;
        // A second sound, because this one is handed over to the importer, while the reference has
        // to last for both presets.
        auto* sound = new sfzero::SF2Sound (bank);
        ASSERT_TRUE (sound->loadRegions());
        const auto result = PresetSelector::loadSf2AllByFileName (p, bank, sound, index, tmp.dir, "gm");
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        // Selects whose regions the reference returns, so it has to come before the calls to
        // getNumRegions and getRegions.
        reference.useSubsound (index);
        int zones = 0;
        for (int l = 0; l < 4; ++l)
            zones += p.count (l);
        // Equal counts together with an ok result: neither preset is deeper than four layers at
        // any point, so no zone is left out.
        EXPECT_EQ (zones, reference.getNumRegions());

        // For every key and a few velocities, the zone that plays is one of
        // the bank's regions for that key, and its file holds that region's
        // sample exactly.
        int checked = 0;
        for (int key = 0; key < 128; ++key)
        {
            for (int velocity : { 20, 64, 127 })
            {
                std::vector<const sfzero::Region*> expected;
                for (auto* r : reference.getRegions())
                    if (r->lokey <= key && key <= r->hikey && r->lovel <= velocity && velocity <= r->hivel)
                        expected.push_back (r);

                for (int l = 0; l < 4; ++l)
                {
                    auto* m = p.loader.sampleLoader->getPlayingMappingByMidiNote (l, key, velocity);
                    // The default mapping is what the loader returns when no zone of the layer
                    // covers the key and velocity, so the layer is silent here.
                    if (m == p.loader.sampleLoader->defaultMapping.get())
                        continue;

                    ASSERT_FALSE (expected.empty()) << "key " << key << " plays on layer " << l << " but the bank has no zone";
                    ASSERT_GT (m->length, 0) << m->url << " " << m->statusText;

                    // Several regions may cover the same note, one for each layer, and the test
                    // does not know which went where. It is enough that one of them fits in root,
                    // length, start and audio.
                    bool matched = false;
                    for (auto* r : expected)
                    {
                        const auto& buffer = r->sample->getBuffer();
                        // The part of the transposition beyond 24 semitones is taken out of the
                        // root. A transposition of -36 is held at -24, which leaves -12, so a root
                        // of 65 is expected as 65 + 12 = 77, limited to the MIDI range.
                        if (m->rootkey !=
                                juce::jlimit (0, 127,
                                              r->pitch_keycenter - (r->transpose - juce::jlimit (-24, 24, r->transpose))) ||
                            m->length != buffer.getNumSamples() || m->startsample != (int) r->offset)
                            continue;

                        bool same = true;
                        // Left values of the interleaved stereo data against the mono sample,
                        // compared for exact equality. The loop stops at the first difference, as
                        // it runs for many notes.
                        for (int i = 0; i < buffer.getNumSamples() && same; ++i)
                            same = m->sampleData->audio[(size_t) (2 * i)] == buffer.getSample (0, i);
                        matched = matched || same;
                    }
                    EXPECT_TRUE (matched) << "key " << key << " velocity " << velocity << " plays " << m->url;
                    ++checked;
                }
            }
        }
        // Keeps the test from passing without having compared anything, for instance if all layers
        // returned the default mapping.
        EXPECT_GT (checked, 100);
    }
}

TEST (Sf2Importer, ScaleTuningSetsHowFarTheKeysMoveThePitch)
{
    // The generators of one zone. The player can either follow the keys by a semitone each or not
    // at all, so a scale other than 0 or 100 over several keys can only be approximated;
    // exactEverywhere says where the pitch must fit on the whole range.
    struct Case
    {
        int lo, hi, root, scale, coarse, fine;
        bool exactEverywhere;
    };
    const Case cases[] = {
        { 0, 127, 60, 100, 0, 0, true }, // the default: a semitone a key
        { 30, 40, 60, 0, 2, 0, true },   // percussion: every key at the root's pitch
        { 55, 55, 59, 50, 0, 10, true }, // a one-key drum zone holds any scale exactly
        { 72, 72, 60, 200, -1, -30, true },
        { 0, 108, 111, 10, 0, -30, false }, // nearest: no tracking, right at the zone's centre
        { 60, 70, 60, 80, 0, 0, false },    // nearest: full tracking, right at the centre
        { 36, 36, 60, -100, 0, 0, true },
    };

    // At key 36 four of these zones overlap (0-127, 30-40, 0-108 and 36-36), which fills all four
    // layers. A further zone over that key would be left out and the import would no longer return
    // ok.
    Bank b;
    b.addSample ("s", 1000);
    Instrument inst { "I", {} };
    for (auto& c : cases)
        inst.zones.push_back ({ { keyRange (c.lo, c.hi), gen (overridingRootKey, c.root), gen (scaleTuning, c.scale),
                                  gen (coarseTune, c.coarse), gen (fineTune, c.fine), sampleId (0) } });
    b.instruments.push_back (inst);
    b.presets.push_back ({ "P", 0, 0, { { { instrument (0) } } } });

    Sf2Fixture f;
    FakeSelector p;
    ASSERT_TRUE (f.import (p, b, 0).wasOk());

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.lo) + "-" + juce::String (c.hi) + " scale " + juce::String (c.scale));
        const MappedSample* zone = nullptr;
        // The key ranges are all different, so they identify the zone whatever layer it was put
        // on.
        for (auto* m : allZones (p))
            if (m->lowkey == c.lo && m->highkey == c.hi)
                zone = m;
        ASSERT_NE (zone, nullptr);

        auto expected = [&c] (int key)
        {
            // The pitch that the bank asks for. Key 55 with root 59, scale 50 and fine tune 10
            // gives -4 * 0.5 + 0.1 = -1.9 semitones.
            return (key - c.root) * c.scale / 100.0 + c.coarse + c.fine / 100.0;
        };
        // For keys 0 to 108 the centre is 54: (54 - 111) * 0.1 - 0.3 = -6 semitones. An untracked
        // zone holds that pitch on all its keys, so it is right here and drifts towards both ends.
        const int centre = (c.lo + c.hi) / 2;
        // The tolerance is 0.6 cents, which leaves room for float rounding but not for a wrong
        // cent.
        EXPECT_NEAR (playedSemitones (*zone, centre), expected (centre), 0.006);
        if (c.exactEverywhere)
            for (int key = c.lo; key <= c.hi; ++key)
                EXPECT_NEAR (playedSemitones (*zone, key), expected (key), 0.006) << key;
    }
}

TEST (Sf2Importer, StereoPairsStayStereoAndEveryZoneSounds)
{
    Bank b;
    const int left = b.addSample ("Piano(L)", 1000);
    const int right = b.addSample ("Piano(R)", 1000, 0, 0, 5);
    const int mono = b.addSample ("Click", 500);
    // Type 4 marks a left sample and type 2 a right one, and each links to its partner. The zones
    // below set no pan, so the position has to come from these types.
    b.samples[(size_t) left].type = 4;
    b.samples[(size_t) left].link = (std::uint16_t) right;
    b.samples[(size_t) right].type = 2;
    b.samples[(size_t) right].link = (std::uint16_t) left;

    b.instruments.push_back ({ "Piano",
                               {
                                   { { keyRange (0, 127), sampleId (left) } },
                                   { { keyRange (0, 127), sampleId (right) } },
                               } });
    // A drum key whose pair shares an exclusive class above layer D's index,
    // beside a one-key zone of class 0.
    b.instruments.push_back ({ "Kit",
                               {
                                   { { keyRange (73, 73), gen (exclusiveClass, 5), sampleId (left) } },
                                   { { keyRange (73, 73), gen (exclusiveClass, 5), sampleId (right) } },
                                   { { keyRange (74, 74), sampleId (mono) } },
                                   // Partly over the pair: a zone whose centre is free on a layer that
                                   // holds one of them still gets a layer of its own.
                                   { { keyRange (70, 74), sampleId (mono) } },
                               } });
    b.presets.push_back ({ "Piano", 0, 0, { { { instrument (0) } } } });
    // Program 0 of bank 128, the percussion bank. It follows the piano, so it is sub-sound 1.
    b.presets.push_back ({ "Kit", 0, 128, { { { instrument (1) } } } });

    {
        Sf2Fixture f;
        FakeSelector p;
        ASSERT_TRUE (f.import (p, b, 0).wasOk());
        // Both halves cover the same notes, and a layer plays one zone at a time, so the pair
        // needs two layers to sound together.
        ASSERT_EQ (p.count (0), 1);
        ASSERT_EQ (p.count (1), 1);
        EXPECT_FLOAT_EQ (p.mapping (0, 0)->pan, 0.0f);
        // The gains are stored beside the pan and have to agree with it: the left half must be
        // silent on the right, and the other way round below.
        EXPECT_FLOAT_EQ (p.mapping (0, 0)->panRightGain, 0.0f);
        EXPECT_FLOAT_EQ (p.mapping (1, 0)->pan, 1.0f);
        EXPECT_FLOAT_EQ (p.mapping (1, 0)->panLeftGain, 0.0f);
        expectEveryZoneSounds (p);
    }
    {
        Sf2Fixture f;
        FakeSelector p;
        ASSERT_TRUE (f.import (p, b, 1).wasOk());
        const auto zones = allZones (p);
        ASSERT_EQ (zones.size(), 4u);
        // Both halves ask for the same layer through their class, where one would hide the other,
        // so one has to move. At key 73 they share the keyboard with the wide click zone, which
        // needs a third layer.
        expectEveryZoneSounds (p);

        // Counts zones by position: 0 is fully left, 2 is fully right and 1 is anything between.
        // The two click zones are mono and belong in the middle.
        int panned[3] {};
        for (auto* m : zones)
            ++panned[m->pan == 0.0f ? 0 : (m->pan == 1.0f ? 2 : 1)];
        EXPECT_EQ (panned[0], 1);
        EXPECT_EQ (panned[1], 2);
        EXPECT_EQ (panned[2], 1);
    }
}

TEST (Sf2Importer, DebianBanksPlayTheirPercussionAndStereoAsFluidSynthDoes)
{
    struct Case
    {
        const char* bank;
        const char* preset;
        // Root and key together pick out the zone. The last two cases have the same key and differ
        // in their root.
        int key, root;
        double semitones;
    };
    // Expected pitches from the banks' own generators: the TimGM6mb crash
    // cymbal (root 59, scale tuning 50, fine tune 10) and the two applause
    // zones (roots 111 and 112, scale tuning 10, fine tune -30 and -35, at the
    // centre of their keys).
    const Case cases[] = {
        { "/usr/share/sounds/sf2/TimGM6mb.sf2", "128/0: ", 55, 59, -1.9 },
        { "/usr/share/sounds/sf2/TimGM6mb.sf2", "126: ", 54, 111, -6.0 },
        { "/usr/share/sounds/sf2/TimGM6mb.sf2", "126: ", 54, 112, -6.15 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bank) + " " + c.preset);
        const juce::File bank (c.bank);
        // Skipping leaves the whole test, so the checks on the second bank further down do not run
        // either when this one is missing.
        if (! bank.existsAsFile())
            GTEST_SKIP() << c.bank << " is not installed (timgm6mb-soundfont)";

        auto* sound = new sfzero::SF2Sound (bank);
        ASSERT_TRUE (sound->loadRegions());
        int index = -1;
        // Ends at the first match. The prefixes include the colon and space, so \"0: \" does not
        // match a program such as 10.
        for (int i = 0; i < sound->numSubsounds() && index < 0; ++i)
            if (sound->subsoundName (i).startsWith (c.preset))
                index = i;
        ASSERT_GE (index, 0);

        TempFolder tmp;
        FakeSelector p;
        ASSERT_TRUE (PresetSelector::loadSf2AllByFileName (p, bank, sound, index, tmp.dir, "gm").wasOk());

        int found = 0;
        // A zone may hold the key on any layer, so all of them are searched, and several hits are
        // allowed.
        for (auto* m : allZones (p))
            if (m->lowkey <= c.key && c.key <= m->highkey && m->rootkey == c.root)
            {
                EXPECT_NEAR (playedSemitones (*m, c.key), c.semitones, 0.006) << m->url;
                ++found;
            }
        // Without a hit the loop would have checked nothing and the case would pass.
        EXPECT_GT (found, 0);
    }

    // FluidR3: the standard kit's stereo halves all sound, and the grand
    // piano imports as a stereo pair.
    const juce::File fluid ("/usr/share/sounds/sf2/FluidR3_GM.sf2");
    if (! fluid.existsAsFile())
        GTEST_SKIP() << "fluid-soundfont-gm is not installed";

    for (auto* preset : { "128/0: ", "0: " })
    {
        SCOPED_TRACE (preset);
        auto* sound = new sfzero::SF2Sound (fluid);
        ASSERT_TRUE (sound->loadRegions());
        int index = -1;
        for (int i = 0; i < sound->numSubsounds() && index < 0; ++i)
            if (sound->subsoundName (i).startsWith (preset))
                index = i;
        ASSERT_GE (index, 0);

        TempFolder tmp;
        FakeSelector p;
        ASSERT_TRUE (PresetSelector::loadSf2AllByFileName (p, fluid, sound, index, tmp.dir, "gm").wasOk());
        expectEveryZoneSounds (p);

        int left = 0, right = 0;
        for (auto* m : allZones (p))
        {
            left += m->pan == 0.0f ? 1 : 0;
            right += m->pan == 1.0f ? 1 : 0;
        }
        EXPECT_GT (left, 0);
        // A left half without its right one would mean that a zone was lost or panned to the wrong
        // side.
        EXPECT_EQ (left, right);
    }
}

namespace
{
// For every key and velocity the file selects zones at: the import plays as
// many (up to four), never more.
void expectPlaysWhatTheFileSelects (FakeSelector& p, const juce::Array<sfzero::Region*>& regions)
{
    // Velocity starts at 1, because a note-on with velocity 0 is a note-off in MIDI and selects
    // nothing.
    for (int key = 0; key < 128; ++key)
        for (int velocity = 1; velocity < 128; ++velocity)
        {
            int selected = 0;
            for (auto* r : regions)
                selected += (r->lokey <= key && key <= r->hikey && r->lovel <= velocity && velocity <= r->hivel) ? 1 : 0;

            // Looks for the returned zone among the layer's own zones. The default mapping is not
            // one of them, so a silent layer adds nothing.
            int played = 0;
            for (int l = 0; l < 4; ++l)
            {
                auto* m = p.loader.sampleLoader->getPlayingMappingByMidiNote (l, key, velocity);
                for (int i = 0; i < p.count (l); ++i)
                    played += p.mapping (l, i) == m ? 1 : 0;
            }

            // Notes that the file leaves silent are skipped: a lone narrow zone is widened there
            // on purpose. Where the file does select zones, one more would be a widened neighbour
            // sounding over them, and one less a hidden zone.
            if (selected > 0)
                ASSERT_EQ (played, juce::jmin (4, selected)) << "key " << key << " velocity " << velocity;
        }
}

// Stereo velocity zones narrower than ten steps, with splits that differ
// between the key ranges, under a layered pair of pad zones, and a lone
// narrow pair at the top key. Each split is tuned by its lowest velocity in
// cents, so that its zones can be told from their neighbours'.
Bank narrowVelocityBank()
{
    Bank b;
    const int left = b.addSample ("Piano(L)", 1000);
    const int right = b.addSample ("Piano(R)", 1000, 0, 0, 5);
    const int pad = b.addSample ("Pad", 500);
    b.samples[(size_t) left].type = 4;
    b.samples[(size_t) left].link = (std::uint16_t) right;
    b.samples[(size_t) right].type = 2;
    b.samples[(size_t) right].link = (std::uint16_t) left;

    // At keys 60 to 63 a stereo pair meets the two pads, which makes four zones and fills the
    // layers. A zone widened over its neighbour would have no layer left to go to.
    Instrument piano { "Piano", {} };
    const std::pair<int, int> lowSplits[] = { { 0, 5 }, { 6, 9 }, { 10, 60 }, { 61, 127 } };
    // Splits at other velocities than on the low keys. The pads lie across the border at key 64,
    // so they sound with both sets of splits.
    const std::pair<int, int> highSplits[] = { { 0, 3 }, { 4, 127 } };
    for (auto [lo, hi] : lowSplits)
        for (int s : { left, right })
            piano.zones.push_back (
                { { keyRange (0, 63), velRange (lo, hi), gen (pan, s == left ? -500 : 500), gen (fineTune, lo), sampleId (s) } });
    for (auto [lo, hi] : highSplits)
        for (int s : { left, right })
            piano.zones.push_back ({ { keyRange (64, 126), velRange (lo, hi), gen (pan, s == left ? -500 : 500),
                                       gen (fineTune, lo), sampleId (s) } });
    // The pads have no velocity range and so take part at every velocity, whichever split is
    // playing.
    for (int i = 0; i < 2; ++i)
        piano.zones.push_back ({ { keyRange (60, 70), sampleId (pad) } });
    // Alone on its keys: widened to the editor's ten steps, both halves alike.
    for (int s : { left, right })
        piano.zones.push_back ({ { keyRange (127, 127), velRange (120, 124), gen (pan, s == left ? -500 : 500), sampleId (s) } });
    b.instruments.push_back (piano);
    b.presets.push_back ({ "Piano", 0, 0, { { { instrument (0) } } } });
    return b;
}

// Narrow stereo splits on the low keys, one of them reaching into the high
// keys' splits, which come first: the import puts it two layers up from its
// neighbours, so widening its neighbours over it would stack them.
Bank narrowSplitsAcrossLayersBank()
{
    Bank b;
    const int left = b.addSample ("Piano(L)", 1000);
    const int right = b.addSample ("Piano(R)", 1000, 0, 0, 5);
    b.samples[(size_t) left].type = 4;
    b.samples[(size_t) left].link = (std::uint16_t) right;
    b.samples[(size_t) right].type = 2;
    b.samples[(size_t) right].link = (std::uint16_t) left;

    // One velocity split, written to the bank as a left and a right zone with the same ranges.
    struct Split
    {
        int lowkey, highkey, lo, hi;
    };
    // The fourth split reaches key 64, where 4 to 127 of the high keys already fills two layers at
    // velocities 6 to 9. It has to go on the other two, while 0 to 5 and 10 to 127 fit beside the
    // high keys' splits.
    const Split splits[] = { { 64, 126, 0, 3 }, { 64, 126, 4, 127 }, { 0, 63, 0, 5 }, { 0, 64, 6, 9 }, { 0, 63, 10, 127 } };
    Instrument piano { "Piano", {} };
    for (auto& split : splits)
        for (int s : { left, right })
            piano.zones.push_back ({ { keyRange (split.lowkey, split.highkey), velRange (split.lo, split.hi),
                                       gen (pan, s == left ? -500 : 500), gen (fineTune, split.lo), sampleId (s) } });
    b.instruments.push_back (piano);
    b.presets.push_back ({ "Piano", 0, 0, { { { instrument (0) } } } });
    return b;
}
} // namespace

TEST (Sf2Importer, OneVelocitySelectsTheZonesTheFileSelects)
{
    const auto b = narrowVelocityBank();
    Sf2Fixture f;
    FakeSelector p;
    const auto result = f.import (p, b, 0);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    expectEveryZoneSounds (p);

    // Read again from the file that the import has left in place. The sound used for the import
    // was handed over, so it is not touched here.
    sfzero::SF2Sound sound (f.bankFile);
    ASSERT_TRUE (sound.loadRegions());
    sound.useSubsound (0);
    expectPlaysWhatTheFileSelects (p, sound.getRegions());

    // The lone pair widened together: up to the top, then downward.
    int lone = 0;
    for (auto* m : allZones (p))
        if (m->lowkey == 127)
        {
            // 120 to 124 spans four steps. Ten steps up from 120 would end at 130, so the top
            // stops at 127 and the start comes down to 117.
            EXPECT_EQ (m->velocitystart, 117);
            EXPECT_EQ (m->velocityend, 127);
            ++lone;
        }
    EXPECT_EQ (lone, 2);
}

namespace
{
// What sounds at a key and velocity: each layer's zone that plays it, by its
// sample, keys, pan and tuning.
juce::StringArray zonesPlayedAt (KivAudioDataLoader& loader, int key, int velocity)
{
    // Describes zones by content because two processors are compared, whose zone objects differ.
    // The detune is what tells one velocity split from the next: keys, pan and file can be the
    // same for both.
    juce::StringArray zones;
    for (int l = 0; l < 4; ++l)
    {
        auto* m = loader.sampleLoader->getPlayingMappingByMidiNote (l, key, velocity);
        if (m != loader.sampleLoader->defaultMapping.get())
            zones.add (juce::File (m->url).getFileName() + " keys " + juce::String (m->lowkey) + "-" + juce::String (m->highkey) +
                       " pan " + juce::String (m->pan) + " detune " + juce::String (m->detune));
    }
    // Sorted, so that a zone may come back on another layer as long as the same ones sound
    // together.
    zones.sort (false);
    return zones;
}

void waitForLoads (KivCore& core)
{
    // The limit of 30 seconds keeps a load that hangs from blocking the run; the comparisons
    // afterwards then show what is missing.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    // Both conditions are needed: while a restore is under way its sample jobs may not be queued
    // yet, so an empty pool alone does not mean that loading is done. Dispatching messages lets
    // work that waits for the message thread go on.
    while ((core.stateTracker->isRestoring() || core.getAudioDataLoader()->threadPool->getNumJobs() > 0) &&
           juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

// Imports the bank's first preset, then reads its host state and its preset
// file back: every key and velocity plays the zones it played after the
// import.
void expectReadBackAsImported (const Bank& bank)
{
    // Declared before the processors, so that they are destroyed before the folder with their
    // samples is deleted.
    Sf2Fixture f;
    KivCore imported;
    const auto result = PresetSelector::loadSf2AllByFileName (imported, f.bankFile, f.sound (bank.build()), 0, f.out, "kit");
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    waitForLoads (imported);

    // Makes sure that the bank still tests what it is for. Zones narrower than ten steps have to
    // sit on at least two layers after the import; with none of them the comparison below would
    // pass without meaning anything.
    std::set<int> layersWithNarrowZones;
    auto& store = *imported.getAudioDataLoader()->sampleDataContainer;
    for (int l = 0; l < 4; ++l)
        for (int i = 0; i < store.getNumMappings (l); ++i)
            if (store.getMapping (l, i)->velocityend - store.getMapping (l, i)->velocitystart < 10)
                layersWithNarrowZones.insert (l);
    ASSERT_GE (layersWithNarrowZones.size(), 2u);

    // Takes 128 keys times 127 velocities in a fixed order, so equal positions in two lists stand
    // for the same note.
    auto playedEverywhere = [] (KivCore& core)
    {
        std::vector<juce::StringArray> played;
        for (int key = 0; key < 128; ++key)
            for (int velocity = 1; velocity < 128; ++velocity)
                played.push_back (zonesPlayedAt (*core.getAudioDataLoader(), key, velocity));
        return played;
    };
    const auto expected = playedEverywhere (imported);

    juce::MemoryBlock chunk;
    // State and preset are both taken from the imported processor before anything is restored, so
    // the two ways back start from the same zones.
    imported.getStateInformation (chunk);
    const auto preset = f.tmp.file ("piano.kivsmpl");
    imported.savePreset (preset);

    for (const bool fromPreset : { false, true })
    {
        // A new processor for each way back, so that zones from the first restore cannot make the
        // second look right.
        KivCore restored;
        if (fromPreset)
            restored.loadPresetByFile (preset, true);
        else
            restored.setStateInformation (chunk.getData(), (int) chunk.getSize());
        waitForLoads (restored);

        const auto played = playedEverywhere (restored);
        ASSERT_EQ (played.size(), expected.size());
        // The index is turned back into a note for the message: 130 is key 130 / 127 = 1 and
        // velocity 130 % 127 + 1 = 4. The lists are joined because a single string shows the
        // difference more readably.
        for (size_t i = 0; i < played.size(); ++i)
            ASSERT_EQ (played[i].joinIntoString (", "), expected[i].joinIntoString (", "))
                << (fromPreset ? "preset" : "host state") << ", key " << i / 127 << " velocity " << i % 127 + 1;
    }
}
} // namespace

// Narrow velocity zones of a bank sit side by side and in several layers
// after the import; a host state or a preset file read back plays the same
// zones at every key and velocity, none stacked over its neighbour.
TEST (Sf2Importer, NarrowVelocityZonesReadBackAsImported)
{
    // The first bank has narrow splits side by side under other layers, the second has
    // neighbouring splits on different layers. Reading back must not widen a zone in either of
    // them.
    for (const auto& bank : { narrowVelocityBank(), narrowSplitsAcrossLayersBank() })
        expectReadBackAsImported (bank);
}

TEST (Sf2Importer, PresetsDeeperThanFourLayersReportWhatIsLeftOut)
{
    // Eight zones over the same notes, as FluidR3's church bell: four sound,
    // the preset imports, and the result counts the four left out.
    Bank b;
    b.addSample ("bell", 1000);
    Instrument inst { "Bell", {} };
    // The fine tuning of 0 to 7 cents makes the zones differ, so they are real voices of the
    // preset and not copies that could be merged.
    for (int i = 0; i < 8; ++i)
        inst.zones.push_back ({ { keyRange (0, 127), gen (fineTune, i), sampleId (0) } });
    b.instruments.push_back (inst);
    b.presets.push_back ({ "Bell", 14, 0, { { { instrument (0) } } } });
    b.presets.push_back ({ "Bell too", 15, 0, { { { instrument (0) } } } });

    Sf2Fixture f;
    FakeSelector p;
    auto result = f.import (p, b, 0);
    EXPECT_EQ (result.getErrorMessage(), "SF2 preset \"14: Bell\": 4 zones left out (hidden by other zones in all four layers)");
    // The zones that fit are loaded although the result carries a message, so a caller must not
    // treat this message as an import that was refused.
    EXPECT_EQ (allZones (p).size(), 4u);
    EXPECT_EQ (p.engine.params.programName, "14 Bell");

    // Export All: one line a preset, every preset saved.
    FakeSelector all;
    result = f.import (all, b, -1);
    // The lines are joined by a line break without one at the end, in the order of the sub-sounds.
    // A preset with zones left out does not stop the ones after it.
    EXPECT_EQ (result.getErrorMessage(),
               "SF2 preset \"14: Bell\": 4 zones left out (hidden by other zones in all four layers)\n"
               "SF2 preset \"15: Bell too\": 4 zones left out (hidden by other zones in all four layers)");
    EXPECT_EQ (all.savedPresets.size(), 2);
}

TEST (Sf2Importer, ExportedAsSfzAndImportedBackKeepsPanAndKeyTracking)
{
    // A stereo pair and a fixed-pitch zone (as a telephone ring's scale
    // tuning 0), each layer exported as SFZ and imported back.
    Bank b;
    const int left = b.addSample ("Ring(L)", 1000);
    const int right = b.addSample ("Ring(R)", 1000, 0, 0, 5);
    const int bell = b.addSample ("Bell", 800);
    b.samples[(size_t) left].type = 4;
    b.samples[(size_t) left].link = (std::uint16_t) right;
    b.samples[(size_t) right].type = 2;
    b.samples[(size_t) right].link = (std::uint16_t) left;
    // No zone sets a pan generator. The pan comes from the sample types, so what the SFZ file has
    // to carry is the value in the zone.
    b.instruments.push_back ({ "Phone",
                               {
                                   { { keyRange (0, 59), sampleId (left) } },
                                   { { keyRange (0, 59), sampleId (right) } },
                                   { { keyRange (60, 127), gen (scaleTuning, 0), gen (overridingRootKey, 72), sampleId (bell) } },
                               } });
    b.presets.push_back ({ "Phone", 124, 0, { { { instrument (0) } } } });

    Sf2Fixture f;
    FakeSelector source;
    ASSERT_TRUE (f.import (source, b, 0).wasOk());

    FakeSelector target;
    for (int l = 0; l < 4; ++l)
    {
        // An empty layer has no regions to write, and an SFZ file without a region is refused on
        // import.
        if (source.count (l) == 0)
            continue;
        juce::File written;
        // The exporter returns in written the file that it wrote, and that one is imported, not
        // the name that was asked for.
        ASSERT_TRUE (
            SfzExporter::exportLayer (source.loader, l, f.tmp.file ("layer" + juce::String (l) + ".sfz"), nullptr, written)
                .wasOk());
        // Imports into one layer and leaves the others alone, so the layers can be brought over
        // one by one.
        ASSERT_TRUE (SfzImporter().importAll (written, target, l).wasOk());
    }
    target.finishJobs();

    for (int l = 0; l < 4; ++l)
    {
        // Also shows that the Saw on the target's layer A has been replaced and does not remain
        // beside the imported zones.
        ASSERT_EQ (target.count (l), source.count (l)) << l;
        for (int i = 0; i < source.count (l); ++i)
        {
            SCOPED_TRACE (source.mapping (l, i)->url);
            const auto& a = *source.mapping (l, i);
            const auto& c = *target.mapping (l, i);
            EXPECT_FLOAT_EQ (c.pan, a.pan);
            EXPECT_EQ (c.track, a.track);
            // The two ends of the range are enough: the pitch is a straight line over the keys, so
            // two points show a wrong root, a wrong tuning and a wrong tracking alike. Root and
            // transposition themselves may differ after the round trip.
            for (int key : { a.lowkey, a.highkey })
                EXPECT_NEAR (playedSemitones (c, key), playedSemitones (a, key), 0.006) << key;
        }
    }

    // Counts on the target that the special zones exist at all: both halves of the pair at full
    // pan, and one zone without key tracking. Comparing source and target alone would also pass if
    // both had lost them.
    int panned = 0, fixed = 0;
    for (auto* m : allZones (target))
    {
        panned += (m->pan == 0.0f || m->pan == 1.0f) ? 1 : 0;
        fixed += m->track ? 0 : 1;
    }
    EXPECT_EQ (panned, 2);
    EXPECT_EQ (fixed, 1);
}
