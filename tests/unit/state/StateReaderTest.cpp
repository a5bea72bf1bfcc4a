// The state reader: both halves, the sections it reads, the locks it
// honours, and what it does with broken documents.
#include "unit/state/StateTestSupport.h"
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace statetest;
namespace PI = ParamIndex;

namespace
{
// Applies a document without the binary wrapping of a host chunk and then waits for the sample
// job, so the layers are complete when it returns. The result says whether the document was
// accepted, not whether its samples were found.
bool restore (KivCore& core, juce::XmlElement& doc)
{
    const bool applied = core.setStateInformationFromXml (&doc, {}, {});
    waitForLoads (core);
    return applied;
}

// The whole state as text, for comparing an instance before and after a refused document.
juce::String documentText (KivCore& core) { return core.getStateInformationAsXml()->toString(); }

// Adds one matrix row. Rows carry no number, so the order of the calls decides which slot a row
// fills. The returned element belongs to the matrix.
juce::XmlElement* matrixEntry (juce::XmlElement* matrix, int destination, int source = 0, double amount = 0.5)
{
    auto* e = matrix->createNewChildElement ("entry");
    e->setAttribute ("parameterid", destination);
    e->setAttribute ("modmatrixsourceid", source);
    e->setAttribute ("modmatrixamount", amount);
    return e;
}
} // namespace

TEST (StateReader, MatrixDestinationsOfOlderDocumentsAreRenumbered)
{
    struct Case
    {
        double version;
        int stored;
        int expected;
    };
    // In a 7.5 document 210 and 275 move down by 30, while 150 lies below the shifted range and
    // stays. 280 would become 250, which the 9.0 rows show is no destination, so it turns into -1.
    // Version 9.0 numbers are taken as they are and those out of range become -1.
    const Case cases[] {
        { 7.5, 210, 180 }, { 7.5, 280, -1 },  { 7.5, 150, 150 }, { 7.5, 275, 245 },
        { 9.0, 250, -1 },  { 9.0, 245, 245 }, { 9.0, -7, -1 },   { 9.0, 30000, -1 },
    };

    for (auto& c : cases)
    {
        // A new instance for each case, so a destination left from the case before can't make this
        // one pass.
        KivCore core;
        Document doc (c.version);
        matrixEntry (doc.program->createNewChildElement ("modmatrix"), c.stored, 2, 0.75);
        ASSERT_TRUE (restore (core, doc.root));
        EXPECT_EQ (core.paramHelper->modMatrixDestinations[0], c.expected) << c.version << " " << c.stored;
        EXPECT_EQ (core.paramHelper->modMatrixSources[0], 2);
    }

    // No destination in any version.
    KivCore core;
    Document doc (7.5);
    // A row without attributes. The missing number has to read as -1, because 0 is a valid
    // parameter index and would connect the row.
    doc.program->createNewChildElement ("modmatrix")->createNewChildElement ("entry");
    ASSERT_TRUE (restore (core, doc.root));
    EXPECT_EQ (core.paramHelper->modMatrixDestinations[0], -1);
}

TEST (StateReader, MatrixAmountsReachParametersAndScaling)
{
    KivCore core;
    Document doc;
    auto* matrix = doc.program->createNewChildElement ("modmatrix");
    // Twelve rows for a matrix of ten, so the reader has to stop at its own size and not at the
    // end of the document.
    for (int i = 0; i < 12; ++i)
        matrixEntry (matrix, PI::filtercutoff, 1, 0.75);
    // An amount of 7 is clamped to 1, and the unknown source 99 in the next row falls back to 0.
    matrix->getChildElement (3)->setAttribute ("modmatrixamount", "7");
    matrix->getChildElement (4)->setAttribute ("modmatrixsourceid", "99");

    ASSERT_TRUE (restore (core, doc.root));
    auto& ph = *core.paramHelper;
    EXPECT_FLOAT_EQ (param (core, "mod_amount_index_start"), 0.75f);
    // 0.75 maps to 2 * 0.75 - 1 = 0.5, and cubed that is 0.125. The scaled amount is this value
    // times the range of the destination, and the displayed amount has to follow it.
    EXPECT_FLOAT_EQ (ph.modMatrixCurvedAmounts[0], 0.125f);
    EXPECT_FLOAT_EQ (ph.modMatrixScaledAmounts[0], 0.125f * ph.modMaxValues[PI::filtercutoff]);
    EXPECT_FLOAT_EQ (core.params->displayedModAmounts[0], ph.modMatrixScaledAmounts[0]);
    EXPECT_FLOAT_EQ (param (core, "mod_amount_index_start_3"), 1.0f);
    EXPECT_EQ (ph.modMatrixSources[4], 0);
    EXPECT_TRUE (ph.matrixChanged.load());
}

TEST (StateReader, TablesAndListsTakeTheirChildrenInOrder)
{
    KivCore core;
    Document doc;
    // Spelled with capitals on purpose: the writer uses lower case and the reader accepts both.
    auto* table = doc.program->createNewChildElement ("TuningTable");
    // Two entries more than the 128 notes. The child at position 5 has another tag but still fills
    // slot 5, since the table goes by position alone.
    for (int i = 0; i < 130; ++i)
        table->createNewChildElement (i == 5 ? "other" : "entry")->setAttribute ("tuning", i + 0.5);
    // Three kinds of unusable entry: no value, infinity, and a number too large for a double. Each
    // leaves its note untuned, so slots 7, 8 and 9 hold 7, 8 and 9.
    table->getChildElement (7)->removeAttribute ("tuning");
    table->getChildElement (8)->setAttribute ("tuning", "inf");
    table->getChildElement (9)->setAttribute ("tuning", "-1e400");
    // The name of the tuning comes from microtuningFileName on the program, not from the table
    // element.
    table->setAttribute ("name", "ignored");
    doc.program->setAttribute ("microtuningFileName", "Stretched.tun");

    auto* tunings = doc.program->createNewChildElement ("voicetunings");
    // Two more than the twelve voice tunings, so the surplus has to be ignored.
    for (int v = 0; v < 14; ++v)
        tunings->createNewChildElement ("voicetuning")->setAttribute ("attack", 0.75);
    tunings->getChildElement (1)->setAttribute ("cutoff", "2.0");

    ASSERT_TRUE (restore (core, doc.root));
    auto& mt = core.params->microtuning;
    EXPECT_EQ (mt.tuningTable[0], 0.5f);
    EXPECT_EQ (mt.tuningTable[5], 5.5f);
    EXPECT_EQ (mt.tuningTable[7], 7.0f);
    EXPECT_EQ (mt.tuningTable[8], 8.0f);
    EXPECT_EQ (mt.tuningTable[9], 9.0f);
    EXPECT_EQ (mt.tuningTable[127], 127.5f);
    EXPECT_EQ (mt.tuningName, "Stretched.tun");

    auto& vt = core.getVoiceTunings();
    EXPECT_FLOAT_EQ (vt.tunings[11].knobs[VoiceTuning::attackKnob], 0.75f);
    // The factor the voices use is derived from the knob, so it has to be renewed together with
    // it.
    EXPECT_FLOAT_EQ (vt.tunings[11].attackFactor, VoiceTuning::factorFromKnob (0.75f));
    // A stored 2.0 is clamped to the top of the knob's range. A knob the document doesn't mention,
    // such as decay below, goes to its middle position of 0.5.
    EXPECT_FLOAT_EQ (vt.tunings[1].knobs[VoiceTuning::cutoffKnob], 1.0f);
    EXPECT_FLOAT_EQ (vt.tunings[0].knobs[VoiceTuning::decayKnob], 0.5f);
}

TEST (StateReader, MidiMapReadsOneRunAndSkipsBadSlots)
{
    KivCore core;
    // The document has no entry for this slot, so the value must survive the restore.
    core.params->midiControllerMap[3] = 9;
    Document doc;
    auto* midimap = doc.root.createNewChildElement ("midimap");
    auto add = [midimap] (const char* tag, int cc, int target)
    {
        auto* e = midimap->createNewChildElement (tag);
        e->setAttribute ("controllernumber", cc);
        e->setAttribute ("param", target);
    };
    // Entry by entry: 7 is good, 300 is no controller slot, 999 and -4 are no parameters, and MAP
    // counts as map. The element with another tag ends the run, so the good entry for 12 behind it
    // is never read.
    add ("map", 7, 12);
    add ("map", 300, 12);
    add ("map", 8, 999);
    add ("map", 9, -4);
    add ("MAP", 10, 5);
    add ("other", 11, 5);
    add ("map", 12, 5);

    ASSERT_TRUE (restore (core, doc.root));
    const auto& map = core.params->midiControllerMap;
    EXPECT_EQ (map[7], 12);
    EXPECT_EQ (map[8], 0);
    EXPECT_EQ (map[9], 0);
    EXPECT_EQ (map[10], 5);
    EXPECT_EQ (map[12], 0);
    EXPECT_EQ (map[3], 9);
}

TEST (StateReader, LocksKeepTheirSections)
{
    KivCore core;
    // Four separate locks, two kept as parameters and two as plain flags. All are set before the
    // restore, because the reader goes by the locks of the instance.
    setParam (core, "midilearnlock", 1.0f);
    setParam (core, "matrixlock", 1.0f);
    core.params->microtuning.lockTuning = true;
    core.getVoiceTunings().voiceTuningEnabled = true;

    core.params->midiControllerMap[7] = 3;
    core.paramHelper->modMatrixDestinations[0] = 5;
    core.paramHelper->matrixConfigurationChanged();
    setParam (core, "mod_amount_index_start", 0.6f);
    core.params->microtuning.tuningTable[60] = 61.0f;
    core.params->microtuning.tuningName = "Mine.tun";
    core.getVoiceTunings().tunings[0].setKnob (VoiceTuning::pitchKnob, 0.9f);

    Document doc;
    doc.program->setAttribute ("microtuningFileName", "Theirs.tun");
    // The document tries to open the matrix lock. If it took effect, the lock would be lost on the
    // first restore.
    doc.program->setAttribute ("matrixlock", 0.0);
    // Despite its name the pointer refers to the map entry inside the midimap element.
    auto* midimap = doc.root.createNewChildElement ("midimap")->createNewChildElement ("map");
    midimap->setAttribute ("controllernumber", 7);
    midimap->setAttribute ("param", 20);
    matrixEntry (doc.program->createNewChildElement ("modmatrix"), 40, 1, 0.1);
    doc.program->createNewChildElement ("tuningtable")->createNewChildElement ("entry")->setAttribute ("tuning", 3.0);
    doc.program->createNewChildElement ("voicetunings")->createNewChildElement ("voicetuning")->setAttribute ("detune", 0.1);

    ASSERT_TRUE (restore (core, doc.root));
    EXPECT_EQ (core.params->midiControllerMap[7], 3);
    EXPECT_EQ (core.paramHelper->modMatrixDestinations[0], 5);
    EXPECT_FLOAT_EQ (param (core, "mod_amount_index_start"), 0.6f);
    EXPECT_FLOAT_EQ (param (core, "matrixlock"), 1.0f);
    EXPECT_EQ (core.params->microtuning.tuningTable[60], 61.0f);
    // The document holds 3.0 for this note, so 0.0 shows that not even the first entry was read.
    EXPECT_EQ (core.params->microtuning.tuningTable[0], 0.0f);
    EXPECT_EQ (core.params->microtuning.tuningName, "Mine.tun");
    EXPECT_FLOAT_EQ (core.getVoiceTunings().tunings[0].knobs[VoiceTuning::pitchKnob], 0.9f);
}

TEST (StateReader, WithoutATuningTableTheOldNameStaysOverAnUntunedTable)
{
    KivCore core;
    core.params->microtuning.tuningTable[1] = 1.5f;
    core.params->microtuning.tuningName = "Before.tun";
    Document doc;
    doc.program->setAttribute ("microtuningFileName", "After.tun");
    ASSERT_TRUE (restore (core, doc.root));
    // A document without a table puts the notes back to their own numbers, so 1.5 becomes 1.0. The
    // stored file name is taken only together with a table, so the name from before stays.
    EXPECT_EQ (core.params->microtuning.tuningTable[1], 1.0f);
    EXPECT_EQ (core.params->microtuning.tuningName, "Before.tun");
}

TEST (StateReader, ImposedNameWinsAndPathIsTakenWhileEmpty)
{
    KivCore core;
    Document doc;
    doc.program->setAttribute ("programname", "Stored");
    doc.program->setAttribute ("path", "/presets/Stored.kivsmpl");
    // The second argument replaces the stored program name. The path is taken from the document
    // because a fresh instance has none yet.
    ASSERT_TRUE (core.setStateInformationFromXml (&doc.root, "Imposed", {}));
    waitForLoads (core);
    EXPECT_EQ (core.params->programName, "Imposed");
    EXPECT_EQ (core.params->programPath, "/presets/Stored.kivsmpl");
}

TEST (StateReader, LayersAreSortedByLowKeyAndEmptyWithoutElements)
{
    KivCore core;
    Document doc;
    auto* layer = doc.layer (3);
    // Out of order and with a key that occurs twice: both zones at 10 are kept and come first
    // after sorting.
    for (int key : { 50, 10, 30, 10 })
        layer->createNewChildElement ("multisample")->setAttribute ("lowkey", key);

    ASSERT_TRUE (restore (core, doc.root));
    ASSERT_EQ (numMappings (core, 3), 4);
    EXPECT_EQ (mapping (core, 3, 0)->lowkey, 10);
    EXPECT_EQ (mapping (core, 3, 1)->lowkey, 10);
    EXPECT_EQ (mapping (core, 3, 2)->lowkey, 30);
    EXPECT_EQ (mapping (core, 3, 3)->lowkey, 50);
    // The saw of a fresh instance is gone as well. A layer the document doesn't describe is
    // emptied, not left as it was.
    for (int l = 0; l < 3; ++l)
        EXPECT_EQ (numMappings (core, l), 0) << l;
}

TEST (StateReader, DuplicateEmbeddedSamplesDoNotAddTheirAudioTwice)
{
    KivCore core;
    const float frames[] { 0.25f, -0.25f, 0.5f, -0.5f, 0.75f, -0.75f };
    // The count is in floats, so 6 values make 3 frames of two channels.
    const auto text = KivStateXml::encodeAudio (frames, 6);

    Document doc;
    auto* sampledata = doc.program->createNewChildElement ("sampledata");
    // Two records with the same url. Appending the second would give 6 frames and not 3.
    for (int i = 0; i < 2; ++i)
    {
        auto* s = sampledata->createNewChildElement ("sample");
        s->setAttribute ("url", "/gone/twice.wav");
        s->setAttribute ("samplerate", 22050.0);
        s->setAttribute ("loopend", "1e9");
        s->addTextElement (text);
    }
    auto* m = doc.layer (0)->createNewChildElement ("multisample");
    m->setAttribute ("url", "/gone/twice.wav");

    ASSERT_TRUE (restore (core, doc.root));
    auto* restored = mapping (core, 0, 0);
    ASSERT_EQ (restored->length, 3);
    // 6 floats of audio plus the overlap tail of 32 floats that is added on loading and not
    // counted in the length.
    EXPECT_EQ (restored->sampleData->audio.size(), 6u + 32u);
    // The stored loop end of 1e9 is cut to the last frame, which is 2 for a length of 3.
    EXPECT_EQ (restored->sampleData->loopend, 2);
    EXPECT_EQ (core.audioDataLoader->sampleDataContainer->getNumSampleData(), 1);
}

TEST (StateReader, BrokenEmbeddedAudio)
{
    struct Case
    {
        const char* name;
        juce::String text;
        const char* rate;
        int expectedFrames;
    };
    const float values[] { 0.1f, 0.2f, 0.3f, 0.4f, std::numeric_limits<float>::quiet_NaN(), 0.6f, 0.7f };
    const auto whole = KivStateXml::encodeAudio (values, 6);
    // Seven floats are 28 bytes, which makes three whole frames and 4 bytes left over. The NaN at
    // index 4 falls into the third frame, so this case also covers cleaning the values.
    const auto odd = KivStateXml::encodeAudio (values, 7); // not a multiple of 8 bytes
    const auto withNaN = KivStateXml::encodeAudio (values, 6);

    // Six floats are 24 bytes or 32 base64 characters. Cutting 5 leaves 27 characters, 20 whole
    // bytes and so 2 frames. A break after 12 characters leaves 9 bytes and 1 frame: the audio
    // decoded before the fault is kept. A sample rate out of range drops the whole sample.
    const Case cases[] {
        { "breaks off", whole.substring (0, whole.length() - 5), "44100", 2 },
        { "line break inside", whole.substring (0, 12) + "\n" + whole.substring (12), "44100", 1 },
        { "odd float count", odd, "44100", 3 },
        { "not base64", "%%%%", "44100", 0 },
        { "rate below 1000 Hz", whole, "500", 0 },
        { "rate NaN", whole, "nan", 0 },
    };

    for (auto& c : cases)
    {
        KivCore core;
        Document doc;
        auto* s = doc.program->createNewChildElement ("sampledata")->createNewChildElement ("sample");
        s->setAttribute ("url", "/gone/a.wav");
        s->setAttribute ("samplerate", c.rate);
        s->addTextElement (c.text);
        doc.layer (0)->createNewChildElement ("multisample")->setAttribute ("url", "/gone/a.wav");

        ASSERT_TRUE (restore (core, doc.root)) << c.name;
        auto* m = mapping (core, 0, 0);
        EXPECT_EQ (m->length, c.expectedFrames) << c.name;
        // A refused sample may leave the mapping without data, so the pointer has to be tested
        // before the values are read.
        if (m->sampleData != nullptr)
            for (float v : m->sampleData->audio)
                EXPECT_TRUE (std::isfinite (v)) << c.name;
    }

    // NaN values become silence.
    KivCore core;
    Document doc;
    auto* s = doc.program->createNewChildElement ("sampledata")->createNewChildElement ("sample");
    s->setAttribute ("url", "/gone/b.wav");
    s->setAttribute ("samplerate", 44100.0);
    s->addTextElement (withNaN);
    doc.layer (0)->createNewChildElement ("multisample")->setAttribute ("url", "/gone/b.wav");
    ASSERT_TRUE (restore (core, doc.root));
    ASSERT_EQ (mapping (core, 0, 0)->length, 3);
    // Index 4 is the first channel of the third frame. Only the bad value is replaced; the frame
    // itself stays and the length is still 3.
    EXPECT_EQ (mapping (core, 0, 0)->sampleData->audio[4], 0.0f);
}

TEST (StateReader, RefusedDocumentsLeaveTheSoundAsItIs)
{
    KivCore core;
    setParam (core, "filtercutoff", 0.33f);
    core.params->midiControllerMap[5] = 8;
    // Taken after the two changes above, so a refused document that resets the instance to its
    // defaults would be noticed.
    const auto before = documentText (core);

    // Four ways to miss the expected shape: another root tag, no programs element, an empty root,
    // and programs holding an element that is not a program. The check has to come before anything
    // is changed.
    juce::XmlElement wrongRoot ("other");
    wrongRoot.createNewChildElement ("programs")->createNewChildElement ("program");
    juce::XmlElement noPrograms ("kiv");
    noPrograms.createNewChildElement ("midimap");
    juce::XmlElement emptyRoot ("kiv");
    juce::XmlElement foreignProgram ("kiv");
    foreignProgram.createNewChildElement ("programs")->createNewChildElement ("preset");

    for (auto* doc : { &wrongRoot, &noPrograms, &emptyRoot, &foreignProgram })
    {
        EXPECT_FALSE (core.setStateInformationFromXml (doc, {}, {})) << doc->getTagName();
        EXPECT_EQ (documentText (core), before);
    }
    EXPECT_FALSE (core.setStateInformationFromXml (nullptr, {}, {}));

    // Host chunks: junk, a chunk of another format, 10 MB of junk, nothing.
    const std::string junk = "this is not a chunk";
    core.setStateInformation (junk.data(), (int) junk.size());
    EXPECT_TRUE (core.stateTracker->getLastMessage().contains ("State not restored"));

    juce::MemoryBlock foreign;
    // A well-formed chunk whose root element is foreign, so it gets past the unpacking and has to
    // be refused by the reader.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("other"), foreign);
    core.setStateInformation (foreign.getData(), (int) foreign.getSize());

    juce::MemoryBlock big;
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    juce::Random random (7);
    big.setSize (10 * 1024 * 1024);
    random.fillBitsRandomly (big.getData(), big.getSize());
    core.setStateInformation (big.getData(), (int) big.getSize());

    // The framework's block header in front of junk text.
    juce::MemoryOutputStream faked;
    faked.writeInt (0x21324356);
    // The length matches the text that follows, 655360 pieces of 8 bytes, so the header is
    // consistent and the text itself has to be refused. Its elements are never closed and nest
    // deeper with each piece.
    faked.writeInt (5 * 1024 * 1024);
    for (int i = 0; i < 5 * 1024 * 1024 / 8; ++i)
        faked.write ("<kiv><p ", 8);
    core.setStateInformation (faked.getData(), (int) faked.getDataSize());

    core.setStateInformation (nullptr, 0);
    // One comparison covers all the chunks above, since none of them may change anything.
    EXPECT_EQ (documentText (core), before);
}

TEST (StateReader, WildValuesAreClampedWhenTheDocumentIsAccepted)
{
    KivCore core;
    Document doc;
    // 1e400 is too large for a double and reads as infinity. Such a version must not keep the
    // document from being accepted.
    doc.root.setAttribute ("version", "1e400");
    doc.program->setAttribute ("filtercutoff", "1e400");
    doc.program->setAttribute ("numvoices", 99.0);
    doc.program->setAttribute ("volume", -3.0);
    doc.program->setAttribute ("samplepana", "nan");
    doc.program->setAttribute ("programname", 42);
    auto* m = doc.layer (1)->createNewChildElement ("multisample");
    m->setAttribute ("lowkey", "abc");
    m->setAttribute ("highkey", "1e10");
    m->setAttribute ("velocitystart", "--3");
    ASSERT_TRUE (restore (core, doc.root));

    EXPECT_FLOAT_EQ (param (core, "numvoices"), 1.0f);
    EXPECT_FLOAT_EQ (param (core, "volume"), 0.0f);
    // Only a finite value is asked for here, without fixing which one the parameter ends up with.
    EXPECT_TRUE (std::isfinite (param (core, "filtercutoff")));
    EXPECT_TRUE (std::isfinite (param (core, "samplepana")));
    EXPECT_EQ (core.params->programName, "42");
    auto* r = mapping (core, 1, 0);
    EXPECT_EQ (r->lowkey, 0);
    // Whole numbers are read up to the first character that isn't a digit, so 1e10 gives 1. The
    // texts abc and --3 start with no usable number and give 0.
    EXPECT_EQ (r->highkey, 1);
    EXPECT_EQ (r->velocitystart, 0);
}

TEST (StateReader, HostRestoreCountsAsLoadingUntilItsJobIsDone)
{
    TempFolder temp;
    KivCore a;
    for (int i = 0; i < 20; ++i)
    {
        const auto f = temp.file ("s" + juce::String (i) + ".wav");
        ASSERT_TRUE (writeWav (f, 20000));
        a.audioDataLoader->loadSampleOrRomAsync (f.getFullPathName(), a.audioDataLoader->addDefaultMapping (1), false, true);
    }
    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);

    KivCore b;
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // The job may already be done on a fast machine. Either it is still marked as running, or the
    // layer is complete with the 20 files and the mapping it had from the start.
    EXPECT_TRUE (b.stateTracker->isRestoring() || numMappings (b, 1) == 21);
    waitForLoads (b);
    EXPECT_FALSE (b.stateTracker->isRestoring());
    EXPECT_EQ (numMappings (b, 1), 21);
}

TEST (StateReader, ANewRestoreReplacesOneStillRunning)
{
    TempFolder temp;
    KivCore a;
    for (int i = 0; i < 30; ++i)
    {
        const auto f = temp.file ("s" + juce::String (i) + ".wav");
        ASSERT_TRUE (writeWav (f, 20000));
        a.audioDataLoader->loadSampleOrRomAsync (f.getFullPathName(), a.audioDataLoader->addDefaultMapping (2), false, true);
    }
    auto big = a.getStateInformationAsXml();

    KivCore b;
    Document small;
    small.layer (0)->createNewChildElement ("multisample")->setAttribute ("lowkey", 44);
    ASSERT_TRUE (b.setStateInformationFromXml (big.get(), {}, {}));
    // Started without a wait, while the 30 files of the first document may still be loading.
    ASSERT_TRUE (b.setStateInformationFromXml (&small.root, {}, {}));
    waitForLoads (b);
    // Nothing of the replaced restore may arrive late. The small document describes only the first
    // layer, so the third has to end up empty.
    EXPECT_EQ (numMappings (b, 2), 0);
    ASSERT_EQ (numMappings (b, 0), 1);
    EXPECT_EQ (mapping (b, 0, 0)->lowkey, 44);
}

TEST (StateReader, NestingGuard)
{
    struct Case
    {
        const char* text;
        int maxDepth;
        bool within;
    };
    // Depth counts elements open at the same time, so siblings don't add to it. Brackets in
    // attribute values, comments and CDATA don't count, nor does the XML declaration. In the case
    // of a, b, c and d inside unfinished tags, four openings stand against a limit of 3. A name
    // that starts with a digit counts like any other.
    const Case cases[] {
        { "<a><b><c/></b></a>", 3, true },
        { "<a><b><c/></b></a>", 2, false },
        { "<a/><b/><c/><d/>", 1, true },
        { "<a x=\"<b><c>\"><b/></a>", 2, true },
        { "<a><!-- <b><c><d> --><b/></a>", 2, true },
        { "<a><![CDATA[<b><c><d>]]></a>", 1, true },
        { "<?xml version=\"1.0\"?><a/>", 1, true },
        { "<a <b <c <d", 3, false },
        // The framework's parser reads "< b" as an element (a gap after "<").
        { "a < b < c", 2, true },
        { "a < b < c", 1, false },
        { "<1><2><3/></2></1>", 2, false },
    };
    for (auto& c : cases)
        EXPECT_EQ (KivStateXml::isNestingWithin (c.text, strlen (c.text), c.maxDepth), c.within) << c.text;

    // A written document passes.
    KivCore core;
    // Guards against a limit set too low for the documents the program writes itself.
    const auto text = core.getStateInformationAsXml()->toString();
    EXPECT_NE (KivStateXml::parseText (text), nullptr);
}

TEST (StateReader, DeeplyNestedInputIsRefusedWithoutCrashing)
{
    // Far deeper than any real document. A parser that calls itself for each level would run out
    // of stack on it, so the text has to be refused before it is parsed.
    const auto nested = juce::String::repeatedString ("<a>", 200000);

    TempFolder temp;
    KivCore core;
    const auto before = documentText (core);

    const auto file = temp.file ("deep.kivsmpl");
    // The same nesting comes in by two ways, first as a preset file and then as a host chunk,
    // because each has its own entry point.
    ASSERT_TRUE (file.replaceWithText ("<kiv><programs><program>" + nested));
    core.loadPresetByFile (file, true);
    EXPECT_TRUE (core.stateTracker->getLastMessage().contains ("not a KIV Sampler preset"));

    juce::MemoryOutputStream chunk;
    chunk.writeInt (0x21324356);
    // Header and length are correct, so only the nesting gives a reason to refuse the chunk.
    chunk.writeInt (nested.getNumBytesAsUTF8());
    chunk << nested;
    core.setStateInformation (chunk.getData(), (int) chunk.getDataSize());
    EXPECT_EQ (documentText (core), before);
}

TEST (StateReader, HostChunkFindsSamplesBesideTheDocumentsPreset)
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kiv-state-" + juce::Uuid().toDashedString());
    folder.createDirectory();
    const auto preset = folder.getChildFile ("songs/song.kivsmpl");
    preset.getParentDirectory().createDirectory();
    // The sample lies in a samples folder beside the preset. The document names a folder that
    // doesn't exist, so only the file name and the preset's path lead to it.
    ASSERT_TRUE (writeWav (preset.getParentDirectory().getChildFile ("samples/moved.wav"), 300));
    const auto later = folder.getChildFile ("later.wav");

    // A project saved with a preset whose samples have moved since, and with
    // a sample that was missing when it was saved.
    Document doc;
    doc.program->setAttribute ("path", preset.getFullPathName());
    auto* layer = doc.layer (0);
    layer->createNewChildElement ("multisample")->setAttribute ("url", "/nowhere/any/more/moved.wav");
    layer->createNewChildElement ("multisample")->setAttribute ("url", later.getFullPathName());
    ASSERT_TRUE (writeWav (later, 200));

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (doc.root, chunk);

    // A new instance: no preset loaded, so no preset path of its own.
    KivCore core;
    // Makes sure that the search can't succeed through a path the instance already had. It has to
    // use the one in the document.
    ASSERT_TRUE (core.params->programPath.isEmpty());
    core.setStateInformation (chunk.getData(), (int) chunk.getSize());
    waitForLoads (core);

    ASSERT_EQ (numMappings (core, 0), 2);
    for (int i = 0; i < 2; ++i)
    {
        auto* m = mapping (core, 0, i);
        EXPECT_GT (m->length, 0) << m->url << " " << m->statusText;
        EXPECT_TRUE (m->statusText.isEmpty()) << m->statusText;
    }
    // The mapping now holds the place where the file was found, so the next save stores the path
    // that works.
    EXPECT_EQ (mapping (core, 0, 0)->url, preset.getParentDirectory().getChildFile ("samples/moved.wav").getFullPathName());
    EXPECT_TRUE (core.paramHelper->allSamplesFound);
    folder.deleteRecursively();
}

// A host that saves while a restore's samples are still loading must store
// the sound being restored, not the one before it, and must not wait.
TEST (StateReader, ASaveDuringARestoreAnswersWithTheRestoredDocumentAtOnce)
{
    TempFolder temp;
    const auto f = temp.file ("held.wav");
    ASSERT_TRUE (writeWav (f, 20000));

    KivCore a;
    a.audioDataLoader->loadSampleOrRomAsync (f.getFullPathName(), a.audioDataLoader->addDefaultMapping (1), false, true);
    // A name the second instance doesn't have, so an answer with its old state can't pass for the
    // restored one.
    a.changeProgramName (0, "Being restored");
    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);
    const auto restored = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (restored, nullptr);

    KivCore b;
    juce::MemoryBlock before;
    // Gives the instance a complete document of its old sound, the wrong answer it could fall back
    // on during the restore.
    b.getStateInformation (before);
    {
        // The restore's sample read waits for this lock.
        const juce::ScopedLock holdReads (b.audioDataLoader->sampleLoader->getFillLock());
        b.setStateInformation (chunk.getData(), (int) chunk.getSize());

        // Both entry points a host can save through are tried while the restore is held up.
        for (int i = 0; i < 2; ++i)
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            juce::MemoryBlock during;
            if (i == 0)
                b.getStateInformation (during);
            else
                b.getCurrentProgramStateInformation (during);
            // This thread holds the lock the restore needs, so a save that waited for the restore
            // would never return. The limit catches one that waits for a while and then gives up.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
            const auto answer = juce::AudioProcessor::getXmlFromBinary (during.getData(), (int) during.getSize());
            ASSERT_NE (answer, nullptr);
            EXPECT_TRUE (answer->isEquivalentTo (restored.get(), false));
        }
        // Confirms that both saves really happened in the middle of the restore.
        EXPECT_TRUE (b.stateTracker->isRestoring());
    }

    // Has to stand outside the block above: the restore can't finish until the lock is released.
    waitForLoads (b);
    EXPECT_EQ (numMappings (b, 1), 2);
    EXPECT_EQ (mapping (b, 1, 1)->url, f.getFullPathName());

    // Once the restore is done the state is written from the instrument again.
    b.changeProgramName (0, "Edited afterwards");
    // The new name must show up, so the document remembered for the restore may no longer be
    // handed out.
    const auto after = b.getStateInformationAsXml();
    EXPECT_EQ (after->getChildByName ("programs")->getFirstChildElement()->getStringAttribute ("programname"),
               "Edited afterwards");
}

// A sample path naming a FIFO blocked the restore job in the open; every
// later restore, save and the instance's destruction then waited for ever.
// A watchdog opens the FIFO's other end after a while, so a regression fails
// instead of hanging the run.
TEST (StateReader, AFifoNamedAsASampleNeverBlocks)
{
    TempFolder temp;
    const auto fifo = temp.file ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    std::atomic<bool> done { false }, watchdogFired { false };
    std::thread watchdog (
        [&]
        {
            // Waits up to 1000 * 10 ms, about ten seconds, and stops early once the test is done.
            // That is longer than the five seconds allowed below, so a blocked read fails on time
            // as well.
            for (int i = 0; i < 1000 && ! done; ++i)
                juce::Thread::sleep (10);
            while (! done)
            {
                // Opening a FIFO for writing without blocking fails while nobody has it open for
                // reading. Success therefore means that a read is stuck on it, and closing this
                // end lets that read return.
                const int fd = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                {
                    watchdogFired = true;
                    ::close (fd);
                }
                juce::Thread::sleep (10);
            }
        });

    juce::MemoryBlock chunk;
    {
        KivCore a;
        // A document from a real instance is altered in one place, so the FIFO is the only unusual
        // thing in it.
        auto document = a.getStateInformationAsXml();
        auto* layer = document->getChildByName ("programs")->getFirstChildElement()->getChildByName ("samplelayer1");
        auto* zone = layer->getChildByName ("multisamples")->getFirstChildElement();
        ASSERT_NE (zone, nullptr);
        zone->setAttribute ("url", fifo.getFullPathName());
        zone->setAttribute ("isromsample", 0);
        setParam (a, "includewaveinpreset", 0.0f);
        juce::AudioProcessor::copyXmlToBinary (*document, chunk);
    }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        // Held by pointer so that the destruction can be made to happen inside the measured time.
        auto b = std::make_unique<KivCore>();
        b->setStateInformation (chunk.getData(), (int) chunk.getSize());
        juce::MemoryBlock saved;
        b->getStateInformation (saved);
        // A second restore has to get past the first, which may still be busy with the FIFO.
        b->setStateInformation (chunk.getData(), (int) chunk.getSize());
        waitForLoads (*b);

        ASSERT_EQ (numMappings (*b, 1), 1);
        EXPECT_EQ (mapping (*b, 1, 0)->url, fifo.getFullPathName());
        // The FIFO is reported like a file in an unknown format, and the mapping stays in the
        // layer with no audio.
        EXPECT_EQ (mapping (*b, 1, 0)->statusText, "Invalid Format");
        EXPECT_EQ (mapping (*b, 1, 0)->length, 0);

        b->getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        // A sample that can't be loaded keeps its path through the next save, so the project
        // doesn't lose it.
        EXPECT_TRUE (xml->toString().contains (fifo.getFullPathName()));
        b.reset();
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);

    // Must be set before the join, because the watchdog loops until it sees this flag.
    done = true;
    watchdog.join();
    EXPECT_FALSE (watchdogFired.load()) << "a read waited on the FIFO";
}
