// One layer's mappings as a layer element and back: defaults, the velocity
// rule, sample paths and the legacy forms.
#include "unit/state/StateTestSupport.h"
#include "state/PresetHelper.h"
#include <array>

using namespace statetest;

namespace
{
// GoogleTest builds a new fixture for each test, so mappings and temporary files do not carry over
// from one test to the next.
class LayerXml : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& container = *core.audioDataLoader->sampleDataContainer;
        // The suspension is a scoped guard: it must be alive while the container is changed, and
        // it ends when this method returns.
        const KivSuspension suspension (*core.audioDataLoader);
        container.clear();
    }

    // Reads a layer element with one multisample into layer `into`.
    MappedSample* readOne (const juce::XmlElement& multisample, double version = 9.0, int into = 0,
                           const juce::XmlElement* program = nullptr, const juce::String& dir = {}, bool embedded = false)
    {
        juce::XmlElement layer ("samplelayer" + juce::String (into));
        // The parent element takes ownership of its children, so it gets a heap copy. The caller's
        // element stays usable and can be changed and read again.
        layer.createNewChildElement ("multisamples")->addChildElement (new juce::XmlElement (multisample));
        EXPECT_EQ (PresetHelper::setMappingsXml (&layer, dir, defaultPresetDir(), version, *core.audioDataLoader, into, embedded,
                                                 program),
                   1);
        // Reading appends to the layer instead of replacing its contents, so the mapping just read
        // is the last one. Tests that call this twice on one layer depend on that.
        return mapping (core, into, numMappings (core, into) - 1);
    }

    juce::String defaultPresetDir() { return core.properties->getDefaultPresetDirectory(); }

    KivCore core;
    TempFolder temp;
};
} // namespace

// An element without attributes shows the value the reader falls back to for each one. Changing
// such a fallback changes how files that omit the attribute load.
TEST_F (LayerXml, DefaultsOfTheReader)
{
    juce::XmlElement e ("multisample");
    auto* m = readOne (e);
    EXPECT_EQ (m->rootkey, 60);
    EXPECT_EQ (m->lowkey, 0);
    EXPECT_EQ (m->highkey, 127);
    EXPECT_EQ (m->velocitystart, 0);
    EXPECT_EQ (m->velocityend, 127);
    EXPECT_TRUE (m->stereoinverse);
    EXPECT_TRUE (m->track);
    EXPECT_FALSE (m->loopenabled);
    EXPECT_EQ (m->volume, 1.0f);
    EXPECT_EQ (m->stretchvalue, 0.5f);
    EXPECT_EQ (m->stretchgrainsize, 0.0f);
    EXPECT_EQ (m->graindensity, 0.0f);
    EXPECT_EQ (m->grainwindowtype, 0.2f);
    EXPECT_EQ (m->filtercutoff, 1.0f);
    EXPECT_EQ (m->url, "");
}

// A range spanning less than 10 velocities is widened to 10, upward from its start where there is
// room. 50..52 becomes 50..60, while 120..125 would pass 127 and is moved down to 117..127. Limits
// are clamped first: -40..-5 becomes 0..0 and then 0..10. A reversed range such as 64..20 keeps
// its start and gives 64..74.
TEST_F (LayerXml, VelocityRule)
{
    struct Case
    {
        const char* start;
        const char* end;
        int expectedStart, expectedEnd;
    };
    const Case cases[] {
        { "120", "125", 117, 127 }, { "50", "52", 50, 60 },      { "0", "127", 0, 127 },
        { "-40", "-5", 0, 10 },     { "900", "9000", 117, 127 }, { "64", "20", 64, 74 },
    };

    for (auto& c : cases)
    {
        // Each case alone: a mapping already there would hold velocities.
        SetUp();
        juce::XmlElement e ("multisample");
        e.setAttribute ("velocitystart", c.start);
        e.setAttribute ("velocityend", c.end);
        auto* m = readOne (e);
        EXPECT_EQ (m->velocitystart, c.expectedStart) << c.start << ".." << c.end;
        EXPECT_EQ (m->velocityend, c.expectedEnd) << c.start << ".." << c.end;
    }
}

// Narrow ranges next to each other on the same keys (as imports leave them)
// widen only into velocities that no other mapping over their keys holds;
// identical ranges widen together.
TEST_F (LayerXml, NarrowNeighboursWidenOnlyIntoFreeVelocities)
{
    struct Zone
    {
        int lowkey, highkey, start, end, expectedStart, expectedEnd;
    };
    // On keys 0 to 63, 0..5 cannot grow because 6 is held above it, while 6..9 is free to reach
    // 16. The two zones on keys 60 to 70 share keys 60 to 63 with the zone at 40..127, so they
    // stop at 39 and take the remaining step downward, to 29..39. On keys 100 to 110, 118..127
    // spans only 9 and has no room above, so its start drops to 117.
    const Zone zones[] {
        { 0, 63, 0, 5, 0, 5 },      { 0, 63, 6, 9, 6, 16 },       { 0, 63, 40, 127, 40, 127 },      { 60, 70, 30, 33, 29, 39 },
        { 60, 70, 30, 33, 29, 39 }, { 100, 110, 50, 52, 50, 60 }, { 100, 110, 118, 127, 117, 127 },
    };

    juce::XmlElement layer ("samplelayer2");
    auto* multisamples = layer.createNewChildElement ("multisamples");
    for (auto& z : zones)
    {
        auto* e = multisamples->createNewChildElement ("multisample");
        e->setAttribute ("lowkey", z.lowkey);
        e->setAttribute ("highkey", z.highkey);
        e->setAttribute ("velocitystart", z.start);
        e->setAttribute ("velocityend", z.end);
    }
    // The count is asserted because the loop below indexes the layer's mappings by zone number,
    // which also relies on their being kept in document order.
    ASSERT_EQ (PresetHelper::setMappingsXml (&layer, {}, defaultPresetDir(), 9.0, *core.audioDataLoader, 2, false, nullptr),
               (int) std::size (zones));

    for (int i = 0; i < (int) std::size (zones); ++i)
    {
        auto* m = mapping (core, 2, i);
        EXPECT_EQ (m->velocitystart, zones[i].expectedStart) << "zone " << i;
        EXPECT_EQ (m->velocityend, zones[i].expectedEnd) << "zone " << i;
    }
}

// A layer pasted beside zones of other layers widens its narrow ranges
// against them, as a restore widens the four layers against each other: the
// paste gives the ranges a restore of the same layers gives, and a save and
// restore after it changes none.
TEST_F (LayerXml, PastedRangesWidenAgainstTheOtherLayersAsARestoreDoes)
{
    auto& loader = *core.audioDataLoader;
    // Sets the fields directly on a default mapping, so these ranges are exactly as given and do
    // not pass through the reader's widening.
    auto add = [&] (int layer, int lowkey, int highkey, int start, int end)
    {
        const KivSuspension suspension (loader);
        auto* m = loader.addDefaultMapping (layer);
        m->lowkey = lowkey;
        m->highkey = highkey;
        m->velocitystart = start;
        m->velocityend = end;
    };
    add (0, 0, 127, 0, 20);   // below, on every key
    add (1, 60, 70, 53, 127); // above, on some of the pasted keys
    add (3, 0, 10, 0, 127);   // elsewhere: blocks nothing

    juce::XmlElement clip ("samplelayer2");
    auto* multisamples = clip.createNewChildElement ("multisamples");
    // The first range shares keys 60 to 65 with the zone in layer 1 that starts at velocity 53.
    // The second meets only the zone at 0..20 on its keys, so it can widen upward freely, from
    // 30..31 to 30..40.
    for (auto [lowkey, highkey, start, end] : { std::array<int, 4> { 55, 65, 50, 52 }, std::array<int, 4> { 100, 110, 30, 31 } })
    {
        auto* e = multisamples->createNewChildElement ("multisample");
        e->setAttribute ("lowkey", lowkey);
        e->setAttribute ("highkey", highkey);
        e->setAttribute ("velocitystart", start);
        e->setAttribute ("velocityend", end);
    }

    // The same layers as one document, restored.
    auto document = core.getStateInformationAsXml();
    auto* program = programOf (*document);
    ASSERT_NE (program, nullptr);
    // The clip takes the place of the layer's own element; leaving both would give the document
    // two elements for layer 2. A copy is inserted because the document owns its children and the
    // clip is still needed for the paste.
    program->removeChildElement (child (program, "samplelayer2"), true);
    program->addChildElement (new juce::XmlElement (clip));
    KivCore restoredDocument;
    ASSERT_TRUE (restoredDocument.setStateInformationFromXml (document.get(), {}, {}));
    // Loading has to finish before the restored mappings are compared.
    waitForLoads (restoredDocument);

    ASSERT_EQ (PresetHelper::setMappingsXml (&clip, {}, defaultPresetDir(), 9.0, loader, 2, false, nullptr), 2);

    // Among themselves 50..52 would widen upward to 50..60, over layer B's
    // 53; beside B it can only widen downward, to layer A's 20 at most.
    auto* pasted = mapping (core, 2, 0);
    // 53 is taken, so the end stays at 52. A full span of 10 would put the start at 42, but the
    // test only asks that it moved down and stayed above layer 0's 20.
    EXPECT_EQ (pasted->velocityend, 52);
    EXPECT_GT (pasted->velocitystart, 20);
    EXPECT_LT (pasted->velocitystart, 50);
    EXPECT_EQ (mapping (core, 2, 1)->velocityend - mapping (core, 2, 1)->velocitystart, 10) << "nothing else on its keys";
    EXPECT_EQ (mapping (core, 1, 0)->velocitystart, 53) << "the zones already there keep their ranges";

    // Saved after the paste, so this round trip starts from ranges that are already widened. It
    // shows that widening them again changes nothing.
    juce::MemoryBlock chunk;
    core.getStateInformation (chunk);
    KivCore savedAndRestored;
    savedAndRestored.setStateInformation (chunk.getData(), (int) chunk.getSize());
    waitForLoads (savedAndRestored);

    for (auto* other : { &restoredDocument, &savedAndRestored })
        for (int l = 0; l < 4; ++l)
        {
            // The counts must agree before the loop indexes both cores with the same zone number.
            ASSERT_EQ (numMappings (*other, l), numMappings (core, l)) << "layer " << l;
            for (int i = 0; i < numMappings (core, l); ++i)
            {
                // Restored layers are sorted by low key, as these are.
                const auto* a = mapping (core, l, i);
                const auto* b = mapping (*other, l, i);
                const auto where = "layer " + std::to_string (l) + " zone " + std::to_string (i);
                EXPECT_EQ (b->lowkey, a->lowkey) << where;
                EXPECT_EQ (b->velocitystart, a->velocitystart) << where;
                EXPECT_EQ (b->velocityend, a->velocityend) << where;
            }
        }
}

// At version 7.5 the velocity range comes from the layer element, and filter and stretch settings
// from the program element, under names ending in the layer's letter. Layer 1 reads the names
// ending in "b".
TEST_F (LayerXml, LegacyLayerVelocityAndParameters)
{
    juce::XmlElement layer ("samplelayer1");
    // Old layer velocities are fractions of the full range: 1 to 1 means 127..127, which the
    // widening rule then turns into 117..127.
    layer.setAttribute ("velocitystartlayerb", 1);
    layer.setAttribute ("velocityendlayerb", 1);
    layer.createNewChildElement ("multisamples")->createNewChildElement ("multisample");

    juce::XmlElement program ("program");
    // The old modes are fractions as well and have to be turned into mode numbers: 0.5 gives
    // filter mode 2 here, and 0.6 gives stretch mode 1.
    program.setAttribute ("filtermodeb", 0.5);
    program.setAttribute ("samplestretchfollowb", 0.6);
    program.setAttribute ("highPassb", 0.25);
    program.setAttribute ("lowPassb", 0.75);
    program.setAttribute ("resonanceb", 0.125);
    // Layer a's values must not leak into layer b.
    program.setAttribute ("filtermodea", 1.0);

    PresetHelper::setMappingsXml (&layer, {}, defaultPresetDir(), 7.5, *core.audioDataLoader, 1, false, &program);
    auto* m = mapping (core, 1, 0);
    EXPECT_EQ (m->velocitystart, 117);
    EXPECT_EQ (m->velocityend, 127);
    EXPECT_EQ (m->filtermode, 2);
    EXPECT_EQ (m->stretchmode, 1);
    EXPECT_FLOAT_EQ (m->filterhighpass, 0.25f);
    EXPECT_FLOAT_EQ (m->filtercutoff, 0.75f);
    EXPECT_FLOAT_EQ (m->filterresonance, 0.125f);

    // From 7.99 on the mapping's own attributes count.
    PresetHelper::setMappingsXml (&layer, {}, defaultPresetDir(), 8.0, *core.audioDataLoader, 1, false, &program);
    EXPECT_EQ (mapping (core, 1, 1)->filtermode, 0);
    EXPECT_EQ (mapping (core, 1, 1)->filtercutoff, 1.0f);
}

// At version 1.5 the stored loop end lies one past the last looped sample, so 200 is read as 199.
TEST_F (LayerXml, OldLoopPoints)
{
    juce::XmlElement e ("multisample");
    e.setAttribute ("loopstartsample", 100);
    e.setAttribute ("loopendsample", 200);
    auto* m = readOne (e, 1.5);
    EXPECT_EQ (m->loopstartsample, 100);
    EXPECT_EQ (m->loopendsample, 199);

    // With the start equal to the stored end, lowering the end alone would leave the loop starting
    // after it ends, so the start is held to 199 too.
    e.setAttribute ("loopstartsample", 200);
    e.setAttribute ("loopendsample", 200);
    m = readOne (e, 1.5);
    EXPECT_EQ (m->loopstartsample, 199);

    // At 1.79 the start of 200 is kept as stored, so the correction must not reach files of that
    // version.
    m = readOne (e, 1.79);
    EXPECT_EQ (m->loopstartsample, 200);
}

// The values are set as text so that ones no numeric attribute could sensibly hold, such as "nan"
// or a number too long for 64 bits, go through the reader's own parsing.
TEST_F (LayerXml, ValuesOutOfRangeAreClamped)
{
    juce::XmlElement e ("multisample");
    e.setAttribute ("rootkey", "300");
    e.setAttribute ("lowkey", "-5");
    e.setAttribute ("highkey", "99999999999999999999");
    // Too large for a double, so parsing it can yield infinity, which must not become a gain.
    e.setAttribute ("volume", "1e400");
    e.setAttribute ("pan", "nan");
    e.setAttribute ("filtermode", "17");
    e.setAttribute ("stretchmode", "-2");
    e.setAttribute ("mutegroup", "40");
    e.setAttribute ("loopstartsample", "-100");
    e.setAttribute ("detune", "3.5");
    auto* m = readOne (e);
    EXPECT_EQ (m->rootkey, 127);
    EXPECT_EQ (m->lowkey, 0);
    EXPECT_EQ (m->highkey, 127);
    EXPECT_EQ (m->volume, 1.0f);
    // "nan" has no nearest limit to clamp to, so pan must come out centred, and the channel gain
    // derived from it must be a real number as well.
    EXPECT_EQ (m->pan, 0.5f);
    EXPECT_EQ (m->panLeftGain, 1.0f);
    EXPECT_EQ (m->filtermode, 5);
    EXPECT_EQ (m->stretchmode, 0);
    EXPECT_EQ (m->mutegroup, 8);
    EXPECT_EQ (m->loopstartsample, 0);
    EXPECT_EQ (m->detune, 1.0f);

    // A stretch mode from a newer or broken file plays unstretched.
    juce::XmlElement unknown ("multisample");
    // Unlike the filter mode, where 17 becomes the highest mode, 5, an unknown stretch mode falls
    // back to 0.
    unknown.setAttribute ("stretchmode", "77");
    EXPECT_EQ (readOne (unknown)->stretchmode, 0);
}

// Pan runs from 0 to 1 with the centre at 0.5. Left of the centre the left gain stays full and the
// right one drops: 0.25 is halfway to the edge, so the right gain is 0.5.
TEST_F (LayerXml, PanSetsTheChannelGains)
{
    juce::XmlElement e ("multisample");
    e.setAttribute ("pan", 0.25);
    auto* m = readOne (e);
    EXPECT_FLOAT_EQ (m->panLeftGain, 1.0f);
    EXPECT_FLOAT_EQ (m->panRightGain, 0.5f);
}

TEST_F (LayerXml, RelativePathsFollowThePresetFolder)
{
    const auto sample = temp.file ("kit/samples/kick.wav");
    ASSERT_TRUE (writeWav (sample, 500));

    auto* m = core.audioDataLoader->addDefaultMapping (0);
    // The length is checked straight after this call without waiting, so with these arguments the
    // load must be complete on return.
    core.audioDataLoader->loadSampleOrRomAsync (sample.getFullPathName(), m, false, true);
    ASSERT_EQ (m->length, 500);

    // Saving with the kit's own folder as the base makes the sample path relative to it. Child 0
    // of the layer is the `multisamples` element, and its child 0 is the mapping.
    auto element = PresetHelper::getMappingsXmlLayer (temp.file ("kit").getFullPathName(), defaultPresetDir(),
                                                      *core.audioDataLoader, 0, false);
    auto* written = element->getChildElement (0)->getChildElement (0);
    EXPECT_EQ (element->getTagName(), "samplelayer0");
    EXPECT_EQ (written->getStringAttribute ("url"), "samples/kick.wav");
    EXPECT_EQ (written->getStringAttribute ("urlRelativeToPresetDirectory"),
               sample.getRelativePathFrom (juce::File (defaultPresetDir())));

    // Embedded audio keeps the absolute path; so does a layer written for no folder.
    auto embedded = PresetHelper::getMappingsXmlLayer (temp.file ("kit").getFullPathName(), defaultPresetDir(),
                                                       *core.audioDataLoader, 0, true);
    EXPECT_EQ (embedded->getChildElement (0)->getChildElement (0)->getStringAttribute ("url"), sample.getFullPathName());

    // The kit moves: the relative path still finds the sample.
    const auto moved = temp.file ("elsewhere/kit");
    // The move needs its target's parent folder to exist already.
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (temp.file ("kit").moveFileTo (moved));
    // The old absolute location is gone by now, so the sample can only be found by joining the
    // relative path to the new folder passed in here.
    auto* r = readOne (*written, 9.0, 2, nullptr, moved.getFullPathName());
    EXPECT_EQ (r->url, moved.getChildFile ("samples/kick.wav").getFullPathName());
    EXPECT_EQ (r->length, 500);
}

// Paths are tried in turn. The stored `url` leads nowhere on this machine, so the reader falls
// back to `urlRelativeToPresetDirectory`, resolved against the default preset folder.
TEST_F (LayerXml, SamplePathFallbacks)
{
    const auto presets = juce::File (defaultPresetDir());
    const auto inPresets = presets.getChildFile ("Drums/snare.wav");
    ASSERT_TRUE (writeWav (inPresets, 300));

    // Backslashes, then the copy relative to the default preset folder.
    juce::XmlElement e ("multisample");
    e.setAttribute ("url", "C:\\Old Machine\\snare.wav");
    // The backslashes must be converted before the lookup, or the folder and file name would be
    // taken as one name on systems that separate with slashes.
    e.setAttribute ("urlRelativeToPresetDirectory", "Drums\\snare.wav");
    auto* m = readOne (e);
    EXPECT_EQ (m->url, inPresets.getFullPathName());
    EXPECT_EQ (m->length, 300);

    // Nowhere to be found: the mapping stays, without audio.
    juce::XmlElement missing ("multisample");
    missing.setAttribute ("url", "/no/such/file.wav");
    missing.setAttribute ("urlRelativeToPresetDirectory", "../../nope.wav");
    m = readOne (missing);
    EXPECT_EQ (m->length, 0);
    EXPECT_EQ (m->statusText, KivSampleLoader::fileNotFoundText);
    // The snare and the missing sample: a failed lookup must not drop the mapping, since its key
    // range and other settings would be lost with it.
    EXPECT_EQ (numMappings (core, 0), 2);

    // A built-in wave is never looked for in folders.
    juce::XmlElement saw ("multisample");
    saw.setAttribute ("url", "Saw");
    saw.setAttribute ("isromsample", 1);
    // A preset folder is passed on purpose: the name must come back as plain "Saw", not joined to
    // that folder, and still have audio.
    m = readOne (saw, 9.0, 0, nullptr, temp.folder.getFullPathName());
    EXPECT_EQ (m->url, "Saw");
    EXPECT_GT (m->length, 0);
    EXPECT_EQ (PresetHelper::convertSamplePath ("a\\b\\c.wav"), "a/b/c.wav");
}

// The target layer comes from the argument, not from the number in the tag: an element named for
// layer 2 is read into layer 0 here.
TEST_F (LayerXml, PasteIntoAnotherLayerAndEmptyElements)
{
    juce::XmlElement clip ("samplelayer2");
    // The container's name is matched without regard to case, and its children are read whatever
    // their tag, so both entries below count as mappings.
    auto* ms = clip.createNewChildElement ("MultiSamples");
    ms->createNewChildElement ("multisample")->setAttribute ("lowkey", 30);
    ms->createNewChildElement ("zone")->setAttribute ("lowkey", 10);
    // The version is far above any other used in these tests, and a newer one must not stop the
    // read.
    EXPECT_EQ (PresetHelper::setMappingsXml (&clip, {}, defaultPresetDir(), 99.0, *core.audioDataLoader, 0, false, nullptr), 2);
    ASSERT_EQ (numMappings (core, 0), 2);
    // Kept in document order; sorting is the restore's work.
    EXPECT_EQ (mapping (core, 0, 0)->lowkey, 30);
    EXPECT_EQ (mapping (core, 0, 1)->lowkey, 10);

    juce::XmlElement none ("samplelayer0");
    // Zero is the answer to anything that cannot be read: an element without a container, a null
    // element, and a layer index beyond the four that exist.
    EXPECT_EQ (PresetHelper::setMappingsXml (&none, {}, defaultPresetDir(), 9.0, *core.audioDataLoader, 0, false, nullptr), 0);
    EXPECT_EQ (PresetHelper::setMappingsXml (nullptr, {}, defaultPresetDir(), 9.0, *core.audioDataLoader, 0, false, nullptr), 0);
    EXPECT_EQ (PresetHelper::setMappingsXml (&clip, {}, defaultPresetDir(), 9.0, *core.audioDataLoader, 7, false, nullptr), 0);

    // An empty layer is still written with its container, so code that takes child 0 of the layer
    // finds an element there.
    auto empty = PresetHelper::getMappingsXmlLayer ({}, defaultPresetDir(), *core.audioDataLoader, 3, false);
    EXPECT_EQ (empty->getTagName(), "samplelayer3");
    ASSERT_EQ (empty->getNumChildElements(), 1);
    EXPECT_EQ (empty->getChildElement (0)->getNumChildElements(), 0);
}

// Writes a mapping, reads it into another layer and writes it again, then compares the two
// elements. A field that is written but not read back shows up as a difference if its value here
// is not the default, so a new field should be given such a value too.
TEST_F (LayerXml, EveryFieldRoundTrips)
{
    auto* m = core.audioDataLoader->addDefaultMapping (1);
    // No sample is created at this path: the `url` must survive even though there is no audio to
    // load.
    m->url = "/somewhere/x.wav";
    m->rootkey = 48;
    m->lowkey = 40;
    m->highkey = 50;
    m->loopstartsample = 11;
    m->loopendsample = 22;
    m->startsample = 3;
    m->endsample = 44;
    m->fadeinsamples = 0.1f;
    m->loopenabled = true;
    m->volume = 0.7f;
    m->detune = 0.4f;
    m->transpose = 0.6f;
    m->slice = true;
    m->reverse = true;
    m->phaseinverse = true;
    m->stereoinverse = false;
    m->track = false;
    m->pingpongloop = true;
    m->mutegroup = 3;
    m->attack = 0.2f;
    m->release = 0.3f;
    // Set through the method and not the field, because the channel gains are derived from the
    // pan.
    m->setPan (0.35f);
    // Wide enough, at 70 velocities, that the reader's widening rule leaves the range alone.
    m->velocitystart = 20;
    m->velocityend = 90;
    m->filtermode = 4;
    m->filterhighpass = 0.15f;
    m->filtercutoff = 0.55f;
    m->filterresonance = 0.45f;
    m->stretchmode = 3;
    m->stretchvalue = 0.65f;
    m->stretchgrainsize = 0.75f;
    m->grainpositionspread = 0.11f;
    m->grainpitchspread = 0.12f;
    m->graindensity = 0.13f;
    m->grainstereospread = 0.14f;
    m->grainwindowtype = 0.15f;
    m->graindirection = 0.16f;
    m->grainrandomoctave = 0.17f;

    auto element = PresetHelper::getMappingsXmlLayer ({}, defaultPresetDir(), *core.audioDataLoader, 1, false);
    auto* r = readOne (*element->getChildElement (0)->getChildElement (0), 9.0, 2);
    auto again = PresetHelper::getMappingsXmlLayer ({}, defaultPresetDir(), *core.audioDataLoader, 2, false);

    auto* a = element->getChildElement (0)->getChildElement (0);
    auto* b = again->getChildElement (0)->getChildElement (0);
    // Attributes are compared by position below, so both elements need the same number of them, in
    // the same order.
    ASSERT_EQ (a->getNumAttributes(), b->getNumAttributes());
    // Comparing the text also catches a float that loses precision on its way through the XML.
    for (int i = 0; i < a->getNumAttributes(); ++i)
        EXPECT_EQ (a->getAttributeValue (i), b->getAttributeValue (i)) << a->getAttributeName (i);
    // The reader has to work the gain out again from the pan, so it is compared on the mappings
    // themselves.
    EXPECT_EQ (r->panRightGain, m->panRightGain);
}
