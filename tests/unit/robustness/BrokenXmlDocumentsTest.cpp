// The readers of XML documents from outside, on documents that trip the
// framework's parser.
//
// The framework's XML parser loops forever on a processing instruction
// followed by text inside an element ("<e><?x?>e"): it skips the instruction
// while looking for the next element, finds text, steps back to the
// instruction to read the text, and starts over. Every document we read from
// outside goes through it: host chunks, preset files, dropped region lists
// and the settings file. A broken file must give an error (or be read), never
// hang the host.

#include "RobustnessSupport.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "state/settings/KivProperties.h"
#include "core/KivStateXml.h"
#include "core/KivText.h"

using namespace robustness;

namespace
{
// The shortest such text, and the same inside documents of ours.
const char* const looping[] = {
    "<?x?><e><?y?>e",
    "<?xml version=\"1.0\"?><kiv version=\"9.0\"><programs><program programname=\"x\"><?a b?> text</program></programs></kiv>",
    // The same behind a "<!" that a scan skipping "<!...>" would read past.
    "<ns> <e><!<?\"?>\n4",
    "<kiv><programs><program/></programs><!x<?a?>b</kiv>",
    // ... and behind an open quote in a tag, which a scan keeping track of
    // quotes reads as an attribute value.
    "<e><f '<?y?>g",
    // ... and behind a first element the framework reads where a scan for
    // "<" and a letter sees none: a gap after the "<", a name starting with
    // a digit.
    "< e><?x?>e",
    "<1><?x?>e",
    "<<?x?>e><?y?>f",
};

void waitForLoads (KivCore& core)
{
    for (int i = 0; i < 5000 && (core.stateTracker->isRestoring() || core.audioDataLoader->threadPool->getNumJobs() > 0); ++i)
        juce::Thread::sleep (2);
}

// Runs the reader on each text (in a child process, see runInChild) with a
// home of its own.
void expectEachFinishes (const std::function<bool (const juce::String&, const juce::File& home)>& read)
{
    const auto savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});

    for (auto* text : looping)
    {
        SCOPED_TRACE (text);
        const auto home = juce::File::createTempFile ("kiv-xml-home");
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        const juce::String document (text);
        const auto outcome = runInChild ([read, document, home] { return read (document, home); }, 10000);
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        EXPECT_EQ (outcome, Outcome::finished) << describe (outcome);
        if (outcome != Outcome::hung)
            home.deleteRecursively();
    }
}
} // namespace

TEST (BrokenXmlDocuments, StateTextReaderFinishes)
{
    expectEachFinishes (
        [] (const juce::String& text, const juce::File&)
        {
            KivStateXml::parseText (text);
            const auto chunk = hostChunk (text);
            KivStateXml::parseChunk (chunk.getData(), (int) chunk.getSize());
            return true;
        });
}

TEST (BrokenXmlDocuments, HostChunkRestoreFinishesAndKeepsAWorkingInstrument)
{
    expectEachFinishes (
        [] (const juce::String& text, const juce::File&)
        {
            KivCore core;
            const auto chunk = hostChunk (text);
            core.setStateInformation (chunk.getData(), (int) chunk.getSize());
            waitForLoads (core);
            juce::MemoryBlock saved;
            core.getStateInformation (saved);
            return saved.getSize() > 0;
        });
}

TEST (BrokenXmlDocuments, PresetFileLoadFinishes)
{
    expectEachFinishes (
        [] (const juce::String& text, const juce::File& home)
        {
            KivCore core;
            const auto file = home.getChildFile ("broken.kivsmpl");
            file.replaceWithText (text);
            core.loadPresetByFile (file, true);
            waitForLoads (core);
            return core.getStateInformationAsXml() != nullptr;
        });
}

TEST (BrokenXmlDocuments, DroppedRegionListFinishes)
{
    expectEachFinishes (
        [] (const juce::String& text, const juce::File&)
        {
            KivCore core;
            core.getAudioDataLoader()->loadByVstXmlInternal (
                0, "<regions><region><filename>a.wav</filename>" + text + "</region></regions>", 60, nullptr);
            core.getAudioDataLoader()->loadByVstXmlInternal (0, text, 60, nullptr);
            waitForLoads (core);
            return true;
        });
}

TEST (BrokenXmlDocuments, BrokenSettingsFileFinishesAtStartup)
{
    expectEachFinishes (
        [] (const juce::String& text, const juce::File& home)
        {
            const auto settings = home.getChildFile (".vemora/KIV-Sampler.xml");
            settings.getParentDirectory().createDirectory();
            settings.replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"octave\" val=\"2\"/>" + text +
                                      "</PROPERTIES>");
            KivProperties properties;
            properties.getOctave();
            return true;
        });
}

// A host chunk whose text is not valid UTF-8 (bytes 0xff inside a tag) must
// not reach the framework's parser as UTF-8, whose stepping skips up to three
// bytes after such a byte without looking, past the end of the text. The
// sanitizer build reports the read past the end; a plain build must at least
// keep a working instrument.
TEST (BrokenXmlDocuments, HostChunkWithInvalidUtf8IsReadWithinItsText)
{
    juce::MemoryOutputStream text;
    text.writeString ("<kiv version=\"6.0\"><programs><pr");
    for (int i = 0; i < 91; ++i)
        text.writeByte ((char) 0xff);
    text.writeString ("ogram programname=\"x\"/></r~ograams></kiv>");

    juce::MemoryOutputStream chunk;
    put32le (chunk, 0x21324356);
    put32le (chunk, (juce::uint32) text.getDataSize());
    chunk.write (text.getData(), text.getDataSize());

    KivStateXml::parseChunk (chunk.getData(), (int) chunk.getDataSize());

    KivCore core;
    core.setStateInformation (chunk.getData(), (int) chunk.getDataSize());
    waitForLoads (core);
    EXPECT_EQ (core.getProgramNameInternal(), "Startup");
}

// A chunk whose text ends inside a quoted value on a cut multi-byte sequence
// makes the framework's parser read past the end of the text. Such a chunk is
// refused and the instrument keeps its sound.
TEST (BrokenXmlDocuments, HostChunkEndingInACutMultiByteSequenceIsRefused)
{
    juce::MemoryOutputStream text;
    text.writeString ("<kiv version=\"9");
    text.setPosition (text.getDataSize() - 1); // without the string's terminator
    for (int i = 0; i < 58; ++i)
        text.writeByte ((char) 0xff);
    ASSERT_EQ (text.getDataSize(), 73u);

    juce::MemoryOutputStream chunk;
    put32le (chunk, 0x21324356);
    put32le (chunk, (juce::uint32) text.getDataSize());
    chunk.write (text.getData(), text.getDataSize());
    chunk.writeString ("<programs><program programname=\"x\"/></programs></kiv>");

    EXPECT_EQ (KivStateXml::parseChunk (chunk.getData(), (int) chunk.getDataSize()), nullptr);

    KivCore core;
    core.setStateInformation (chunk.getData(), (int) chunk.getDataSize());
    waitForLoads (core);
    EXPECT_EQ (core.getProgramNameInternal(), "Startup");
}

// The framework's parser finishes a hexadecimal character reference by
// stepping over the character after its digits, even when that is the end
// of the text, and then reads past it (found by fuzzing the dropped region
// lists). Text that ends inside one is refused unparsed.
TEST (BrokenXmlDocuments, TextEndingInsideAHexReferenceIsRefused)
{
    struct Case
    {
        const char* text;
        bool refused;
    };
    const Case cases[] = {
        { "<a>&#x7", true },
        { "<a>&#x", true },
        { "<a>&#X12345678", true },
        { "<a b=\"&#x41", true },
        { "<a>&#x41;</a>", false },
        { "<a>&#x7 </a>", false },
        // A ninth digit stops the reference inside the text.
        { "<a>&#x123456789", false },
        { "<a>&#65", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (KivStateXml::endsInsideHexReference (c.text, std::strlen (c.text)), c.refused);
        if (c.refused)
            EXPECT_EQ (KivStateXml::parseText (c.text), nullptr);
    }
    const auto parsed = KivStateXml::parseText ("<a>&#x41;</a>");
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getAllSubText(), "A");

    // The finding, as a dropped region list: nothing is added.
    juce::MemoryBlock found;
    ASSERT_TRUE (juce::File (KIV_TEST_SOURCE_DIR)
                     .getChildFile ("unit/robustness/findings/region-list-ending-inside-a-hex-reference.xml")
                     .loadFileAsData (found));
    const auto text = KivText::fromBytes (found.getData(), found.getSize());
    EXPECT_EQ (KivStateXml::parseText (text), nullptr);
    KivCore core;
    const int before = core.getAudioDataLoader()->sampleDataContainer->getNumMappings (0);
    core.getAudioDataLoader()->loadByVstXmlInternal (0, text, 60, nullptr);
    waitForLoads (core);
    EXPECT_EQ (core.getAudioDataLoader()->sampleDataContainer->getNumMappings (0), before);
}
