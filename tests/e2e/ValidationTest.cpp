// A host validation suite through kivhost, after what strict plug-in
// validators check: identity and parameters, state round trips, processing at
// every common rate and block size (and blocks larger than prepared), clean
// output, automation of every parameter, program and state changes and the
// editor while playing, and a long render with no growth in memory. Each
// check prints one summary line.

#include "e2e/KivPluginTest.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <cmath>
#include <cstdio>

namespace
{
// The name is padded to 44 columns so that the results line up. The flush gets the line out even
// if a later check brings the process down.
void summary (const juce::String& check, const juce::String& result)
{
    std::printf ("[ validation ] %-44s %s\n", check.toRawUTF8(), result.toRawUTF8());
    std::fflush (stdout);
}

// The "output" record: non-finite and subnormal samples of the render.
struct OutputCheck
{
    // The counts start at -1, so a run without an output record is not clean. The levels start at
    // 0, so a run without a rendered record fails the checks for a minimum rms.
    juce::int64 nonFinite = -1, subnormal = -1;
    double peak = 0.0, rms = 0.0;

    // Reads the first record of each kind: fields 0 and 1 of output, fields 3 and 4 of rendered.
    static OutputCheck of (const KivhostRun& run)
    {
        OutputCheck c;
        const auto output = run.records ("output");
        if (! output.empty())
        {
            c.nonFinite = output.front()[0].getLargeIntValue();
            c.subnormal = output.front()[1].getLargeIntValue();
        }
        const auto rendered = run.records ("rendered");
        if (! rendered.empty())
        {
            c.peak = rendered.front()[3].getDoubleValue();
            c.rms = rendered.front()[4].getDoubleValue();
        }
        return c;
    }

    // Says nothing about level: silence is clean, so tests that need sound check rms as well.
    bool clean() const { return nonFinite == 0 && subnormal == 0; }
};

// A chord held over most of the render, a second one later, some wheel.
juce::StringArray chordArgs (double seconds)
{
    // A note is key, velocity, start and length in seconds. For a render of 0.5 s, key 48 sounds
    // from 0 for 0.35 s and key 72 starts at 0.15 s for 0.1 s. The controller is the modulation
    // wheel at half, and the bend of 12000 lies above the centre of 8192.
    return {
        "--note", "48:100:0:" + juce::String (seconds * 0.7),    "--note",      "55:90:0.01:" + juce::String (seconds * 0.6),
        "--note", "64:110:0.02:" + juce::String (seconds * 0.5), "--note",      "72:70:" + juce::String (seconds * 0.3) + ":0.1",
        "--cc",   "1:1:64:" + juce::String (seconds * 0.2),      "--pitchbend", "1:12000:" + juce::String (seconds * 0.4)
    };
}

// Every sample of the rendered files, as a validator compares them.
double maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Different shapes can't be compared sample by sample; the huge value fails each limit used
    // here and shows up in the summary.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return 1e9;
    double d = 0.0;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, (double) std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return d;
}

// A host chunk's XML, and the chunk of an XML document.
std::unique_ptr<juce::XmlElement> chunkXml (const juce::File& chunk)
{
    juce::MemoryBlock data;
    if (! chunk.loadFileAsData (data))
        return nullptr;
    return juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
}

bool writeChunk (const juce::XmlElement& xml, const juce::File& file)
{
    // Returns the result instead of checking it, so that each caller chooses how a failed write
    // ends its test.
    juce::MemoryBlock data;
    juce::AudioProcessor::copyXmlToBinary (xml, data);
    return file.replaceWithData (data.getData(), data.getSize());
}

// False if either file can't be read, so two saves that both failed do not count as equal.
bool sameFile (const juce::File& a, const juce::File& b)
{
    juce::MemoryBlock x, y;
    return a.loadFileAsData (x) && b.loadFileAsData (y) && x == y;
}

// An X server is found through this variable; the editor test is skipped without it.
bool haveDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty(); }
} // namespace

// Builds sample files and states on disk, hands them to kivhost through host(), and judges the
// records the run prints and the files it leaves. The tests share no data; each writes what it
// needs below dir.
class Validation : public KivPluginTest
{
protected:
    // A looped stereo sample on disk, for states that name a file.
    juce::File writeSample (const juce::String& name)
    {
        // Half a second at 44.1 kHz. The steps of 0.0627 and 0.0411 radians a frame are about 440
        // Hz on the left and 288 Hz on the right, so the channels can be told apart.
        juce::AudioBuffer<float> tone (2, 22050);
        for (int i = 0; i < tone.getNumSamples(); ++i)
        {
            tone.setSample (0, i, 0.5f * std::sin (0.0627f * (float) i));
            tone.setSample (1, i, 0.5f * std::sin (0.0411f * (float) i));
        }
        const auto file = dir.getChildFile (name);
        EXPECT_TRUE (KivhostRunner::writeWav (file, tone, 44100.0));
        return file;
    }

    // A state whose layer B plays `sample`: the plug-in's own chunk with one
    // zone pointed at the file.
    juce::File stateWithSample (const juce::File& sample, const juce::String& name, bool embed)
    {
        // A file apart from the one returned: the plug-in writes this one, and the edited copy
        // gets the plain name.
        const auto base = dir.getChildFile ("base-" + name + ".bin");
        auto args = juce::StringArray { "--set", "Enabled Layer B=1", "--set",        "Filter A=0.3",
                                        "--set", "Reverb On=1",       "--save-state", base.getFullPathName() };
        // Only turns the switch on. The zone gets its url after this run, so the tone's audio is
        // not in the state returned; it can enter a document only when a later run loads this
        // state and saves again.
        if (embed)
            args.addArray ({ "--set", "Embed Wave In Preset=1" });
        const auto run = host (args);
        EXPECT_TRUE (run.succeeded()) << run.output;

        auto xml = chunkXml (base);
        EXPECT_TRUE (xml != nullptr);
        // A function that returns a value can't use the fatal assertions, so the failure is
        // recorded above and an empty File goes back to the caller.
        if (xml == nullptr)
            return {};

        auto* program = xml->getChildByName ("programs")->getFirstChildElement();
        auto* layer = program->getChildByName ("samplelayer1");
        EXPECT_TRUE (layer != nullptr);
        auto* zone = layer != nullptr ? layer->getChildByName ("multisamples")->getFirstChildElement() : nullptr;
        EXPECT_TRUE (zone != nullptr);
        if (zone != nullptr)
        {
            // The zone is no longer a built-in wave, covers the whole keyboard and loops inside
            // the tone. Its end, 22049, is the last index of the 22,050 frames from writeSample,
            // so a change of length there must be followed here.
            zone->setAttribute ("url", sample.getFullPathName());
            zone->setAttribute ("isromsample", 0);
            zone->setAttribute ("lowkey", 0);
            zone->setAttribute ("highkey", 127);
            zone->setAttribute ("loopenabled", 1);
            zone->setAttribute ("loopstartsample", 1000);
            zone->setAttribute ("loopendsample", 20000);
            zone->setAttribute ("endsample", 22049);
        }

        const auto file = dir.getChildFile (name + ".bin");
        EXPECT_TRUE (writeChunk (*xml, file));
        return file;
    }
};

TEST_F (Validation, IdentityAndParameters)
{
    const auto run = host ({ "--list" });
    ASSERT_TRUE (run.succeeded()) << run.output;

    EXPECT_FALSE (run.value ("name").isEmpty());
    EXPECT_FALSE (run.value ("vendor").isEmpty());
    EXPECT_NE (run.value ("uniqueId").getLargeIntValue(), 0);
    EXPECT_EQ (run.value ("isSynth"), "1");
    EXPECT_EQ (run.value ("acceptsMidi"), "1");
    EXPECT_EQ (run.value ("numOutputs"), "2");
    EXPECT_EQ (run.value ("stateChunks"), "1");
    EXPECT_EQ (run.value ("latency"), "0");
    EXPECT_EQ (run.value ("hasEditor"), "1");
    const int numPrograms = run.value ("numPrograms").getIntValue();
    EXPECT_GE (numPrograms, 1);
    // The list must hold one program record for each program the plug-in claims to have.
    EXPECT_EQ ((int) run.records ("program").size(), numPrograms);

    const auto params = run.params();
    ASSERT_EQ ((int) params.size(), run.value ("numParams").getIntValue());
    ASSERT_FALSE (params.empty());

    int problems = 0;
    for (size_t i = 0; i < params.size(); ++i)
    {
        const auto& p = params[i];
        SCOPED_TRACE (juce::String (p.index) + " " + p.name);
        // The index must match the position, because the sets below address parameters by this
        // number and the results are compared by position.
        EXPECT_EQ (p.index, (int) i);
        EXPECT_TRUE (p.name.isNotEmpty());
        EXPECT_TRUE (p.value >= 0.0f && p.value <= 1.0f) << p.value;
        EXPECT_TRUE (p.text.isNotEmpty());
        // Counts the parameters that fail the checks above, for the summary line only.
        problems += (p.name.isEmpty() || p.text.isEmpty() || p.value < 0.0f || p.value > 1.0f) ? 1 : 0;
    }

    // Every parameter set through the host reads back inside its range, and
    // the value read back is one it keeps when set again.
    juce::StringArray setAll, setBack;
    // All parameters are set in one run and read back by the --list at its end. The values are not
    // compared with 0.37, since a parameter with steps may settle on its nearest one; they only
    // have to be in range and stay put in the second run.
    for (const auto& p : params)
        setAll.addArray ({ "--set", juce::String (p.index) + "=0.37" });
    setAll.add ("--list");
    const auto first = host (setAll);
    ASSERT_TRUE (first.succeeded()) << first.output;
    const auto read = first.params();
    ASSERT_EQ (read.size(), params.size());

    // Nine decimals keep the rounding of the text far below the tolerance of 1e-6 used for the
    // comparison.
    for (const auto& p : read)
        setBack.addArray ({ "--set", juce::String (p.index) + "=" + juce::String (p.value, 9) });
    setBack.add ("--list");
    const auto second = host (setBack);
    ASSERT_TRUE (second.succeeded()) << second.output;
    const auto again = second.params();
    ASSERT_EQ (again.size(), read.size());

    int unstable = 0;
    for (size_t i = 0; i < read.size(); ++i)
    {
        EXPECT_TRUE (read[i].value >= 0.0f && read[i].value <= 1.0f) << read[i].name;
        EXPECT_NEAR (again[i].value, read[i].value, 1e-6f) << read[i].index << " " << read[i].name;
        // The display text must hold as well: a value that moves within the tolerance could still
        // cross into another step.
        EXPECT_EQ (again[i].text, read[i].text) << read[i].index << " " << read[i].name;
        unstable += std::abs (again[i].value - read[i].value) > 1e-6f ? 1 : 0;
    }

    summary ("identity and parameters", juce::String (params.size()) + " parameters, " + juce::String (problems) +
                                            " malformed, " + juce::String (unstable) + " not stable when set back");
}

TEST_F (Validation, StateSaveRestoreSaveGivesTheSameDocument)
{
    // A name for traces and file names, with the chunk the first restore starts from.
    struct Case
    {
        const char* name;
        juce::File start;
    };

    const auto sample = writeSample ("tone.wav");
    std::vector<Case> cases;

    const auto fresh = dir.getChildFile ("fresh.bin");
    ASSERT_TRUE (host ({ "--set", "Main Volume=0.3", "--set", "Cutoff=0.42", "--set", "Dac Mode=0.8", "--save-state",
                         fresh.getFullPathName() })
                     .succeeded());
    cases.push_back ({ "parameters", fresh });
    // With the file left outside the document first, then with embedding on, where the first save
    // below has to write the audio itself.
    cases.push_back ({ "a sample file", stateWithSample (sample, "file", false) });
    cases.push_back ({ "embedded audio", stateWithSample (sample, "embedded", true) });

    int equal = 0;
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The first restore may bring a document up to date; from then on a
        // save, restore and save must give the same document.
        const auto a = dir.getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + "-a.bin");
        const auto b = dir.getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + "-b.bin");
        // Each save waits for the restore's sample loads to finish.
        const auto ra = host ({ "--load-state", c.start.getFullPathName(), "--wait", "1", "--save-state", a.getFullPathName() });
        ASSERT_TRUE (ra.succeeded()) << ra.output;
        const auto rb = host ({ "--load-state", a.getFullPathName(), "--wait", "1", "--save-state", b.getFullPathName() });
        ASSERT_TRUE (rb.succeeded()) << rb.output;

        // Compares bytes first. Only if they differ are both parsed and compared as text, so that
        // the failure shows which attribute changed.
        const bool same = sameFile (a, b);
        EXPECT_TRUE (same);
        if (! same)
        {
            auto xa = chunkXml (a), xb = chunkXml (b);
            ASSERT_TRUE (xa != nullptr && xb != nullptr);
            EXPECT_EQ (xa->toString(), xb->toString());
        }
        equal += same ? 1 : 0;

        // And the state survives playing notes. (The pitch wheel is a
        // parameter of its own and is saved where it stands, so no bend here.)
        const auto after = dir.getChildFile ("after.bin");
        auto args = juce::StringArray { "--load-state",  a.getFullPathName(),     "--seconds", "0.3",
                                        "--state-after", after.getFullPathName(), "--note",    "48:100:0:0.2",
                                        "--note",        "67:80:0.05:0.2" };
        const auto played = host (args);
        ASSERT_TRUE (played.succeeded()) << played.output;
        // Compared with the settled document a, not with the start, which the first restore may
        // have changed.
        EXPECT_TRUE (sameFile (a, after));
    }

    summary ("state save, restore and save", juce::String (equal) + " of " + juce::String (cases.size()) + " documents equal");
}

TEST_F (Validation, ProcessingAtEveryRateAndBlockSize)
{
    // Block size 1 must stay first: its render becomes the reference for the others. The list
    // mixes powers of two with odd sizes such as 3 and 511, where code that assumes aligned or
    // even blocks would show.
    static constexpr int blockSizes[] = { 1, 2, 3, 16, 64, 100, 256, 511, 1024, 2048, 4096 };
    // Eleven fixed sizes and one changing sequence at each of three rates make 36 renders.
    int runs = 0, dirty = 0;
    double worstDifference = 0.0;

    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // One reference for each rate, since the lengths differ: half a second is 22,050 frames at
        // 44.1 kHz and 48,000 at 96 kHz.
        juce::AudioBuffer<float> reference;

        for (int block : blockSizes)
        {
            SCOPED_TRACE (block);
            auto args = juce::StringArray { "--rate", juce::String ((int) rate), "--block", juce::String (block), "--seconds",
                                            "0.5" };
            args.addArray (chordArgs (0.5));
            const auto out = dir.getChildFile ("r" + juce::String ((int) rate) + "-b" + juce::String (block) + ".wav");
            args.addArray ({ "--out", out.getFullPathName() });
            const auto run = host (args);
            ASSERT_TRUE (run.succeeded()) << run.output;
            ++runs;

            const auto check = OutputCheck::of (run);
            EXPECT_TRUE (check.clean()) << check.nonFinite << " non-finite, " << check.subnormal << " subnormal";
            // Without a minimum level, a silent render would pass as clean and equal.
            EXPECT_GT (check.rms, 1e-3);
            EXPECT_LT (check.peak, 8.0);
            dirty += check.clean() ? 0 : 1;

            // What is rendered does not depend on how the host cuts it into blocks.
            const auto audio = KivhostRunner::readAudio (out);
            // Still empty only for the first size, which is then compared with itself and gives a
            // difference of 0.
            if (reference.getNumSamples() == 0)
                reference = audio;
            const auto difference = maxDifference (reference, audio);
            worstDifference = std::max (worstDifference, difference);
            // The limit is about 80 dB below full scale: rounding may differ between block sizes,
            // but an event or a parameter that lands on another frame would be well above it.
            EXPECT_LT (difference, 1e-4) << "block " << block << " against block 1";
        }

        // Blocks of changing size, some larger than the plug-in was prepared for.
        auto args = juce::StringArray { "--rate",           juce::String ((int) rate),        "--block",   "256",
                                        "--block-sequence", "1,257,4096,7,8192,100,256,3000", "--seconds", "0.5" };
        // The sequence adds up to 15,909 frames, fewer than the 22,050 of the shortest render, so
        // each size in it gets its turn. Four of them exceed the 256 frames announced.
        args.addArray (chordArgs (0.5));
        const auto out = dir.getChildFile ("r" + juce::String ((int) rate) + "-sequence.wav");
        args.addArray ({ "--out", out.getFullPathName() });
        const auto run = host (args);
        ASSERT_TRUE (run.succeeded()) << run.output;
        ++runs;
        const auto check = OutputCheck::of (run);
        EXPECT_TRUE (check.clean()) << check.nonFinite << " non-finite, " << check.subnormal << " subnormal";
        dirty += check.clean() ? 0 : 1;
        // Measured against the block 1 render of the same rate, so the notes and times above must
        // be the same as in the fixed runs.
        const auto difference = maxDifference (reference, KivhostRunner::readAudio (out));
        worstDifference = std::max (worstDifference, difference);
        EXPECT_LT (difference, 1e-4) << "changing block sizes against block 1";
    }

    summary ("rates 44.1/48/96 kHz, blocks 1 to 4096 and oversize", juce::String (runs) + " renders, " + juce::String (dirty) +
                                                                        " with NaN, Inf or denormals, largest difference " +
                                                                        juce::String (worstDifference, 7));
}

TEST_F (Validation, AutomationOfEveryParameterWithRandomValues)
{
    const auto list = host ({ "--list" });
    ASSERT_TRUE (list.succeeded());
    const int numParams = (int) list.params().size();
    // The count is the divisor when indices are chosen below.
    ASSERT_GT (numParams, 0);

    // 1,000 blocks of 256 frames; at the start of each block one parameter
    // takes a random value, every parameter several times, notes playing.
    constexpr int blocks = 1000, blockSize = 256;
    constexpr double rate = 44100.0;
    // 256,000 frames, about 5.8 s.
    const double seconds = blocks * blockSize / rate;
    // The fixed seed makes a failing run repeatable. The automation, notes and documents all draw
    // from this one generator, so an extra draw anywhere changes everything after it.
    juce::Random random (1234);
    juce::StringArray args { "--block", juce::String (blockSize), "--seconds", juce::String (seconds, 6) };

    for (int b = 0; b < blocks; ++b)
    {
        // A window of seven indices moves on by seven with each block and wraps at the end: block
        // 10 takes one of 70 to 76 before the modulo. This spreads the changes over all
        // parameters, where plain random picks could miss some.
        const int index = (b * 7 + random.nextInt (7)) % numParams;
        // The time is the block's first frame: block 100 is at 0.580499320 s. Nine decimals are
        // much finer than one frame, which lasts about 23 microseconds.
        args.addArray ({ "--set-at", juce::String (b * blockSize / rate, 9) + ":" + juce::String (index) + "=" +
                                         juce::String (random.nextFloat(), 6) });
        // A new note about every 0.116 s, held for 0.3 s, so that notes overlap. The velocity is 1
        // to 127; a note on with velocity 0 would count as a note off.
        if (b % 20 == 0)
            args.addArray ({ "--note", juce::String (36 + random.nextInt (60)) + ":" + juce::String (1 + random.nextInt (127)) +
                                           ":" + juce::String (b * blockSize / rate, 6) + ":0.3" });
    }

    // Random documents are restored among the automation: every attribute of
    // the program and its zones may take a random or absurd value, and the
    // embedded audio is random bit patterns (NaN, infinities, 1e38 and all).
    const auto sample = writeSample ("tone.wav");
    const auto base = chunkXml (stateWithSample (sample, "random-base", true));
    ASSERT_TRUE (base != nullptr);
    // Text that is no number, infinities, values far out of range, one past the largest 32-bit
    // integer and a subnormal float. The draw below uses the size of this list, 10.
    const juce::String absurd[] = { "nan", "inf", "-inf", "1e38", "-1e38", "-1", "", "x", "2147483648", "1e-40" };
    constexpr int documents = 8;

    for (int d = 0; d < documents; ++d)
    {
        // A deep copy, so that the damage done to one document does not carry over to the next.
        auto doc = std::make_unique<juce::XmlElement> (*base);
        auto* program = doc->getChildByName ("programs")->getFirstChildElement();
        ASSERT_TRUE (program != nullptr);

        // The zones lie three levels down: the layer, its multisamples list, then the zone.
        // Entries one level higher, such as the rows of the modulation matrix, are not collected
        // and keep their values.
        std::vector<juce::XmlElement*> elements { program };
        for (auto* e : program->getChildIterator())
            for (auto* list : e->getChildIterator())
                for (auto* zone : list->getChildIterator())
                    elements.push_back (zone);

        // About one attribute in four changes. A third of those take an absurd value, the others 0
        // to 2, half of which is beyond the normal range. The url is spared, so that the zone
        // still finds its audio.
        for (auto* e : elements)
            for (int a = 0; a < e->getNumAttributes(); ++a)
                if (random.nextInt (4) == 0 && e->getAttributeName (a) != "url")
                    e->setAttribute (e->getAttributeName (a), random.nextInt (3) == 0
                                                                  ? absurd[random.nextInt (10)]
                                                                  : juce::String (random.nextFloat() * 2.0f, 4));

        if (auto* data = program->getChildByName ("sampledata"))
            if (auto* embedded = data->getFirstChildElement())
            {
                // 2000 words of 32 bits are 8000 bytes, or 1000 stereo frames at eight bytes a
                // frame.
                std::vector<juce::uint32> bits (2000);
                for (auto& b : bits)
                    b = (juce::uint32) random.nextInt();
                // Must come after the attribute loop: the text node is three levels below the
                // program, so elements holds a pointer to it, and this call frees it.
                embedded->deleteAllTextElements();
                embedded->addTextElement (juce::Base64::toBase64 (bits.data(), bits.size() * 4));
            }

        // Each document needs its own file, because one single run loads them all.
        const auto file = dir.getChildFile ("random-" + juce::String (d) + ".bin");
        ASSERT_TRUE (writeChunk (*doc, file));
        // Restores fall in the middle of eight equal parts of the render, the first at about 0.363
        // s and the last at 5.442 s, so that sound is rendered before, between and after them.
        args.addArray ({ "--load-state-at", juce::String ((d + 0.5) * seconds / documents, 3) + ":" + file.getFullPathName() });
    }

    const auto run = host (args, 300000);
    ASSERT_TRUE (run.succeeded()) << run.error();
    // Shows that all documents were handed over; without it, a run that skipped them could still
    // be clean.
    EXPECT_EQ ((int) run.records ("state-loaded").size(), documents);
    const auto check = OutputCheck::of (run);
    EXPECT_TRUE (check.clean()) << check.nonFinite << " non-finite, " << check.subnormal << " subnormal";
    // Far looser than the limit for normal settings, since random levels may add up; it only
    // catches output that runs away.
    EXPECT_LT (check.peak, 64.0);

    summary ("automation of every parameter, 1000 blocks, 8 random documents",
             juce::String (check.nonFinite) + " non-finite and " + juce::String (check.subnormal) + " subnormal samples, peak " +
                 juce::String (check.peak, 3));
}

TEST_F (Validation, ProgramAndStateChangesWhilePlaying)
{
    const auto sample = writeSample ("tone.wav");
    const auto withFile = stateWithSample (sample, "file", false);
    const auto embedded = stateWithSample (sample, "embedded", true);
    const auto plain = dir.getChildFile ("plain.bin");
    ASSERT_TRUE (host ({ "--save-state", plain.getFullPathName() }).succeeded());
    const juce::File states[] = { withFile, embedded, plain };

    const auto list = host ({ "--list" });
    // At least 1, because the count is a divisor below.
    const int numPrograms = juce::jmax (1, list.value ("numPrograms").getIntValue());

    constexpr double seconds = 3.0;
    juce::StringArray args { "--seconds", juce::String (seconds), "--block", "256" };
    int loads = 0;
    // The three states take turns, each followed 0.05 s later by a program change, before the next
    // restore at 0.12 s. The last restore is at 2.74 s, which makes 23.
    for (double t = 0.1; t < seconds - 0.2; t += 0.12)
    {
        args.addArray ({ "--load-state-at", juce::String (t, 3) + ":" + states[loads % 3].getFullPathName() });
        args.addArray ({ "--program-at", juce::String (t + 0.05, 3) + ":" + juce::String (loads % numPrograms) });
        ++loads;
    }
    // Notes start four times a second and the key follows the time: 0.25 s gives key 42, 2.5 s
    // gives key 65. Restores and program changes therefore hit sounding voices.
    for (double t = 0.0; t < seconds - 0.3; t += 0.25)
        args.addArray ({ "--note", juce::String (40 + (int) (t * 10) % 40) + ":100:" + juce::String (t, 3) + ":0.2" });

    const auto run = host (args, 120000);
    ASSERT_TRUE (run.succeeded()) << run.error();
    // Each restore must be reported, or the changes this test is about did not all take place.
    EXPECT_EQ ((int) run.records ("state-loaded").size(), loads);
    const auto check = OutputCheck::of (run);
    EXPECT_TRUE (check.clean()) << check.nonFinite << " non-finite, " << check.subnormal << " subnormal";

    summary ("program and state changes while playing", juce::String (loads) + " restores and program changes in " +
                                                            juce::String (seconds) + " s, output " +
                                                            (check.clean() ? "clean" : "NOT clean"));
}

TEST_F (Validation, EditorOpenedAndClosedWhileProcessing)
{
    // Skipped and not failed, so the rest of the suite can run on a machine without a display.
    if (! haveDisplay())
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";

    constexpr double seconds = 3.0;
    juce::StringArray args { "--seconds", juce::String (seconds), "--block", "128" };
    args.addArray (chordArgs (seconds));
    int opened = 0;
    for (double t = 0.1; t < seconds - 0.3; t += 0.35)
    {
        // Editors stay open for 0.1 to 0.25 s and the next one comes 0.35 s later, so one is
        // closed before another opens. The cutoff set 0.05 s after the opening therefore arrives
        // while the editor is up.
        args.addArray ({ "--editor-at", juce::String (t, 3) + ":" + juce::String (0.1 + 0.05 * (opened % 4), 3) });
        // The host's automation reaches an open editor too.
        args.addArray ({ "--set-at", juce::String (t + 0.05, 3) + ":Cutoff=" + juce::String (0.2 + 0.07 * (opened % 10), 3) });
        ++opened;
    }

    const auto run = host (args, 120000);
    ASSERT_TRUE (run.succeeded()) << run.error();
    EXPECT_EQ ((int) run.records ("editor-opened").size(), opened);
    // Counted apart from the openings, so that an editor which opens but never closes is noticed.
    EXPECT_EQ ((int) run.records ("editor-closed").size(), opened);
    const auto check = OutputCheck::of (run);
    EXPECT_TRUE (check.clean());
    EXPECT_GT (check.rms, 1e-3);

    summary ("editor opened and closed while processing", juce::String (opened) + " times in " + juce::String (seconds) + " s");
}

TEST_F (Validation, SoakRenderOfDenseMidiKeepsMemoryFlat)
{
    // Ten minutes of dense MIDI: chords on every eighth note at 140 BPM,
    // velocities, controllers and bends throughout.
    constexpr double seconds = 600.0;
    juce::MidiMessageSequence track;
    juce::Random random (99);
    // An eighth note at this tempo lasts about 0.214 s.
    const double step = 60.0 / 140.0 / 2.0;

    // Stops a second before the end, so the last chord can ring out inside the render. This comes
    // to about 2,800 chords, or 11,000 notes.
    for (double t = 0.0; t < seconds - 1.0; t += step)
    {
        const int root = 36 + random.nextInt (36);
        for (int k : { 0, 4, 7, 11 })
        {
            track.addEvent (juce::MidiMessage::noteOn (1, root + k, (juce::uint8) (20 + random.nextInt (107))).withTimeStamp (t));
            // Notes last half a step to one and a half, about 0.11 to 0.32 s, so many reach into
            // the next chord and the voices pile up.
            track.addEvent (juce::MidiMessage::noteOff (1, root + k).withTimeStamp (t + step * (0.5 + random.nextFloat())));
        }
        track.addEvent (juce::MidiMessage::controllerEvent (1, 1, random.nextInt (128)).withTimeStamp (t + step * 0.25));
        track.addEvent (juce::MidiMessage::pitchWheel (1, random.nextInt (16384)).withTimeStamp (t + step * 0.5));
        // Controller 64 is the sustain pedal. It goes down or up at random about every sixteenth
        // chord, and while it is down released notes keep sounding.
        if (random.nextInt (16) == 0)
            track.addEvent (juce::MidiMessage::controllerEvent (1, 64, random.nextBool() ? 127 : 0).withTimeStamp (t));
    }
    // Needs the complete sequence, as it links each note on with its note off. A key struck again
    // before its release gets an extra note off at that point.
    track.updateMatchedPairs();

    juce::MidiFile file;
    // At 120 BPM a second has two quarter notes, hence 1920 ticks: one step of 0.214 s becomes
    // about 411 ticks.
    file.setTicksPerQuarterNote (960);
    // Seconds to ticks at the file's default tempo of 120 BPM.
    for (int i = 0; i < track.getNumEvents(); ++i)
        track.getEventPointer (i)->message.setTimeStamp (track.getEventTime (i) * 1920.0);
    // The file takes a copy of the track, so the times must be in ticks before this call.
    file.addTrack (track);
    const auto midi = dir.getChildFile ("soak.mid");
    {
        // The block closes the stream, so the whole file is on disk before kivhost opens it.
        juce::FileOutputStream out (midi);
        ASSERT_TRUE (out.openedOk() && file.writeTo (out));
    }

    // The three effects are switched on so that the soak covers their processing too, and memory
    // is reported every 30 s of the render.
    const auto run = host ({ "--midi", midi.getFullPathName(), "--seconds", juce::String (seconds), "--offline", "--set",
                             "Reverb On=1", "--set", "Delay On=1", "--set", "Chorus On=1", "--rss-every", "30" },
                           1800000);
    ASSERT_TRUE (run.succeeded()) << run.error();
    const auto check = OutputCheck::of (run);
    EXPECT_TRUE (check.clean());
    EXPECT_GT (check.rms, 1e-3);

    // Memory after the first minute is the baseline; what follows must not
    // grow beyond noise.
    const auto reports = run.records ("rss");
    // Ten minutes at one report every 30 s give about 20; 18 leaves room for one missing at either
    // end.
    ASSERT_GE (reports.size(), 18u);
    juce::int64 baseline = 0, highest = 0, last = 0;
    for (auto& r : reports)
    {
        const double at = r[0].getDoubleValue();
        const auto kb = r[1].getLargeIntValue();
        // Takes the first report at 60 s or later and keeps it. Reports before that are left out,
        // as memory may still grow while the plug-in warms up.
        if (at >= 60.0 && baseline == 0)
            baseline = kb;
        // Includes the baseline report itself, so the growth is never negative. Taking the highest
        // report and not the last one also catches memory that rises and is given back before the
        // end.
        if (baseline > 0)
            highest = std::max (highest, kb);
        last = kb;
    }
    // Zero would mean that no report came after the first minute, and a growth of 0 would then
    // pass.
    ASSERT_GT (baseline, 0);
    const auto growth = highest - baseline;
    // The reports are in kB, so the limit is 8 MB.
    EXPECT_LT (growth, 8 * 1024) << "resident memory grew by " << growth << " kB after the first minute";

    summary ("soak: 10 minutes of dense MIDI", "resident " + juce::String (baseline / 1024) + " MB after 1 min, " +
                                                   juce::String (last / 1024) + " MB at the end, growth " +
                                                   juce::String (growth) + " kB");
}
