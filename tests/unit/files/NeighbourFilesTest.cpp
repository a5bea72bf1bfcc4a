#include "FilesTestSupport.h"

using namespace filestest;

namespace
{
struct Stepping : TestPlayer
{
    MappedSample* zoneOn (const juce::File& file)
    {
        auto* m = zone (0, file.getFullPathName());
        EXPECT_GT (m->length, 0);
        return m;
    }

    void step (MappedSample* m, int direction)
    {
        loader.loadNextSampleOrRomInternal (m, direction);
        ASSERT_TRUE (waitForJobs (loader));
    }
};
} // namespace

TEST (NeighbouringFiles, StepsInNaturalOrderAndWraps)
{
    TempFolder tmp;
    for (auto name : { "kick10.wav", "kick2.wav", "kick1.wav", "notes.txt", "Kick3.WAV" })
        writeToneWav (tmp.file (name), 300);

    struct Case
    {
        const char* from;
        int direction;
        const char* to;
    };
    const Case cases[] = {
        { "kick2.wav", 1, "kick10.wav" },
        { "kick10.wav", 1, "kick1.wav" },  // wraps to the first
        { "kick1.wav", -1, "kick10.wav" }, // and back to the last
        { "kick1.wav", 1, "kick2.wav" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " " + juce::String (c.direction));
        Stepping s;
        auto* m = s.zoneOn (tmp.file (c.from));
        s.step (m, c.direction);
        EXPECT_EQ (m->url, tmp.file (c.to).getFullPathName());
    }
}

TEST (NeighbouringFiles, TheNewFilePlaysWhole)
{
    TempFolder tmp;
    writeToneWav (tmp.file ("a.wav"), 5000);
    writeToneWav (tmp.file ("b.wav"), 60);
    Stepping s;
    auto* m = s.zoneOn (tmp.file ("a.wav"));
    m->startsample = 1000;
    m->endsample = 2000;
    m->slice = true;
    m->viewStart = 40;
    m->viewEnd = 4000;

    s.step (m, 1);
    EXPECT_EQ (m->length, 60);
    EXPECT_EQ (m->startsample, 0);
    EXPECT_EQ (m->endsample, 59);
    EXPECT_EQ (m->loopendsample, 59);
    EXPECT_FALSE (m->slice);
    EXPECT_EQ (m->viewStart, 0);
    EXPECT_EQ (m->viewEnd, 59); // 100, limited to the last frame

    s.step (m, 1);
    EXPECT_EQ (m->length, 5000);
    EXPECT_EQ (m->viewEnd, 100);
}

TEST (NeighbouringFiles, BuiltInWavesStepThroughTheirList)
{
    struct Case
    {
        const char* from;
        int direction;
        const char* to;
    };
    const Case cases[] = { { "Sine", 1, "Noise" }, { "Noise", 1, "Saw" }, { "Saw", -1, "Noise" }, { "Rect", -1, "Saw" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.from);
        Stepping s;
        auto* m = s.loader.addMapping (1);
        s.loader.loadSampleOrRomAsync (c.from, m, true, true);
        s.step (m, c.direction);
        EXPECT_EQ (m->url, c.to);
        EXPECT_TRUE (m->isromsample);
        EXPECT_GT (m->length, 0);
        EXPECT_EQ (m->endsample, m->length - 1);
    }
}

TEST (NeighbouringFiles, NothingHappensWithoutANeighbourToFind)
{
    TempFolder tmp;
    Stepping s;
    s.step (nullptr, 1);

    auto* rom = s.loader.addMapping (0);
    rom->isromsample = true;
    rom->url = "sine"; // names no built-in wave: compared with case
    s.step (rom, 1);
    EXPECT_EQ (rom->url, "sine");
    EXPECT_EQ (rom->length, 0);

    auto* gone = s.zone (0, tmp.file ("gone/kick.wav").getFullPathName(), false);
    s.step (gone, 1);
    EXPECT_EQ (gone->url, tmp.file ("gone/kick.wav").getFullPathName());
    EXPECT_TRUE (gone->statusText.isEmpty());

    auto* empty = s.zone (0, {}, false);
    s.step (empty, -1);
    EXPECT_TRUE (empty->url.isEmpty());
}

TEST (NeighbouringFiles, APathNotInTheListStepsToAnEnd)
{
    TempFolder tmp;
    writeToneWav (tmp.file ("a.wav"), 100);
    writeToneWav (tmp.file ("b.wav"), 100);
    const auto other = writeToneWav (tmp.file ("sub/x.wav"), 100);
    juce::ignoreUnused (other);
    // The zone's path is the folder itself, which exists but is no sample.
    for (int direction : { 1, -1 })
    {
        Stepping s;
        auto* m = s.zone (0, tmp.file ("sub").getFullPathName(), false);
        s.step (m, direction);
        EXPECT_EQ (m->url, tmp.file (direction > 0 ? "a.wav" : "b.wav").getFullPathName());
    }
}

//==============================================================================
namespace
{
juce::String regionList (const juce::StringArray& regions) { return "<clips>" + regions.joinIntoString ("") + "</clips>"; }

juce::String region (const juce::File& file, const juce::String& extra = {})
{
    return "<region><filename>" + file.getFullPathName() + "</filename>" + extra + "</region>";
}

struct Dropping : TestPlayer
{
    void drop (int layer, const juce::String& text, int key, MappedSample* target = nullptr)
    {
        loader.loadByVstXmlInternal (layer, text, key, target);
        ASSERT_TRUE (waitForJobs (loader));
    }

    MappedSample* at (int layer, int index) { return store().getMapping (layer, index); }
};
} // namespace

TEST (DroppedRegionLists, EachRegionBecomesAZoneOnTheNextKey)
{
    TempFolder tmp;
    const auto a = writeToneWav (tmp.file ("a.wav"), 8000, 1);
    const auto b = writeToneWav (tmp.file ("b.wav"), 6000, 2);
    const auto c = writeToneWav (tmp.file ("c.wav"), 4000, 3);
    Dropping d;

    d.drop (1, regionList ({ region (a), region (b, "<start>1000</start><end>5000</end>"), region (c, "<start>10</start>") }),
            60);

    ASSERT_EQ (d.store().getNumMappings (1), 3);
    const int lengths[] = { 8000, 6000, 4000 };
    for (int i = 0; i < 3; ++i)
    {
        auto* m = d.at (1, i);
        EXPECT_EQ (m->lowkey, 60 + i);
        EXPECT_EQ (m->highkey, 60 + i);
        EXPECT_EQ (m->rootkey, 60 + i);
        EXPECT_EQ (m->length, lengths[i]);
        EXPECT_FALSE (m->isromsample);
    }

    EXPECT_EQ (d.at (1, 1)->startsample, 1000);
    EXPECT_EQ (d.at (1, 1)->endsample, 5000);
    // Only "start": the whole file plays.
    EXPECT_EQ (d.at (1, 2)->startsample, 0);
    EXPECT_EQ (d.at (1, 2)->endsample, 3999);
}

TEST (DroppedRegionLists, ARegionWithoutFileLeavesAnEmptyZoneAndUsesUpItsKey)
{
    TempFolder tmp;
    const auto a = writeToneWav (tmp.file ("a.wav"), 500);
    Dropping d;
    d.drop (2, regionList ({ region (a), "<region><start>5</start></region>", region (a) }), 40);

    ASSERT_EQ (d.store().getNumMappings (2), 3);
    EXPECT_EQ (d.at (2, 0)->rootkey, 40);
    EXPECT_EQ (d.at (2, 1)->length, 0);
    EXPECT_TRUE (d.at (2, 1)->url.isEmpty());
    EXPECT_EQ (d.at (2, 1)->lowkey, 12); // a default zone
    EXPECT_EQ (d.at (2, 2)->rootkey, 42);
    // Both zones of the same file share its audio.
    EXPECT_EQ (d.at (2, 0)->sampleData, d.at (2, 2)->sampleData);
}

TEST (DroppedRegionLists, KeysStayOnTheKeyboard)
{
    TempFolder tmp;
    const auto a = writeToneWav (tmp.file ("a.wav"), 300);
    struct Case
    {
        int key;
        int expected[3];
    };
    const Case cases[] = { { 126, { 126, 127, 127 } }, { 128, { 127, 127, 127 } }, { -2, { 0, 0, 0 } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        Dropping d;
        d.drop (3, regionList ({ region (a), region (a), region (tmp.file ("missing.wav")) }), c.key);
        ASSERT_EQ (d.store().getNumMappings (3), 3);
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (d.at (3, i)->lowkey, c.expected[i]);
            EXPECT_EQ (d.at (3, i)->highkey, c.expected[i]);
            EXPECT_EQ (d.at (3, i)->rootkey, c.expected[i]);
        }
    }
}

TEST (DroppedRegionLists, AMissingFileKeepsItsRegionAndGetsTheFailureText)
{
    TempFolder tmp;
    Dropping d;
    d.drop (0, regionList ({ region (tmp.file ("nowhere.wav"), "<start>5</start><end>50</end>") }), 70);
    auto* m = d.at (0, 1); // after the loader's own zone
    ASSERT_NE (m, nullptr);
    EXPECT_EQ (m->rootkey, 70);
    EXPECT_EQ (m->url, tmp.file ("nowhere.wav").getFullPathName());
    EXPECT_EQ (m->statusText, "File not found");
    EXPECT_EQ (m->length, 0);
}

TEST (DroppedRegionLists, TextThatIsNoRegionListAddsNothing)
{
    Dropping d;
    for (auto text : { "", "not xml at all", "<clips><clip/></clips>", "<region><filename>/x.wav", "<a><b><region/></b></a>" })
    {
        SCOPED_TRACE (text);
        d.drop (1, text, 60);
        EXPECT_EQ (d.store().getNumMappings (1), 0);
    }
    // A layer outside A to D is refused.
    d.drop (4, regionList ({ "<region/>" }), 60);
}

TEST (DroppedRegionLists, NamesAreComparedWithoutCaseAndOnlyTheFirstCounts)
{
    TempFolder tmp;
    const auto a = writeToneWav (tmp.file ("a.wav"), 3000, 1);
    const auto b = writeToneWav (tmp.file ("b.wav"), 3000, 2);
    Dropping d;
    d.drop (1,
            "<List><REGION><FileName>  " + a.getFullPathName() + "\n</FileName><FILENAME>" + b.getFullPathName() +
                "</FILENAME><Start> 200x</Start><END>+900</END><start>1</start></REGION></List>",
            50);
    ASSERT_EQ (d.store().getNumMappings (1), 1);
    auto* m = d.at (1, 0);
    EXPECT_EQ (m->url, a.getFullPathName());
    EXPECT_EQ (m->startsample, 200);
    EXPECT_EQ (m->endsample, 900);
}

TEST (DroppedRegionLists, OntoAZoneTheLastRegionWithAFileDecides)
{
    TempFolder tmp;
    const auto a = writeToneWav (tmp.file ("a.wav"), 3000, 1);
    const auto b = writeToneWav (tmp.file ("b.wav"), 2000, 2);
    Dropping d;
    auto* target = d.zone (0, a.getFullPathName());
    target->rootkey = 64;

    // One region onto a zone's wave view: the sample changes, the key stays.
    d.drop (0, regionList ({ region (b) }), target->rootkey, target);
    EXPECT_EQ (target->url, b.getFullPathName());
    EXPECT_EQ (target->rootkey, 64);
    EXPECT_EQ (target->lowkey, 64);
    EXPECT_EQ (d.store().getNumMappings (0), 2); // nothing added

    d.drop (0, regionList ({ region (a, "<start>7</start><end>70</end>"), "<region/>", region (b) }), 30, target);
    EXPECT_EQ (target->url, b.getFullPathName());
    EXPECT_EQ (target->rootkey, 32);
    EXPECT_EQ (target->startsample, 0); // the deciding region has no range
    EXPECT_EQ (target->endsample, 1999);
    EXPECT_EQ (d.store().getNumMappings (0), 2);

    // A zone that is not in the layer is never written through.
    MappedSample stray;
    d.drop (0, regionList ({ region (a) }), 60, &stray);
    EXPECT_TRUE (stray.url.isEmpty());
}

TEST (DroppedRegionLists, RegionNumbersReadLikeDecimalIntegers)
{
    struct Case
    {
        const char* text;
        int value;
    };
    const Case cases[] = {
        { "1000", 1000 },
        { "  42", 42 },
        { "+7", 7 },
        { "-3", -3 },
        { "12abc", 12 },
        { "abc", 0 },
        { "", 0 },
        { "99999999999", std::numeric_limits<int>::max() },
        { "-99999999999", std::numeric_limits<int>::min() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (KivAudioDataLoader::parseRegionNumber (c.text), c.value) << c.text;
}
