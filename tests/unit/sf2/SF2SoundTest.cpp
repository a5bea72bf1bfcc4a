/*
 * Checks how SF2Sound turns the presets, instruments and sample headers of a valid bank into
 * sub-sounds, regions and samples. Tests build a Bank in memory, write it to the fixture's
 * temporary file and load it. Those about single generators go through onlyRegion, which reduces
 * the bank to one region and returns it. Loading has two steps that must come in order:
 * loadRegions reads the structure, and loadSamples later goes back to the same file for the audio.
 * The last test does both with a real General MIDI bank, if one is installed.
 */
#include "platform/sf2/SF2Sound.h"
#include "unit/sf2/Sf2TestBank.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

using namespace sf2test;
using sfzero::Region;
using sfzero::SF2Sound;

namespace
{

class SF2SoundTest : public ::testing::Test
{
protected:
    // Must stay in place while a sound is in use, because loadSamples reads it again after the
    // structure has been loaded.
    juce::TemporaryFile temp { ".sf2" };

    // Uses EXPECT because googletest's ASSERT cannot return from a function with a result. After a
    // failed load the test goes on with the sound as it is.
    std::unique_ptr<SF2Sound> load (const Bank& bank)
    {
        writeBank (temp.getFile(), bank.build());
        auto sound = std::make_unique<SF2Sound> (temp.getFile());
        EXPECT_TRUE (sound->loadRegions()) << sound->getError();
        return sound;
    }

    /** The one region of a bank with one preset zone and one instrument zone
        (plus the global zones given).
    */
    Region onlyRegion (std::vector<Gen> presetGens, std::vector<Gen> instrumentGens, std::vector<Gen> presetGlobal = {},
                       std::vector<Gen> instrumentGlobal = {}, Bank bank = simpleBank())
    {
        // The instrument and sample links go in last, since they end their zone's generator list;
        // generators behind the sample would be ignored.
        presetGens.push_back (instrument (0));
        instrumentGens.push_back (sampleId (0));
        // Replaces whatever zones the bank had. The bank passed in needs at least one preset and
        // one instrument, but their zones may be empty.
        bank.presets[0].zones = { { presetGens } };
        bank.instruments[0].zones = { { instrumentGens } };

        // A global zone has no link of its own and counts as global just in first place, so it is
        // inserted at the front.
        if (! presetGlobal.empty())
            bank.presets[0].zones.insert (bank.presets[0].zones.begin(), { presetGlobal });

        if (! instrumentGlobal.empty())
            bank.instruments[0].zones.insert (bank.instruments[0].zones.begin(), { instrumentGlobal });

        auto sound = load (bank);

        // Reports the failure and returns a default region, so the caller's own checks may fail as
        // well after this message.
        if (sound->getNumRegions() != 1)
        {
            ADD_FAILURE() << "expected one region, got " << sound->getNumRegions();
            return {};
        }

        // A copy, because the sound ends with this function. Callers read the plain values of the
        // region and do not follow its sample pointer.
        return *sound->regionAt (0);
    }
};

// Bank 0 names read "program: name", other banks "bank/program: name". Piano and Piano2 share bank
// and program and keep their order in the file.
TEST_F (SF2SoundTest, SubsoundsAreSortedByBankThenProgramAndNamed)
{
    Bank bank;
    bank.addSample ("s", 100);

    const struct
    {
        const char* name;
        int program, bank, key;
    } presets[] = { { "Drums", 0, 128, 1 }, { "EP", 5, 0, 2 }, { "Piano", 1, 0, 3 }, { "Var", 0, 1, 4 }, { "Piano2", 1, 0, 5 } };

    for (auto& p : presets)
    {
        // Each preset gets an instrument that answers a single key of its own. That key shows
        // after sorting whether name and regions still belong together.
        bank.instruments.push_back ({ p.name, { { { keyRange (p.key, p.key), sampleId (0) } } } });
        bank.presets.push_back ({ p.name, p.program, p.bank, { { { instrument ((int) bank.instruments.size() - 1) } } } });
    }

    auto sound = load (bank);

    const struct
    {
        const char* name;
        int key;
    } expected[] = { { "1: Piano", 3 }, { "1: Piano2", 5 }, { "5: EP", 2 }, { "1/0: Var", 4 }, { "128/0: Drums", 1 } };

    ASSERT_EQ (sound->numSubsounds(), 5);

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (sound->subsoundName (i), expected[i].name);
        sound->useSubsound (i);
        EXPECT_EQ (sound->selectedSubsound(), i);
        ASSERT_EQ (sound->getNumRegions(), 1);
        EXPECT_EQ (sound->regionAt (0)->lokey, expected[i].key);
    }

    // Index 5 is the first one past the end.
    EXPECT_EQ (sound->subsoundName (5), juce::String());
    EXPECT_EQ (sound->subsoundName (-1), juce::String());
    // An index out of range clears the selection; it does not keep sub-sound 4 from the loop
    // above.
    sound->useSubsound (7);
    EXPECT_EQ (sound->getNumRegions(), 0);
    EXPECT_EQ (sound->selectedSubsound(), -1);
}

TEST_F (SF2SoundTest, FirstSubsoundIsSelectedAfterLoading)
{
    auto sound = load (simpleBank());
    EXPECT_EQ (sound->selectedSubsound(), 0);
    ASSERT_EQ (sound->getNumRegions(), 1);
    // Both ways to reach a region must give the same object, not a copy.
    EXPECT_EQ (sound->getRegions().getFirst(), sound->regionAt (0));
}

TEST_F (SF2SoundTest, NamesAreExposedAsStored)
{
    auto bank = simpleBank();
    bank.presets[0].name = "a/b: ..\\c";
    // The byte 0xe9 alone is not valid UTF-8. It must arrive as the character U+00E9, so names are
    // read one byte to one character.
    bank.samples[0].name = "../../etc/x\xe9";
    auto sound = load (bank);

    EXPECT_EQ (sound->subsoundName (0), "0: a/b: ..\\c");
    ASSERT_EQ (sound->getNumSamples(), 1);
    EXPECT_EQ (sound->sampleAt (0)->getName(),
               juce::String ("../../etc/x") + juce::String::charToString ((juce::juce_wchar) 0xe9));
    // The stored name looks like a path but must not become the sample's file.
    EXPECT_EQ (sound->sampleAt (0)->getFile(), juce::File());
}

TEST (SF2SoundNames, SafeFileNamePartKeepsNamesInsideTheFolder)
{
    const struct
    {
        const char* raw;
        // Leading dots and characters that do not belong in a file name each become an underscore,
        // while dots further inside stay. So "../../etc/passwd" starts with three underscores, for
        // two dots and a slash, and keeps the second pair of dots. Outer spaces are trimmed, and a
        // name with nothing left becomes "_".
        const char* safe;
    } cases[] = {
        { "Piano C4", "Piano C4" },
        { "../../etc/passwd", "___.._etc_passwd" },
        { "..", "__" },
        { ".hidden", "_hidden" },
        { "a/b\\c:d*e?f", "a_b_c_d_e_f" },
        { "  spaced  ", "spaced" },
        { "", "_" },
        { "   ", "_" },
        { "Str (1)-x_y.z", "Str (1)-x_y.z" },
        { "tab\there\nnl", "tab_here_nl" },
    };

    for (auto& c : cases)
        EXPECT_EQ (SF2Sound::safeFileNamePart (c.raw), c.safe) << c.raw;

    // Long names are cut to 64 characters.
    const auto longName = SF2Sound::safeFileNamePart (juce::String::repeatedString ("x", 300));
    EXPECT_EQ (longName.length(), 64);

    // A letter outside ASCII is replaced as well, even though it is a letter.
    const auto latin = SF2Sound::safeFileNamePart (juce::String::charToString ((juce::juce_wchar) 0xe9) + "t");
    EXPECT_EQ (latin, "_t");
}

TEST_F (SF2SoundTest, InstrumentGlobalZoneIsInheritedAndLocalZonesOverrideIt)
{
    auto bank = simpleBank();
    // The first zone has no sample and supplies defaults to the later ones. Two zones have a
    // sample, so two regions are expected.
    bank.instruments[0].zones = {
        { { keyRange (10, 100), gen (coarseTune, 2), gen (sampleModes, 1), gen (exclusiveClass, 3) } },
        { { keyRange (20, 30), sampleId (0) } },
        { { gen (coarseTune, -1), gen (sampleModes, 0), sampleId (0) } },
        { { gen (coarseTune, 40) } } // not first and no sample: means nothing
    };
    bank.presets[0].zones = { { { gen (fineTune, 10) } }, { { instrument (0) } } };

    auto sound = load (bank);
    ASSERT_EQ (sound->getNumRegions(), 2);

    // This zone sets just its key range; transpose, loop and group come from the global zone, and
    // the tune of 10 from the preset's.
    const auto& a = *sound->regionAt (0);
    EXPECT_EQ (a.lokey, 20);
    EXPECT_EQ (a.hikey, 30);
    EXPECT_EQ (a.transpose, 2);
    EXPECT_EQ (a.tune, 10);
    EXPECT_EQ (a.loop_mode, Region::loop_continuous);
    EXPECT_EQ (a.group, 3);

    // Here the key range is inherited. The local coarse tune replaces the global one: adding them
    // would give 1, not -1. A local sample mode of 0 also counts as set and turns the loop off.
    const auto& b = *sound->regionAt (1);
    EXPECT_EQ (b.lokey, 10);
    EXPECT_EQ (b.hikey, 100);
    EXPECT_EQ (b.transpose, -1);
    EXPECT_EQ (b.tune, 10);
    EXPECT_EQ (b.loop_mode, Region::no_loop);
    EXPECT_EQ (b.group, 3);
}

TEST_F (SF2SoundTest, PresetGlobalZoneIsInheritedByEachPresetZone)
{
    auto bank = simpleBank();
    // Within the preset level a local value replaces the global one, so the second zone gets -3
    // and not 5 - 3 = 2. Adding happens just between preset and instrument.
    bank.presets[0].zones = { { { gen (coarseTune, 5) } },
                              { { keyRange (0, 59), instrument (0) } },
                              { { keyRange (60, 127), gen (coarseTune, -3), instrument (0) } } };
    auto sound = load (bank);

    ASSERT_EQ (sound->getNumRegions(), 2);
    EXPECT_EQ (sound->regionAt (0)->hikey, 59);
    EXPECT_EQ (sound->regionAt (0)->transpose, 5);
    EXPECT_EQ (sound->regionAt (1)->lokey, 60);
    EXPECT_EQ (sound->regionAt (1)->transpose, -3);
}

TEST_F (SF2SoundTest, KeyAndVelocityRangesAreWhereBothZonesAnswer)
{
    const struct
    {
        std::vector<Gen> preset, inst;
        // The result is the overlap of both ranges: 40-80 and 60-100 meet in 60-80. A zone without
        // a range stands for 0-127, and upper limits above 127 are cut to 127.
        int lokey, hikey, lovel, hivel;
    } cases[] = {
        { {}, {}, 0, 127, 0, 127 },
        { {}, { keyRange (60, 72) }, 60, 72, 0, 127 },
        { { keyRange (40, 80) }, {}, 40, 80, 0, 127 },
        { { keyRange (40, 80) }, { keyRange (60, 100) }, 60, 80, 0, 127 },
        { { velRange (1, 90) }, { velRange (64, 127) }, 0, 127, 64, 90 },
        { {}, { keyRange (50, 200), velRange (100, 255) }, 50, 127, 100, 127 },
    };

    for (auto& c : cases)
    {
        const auto r = onlyRegion (c.preset, c.inst);
        EXPECT_EQ (r.lokey, c.lokey);
        EXPECT_EQ (r.hikey, c.hikey);
        EXPECT_EQ (r.lovel, c.lovel);
        EXPECT_EQ (r.hivel, c.hivel);
    }
}

TEST_F (SF2SoundTest, ZonesThatNeverSoundGiveNoRegion)
{
    const struct
    {
        // Keys 0-50 and 60-100 do not meet, velocities 10 and 11 are neighbours without overlap,
        // and the range from 80 down to 20 is taken as empty, not swapped.
        std::vector<Gen> preset, inst;
    } cases[] = {
        { { keyRange (0, 50) }, { keyRange (60, 100) } },
        { { velRange (0, 10) }, { velRange (11, 127) } },
        { {}, { keyRange (80, 20) } },
    };

    for (auto& c : cases)
    {
        auto bank = simpleBank();
        auto p = c.preset;
        auto i = c.inst;
        p.push_back (instrument (0));
        i.push_back (sampleId (0));
        bank.presets[0].zones = { { p } };
        bank.instruments[0].zones = { { i } };
        auto sound = load (bank);
        // The preset stays in the list even though it has nothing to play, so the numbering of
        // sub-sounds does not depend on their regions.
        EXPECT_EQ (sound->numSubsounds(), 1);
        EXPECT_EQ (sound->getNumRegions(), 0);
    }
}

TEST_F (SF2SoundTest, AddressOffsetsMoveTheSampleHeaderPoints)
{
    // 100000 frames, looped from 200 to 80000 (the format's ends are
    // exclusive, the region's inclusive).
    Bank big;
    big.addSample ("Big", 100000, 200, 80000);
    // The zones are left empty because onlyRegion fills them in.
    big.instruments.push_back ({ "Inst", {} });
    big.presets.push_back ({ "Preset", 0, 0, {} });

    const struct
    {
        const char* what;
        std::vector<Gen> gens;
        // Coarse offsets count in steps of 32768 frames and add to the fine ones: 1 and 3 give
        // 32771. Points outside the sample move to its nearest edge. An end before the start
        // becomes the start, leaving one frame, and a loop end before the loop start moves up to
        // it, as in 200 + 98304 = 98504. Loop points are held to the sample and not to offset and
        // end, so "coarse end" keeps its loop end at 79999 beyond the region's end of 67231.
        juce::int64 offset, end, loopStart, loopEnd;
    } cases[] = {
        { "none", {}, 0, 99999, 200, 79999 },
        { "start", { gen (startAddrsOffset, 10) }, 10, 99999, 200, 79999 },
        { "end", { gen (endAddrsOffset, -10) }, 0, 99989, 200, 79999 },
        { "loop", { gen (startloopAddrsOffset, 5), gen (endloopAddrsOffset, -5) }, 0, 99999, 205, 79994 },
        { "coarse start", { gen (startAddrsCoarseOffset, 1), gen (startAddrsOffset, 3) }, 32771, 99999, 200, 79999 },
        { "coarse end", { gen (endAddrsCoarseOffset, -1) }, 0, 99999 - 32768, 200, 79999 },
        { "coarse loop start", { gen (startloopAddrsCoarseOffset, 1) }, 0, 99999, 200 + 32768, 79999 },
        { "coarse loop end", { gen (endloopAddrsCoarseOffset, -1), gen (endloopAddrsOffset, -2) }, 0, 99999, 200, 79999 - 32770 },
        { "start before sample", { gen (startAddrsOffset, -50) }, 0, 99999, 200, 79999 },
        { "end past sample", { gen (endAddrsOffset, 500) }, 0, 99999, 200, 79999 },
        { "end before start", { gen (startAddrsOffset, 100), gen (endAddrsCoarseOffset, -4) }, 100, 100, 200, 79999 },
        { "loop end past sample", { gen (endloopAddrsCoarseOffset, 2) }, 0, 99999, 200, 99999 },
        { "loop start past loop end", { gen (startloopAddrsCoarseOffset, 3) }, 0, 99999, 200 + 3 * 32768, 200 + 3 * 32768 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto r = onlyRegion ({}, c.gens, {}, {}, big);
        EXPECT_EQ (r.offset, c.offset);
        EXPECT_EQ (r.end, c.end);
        EXPECT_EQ (r.loop_start, c.loopStart);
        EXPECT_EQ (r.loop_end, c.loopEnd);
    }
}

TEST_F (SF2SoundTest, AddressOffsetsAreIgnoredInPresetZones)
{
    // The values stay those of the sample header: 1000 frames, looped from 200 to 799 inclusive.
    const auto r = onlyRegion (
        { gen (startAddrsOffset, 10), gen (endAddrsOffset, -10), gen (startloopAddrsOffset, 5), gen (endloopAddrsOffset, 5) },
        {});
    EXPECT_EQ (r.offset, 0);
    EXPECT_EQ (r.end, 999);
    EXPECT_EQ (r.loop_start, 200);
    EXPECT_EQ (r.loop_end, 799);
}

TEST_F (SF2SoundTest, CoarseTuneGivesTransposeAndFineTunePlusCorrectionGiveTune)
{
    const struct
    {
        // The fine tunes and the sample's correction are added up, and beyond 100 cents whole
        // semitones move to the transpose, rounding towards zero. 99 + 50 = 149 gives 1 and 49;
        // -99 - 99 - 20 = -218 gives -2 and -18, and with the coarse tune of 1 the transpose is
        // -1. Exactly 100 stays in the tune.
        int instCoarse, presetCoarse, instFine, presetFine, correction, transpose, tune;
    } cases[] = {
        { 0, 0, 0, 0, 0, 0, 0 },          { 3, -1, 0, 0, 0, 2, 0 },   { -12, 0, 50, 0, 0, -12, 50 }, { 0, 0, 20, 10, -5, 0, 25 },
        { 0, 0, 50, 50, 0, 0, 100 },      { 0, 0, 99, 0, 50, 1, 49 }, // whole semitones move into the transpose
        { 1, 0, -99, -99, -20, -1, -18 },
    };

    for (auto& c : cases)
    {
        auto bank = simpleBank();
        // The header stores the correction as a signed byte, so case values must lie between -128
        // and 127.
        bank.samples[0].correction = (std::int8_t) c.correction;
        const auto r = onlyRegion ({ gen (coarseTune, c.presetCoarse), gen (fineTune, c.presetFine) },
                                   { gen (coarseTune, c.instCoarse), gen (fineTune, c.instFine) }, {}, {}, bank);
        EXPECT_EQ (r.transpose, c.transpose) << c.instCoarse << " " << c.instFine << " " << c.correction;
        EXPECT_EQ (r.tune, c.tune) << c.instCoarse << " " << c.instFine << " " << c.correction;
    }
}

TEST_F (SF2SoundTest, SampleModesOneAndThreeLoop)
{
    const struct
    {
        int mode;
        // Mode 2 plays without a loop, just like 0, while 3 loops just as long as the note is
        // held.
        Region::LoopMode expected;
    } cases[] = { { 0, Region::no_loop }, { 1, Region::loop_continuous }, { 2, Region::no_loop }, { 3, Region::loop_sustain } };

    for (auto& c : cases)
        EXPECT_EQ (onlyRegion ({}, { gen (sampleModes, c.mode) }).loop_mode, c.expected) << c.mode;

    // The sample mode is read from instrument zones, so the same generator in a preset zone has no
    // effect.
    EXPECT_EQ (onlyRegion ({ gen (sampleModes, 1) }, {}).loop_mode, Region::no_loop);
}

TEST_F (SF2SoundTest, ExclusiveClassGivesTheGroup)
{
    EXPECT_EQ (onlyRegion ({}, {}).group, 0);
    EXPECT_EQ (onlyRegion ({}, { gen (exclusiveClass, 5) }).group, 5);
    // The class may also come from the instrument's global zone.
    EXPECT_EQ (onlyRegion ({}, {}, {}, { gen (exclusiveClass, 9) }).group, 9);
    // A negative class counts as none, which keeps the group at 0 or above.
    EXPECT_EQ (onlyRegion ({}, { gen (exclusiveClass, -1) }).group, 0);
    EXPECT_EQ (onlyRegion ({ gen (exclusiveClass, 7) }, {}).group, 0); // instrument-only generator
}

TEST_F (SF2SoundTest, OverridingRootKeyWinsOverOriginalPitch)
{
    const struct
    {
        std::vector<Gen> presetGens, instGens;
        // The override applies if it is a key from 0 to 127, so 0 is a real key and not "unset".
        // With -1 or 200 the sample's own pitch is used, and an original pitch of 255 gives key
        // 60. In a preset zone the override is ignored.
        int originalPitch, expected;
    } cases[] = {
        { {}, {}, 64, 64 },
        { {}, { gen (overridingRootKey, 70) }, 64, 70 },
        { {}, { gen (overridingRootKey, 0) }, 64, 0 },
        { {}, { gen (overridingRootKey, -1) }, 50, 50 },
        { {}, { gen (overridingRootKey, 200) }, 50, 50 },
        { {}, {}, 255, 60 },
        { { gen (overridingRootKey, 70) }, {}, 64, 64 },
    };

    for (auto& c : cases)
    {
        auto bank = simpleBank();
        bank.samples[0].pitch = (std::uint8_t) c.originalPitch;
        EXPECT_EQ (onlyRegion (c.presetGens, c.instGens, {}, {}, bank).pitch_keycenter, c.expected) << c.originalPitch;
    }
}

TEST_F (SF2SoundTest, PresetValuesAddToInstrumentValues)
{
    EXPECT_EQ (onlyRegion ({}, {}).pitch_keytrack, 100);
    // With no instrument value the default of 100 is the base to which the preset adds, so -100
    // gives 0, and not -100.
    EXPECT_EQ (onlyRegion ({ gen (scaleTuning, -100) }, {}).pitch_keytrack, 0);
    EXPECT_EQ (onlyRegion ({ gen (scaleTuning, 20) }, { gen (scaleTuning, 50) }).pitch_keytrack, 70);

    // A preset global value and an instrument global value meet in the sum.
    const auto r = onlyRegion ({}, {}, { gen (coarseTune, 2), gen (fineTune, -30) }, { gen (coarseTune, 1), gen (fineTune, 5) });
    // Globals are settled within each level first, and then the levels are added: 2 + 1 = 3 and
    // -30 + 5 = -25.
    EXPECT_EQ (r.transpose, 3);
    EXPECT_EQ (r.tune, -25);
}

TEST_F (SF2SoundTest, RegionsShareOneSampleObjectPerSampleHeader)
{
    auto bank = simpleBank();
    bank.addSample ("Second", 500);
    // Three zones over two sample headers: the first and third must share one object, or the audio
    // of that sample would be held twice.
    bank.instruments[0].zones = { { { keyRange (0, 10), sampleId (0) } },
                                  { { keyRange (11, 20), sampleId (1) } },
                                  { { keyRange (21, 30), sampleId (0) } } };
    bank.instruments.push_back ({ "Other", { { { sampleId (1) } } } });
    bank.presets.push_back ({ "Other", 1, 0, { { { instrument (1) } } } });

    auto sound = load (bank);
    ASSERT_EQ (sound->getNumRegions(), 3);
    EXPECT_EQ (sound->getNumSamples(), 2);
    EXPECT_EQ (sound->regionAt (0)->sample, sound->regionAt (2)->sample);
    EXPECT_NE (sound->regionAt (0)->sample, sound->regionAt (1)->sample);

    // Taken before the switch of sub-sound and compared after it, which shows that samples belong
    // to the whole sound and not to the selected preset.
    auto* second = sound->regionAt (1)->sample;
    sound->useSubsound (1);
    ASSERT_EQ (sound->getNumRegions(), 1);
    EXPECT_EQ (sound->regionAt (0)->sample, second);
}

TEST_F (SF2SoundTest, RomAndEmptySamplesGiveNoRegion)
{
    auto bank = simpleBank();
    bank.addSample ("Rom", 100);
    // The top bit, 0x8000, marks a sample that lives in the synthesiser's ROM, so the file has no
    // audio for it.
    bank.samples[1].type = 0x8001;
    bank.addSample ("Empty", 0);
    // The usable sample comes last, so skipping the two before it must not end the reading of the
    // zones. No sample object is made for those two.
    bank.instruments[0].zones = { { { sampleId (1) } }, { { sampleId (2) } }, { { sampleId (0) } } };

    auto sound = load (bank);
    ASSERT_EQ (sound->getNumRegions(), 1);
    EXPECT_EQ (sound->regionAt (0)->sample->getName(), "Sample");
    EXPECT_EQ (sound->getNumSamples(), 1);
}

TEST_F (SF2SoundTest, SampleHeaderValuesReachTheSampleObject)
{
    const struct
    {
        std::uint32_t rate;
        // A rate of 0 is replaced by 44100, and a rate too low to use is raised to 400.
        double expected;
    } cases[] = { { 22050, 22050.0 }, { 0, 44100.0 }, { 10, 400.0 } };

    for (auto& c : cases)
    {
        auto bank = simpleBank();
        bank.samples[0].rate = c.rate;
        auto sound = load (bank);
        ASSERT_EQ (sound->getNumSamples(), 1);
        auto* s = sound->sampleAt (0);
        EXPECT_EQ (s->getSampleRate(), c.expected);
        EXPECT_EQ (s->getSampleLength(), 1000);
        EXPECT_EQ (s->getLoopStart(), 200);
        EXPECT_EQ (s->getLoopEnd(), 799);
        // The header values are available after loadRegions, but the audio is not; the buffer has
        // no channels until loadSamples has run.
        EXPECT_FALSE (s->hasAudio());
        EXPECT_EQ (s->getBuffer().getNumChannels(), 0);
    }
}

TEST_F (SF2SoundTest, LoadSamplesReadsEachSampleAsFloatFrames)
{
    Bank bank;
    // Starts at -32768 and rises by 256 a frame. Frame 192 holds 16384, which is 0.5 after
    // division by 32768. The last frame checked is 255, with 32512, because the next step would
    // leave the 16-bit range.
    bank.addSample ("Ramp", 300, 0, 0, -32768, 256);
    bank.addSample ("Up", 70000, 0, 0, 0, 0);
    // One single value in the last of 70000 frames. A reader that stops early, say after 65536
    // frames, or is off by one, would miss it or put it elsewhere. The index counts frames from
    // the start of the bank's sample data.
    bank.data[bank.samples[1].start + 69999] = 16384;
    bank.instruments.push_back ({ "Inst", { { { keyRange (0, 60), sampleId (0) } }, { { keyRange (61, 127), sampleId (1) } } } });
    bank.presets.push_back ({ "P", 0, 0, { { { instrument (0) } } } });

    auto sound = load (bank);
    // Starts outside the range of a real progress value, so the check for 1.0 shows that
    // loadSamples wrote it.
    double progress = -1.0;
    ASSERT_TRUE (sound->loadSamples (nullptr, &progress)) << sound->getError();
    EXPECT_EQ (progress, 1.0);
    EXPECT_TRUE (sound->getError().isEmpty());

    auto* ramp = sound->regionAt (0)->sample;
    ASSERT_TRUE (ramp->hasAudio());
    const auto& buffer = ramp->getBuffer();
    ASSERT_EQ (buffer.getNumChannels(), 1);
    ASSERT_EQ (buffer.getNumSamples(), 300);
    // Exact comparison is fine, because dividing a 16-bit integer by 32768 loses nothing in a
    // float.
    EXPECT_EQ (buffer.getSample (0, 0), -1.0f);
    EXPECT_EQ (buffer.getSample (0, 128), 0.0f);
    EXPECT_EQ (buffer.getSample (0, 192), 0.5f);
    EXPECT_EQ (buffer.getSample (0, 255), 32512.0f / 32768.0f);

    auto* up = sound->regionAt (1)->sample;
    ASSERT_EQ (up->getBuffer().getNumSamples(), 70000);
    EXPECT_EQ (up->getBuffer().getSample (0, 69998), 0.0f);
    EXPECT_EQ (up->getBuffer().getSample (0, 69999), 0.5f);

    // A second call has nothing left to read.
    EXPECT_TRUE (sound->loadSamples (nullptr));
}

TEST_F (SF2SoundTest, SamplesThatCannotBeReadStayWithoutAudio)
{
    Bank bank;
    bank.addSample ("First", 100);
    bank.addSample ("Second", 100);
    bank.instruments.push_back ({ "Inst", { { { sampleId (0) } }, { { sampleId (1) } } } });
    bank.presets.push_back ({ "P", 0, 0, { { { instrument (0) } } } });
    auto sound = load (bank);

    // The file shrinks after its structure was read: the second sample's
    // frames are gone.
    auto bytes = bank.build();
    const auto smpl = findChunkData (bytes, "smpl");
    ASSERT_GT (smpl, 0u);
    // Keeps the first sample with its 100 frames and the 46 frames of padding after it, at two
    // bytes each, which is 292 bytes. The 20 bytes more are 10 frames of the second sample, so
    // that one is cut off in the middle and not missing altogether.
    bytes.resize (smpl + 2 * (100 + 46) + 20);
    writeBank (temp.getFile(), bytes);

    // The failure is reported, but what was read before it stays: the first sample keeps its
    // audio, and the sub-sound remains. A partly read sample counts as having no audio.
    EXPECT_FALSE (sound->loadSamples (nullptr));
    EXPECT_EQ (sound->getError(), "Cannot read SF2 sample data");
    EXPECT_TRUE (sound->regionAt (0)->sample->hasAudio());
    EXPECT_FALSE (sound->regionAt (1)->sample->hasAudio());
    EXPECT_EQ (sound->numSubsounds(), 1);
}

TEST_F (SF2SoundTest, LoadSamplesStopsWhenItsThreadIsAskedToExit)
{
    // Exists just to carry the exit flag. It is not started, so loadSamples runs on the test's own
    // thread and merely asks this object whether to stop.
    struct IdleThread : juce::Thread
    {
        IdleThread() : juce::Thread ("idle") {}
        void run() override {}
    } thread;

    // Set before loading begins, so the load must stop before the first sample has audio.
    thread.signalThreadShouldExit();
    auto sound = load (simpleBank());
    double progress = 0.0;

    EXPECT_FALSE (sound->loadSamples (nullptr, &progress, &thread));
    EXPECT_EQ (sound->getError(), "SF2 sample loading was stopped");
    EXPECT_FALSE (sound->sampleAt (0)->hasAudio());
}

TEST_F (SF2SoundTest, DebianGeneralMidiBankLoads)
{
    const juce::File bankFile ("/usr/share/sounds/sf2/TimGM6mb.sf2");

    // The bank is not part of the tests, so a machine without it skips this test and does not fail
    // it.
    if (! bankFile.existsAsFile())
        GTEST_SKIP() << "install the Debian package timgm6mb-soundfont";

    SF2Sound sound (bankFile);
    ASSERT_TRUE (sound.loadRegions()) << sound.getError();
    // One call reads the audio for the whole bank, so the loop below can switch sub-sounds without
    // loading again.
    ASSERT_TRUE (sound.loadSamples (nullptr)) << sound.getError();
    ASSERT_GE (sound.numSubsounds(), 128);

    EXPECT_TRUE (sound.subsoundName (0).startsWith ("0: "));
    // Follows from the sorting by bank: the drum kits in bank 128 come last.
    EXPECT_TRUE (sound.subsoundName (sound.numSubsounds() - 1).startsWith ("128/"));

    int totalRegions = 0;

    for (int i = 0; i < sound.numSubsounds(); ++i)
    {
        EXPECT_TRUE (sound.subsoundName (i).isNotEmpty());
        sound.useSubsound (i);
        totalRegions += sound.getNumRegions();

        for (auto* r : sound.getRegions())
        {
            ASSERT_NE (r->sample, nullptr);
            ASSERT_TRUE (r->sample->hasAudio());
            // The buffer counts frames as int, while region points are 64-bit, so it is widened
            // once for the comparisons below.
            const auto length = (juce::int64) r->sample->getBuffer().getNumSamples();
            EXPECT_EQ (length, r->sample->getSampleLength());
            EXPECT_TRUE (0 <= r->offset && r->offset <= r->end && r->end < length);
            EXPECT_TRUE (0 <= r->loop_start && r->loop_start <= r->loop_end && r->loop_end < length);
            EXPECT_TRUE (0 <= r->lokey && r->lokey <= r->hikey && r->hikey <= 127);
            EXPECT_TRUE (0 <= r->lovel && r->lovel <= r->hivel && r->hivel <= 127);
            EXPECT_TRUE (0 <= r->pitch_keycenter && r->pitch_keycenter <= 127);
            // Larger sums of fine tune and correction have already moved whole semitones into the
            // transpose.
            EXPECT_TRUE (-100 <= r->tune && r->tune <= 100);
            EXPECT_GE (r->group, 0);
            EXPECT_GT (r->sample->getSampleRate(), 0.0);
        }
    }

    // With at least 128 sub-sounds this asks for more than one region for each on average at that
    // count, so a bank read as mostly empty presets would fail.
    EXPECT_GT (totalRegions, 128);
}

} // namespace
