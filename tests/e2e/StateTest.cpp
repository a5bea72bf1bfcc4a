// The instrument's state through kivhost on the built plug-in: the chunk of a
// fresh instance, round trips with and without embedded audio, migrations of
// older documents, broken chunks and the user settings file. Every run has a
// home folder of its own.

#include "e2e/KivhostRunner.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
#ifdef KIV_PLUGIN_PATH
// The build passes the path in as a string literal, and it becomes the first argument of each
// kivhost run below.
const char* const pluginPath = KIV_PLUGIN_PATH;
#else
const char* const pluginPath = "";
#endif

// Drives the plug-in through kivhost's command line and judges the chunks it saves, as XML. The
// usual path is savedState for a valid document, an edit of its XML, writeChunk to turn it back
// into a chunk, and savedState with --load-state to see what the plug-in makes of it. All files of
// a test lie below dir.
class StateE2E : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name and creates nothing, which is why a directory
        // can be made at that path.
        dir = juce::File::createTempFile ("kiv-state-e2e");
        ASSERT_TRUE (dir.createDirectory());
        // Kept before HOME is changed: the environment belongs to the whole test process, so a
        // later test would otherwise inherit a folder that TearDown has deleted.
        savedHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        home = dir.getChildFile ("home");
        ASSERT_TRUE (home.createDirectory());
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        ::setenv ("HOME", savedHome.toRawUTF8(), 1);
        // One call removes the chunks, the audio and the home folder, as they all lie below dir.
        dir.deleteRecursively();
    }

    // Only builds the path. A name with a folder in it, such as samples/tone.wav, needs its parent
    // created by the caller.
    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    // Takes the arguments by value, so the plug-in path can go in front without changing the
    // caller's list. A failed run is reported with its command and output, but the test goes on
    // with the run returned.
    KivhostRun runOk (juce::StringArray args) const
    {
        args.insert (0, pluginPath);
        auto run = KivhostRunner::run (args);
        EXPECT_EQ (run.exitCode, 0) << args.joinIntoString (" ") << "\n" << run.output;
        return run;
    }

    // The state a fresh instance saves, or after the given steps.
    std::unique_ptr<juce::XmlElement> savedState (juce::StringArray args, const juce::String& name = "saved.bin") const
    {
        // The save goes after the caller's own steps. A test that needs two saved files must name
        // them, since the default name is overwritten by the next call. The result is null if no
        // valid chunk was written.
        args.add ("--save-state");
        args.add (file (name).getFullPathName());
        runOk (args);
        return readChunk (file (name));
    }

    // Null means either that the file could not be read or that its bytes are not a JUCE XML
    // chunk; callers can't tell the two apart.
    static std::unique_ptr<juce::XmlElement> readChunk (const juce::File& f)
    {
        juce::MemoryBlock data;
        if (! f.loadFileAsData (data))
            return nullptr;
        return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
    }

    // The reverse of readChunk: copyXmlToBinary puts JUCE's header in front of the XML text. An
    // existing file of that name is replaced.
    juce::File writeChunk (const juce::XmlElement& doc, const juce::String& name) const
    {
        juce::MemoryBlock data;
        juce::AudioProcessor::copyXmlToBinary (doc, data);
        auto f = file (name);
        EXPECT_TRUE (f.replaceWithData (data.getData(), data.getSize()));
        return f;
    }

    // Null in gives null out, so lookups can be nested and checked once at the end. Takes the
    // first match and ignores the case of the tag.
    static juce::XmlElement* child (const juce::XmlElement* e, const juce::String& name)
    {
        if (e != nullptr)
            for (auto* c : e->getChildIterator())
                if (c->getTagName().equalsIgnoreCase (name))
                    return c;
        return nullptr;
    }

    static juce::XmlElement* program (const juce::XmlElement* root) { return child (child (root, "programs"), "program"); }

    // The two channels differ in frequency, level and phase, so swapped or merged channels would
    // change the data. The left one starts at zero and reaches its first peak of 0.5 near frame
    // 157, where 0.01 * 157 is about a quarter turn.
    static bool writeWav (const juce::File& f, int frames)
    {
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
        {
            buffer.setSample (0, i, std::sin (0.01f * (float) i) * 0.5f);
            buffer.setSample (1, i, std::cos (0.013f * (float) i) * 0.25f);
        }
        return KivhostRunner::writeWav (f, buffer, 44100.0);
    }

    juce::File dir, home;
    juce::String savedHome;
};
} // namespace

TEST_F (StateE2E, FreshInstanceChunk)
{
    const auto doc = savedState ({});
    ASSERT_NE (doc, nullptr);
    EXPECT_EQ (doc->getTagName(), "kiv");
    // The default of -1 makes a missing attribute fail instead of passing as program 0.
    EXPECT_EQ (doc->getIntAttribute ("curprogram", -1), 0);
    EXPECT_EQ (doc->getDoubleAttribute ("version"), 9.0);
    // Fatal, because the lines below and the last check of the test index both children directly.
    ASSERT_EQ (doc->getNumChildElements(), 2);
    EXPECT_EQ (doc->getChildElement (0)->getTagName(), "programs");
    EXPECT_EQ (doc->getChildElement (1)->getTagName(), "midimap");

    auto* p = program (doc.get());
    ASSERT_NE (p, nullptr);
    EXPECT_TRUE (p->hasAttribute ("path"));
    EXPECT_EQ (p->getStringAttribute ("programname"), "Startup");
    EXPECT_TRUE (p->hasAttribute ("category"));
    EXPECT_TRUE (p->hasAttribute ("microtuningFileName"));
    // The four are the text attributes checked above: path, programname, category and
    // microtuningFileName. An attribute added to or dropped from the saved program fails here,
    // even if its name is checked nowhere.
    EXPECT_EQ (p->getNumAttributes(), 230 + 4);
    EXPECT_TRUE (p->hasAttribute ("filtercutoff"));
    EXPECT_TRUE (p->hasAttribute ("lowPassa"));
    EXPECT_FALSE (p->hasAttribute ("mod_amount_index_start"));
    EXPECT_FALSE (p->hasAttribute ("midilearn"));

    auto* layerA = child (child (p, "samplelayer0"), "multisamples");
    ASSERT_NE (layerA, nullptr);
    ASSERT_EQ (layerA->getNumChildElements(), 1);
    EXPECT_EQ (layerA->getChildElement (0)->getStringAttribute ("url"), "Saw");
    EXPECT_EQ (layerA->getChildElement (0)->getIntAttribute ("isromsample"), 1);
    // Layers 1 to 3 are not empty lists: each holds one zone with no url. Other tests rely on that
    // zone being there to edit.
    for (int layer = 1; layer < 4; ++layer)
    {
        auto* ms = child (child (p, "samplelayer" + juce::String (layer)), "multisamples");
        ASSERT_NE (ms, nullptr);
        EXPECT_EQ (ms->getNumChildElements(), 1) << layer;
        EXPECT_EQ (ms->getChildElement (0)->getStringAttribute ("url"), "") << layer;
    }

    EXPECT_EQ (child (p, "voicetunings")->getNumChildElements(), 12);
    EXPECT_EQ (child (p, "modmatrix")->getNumChildElements(), 10);
    EXPECT_EQ (child (p, "tuningtable")->getNumChildElements(), 128);
    EXPECT_EQ (doc->getChildElement (1)->getNumChildElements(), 256);
}

TEST_F (StateE2E, RestoreThenSaveAtOnceGivesTheSameDocument)
{
    // Values are changed first, so that a restore which did nothing could not pass by saving the
    // fresh document again. Parameter 7 is the filtercutoff attribute read back at the end.
    const auto first = savedState ({ "--set", "7=0.3", "--set", "4=0.5" }, "first.bin");
    ASSERT_NE (first, nullptr);

    // Loading and saving in one run: the save comes right after the restore.
    const auto second = savedState ({ "--load-state", file ("first.bin").getFullPathName() }, "second.bin");
    ASSERT_NE (second, nullptr);
    EXPECT_GT (second->getNumChildElements(), 0);
    // Compares the whole text, so the order of elements and attributes counts as well as the
    // values.
    EXPECT_EQ (first->toString(), second->toString());
    EXPECT_NEAR (program (second.get())->getDoubleAttribute ("filtercutoff"), 0.3, 1e-6);
}

TEST_F (StateE2E, EmbeddedAudioRoundTripsBitForBit)
{
    // A document that maps a file, restored with embedding switched on.
    const auto wav = file ("samples/tone.wav");
    ASSERT_TRUE (wav.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeWav (wav, 3000));

    auto base = savedState ({}, "base.bin");
    // Points into the tree owned by base, so edits to the zone are what writeChunk stores below.
    auto* layerB = child (child (program (base.get()), "samplelayer1"), "multisamples");
    auto* zone = layerB->getChildElement (0);
    zone->setAttribute ("url", wav.getFullPathName());
    // The lowest key of the zone is also the key of the note played at the end.
    zone->setAttribute ("lowkey", 40);
    writeChunk (*base, "mapped.bin");

    // Parameter 188 is the embedding switch. The wait gives the sample time to load before the
    // save, which can only embed audio it has.
    const auto embedded = savedState ({ "--load-state", file ("mapped.bin").getFullPathName(), "--set", "188=1", "--wait", "1" },
                                      "embedded.bin");
    auto* sampledata = child (program (embedded.get()), "sampledata");
    ASSERT_NE (sampledata, nullptr);

    juce::XmlElement* toneSample = nullptr;
    // The document may hold audio for other zones too, so the entry is found by its url and not by
    // its position.
    for (auto* s : sampledata->getChildIterator())
        if (s->getStringAttribute ("url") == wav.getFullPathName())
            toneSample = s;
    ASSERT_NE (toneSample, nullptr);
    juce::MemoryOutputStream audio;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (audio, toneSample->getAllSubText()));
    // Eight bytes a frame, four for each of the two channels: 3000 frames make 24,000 bytes.
    ASSERT_EQ (audio.getDataSize(), 3000u * 8u);

    // The file goes; the audio comes back from the document alone.
    ASSERT_TRUE (wav.deleteFile());
    // This run does not set parameter 188 again, so equal documents show that the switch and the
    // audio both come back from the chunk. The audio is part of the compared text, which makes the
    // check bit for bit.
    const auto again = savedState ({ "--load-state", file ("embedded.bin").getFullPathName(), "--wait", "1" }, "again.bin");
    EXPECT_EQ (embedded->toString(), again->toString());

    // And it sounds: with layer A off, key 40 plays layer B's zone.
    const auto run = runOk ({ "--load-state", file ("embedded.bin").getFullPathName(), "--set", "59=0", "--set", "80=1", "--wait",
                              "0.5", "--note", "40:100:0:0.5", "--seconds", "0.6", "--out", file ("out.wav").getFullPathName() });
    const auto rendered = run.records ("rendered");
    ASSERT_EQ (rendered.size(), 1u);
    // Field 3 of the record is the peak level; anything above zero means the zone played.
    EXPECT_GT (rendered[0][3].getDoubleValue(), 0.0);
}

// A host that restores a state and renders offline at once (a bounce, a
// freeze) hears the restored sound from the first frame, run after run: for
// a sample file, audio embedded in the state and a built-in wave.
TEST_F (StateE2E, OfflineRendersRightAfterARestoreSoundFromTheFirstFrame)
{
    const auto wav = file ("samples/tone.wav");
    ASSERT_TRUE (wav.getParentDirectory().createDirectory());
    ASSERT_TRUE (writeWav (wav, 44100));

    // builtin.bin stays as the fresh instance wrote it, with the Saw wave on layer A, and serves
    // as the built-in case. The edits below go to file.bin.
    auto base = savedState ({}, "builtin.bin");
    ASSERT_NE (base, nullptr);
    auto* zone = child (child (program (base.get()), "samplelayer0"), "multisamples")->getChildElement (0);
    zone->setAttribute ("url", wav.getFullPathName());
    // The fresh zone is marked as a built-in wave; the flag is cleared so that the url names a
    // file.
    zone->setAttribute ("isromsample", 0);
    writeChunk (*base, "file.bin");
    const auto embedded = savedState ({ "--load-state", file ("file.bin").getFullPathName(), "--set", "188=1", "--wait", "1" },
                                      "embedded.bin");
    // Stops here if nothing was embedded, as the embedded case would then test nothing.
    ASSERT_NE (child (program (embedded.get()), "sampledata"), nullptr);

    // The order matters: file.bin needs the sample on disk, and the turn of embedded.bin deletes
    // it.
    const char* const states[] { "file.bin", "embedded.bin", "builtin.bin" };
    constexpr int runs = 50, workers = 5;

    for (auto* state : states)
    {
        SCOPED_TRACE (state);
        // The embedded state must not find the file.
        if (juce::String (state) == "embedded.bin")
            ASSERT_TRUE (wav.deleteFile());

        // The workers share this counter and the text of misses, one atomic and one behind the
        // mutex. The test's verdict is given after the join, on the main thread.
        std::atomic<int> sounding { 0 };
        std::mutex missesLock;
        juce::String misses;
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
        {
            // w is captured by value because the loop changes it while threads start. The rest is
            // captured by reference and outlives the threads, which are joined in the same turn of
            // the loop.
            threads.emplace_back (
                [&, w]
                {
                    // Worker w takes every fifth run, so no two share one: worker 2 does 2, 7, 12
                    // and so on up to 47, ten runs each.
                    for (int r = w; r < runs; r += workers)
                    {
                        // The state and run number are in the name, because five renders write at
                        // the same time.
                        const auto out = file (juce::String (state) + juce::String (r) + ".wav");
                        // No wait between the restore and the render, which is the case under
                        // test. Called without runOk, so a failed run is counted as a miss along
                        // with its details.
                        const auto run = KivhostRunner::run ({ pluginPath, "--load-state", file (state).getFullPathName(),
                                                               "--note", "60:127:0:0.2", "--seconds", "0.2", "--offline", "--out",
                                                               out.getFullPathName() });
                        const auto audio = KivhostRunner::readAudio (out);
                        // 176 frames are 4 ms at 44.1 kHz. A missing or shorter file gives -1,
                        // which can't pass for sound.
                        const auto peak = audio.getNumSamples() > 176 ? audio.getMagnitude (0, 0, 176) : -1.0f;
                        if (run.succeeded() && peak > 0.01f)
                            ++sounding;
                        else
                        {
                            // Which run and how, so that a rare miss can be told apart.
                            const std::lock_guard<std::mutex> lock (missesLock);
                            misses << "run " << r << ": exit " << run.exitCode << (run.timedOut ? " (timed out)" : "")
                                   << (run.signal != 0 ? " (signal " + juce::String (run.signal) + ")" : juce::String())
                                   << ", first 4 ms peak " << peak << ", output: " << run.output.getLastCharacters (400) << "\n";
                        }
                        out.deleteFile();
                    }
                });
        }
        for (auto& t : threads)
            t.join();
        EXPECT_EQ (sounding.load(), runs) << misses;
    }
}

TEST_F (StateE2E, OlderDocumentsAreMigrated)
{
    auto doc = savedState ({}, "base.bin");
    // A current document with an old version number: the plug-in must treat the values below as
    // version 7.5 would have stored them.
    doc->setAttribute ("version", 7.5);
    auto* matrix = child (program (doc.get()), "modmatrix");
    // One value for each outcome: 210 comes back as 180, 280 comes back as -1, and 150 stays as it
    // is.
    const int stored[] { 210, 280, 150 };
    for (int i = 0; i < 3; ++i)
        matrix->getChildElement (i)->setAttribute ("parameterid", stored[i]);
    writeChunk (*doc, "v75.bin");

    const auto migrated = savedState ({ "--load-state", file ("v75.bin").getFullPathName(), "--wait", "1" }, "v75-saved.bin");
    auto* m = child (program (migrated.get()), "modmatrix");
    EXPECT_EQ (m->getChildElement (0)->getIntAttribute ("parameterid"), 180);
    EXPECT_EQ (m->getChildElement (1)->getIntAttribute ("parameterid"), -1);
    EXPECT_EQ (m->getChildElement (2)->getIntAttribute ("parameterid"), 150);
    // The save carries the current version, so the next load does not take the migrated ids for
    // old ones.
    EXPECT_EQ (migrated->getDoubleAttribute ("version"), 9.0);

    auto six = savedState ({}, "base6.bin");
    six->setAttribute ("version", "6.0");
    program (six.get())->setAttribute ("effecteqhp", 0.5);
    writeChunk (*six, "v6.bin");
    const auto fromSix = savedState ({ "--load-state", file ("v6.bin").getFullPathName(), "--wait", "1" }, "v6-saved.bin");
    // The expected value is rounded to four places, hence the wider tolerance.
    EXPECT_NEAR (program (fromSix.get())->getDoubleAttribute ("effecteqhp"), 0.5876, 1e-4);

    auto one = savedState ({}, "base1.bin");
    one->setAttribute ("version", 1.0);
    auto* p1 = program (one.get());
    // Each value has a result of its own below: 0.5 becomes one third, the pan of 0.2 becomes 0.8,
    // as 1 - 0.2, and the delay amount of 0.8 is halved to 0.4.
    p1->setAttribute ("sampleresamplermode", 0.5);
    p1->setAttribute ("samplepana", 0.2);
    p1->setAttribute ("effectdelayamount", 0.8);
    writeChunk (*one, "v1.bin");
    const auto fromOne = savedState ({ "--load-state", file ("v1.bin").getFullPathName(), "--wait", "1" }, "v1-saved.bin");
    auto* q = program (fromOne.get());
    EXPECT_NEAR (q->getDoubleAttribute ("sampleresamplermode"), 1.0 / 3.0, 1e-6);
    EXPECT_NEAR (q->getDoubleAttribute ("samplepana"), 0.8, 1e-6);
    EXPECT_NEAR (q->getDoubleAttribute ("effectdelayamount"), 0.4, 1e-6);
    EXPECT_NEAR (q->getDoubleAttribute ("filtermodea"), 0.2, 1e-6);
}

TEST_F (StateE2E, BrokenChunksLeaveTheStartupSound)
{
    const auto fresh = savedState ({}, "fresh.bin");

    juce::MemoryOutputStream deep;
    // JUCE's own chunk header: the magic number, then the text length, 200,000 tags of three
    // bytes. With a valid header the text gets as far as the XML parser, where a parser that
    // recurses for each open tag may run out of stack.
    deep.writeInt (0x21324356);
    deep.writeInt (600000);
    for (int i = 0; i < 200000; ++i)
        deep << "<a>";

    juce::MemoryBlock junk (10 * 1024 * 1024);
    // The fixed seed gives the same ten megabytes on every run, so a failure can be repeated.
    juce::Random (3).fillBitsRandomly (junk.getData(), junk.getSize());

    // Both of these are well-formed chunks: one has the wrong root tag, the other the right root
    // with nothing in it.
    juce::XmlElement foreign ("other");
    juce::XmlElement noPrograms ("kiv");

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "deep.bin", deep.getMemoryBlock() },
        { "junk.bin", junk },
        { "text.bin", juce::MemoryBlock ("not a chunk", 11) },
    };

    for (auto& c : cases)
    {
        // Written as raw bytes, since writeChunk would give them a valid header.
        ASSERT_TRUE (file (c.first).replaceWithData (c.second.getData(), c.second.getSize()));
        // runOk also expects exit code 0 here, so a broken chunk must not bring the host down
        // either.
        const auto after = savedState ({ "--load-state", file (c.first).getFullPathName() }, juce::String ("after-") + c.first);
        ASSERT_NE (after, nullptr) << c.first;
        EXPECT_EQ (after->toString(), fresh->toString()) << c.first;
    }

    for (auto* doc : { &foreign, &noPrograms })
    {
        const auto f = writeChunk (*doc, "doc.bin");
        const auto after = savedState ({ "--load-state", f.getFullPathName() }, "after-doc.bin");
        EXPECT_EQ (after->toString(), fresh->toString()) << doc->getTagName();
    }
}

TEST_F (StateE2E, SettingsFileIsCreatedAndSurvivesARestart)
{
    const auto settings = home.getChildFile (".vemora/KIV-Sampler.xml");
    // Makes sure that the file found after the run was created by it. The path is below the test's
    // own home, so the user's real settings stay out of it.
    ASSERT_FALSE (settings.exists());
    runOk ({ "--list" });
    ASSERT_TRUE (settings.existsAsFile());

    auto xml = juce::parseXML (settings);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    ASSERT_EQ (xml->getNumChildElements(), 1);
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("name"), "specialPresetsDirectory");
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("val"),
               "enter presets directory path here (needs write permissions)!");

    // Values the user set survive the next start untouched.
    auto* colour = xml->createNewChildElement ("VALUE");
    // The value is larger than a signed 32-bit integer holds, so a settings file that is rewritten
    // through one would show a difference.
    colour->setAttribute ("name", "knobcolour5");
    colour->setAttribute ("val", "4278190335");
    ASSERT_TRUE (xml->writeTo (settings));
    runOk ({ "--list" });
    auto again = juce::parseXML (settings);
    ASSERT_NE (again, nullptr);
    // With false, the order of attributes counts too: the second start must neither drop, add nor
    // reorder anything.
    EXPECT_TRUE (again->isEquivalentTo (xml.get(), false));
}
