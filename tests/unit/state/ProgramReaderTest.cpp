// The program element's parameters: defaults, locks and the migrations of
// older documents.
#include <gtest/gtest.h>
#include <cmath>
#include "core/Params.h"
#include "state/PresetHelper.h"
#include "tests/support/KivTestFixtures.h"

namespace
{
// Each test gets fresh parameters and an empty program element. Within one test both persist, so
// attributes and values from an earlier read are still there at the next. The shell must be
// declared before params, which is constructed from it.
class ProgramReader : public ::testing::Test
{
protected:
    float value (const char* id) const { return params.getValue (id); }
    void set (const char* id, float v) { params.getParameter (id)->setValue (v); }

    // The version selects the migrations that run after the values are read. Tests that want none
    // pass 9.
    void read (float version) { PresetHelper::setXmlPrograms (&program, params, version); }

    kivtest::ShellProcessor shell;
    Params params { shell };
    juce::XmlElement program { "program" };
};

// The divisor is e^4 - 1, which pins the ends: 0 stays 0 and 1 stays 1. In between the curve lifts
// values: for 0.5, (e^2 - 1) / 53.598 is about 0.1192, and its fourth root is about 0.5876.
float curve (float x) { return (float) std::pow ((std::exp (4.0 * x) - 1.0) / 53.59815003314424, 0.25); }
} // namespace

TEST_F (ProgramReader, NamesCategoryAndPath)
{
    read (9.0f);
    // A fresh Params is called "Startup", so this name is written by the read when the attribute
    // is absent.
    EXPECT_EQ (params.programName, "Not Saved");
    EXPECT_EQ (params.programCategory, "No category");
    EXPECT_EQ (params.programPath, "");

    // An empty attribute is still a value: the name becomes empty instead of falling back to "Not
    // Saved".
    program.setAttribute ("programname", "");
    program.setAttribute ("category", "Bass");
    // Accepted only because programPath is still empty at this point.
    program.setAttribute ("path", "/stored/where.kivsmpl");
    program.setAttribute ("microtuningFileName", "Just.tun");
    read (9.0f);
    EXPECT_EQ (params.programName, "");
    EXPECT_EQ (params.programCategory, "Bass");
    EXPECT_EQ (params.programPath, "/stored/where.kivsmpl");
    EXPECT_EQ (params.microtuning.tuningName, "Just.tun");

    // A path already set (the preset file's own) wins.
    params.programPath = "/real/file.kivsmpl";
    read (9.0f);
    EXPECT_EQ (params.programPath, "/real/file.kivsmpl");

    // Attribute names are matched exactly.
    juce::XmlElement capital ("program");
    // The wrong case counts as an absent attribute, so the name goes back to "Not Saved".
    capital.setAttribute ("ProgramName", "Loud");
    PresetHelper::setXmlPrograms (&capital, params, 9.0f);
    EXPECT_EQ (params.programName, "Not Saved");
}

// A wrong tag makes the read do nothing at all: even the fallback name is not written and the
// parameters are not reset. Unlike attribute names, the tag may differ in case.
TEST_F (ProgramReader, ElementTagIsCheckedIgnoringCase)
{
    juce::XmlElement other ("preset");
    other.setAttribute ("programname", "X");
    other.setAttribute ("filtercutoff", 0.2);
    PresetHelper::setXmlPrograms (&other, params, 9.0f);
    EXPECT_EQ (params.programName, "Startup");
    EXPECT_FLOAT_EQ (value ("filtercutoff"), 1.0f);

    juce::XmlElement upper ("PROGRAM");
    upper.setAttribute ("filtercutoff", 0.2);
    PresetHelper::setXmlPrograms (&upper, params, 9.0f);
    EXPECT_FLOAT_EQ (value ("filtercutoff"), 0.2f);
}

// Finite numbers are clamped to 0..1, so -3 gives 0 and 99 gives 1. Values that are not finite
// fall back to the default: 1e400 overflows a double, and clamping alone would turn it into 1.
// Text without a number reads as 0, not as the default, and trailing text after a number is
// ignored.
TEST_F (ProgramReader, AbsentParametersReturnToDefaultsAndValuesAreClamped)
{
    // No attribute follows for this one, so the read must discard the 0.7.
    set ("filterresonance", 0.7f);
    program.setAttribute ("filtercutoff", "0.25");
    program.setAttribute ("volume", "-3");
    program.setAttribute ("numvoices", "99");
    program.setAttribute ("samplepana", "nan");
    program.setAttribute ("samplepanb", "1e400");
    program.setAttribute ("samplepanc", "abc");
    program.setAttribute ("samplepand", "0.75xyz");
    read (9.0f);

    EXPECT_FLOAT_EQ (value ("filtercutoff"), 0.25f);
    EXPECT_FLOAT_EQ (value ("filterresonance"), params.getParameter ("filterresonance")->getDefaultValue());
    EXPECT_FLOAT_EQ (value ("volume"), 0.0f);
    EXPECT_FLOAT_EQ (value ("numvoices"), 1.0f);
    EXPECT_FLOAT_EQ (value ("samplepana"), params.getParameter ("samplepana")->getDefaultValue());
    EXPECT_FLOAT_EQ (value ("samplepanb"), params.getParameter ("samplepanb")->getDefaultValue());
    EXPECT_FLOAT_EQ (value ("samplepanc"), 0.0f);
    EXPECT_FLOAT_EQ (value ("samplepand"), 0.75f);
}

TEST_F (ProgramReader, LocksSwitchesAndMatrixAmountsAreNeverRead)
{
    for (auto* id : { "masterlock", "midilearn", "midilearnlock", "presetup", "mod_amount_index_start_3", "panic" })
        program.setAttribute (id, 1.0);
    // These parameters are skipped, not reset: 0.2 survives both the 1.0 in the document and the
    // return to defaults that absent parameters go through.
    set ("mod_amount_index_start_3", 0.2f);
    read (9.0f);

    EXPECT_FLOAT_EQ (value ("masterlock"), 0.0f);
    EXPECT_FLOAT_EQ (value ("midilearn"), 0.0f);
    EXPECT_FLOAT_EQ (value ("midilearnlock"), 0.0f);
    EXPECT_FLOAT_EQ (value ("presetup"), 0.0f);
    EXPECT_FLOAT_EQ (value ("panic"), 0.0f);
    EXPECT_FLOAT_EQ (value ("mod_amount_index_start_3"), 0.2f);
}

TEST_F (ProgramReader, LockedSectionsKeepTheirParameters)
{
    struct Case
    {
        Params::SectionLock lock;
        const char* kept;
        const char* read;
    };
    // Each row pairs a parameter the lock must keep with one from outside its section, so a lock
    // that holds too much fails as well as one that holds too little. For example, samplebits
    // belongs to the converter lock but samplefilteroff does not.
    const Case cases[] {
        { Params::lockMaster, "volume", "filtercutoff" },
        { Params::lockFilter, "filtercutoff", "volume" },
        { Params::lockMatrix, "parammodmatrix2", "volume" },
        { Params::lockConverter, "samplebits", "samplefilteroff" },
        { Params::lockEqualiser, "effecteq1freq", "effectdelaytime" },
        { Params::lockDelay, "effectdelaytime", "effectreverbsize" },
        { Params::lockReverb, "effectreverbsize", "chorusone" },
        { Params::lockChorus, "chorusone", "effecteq1freq" },
    };

    for (auto& c : cases)
    {
        // Locks last between passes; clearing them leaves exactly one active.
        std::fill (std::begin (params.sectionLocks), std::end (params.sectionLocks), false);
        params.sectionLocks[c.lock] = true;
        // Both parameters start at 0.37 and the document says 0.81, so the result shows directly
        // whether the document was read. Attributes of earlier rows remain in the element but are
        // not checked again.
        set (c.kept, 0.37f);
        set (c.read, 0.37f);
        program.setAttribute (c.kept, 0.81);
        program.setAttribute (c.read, 0.81);
        read (9.0f);
        EXPECT_FLOAT_EQ (value (c.kept), 0.37f) << c.kept;
        EXPECT_FLOAT_EQ (value (c.read), 0.81f) << c.read;
    }
}

TEST_F (ProgramReader, TuningLockKeepsMtsSwitch)
{
    program.setAttribute ("mtsenabled", 1.0);
    // This lock is part of the microtuning data, not one of the section locks. While it is set,
    // the switch keeps its current 0 against the document's 1.
    params.microtuning.lockTuning = true;
    read (9.0f);
    EXPECT_FLOAT_EQ (value ("mtsenabled"), 0.0f);
    params.microtuning.lockTuning = false;
    read (9.0f);
    EXPECT_FLOAT_EQ (value ("mtsenabled"), 1.0f);
}

// Covers offsets given by the document, one set beforehand and one never touched. All must finish
// at zero.
TEST_F (ProgramReader, OffsetParametersEndAtZeroWhateverTheDocument)
{
    program.setAttribute ("lowPassb", 0.6);
    program.setAttribute ("modulationsamplestretchsized", 0.6);
    set ("highPassc", 0.4f);
    read (9.0f);
    for (auto* id : { "lowPassb", "highPassc", "resonancea", "modulationsamplestretchsized" })
        EXPECT_FLOAT_EQ (value (id), 0.0f) << id;
}

TEST_F (ProgramReader, CurrentVersionChangesNothingInMigration)
{
    // These are values that older versions would convert: version 1 turns samplepana 0.2 into 0.8
    // and effectdelayamount 0.8 into 0.4, and version 6 turns effecteqhp 0.5 into about 0.5876.
    program.setAttribute ("samplepana", 0.2);
    program.setAttribute ("effectdelayamount", 0.8);
    program.setAttribute ("filtermodea", 0.0);
    program.setAttribute ("effecteqhp", 0.5);
    read (9.0f);
    EXPECT_FLOAT_EQ (value ("samplepana"), 0.2f);
    EXPECT_FLOAT_EQ (value ("effectdelayamount"), 0.8f);
    EXPECT_FLOAT_EQ (value ("filtermodea"), 0.0f);
    EXPECT_FLOAT_EQ (value ("effecteqhp"), 0.5f);
}

TEST_F (ProgramReader, VersionOneMigrations)
{
    program.setAttribute ("sampleresamplermode", 0.5);
    program.setAttribute ("samplepana", 0.2);
    program.setAttribute ("effectdelayamount", 0.8);
    program.setAttribute ("effectreverbamount", 0.6);
    program.setAttribute ("filtermode", 0.5);
    program.setAttribute ("filterkeyboardvalue", 0.2);
    // An old document passes through several migrations in turn, so some results are the product
    // of two steps. For the resampler mode, 0.5 * 5 = 2.5 is cut to 2 before the division. The
    // tolerance on that check allows for rounding in the repeated divisions.
    read (1.0f);

    // 0.5 -> 2/5 -> 2/6, and the converter remap leaves m = 2 alone.
    EXPECT_NEAR (value ("sampleresamplermode"), 2.0f / 6.0f, 1e-6f);
    // The pan is mirrored: 1 - 0.2 = 0.8. The delay and reverb amounts below are halved.
    EXPECT_FLOAT_EQ (value ("samplepana"), 0.8f);
    EXPECT_FLOAT_EQ (value ("effectdelayamount"), 0.4f);
    EXPECT_FLOAT_EQ (value ("effectreverbamount"), 0.3f);
    // 0.5 -> trunc (1.5) / 12 -> trunc (11 / 12 + 0.5) / 12.
    EXPECT_FLOAT_EQ (value ("filtermode"), 1.0f / 12.0f);
    EXPECT_FLOAT_EQ (value ("filterkeyboardvalue"), 0.6f);
    // The old filter offsets were unused: every layer gets the new models.
    for (auto* id : { "filtermodea", "filtermodeb", "filtermodec", "filtermoded" })
        EXPECT_FLOAT_EQ (value (id), 0.2f) << id;
}

// Halving the two amounts depends on the delay lock alone. With it set, neither is halved,
// although the reverb amount is still read from the document. With only the reverb lock set, both
// are halved, including the locked reverb value.
TEST_F (ProgramReader, DelayLockKeepsBothAmountsAndReverbLockDoesNot)
{
    program.setAttribute ("effectdelayamount", 0.8);
    program.setAttribute ("effectreverbamount", 0.6);

    params.sectionLocks[Params::lockDelay] = true;
    set ("effectdelayamount", 0.8f);
    read (1.0f);
    EXPECT_FLOAT_EQ (value ("effectdelayamount"), 0.8f);
    EXPECT_FLOAT_EQ (value ("effectreverbamount"), 0.6f);

    params.sectionLocks[Params::lockDelay] = false;
    params.sectionLocks[Params::lockReverb] = true;
    // Differs from the document's 0.6 so the source is visible: 0.25 is half of the locked 0.5,
    // while a value read from the document would give 0.3.
    set ("effectreverbamount", 0.5f);
    read (1.0f);
    EXPECT_FLOAT_EQ (value ("effectdelayamount"), 0.4f);
    EXPECT_FLOAT_EQ (value ("effectreverbamount"), 0.25f);
}

// Results lie on steps of 0.25: 1.0 becomes 0.5, but 0.3 becomes 0.25 and not 0.15, so this is
// more than halving. An absent waveform ends at 0.
TEST_F (ProgramReader, OldLfoWaveformsComeFromTheDocumentNumbers)
{
    program.setAttribute ("lfowaveform1", 1.0);
    program.setAttribute ("lfowaveform2", 0.3);
    read (2.0f);
    EXPECT_FLOAT_EQ (value ("lfowaveform1"), 0.5f);
    EXPECT_FLOAT_EQ (value ("lfowaveform2"), 0.25f);
    EXPECT_FLOAT_EQ (value ("lfowaveform3"), 0.0f);
}

TEST_F (ProgramReader, ConverterRemap)
{
    struct Case
    {
        float mode;
        float expectedMode;
        float bits;
        float dacq;
    };
    // With m = mode * 6, rows from m = 3 up become (m - 1) / 5: 3 gives 0.4 and 6 gives 1. Rows 0
    // and 2 keep their mode. Rows 0 and 3 also clear sampledacq, and rows 5 and 6 force samplebits
    // to 1.
    const Case cases[] {
        { 0.0f, 0.0f, 0.3f, 0.0f },        { 2.0f / 6.0f, 2.0f / 6.0f, 0.3f, 0.7f }, { 3.0f / 6.0f, 0.4f, 0.3f, 0.0f },
        { 4.0f / 6.0f, 0.6f, 0.3f, 0.7f }, { 5.0f / 6.0f, 0.8f, 1.0f, 0.7f },        { 1.0f, 1.0f, 1.0f, 0.7f },
    };

    for (auto& c : cases)
    {
        program.setAttribute ("sampleresamplermode", c.mode);
        program.setAttribute ("samplebits", 0.3);
        program.setAttribute ("sampledacq", 0.7);
        program.setAttribute ("samplejitter", 0.5);
        read (3.5f);
        EXPECT_NEAR (value ("sampleresamplermode"), c.expectedMode, 1e-6f) << c.mode;
        EXPECT_FLOAT_EQ (value ("samplebits"), c.bits) << c.mode;
        EXPECT_FLOAT_EQ (value ("sampledacq"), c.dacq) << c.mode;
        // Jitter has no column because it follows the bits: the rows that force samplebits to 1
        // also clear it.
        EXPECT_FLOAT_EQ (value ("samplejitter"), c.bits == 1.0f ? 0.0f : 0.5f) << c.mode;
    }

    params.sectionLocks[Params::lockConverter] = true;
    set ("sampleresamplermode", 1.0f);
    read (3.5f);
    EXPECT_FLOAT_EQ (value ("sampleresamplermode"), 1.0f);
}

TEST_F (ProgramReader, VersionSixFilterCurve)
{
    EXPECT_FLOAT_EQ (curve (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (curve (1.0f), 1.0f);

    program.setAttribute ("effecteqhp", 0.5);
    read (6.0f);
    EXPECT_NEAR (value ("effecteqhp"), 0.5876f, 1e-4f);

    // A locked section is left out of this migration too, unlike the reverb amount under its lock
    // in version 1.
    params.sectionLocks[Params::lockEqualiser] = true;
    set ("effecteqhp", 0.5f);
    read (6.0f);
    EXPECT_FLOAT_EQ (value ("effecteqhp"), 0.5f);
}

// The final zero hides whether the curve was applied, so the test records what the listeners are
// told. Mode 0.4 puts layer a among the filtered layers; mode 0.2 leaves layer b out.
TEST_F (ProgramReader, VersionSixRemapPassesOffsetsOfFilteredLayersThroughTheCurve)
{
    // Listeners see the intermediate values; the offsets still end at zero.
    struct Seen : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override { values.push_back (v); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> values;
    } seenA, seenB;

    program.setAttribute ("filtermodea", 0.4);
    program.setAttribute ("filtermodeb", 0.2);
    params.getParameter ("highPassa")->addListener (&seenA);
    params.getParameter ("highPassb")->addListener (&seenB);

    // The offsets are not read from the document; they hold 0.5 now.
    set ("highPassa", 0.5f);
    set ("highPassb", 0.5f);
    read (6.0f);

    // Both listeners are locals and die before the fixture's params, so they must be detached
    // here.
    params.getParameter ("highPassa")->removeListener (&seenA);
    params.getParameter ("highPassb")->removeListener (&seenB);

    EXPECT_NE (
        std::find_if (seenA.values.begin(), seenA.values.end(), [] (float v) { return std::abs (v - curve (0.5f)) < 1e-6f; }),
        seenA.values.end());
    // Layer b reports 0.5 exactly once, in contrast to layer a, where the curved value must
    // appear.
    EXPECT_EQ (std::count (seenB.values.begin(), seenB.values.end(), 0.5f), 1);
    EXPECT_FLOAT_EQ (value ("highPassa"), 0.0f);
    EXPECT_FLOAT_EQ (value ("highPassb"), 0.0f);
}

TEST_F (ProgramReader, FilterModelMigrationNeedsAnOffsetInUse)
{
    // Low pass at 1 with high pass at 0 counts as not in use, so the mode stays at 0.6.
    set ("lowPassa", 1.0f);
    set ("highPassa", 0.0f);
    set ("filtermodea", 0.6f);
    PresetHelper::migrateToNewFilterModels (params, "lowPassa", "highPassa", "filtermodea");
    EXPECT_FLOAT_EQ (value ("filtermodea"), 0.6f);

    // One offset away from its resting value is enough: with the low pass still at 1, a high pass
    // of 0.1 moves the mode to 0.2.
    set ("highPassa", 0.1f);
    PresetHelper::migrateToNewFilterModels (params, "lowPassa", "highPassa", "filtermodea");
    EXPECT_FLOAT_EQ (value ("filtermodea"), 0.2f);
}
