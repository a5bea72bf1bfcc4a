// kivsf2check: imports SoundFont 2 presets through the instrument's own
// importer, renders each imported zone at three keys through kivhost and the
// same preset through FluidSynth, and prints the pitch of both renders and,
// for every key, the left/right level difference of both. A measuring tool
// for people, not a test: see tools/README.md.

#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>
#include "core/processor/KivCore.h"
#include "platform/sf2/SF2Sound.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/PresetSelector.h"
#include "samples/Sf2Importer.h"

namespace
{
// Seconds become sample positions in both renders through this rate, so it must agree with the
// "44100" given to FluidSynth and with the rate kivhost renders at, which the command lines here
// leave at its default.
constexpr double rate = 44100.0;
// The timing of checkPreset. The measured window runs from 0.25 to 0.65 s after a note's start,
// past the attack and well inside the 1.2 s hold, so the release never enters it.
constexpr double noteSpacing = 2.5;  // seconds between note starts
constexpr double noteLength = 1.2;   // seconds held
constexpr double windowStart = 0.25; // seconds after the note start
constexpr double windowLength = 0.4;

struct Note
{
    int key = 60, velocity = 100;
};

// A plain copy of what the table needs from an imported mapping, so that it outlives the core that
// owns the mapping. Layer 0 prints as A; pan runs from 0 (left) to 1 (right), and velocity is the
// one the zone is tested at.
struct ZoneInfo
{
    int layer = 0, lowkey = 0, highkey = 0, velocity = 100, rootkey = 60;
    float pan = 0.5f;
    juce::String sample;
};

struct Pitch
{
    double hz = 0.0; // 0: no clear period
    // 1 minus the normalised difference at the chosen lag. Over 0.8 means the dip went under the
    // 0.2 threshold in estimatePitch, and checkPreset counts a pitch only then.
    double clarity = 0.0;
};

// The period of the strongest repetition in a window (the difference function
// normalised by its running mean, first dip under the threshold, refined by a
// parabola through the dip).
Pitch estimatePitch (const float* x, int n)
{
    // The lags searched set the range of pitches: 44100 / 4000 gives 11 samples at the top, 44100
    // / 25 gives 1764 at the bottom. Lags are also kept to half the window, so that at least half
    // of it is left to compare.
    const int minLag = (int) (rate / 4000.0), maxLag = juce::jmin (n / 2, (int) (rate / 25.0));
    if (maxLag <= minLag + 2)
        return {};

    const int w = n - maxLag;
    std::vector<double> d ((size_t) maxLag + 2, 0.0);
    for (int lag = 1; lag <= maxLag + 1; ++lag)
    {
        double sum = 0.0;
        for (int i = 0; i < w; ++i)
        {
            const double diff = (double) x[i] - (double) x[i + lag];
            sum += diff * diff;
        }
        d[(size_t) lag] = sum;
    }

    // Each difference is divided by the mean of those up to its lag. Neighbouring samples are
    // alike, so raw differences are small at short lags and would look like a period; normalised,
    // they stay near 1. A silent window has a running sum of 0 and keeps 1 throughout, hence
    // clarity 0.
    std::vector<double> cmnd (d.size(), 1.0);
    double running = 0.0;
    for (size_t lag = 1; lag < d.size(); ++lag)
    {
        running += d[lag];
        cmnd[lag] = running > 0.0 ? d[lag] * (double) lag / running : 1.0;
    }

    int best = -1;
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        // The first dip is taken, not the deepest, because a tone with period T dips at 2T and 3T
        // as well, and one of those could win by a hair and give a pitch an octave or more too
        // low. The inner loop then walks down to the bottom of that dip.
        if (cmnd[(size_t) lag] < 0.2)
        {
            while (lag + 1 <= maxLag && cmnd[(size_t) lag + 1] < cmnd[(size_t) lag])
                ++lag;
            best = lag;
            break;
        }
    }

    if (best < 0)
    {
        // No dip under the threshold: the deepest one, as a weak estimate.
        best = minLag;
        for (int lag = minLag; lag <= maxLag; ++lag)
            if (cmnd[(size_t) lag] < cmnd[(size_t) best])
                best = lag;
    }

    // Moves the lag to the lowest point of a parabola through the three differences. With a = 4, b
    // = 1, c = 2 the shift is 0.5 * 2 / 4 = 0.25, so a best lag of 100 gives 44100 / 100.25 =
    // 439.9 Hz instead of 441. Where the three don't curve upwards there is no lowest point and
    // the whole lag stands.
    const double a = d[(size_t) best - 1], b = d[(size_t) best], c = d[(size_t) best + 1];
    const double denominator = a - 2.0 * b + c;
    const double shift = denominator > 0.0 ? 0.5 * (a - c) / denominator : 0.0;
    // A silent window still gets a frequency, 44100 / 11 from the shortest lag, with clarity 0.
    // Look at the clarity before using hz.
    return { rate / ((double) best + juce::jlimit (-1.0, 1.0, shift)), 1.0 - cmnd[(size_t) best] };
}

double rms (const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * (double) x[i];
    // An empty window gives 0 rather than a division by zero.
    return std::sqrt (sum / juce::jmax (1, n));
}

bool readWav (const juce::File& file, juce::AudioBuffer<float>& buffer)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return false;
    // The buffer takes the file's own channel count and length, so callers must check both before
    // they index into it.
    buffer.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    return reader->read (&buffer, 0, (int) reader->lengthInSamples, 0, true, true);
}

bool run (const juce::StringArray& command, const juce::String& what)
{
    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        std::fprintf (stderr, "kivsf2check: cannot start %s\n", what.toRawUTF8());
        return false;
    }
    // The output is read to its end before the wait. The other way round, a child that fills the
    // pipe would block on its write while this process waits for it to finish. The text is shown
    // only on failure.
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (600000);
    if (child.getExitCode() != 0)
    {
        std::fprintf (stderr, "kivsf2check: %s failed:\n%s\n", what.toRawUTF8(), output.toRawUTF8());
        return false;
    }
    return true;
}

int findSubsound (sfzero::SF2Sound& sound, int bank, int program)
{
    // Names are matched in the form "5: " for bank 0 and "128/5: " for any other bank. The colon
    // is part of the match, so that program 1 doesn't find program 12.
    const auto prefix = (bank != 0 ? juce::String (bank) + "/" : juce::String()) + juce::String (program) + ": ";
    for (int i = 0; i < sound.numSubsounds(); ++i)
        if (sound.subsoundName (i).startsWith (prefix))
            return i;
    return -1;
}

void waitForLoads (KivAudioDataLoader& loader)
{
    // Loading runs on the pool's threads while this thread keeps the message loop going, so that
    // whatever is posted to it meanwhile gets handled. The last 20 ms are for messages posted just
    // before the pool ran empty. After a minute the wait ends without an error, and the caller
    // goes on with what is loaded.
    const auto end = juce::Time::getMillisecondCounter() + 60000;
    while (loader.threadPool->getNumJobs() > 0 && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

juce::String cents (double ours, double reference)
{
    if (ours <= 0.0 || reference <= 0.0)
        return "-";
    // 100 cents make a semitone; positive means ours is sharp. 441 Hz against 440 Hz gives 3.9.
    return juce::String (1200.0 * std::log2 (ours / reference), 1);
}

juce::String hz (double value) { return value > 0.0 ? juce::String (value, 2) : juce::String ("-"); }

juce::String levelDifference (const juce::AudioBuffer<float>& b, int start, int n)
{
    if (b.getNumChannels() < 2)
        return "-";
    // Positive means the left is louder; twice the amplitude gives 6.0 dB. Both sides under 1e-6
    // (-120 dB) count as silence. If only one is silent, the 1e-9 floor keeps the logarithm
    // finite: 0.1 against 0 reads as 160 dB.
    const double l = rms (b.getReadPointer (0, start), n), r = rms (b.getReadPointer (1, start), n);
    if (l < 1.0e-6 && r < 1.0e-6)
        return "silent";
    return juce::String (20.0 * std::log10 (juce::jmax (l, 1.0e-9) / juce::jmax (r, 1.0e-9)), 1);
}

// One preset: import, render both ways, print one table row per zone and key.
int checkPreset (const juce::File& plugin, const juce::File& kivhost, const juce::File& bankFile, int bank, int program,
                 const juce::File& work)
{
    // Deleted by hand on the paths that end before the import. Once it has been passed to
    // loadSf2AllByFileName, this function doesn't touch it again.
    auto* sound = new sfzero::SF2Sound (bankFile);
    if (! sound->loadRegions())
    {
        std::fprintf (stderr, "kivsf2check: %s\n", sound->getError().toRawUTF8());
        delete sound;
        return 1;
    }

    const int index = findSubsound (*sound, bank, program);
    if (index < 0)
    {
        std::fprintf (stderr, "kivsf2check: no preset %d:%d in the bank\n", bank, program);
        delete sound;
        return 1;
    }
    // Copied now, while the sound is still at hand, for the table's heading and the summary.
    const auto presetName = sound->subsoundName (index);

    const auto folder = work.getChildFile (juce::String (bank) + "-" + juce::String (program));
    // Emptied first, so that a render left by an earlier run can't be read as the result of this
    // one.
    folder.deleteRecursively();
    folder.createDirectory();

    std::vector<ZoneInfo> zones;
    const auto stateFile = folder.getChildFile ("state.bin");
    {
        // The core lives only in this block. It imports the preset, gives up its zones and its
        // state, and is gone before kivhost loads that state into the plug-in proper.
        KivCore core;
        const auto result = PresetSelector::loadSf2AllByFileName (core, bankFile, sound, index, folder, {}, 3);
        // Zones left out are reported with the rest imported: go on.
        if (result.failed())
            std::fprintf (stderr, "kivsf2check: %s\n", result.getErrorMessage().toRawUTF8());
        // A failed result with zones in the first layer is a partial import and still worth
        // measuring. With none there, the preset is given up.
        if (result.failed() && core.getAudioDataLoader()->sampleDataContainer->getNumMappings (0) == 0)
            return 1;
        // The state is taken after this wait, so that it doesn't describe a half-loaded
        // instrument.
        waitForLoads (*core.getAudioDataLoader());

        auto& store = *core.getAudioDataLoader()->sampleDataContainer;
        // The test velocity is 100 moved into the zone's range: a zone for 1 to 63 is played at
        // 63, one for 110 to 127 at 110.
        for (int layer = 0; layer < 4; ++layer)
            for (int i = 0; i < store.getNumMappings (layer); ++i)
                if (auto* m = store.getMapping (layer, i))
                    zones.push_back ({ layer, m->lowkey, m->highkey, juce::jlimit (m->velocitystart, m->velocityend, 100),
                                       m->rootkey, m->pan, juce::File (m->url).getFileNameWithoutExtension() });

        juce::MemoryBlock state;
        core.getStateInformation (state);
        stateFile.replaceWithData (state.getData(), state.getSize());
    }

    // Three keys of every zone; one note per distinct key and velocity.
    std::map<std::pair<int, int>, int> noteIndex;
    // zoneNotes runs parallel to zones and holds indexes into notes. Zones that share a key and
    // velocity, such as the left and right halves of a stereo sample, point at the same note,
    // which is then rendered once and measured for each of them.
    std::vector<Note> notes;
    std::vector<std::vector<int>> zoneNotes;
    for (auto& z : zones)
    {
        zoneNotes.emplace_back();
        // The set drops repeats: a zone on key 60 alone gives one key, one from 60 to 61 gives
        // two.
        std::set<int> keys { z.lowkey, (z.lowkey + z.highkey) / 2, z.highkey };
        for (int key : keys)
        {
            const auto id = std::make_pair (key, z.velocity);
            if (noteIndex.find (id) == noteIndex.end())
            {
                noteIndex[id] = (int) notes.size();
                notes.push_back ({ key, z.velocity });
            }
            zoneNotes.back().push_back (noteIndex[id]);
        }
    }

    // Ten notes make 26 s: 2.5 s for each and a second at the end. Note i starts at i * 2.5 s in
    // both renders, and the measuring loop finds it again from its index alone.
    const double seconds = (double) notes.size() * noteSpacing + 1.0;
    const auto ours = folder.getChildFile ("kiv.wav"), theirs = folder.getChildFile ("fluidsynth.wav");

    // Ours: the imported state, the global effects off so that nothing but
    // the zones shapes the image.
    juce::StringArray command { kivhost.getFullPathName(),
                                plugin.getFullPathName(),
                                "--offline",
                                "--load-state",
                                stateFile.getFullPathName(),
                                "--wait",
                                "2",
                                "--out",
                                ours.getFullPathName(),
                                "--seconds",
                                juce::String (seconds) };
    // FluidSynth is run with its reverb and chorus off as well, so both renders are dry.
    for (auto* name : { "Reverb On", "Delay On", "Chorus On" })
        command.addArray ({ "--set", juce::String (name) + "=0" });
    // Every note starts alone: all sound off just before it, so that no
    // release tail of the note before reaches its window.
    for (size_t i = 1; i < notes.size(); ++i)
        command.add ("--cc"), command.add ("1:120:0:" + juce::String ((double) i * noteSpacing - 0.05));
    // The fields are key, velocity, start and length in seconds: the second note on key 60 at
    // velocity 100 reads 60:100:2.5:1.2.
    for (size_t i = 0; i < notes.size(); ++i)
        command.add ("--note"), command.add (juce::String (notes[i].key) + ":" + juce::String (notes[i].velocity) + ":" +
                                             juce::String ((double) i * noteSpacing) + ":" + juce::String (noteLength));
    if (! run (command, "kivhost"))
        return 1;

    // FluidSynth: the same notes on the preset (drum kits on channel 10).
    const int channel = bank == 128 ? 10 : 1;
    juce::MidiMessageSequence track;
    // The bank comes before the program change because a bank select takes effect with the next
    // program change. Both are at time 0, where the sequence keeps them in the order they were
    // added.
    track.addEvent (juce::MidiMessage::controllerEvent (channel, 0, bank == 128 ? 0 : bank), 0.0);
    track.addEvent (juce::MidiMessage::programChange (channel, program), 0.0);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // No tempo is written, so the MIDI default of 120 quarter notes a minute holds: 960 * 2 =
        // 1920 ticks a second. The extra millisecond puts the first note behind the bank and
        // program change at tick 0.
        const double start = ((double) i * noteSpacing + 0.001) * 960.0 * 2.0;
        // The same cut as in the kivhost command, 50 ms (96 ticks) before the next note.
        if (i > 0)
            track.addEvent (juce::MidiMessage::allSoundOff (channel), start - 0.05 * 960.0 * 2.0);
        track.addEvent (juce::MidiMessage::noteOn (channel, notes[i].key, (juce::uint8) notes[i].velocity), start);
        track.addEvent (juce::MidiMessage::noteOff (channel, notes[i].key), start + noteLength * 960.0 * 2.0);
    }
    // All notes off at the very end, which makes the track as long as the kivhost render.
    track.addEvent (juce::MidiMessage::controllerEvent (channel, 123, 0), seconds * 960.0 * 2.0);
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    const auto midiFile = folder.getChildFile ("notes.mid");
    {
        // FileOutputStream appends to a file that exists, so an old one has to go first. The block
        // closes the stream, and with it writes out what is buffered, before FluidSynth opens the
        // file.
        midiFile.deleteFile();
        juce::FileOutputStream out (midiFile);
        midi.writeTo (out);
    }
    // No MIDI input and no shell, so that it ends by itself; reverb and chorus at 0; written to a
    // file as fast as it goes. Float samples keep quiet notes from being rounded to 16 bits.
    if (! run ({ "fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-r", "44100", "-o", "audio.file.format=float", "-F",
                 theirs.getFullPathName(), bankFile.getFullPathName(), midiFile.getFullPathName() },
               "fluidsynth"))
        return 1;

    juce::AudioBuffer<float> a, b;
    if (! readWav (ours, a) || ! readWav (theirs, b))
    {
        std::fprintf (stderr, "kivsf2check: cannot read the renders\n");
        return 1;
    }

    std::printf ("\n%s (%s, %d zones)\n", presetName.toRawUTF8(), bankFile.getFileName().toRawUTF8(), (int) zones.size());
    std::printf ("| layer | keys | root | pan | key | vel | kiv Hz | FluidSynth Hz | cents | kiv L-R dB | FluidSynth L-R dB |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|---|\n");

    const int n = (int) (windowLength * rate);
    int pitched = 0, within = 0, stereoKeys = 0, octaveKeys = 0;
    double worst = 0.0, worstImage = 0.0;
    for (size_t zi = 0; zi < zones.size(); ++zi)
    {
        const auto& z = zones[zi];
        for (int ni : zoneNotes[zi])
        {
            const int start = (int) (((double) ni * noteSpacing + windowStart) * rate);
            // A key whose window runs past the end of either render gets no row and enters none of
            // the totals.
            if (start + n > a.getNumSamples() || start + n > b.getNumSamples())
                continue;

            // The pitch of the zone's own side: a zone panned left is heard on
            // the left channel, every other one on the mix of both.
            auto mono = [&] (const juce::AudioBuffer<float>& buffer)
            {
                // The sum of both channels isn't halved: estimatePitch normalises its differences,
                // so the level plays no part.
                std::vector<float> x ((size_t) n);
                const int chs = buffer.getNumChannels();
                for (int i = 0; i < n; ++i)
                {
                    if (chs > 1 && z.pan < 0.25f)
                        x[(size_t) i] = buffer.getSample (0, start + i);
                    else if (chs > 1 && z.pan > 0.75f)
                        x[(size_t) i] = buffer.getSample (1, start + i);
                    else
                        x[(size_t) i] = buffer.getSample (0, start + i) + (chs > 1 ? buffer.getSample (1, start + i) : 0.0f);
                }
                return x;
            };
            const auto xa = mono (a), xb = mono (b);
            const auto pa = estimatePitch (xa.data(), n), pb = estimatePitch (xb.data(), n);
            // Both renders need a clear period. With only one, the cents would compare a pitch
            // with a guess, so the row is marked unpitched and left out of the totals.
            const bool clear = pa.clarity > 0.8 && pb.clarity > 0.8;
            // Layered zones an octave apart mix to a period that depends on
            // their levels: a difference of whole octaves is the estimate's,
            // not the zone's, and is listed apart.
            const double signedCents = clear ? 1200.0 * std::log2 (pa.hz / pb.hz) : 0.0;
            // Ours at 220 Hz against 440 Hz is -1200 cents: one octave, nothing left over, listed
            // apart. A difference of 700 cents also rounds to one octave but is 500 away from it,
            // so it counts as a real error of 700.
            const double octaves = std::round (signedCents / 1200.0);
            const bool octaveOff = clear && octaves != 0.0 && std::abs (signedCents - 1200.0 * octaves) < 10.0;
            if (octaveOff)
                ++octaveKeys;
            else if (clear)
            {
                const double c = std::abs (signedCents);
                ++pitched;
                within += c <= 2.0 ? 1 : 0;
                worst = juce::jmax (worst, c);
            }
            // Only zones panned well to one side are compared for their image; the others show
            // their level difference in the table but don't count.
            if (z.pan < 0.25f || z.pan > 0.75f)
            {
                const auto da = levelDifference (a, start, n), db = levelDifference (b, start, n);
                // A render that reads "silent" contains letters and drops out here, as it has no
                // figure to compare.
                if (da.containsOnly ("-.0123456789") && db.containsOnly ("-.0123456789"))
                {
                    ++stereoKeys;
                    // The difference between two differences: 20.0 dB in ours against 18.5 in
                    // FluidSynth's counts as 1.5.
                    worstImage = juce::jmax (worstImage, std::abs (da.getDoubleValue() - db.getDoubleValue()));
                }
            }

            std::printf ("| %s | %d-%d | %d | %s | %d | %d | %s | %s | %s | %s | %s |\n",
                         juce::String::charToString ((juce::juce_wchar) ('A' + z.layer)).toRawUTF8(), z.lowkey, z.highkey,
                         z.rootkey, z.pan < 0.25f ? "L" : (z.pan > 0.75f ? "R" : "C"), notes[(size_t) ni].key,
                         notes[(size_t) ni].velocity, hz (pa.hz).toRawUTF8(), hz (pb.hz).toRawUTF8(),
                         (cents (pa.hz, pb.hz) + (octaveOff ? " (octave)" : (clear ? "" : " (unpitched)"))).toRawUTF8(),
                         levelDifference (a, start, n).toRawUTF8(), levelDifference (b, start, n).toRawUTF8());
        }
    }
    std::printf ("summary\t%s\tzones %d\tpitched keys %d\twithin 2 cents %d\tworst %.1f cents\toctave-ambiguous keys %d"
                 "\tpanned keys %d\tworst L-R difference %.1f dB\n",
                 presetName.toRawUTF8(), (int) zones.size(), pitched, within, worst, octaveKeys, stereoKeys, worstImage);
    std::fflush (stdout);
    // Large differences are no failure here. The result is 1 only if the import, a render or the
    // reading of one failed.
    return 0;
}
// The zones of the four layers, and how many of them sound: are, for some
// key and velocity of their own, the first zone of their layer that answers.
std::pair<int, int> countZones (KivAudioDataLoader& loader)
{
    auto& store = *loader.sampleDataContainer;
    int zones = 0, sounding = 0;
    for (int layer = 0; layer < 4; ++layer)
        for (int i = 0; i < store.getNumMappings (layer); ++i)
        {
            auto* m = store.getMapping (layer, i);
            if (m == nullptr)
                continue;
            ++zones;
            // Tries the zone's own keys and velocities until the lookup returns this very mapping.
            // A zone wholly covered by earlier ones in its layer is never returned and so counts
            // as imported but not sounding. Velocity 0 is skipped, since a note-on with it means
            // note-off in MIDI.
            bool sounds = false;
            for (int key = m->lowkey; key <= m->highkey && ! sounds; ++key)
                for (int v = juce::jmax (1, m->velocitystart); v <= m->velocityend && ! sounds; ++v)
                    sounds = loader.sampleLoader->getPlayingMappingByMidiNote (layer, key, v) == m;
            sounding += sounds ? 1 : 0;
        }
    return { zones, sounding };
}

// The count the warning gives, 0 without one.
int reportedCount (const juce::Result& result)
{
    // A line such as "name: 3 regions left out" adds 3, the number right after the first colon and
    // space. A result that is ok has an empty message and gives 0.
    int count = 0;
    for (auto& line : juce::StringArray::fromLines (result.getErrorMessage()))
        if (line.contains (" left out"))
            count += line.fromFirstOccurrenceOf (": ", false, false).getIntValue();
    return count;
}

// The included files the warning names as not read.
int unreadIncludes (const juce::Result& result)
{
    // Files named one to a line count one each, and a closing line for the rest adds its number:
    // two named files and "... and 5 more included files not read" make 7.
    int count = 0;
    for (auto& line : juce::StringArray::fromLines (result.getErrorMessage()))
        if (line.contains ("included file not read: "))
            ++count;
        else if (line.contains (" more included files not read"))
            count += line.fromFirstOccurrenceOf ("... and ", false, false).getIntValue();
    return count;
}

// Regions as the file writes them (lokey above hikey included), with those of
// every file it includes, each time it includes it; paths relative to the
// instrument file's folder. Comments aren't looked at: this counts the text.
int regionsWritten (const juce::File& file, const juce::File& folder, int depth = 0)
{
    const auto text = file.loadFileAsString();
    // Taking out the eight-character tag shortens the text by 8 for each region: 24 characters
    // less means 3 regions.
    int regions = (text.length() - text.replace ("<region>", "").length()) / 8;
    // Stops files that include each other from recursing without end. The file at the limit still
    // counts its own regions, but its includes aren't followed.
    if (depth >= 16)
        return regions;
    for (int at = text.indexOf ("#include"); at >= 0; at = text.indexOf (at + 8, "#include"))
    {
        const auto rest = text.substring (at + 8).trimStart();
        const auto name = rest.startsWithChar ('"') ? rest.substring (1).upToFirstOccurrenceOf ("\"", false, false)
                                                    : rest.upToFirstOccurrenceOf (" ", false, false);
        // SFZ files often write paths with backslashes, which would be part of the file name here.
        const auto included = folder.getChildFile (name.replaceCharacter ('\\', '/'));
        if (included.existsAsFile())
            regions += regionsWritten (included, folder, depth + 1);
    }
    return regions;
}

// One line per SFZ file or SoundFont 2 preset: regions the file holds, zones
// imported, zones that sound, regions reported, included files not read; then
// the totals.
int countFiles (const juce::StringArray& paths, const juce::File& work)
{
    // In the order of the table's columns, as row adds them up.
    long totals[5] {};
    int files = 0;
    std::printf ("| file | regions | zones | sounding | reported | includes not read |\n|---|---|---|---|---|---|\n");

    auto row = [&] (const juce::String& name, int regions, int zones, int sounding, int reported, int unread)
    {
        std::printf ("| %s | %d | %d | %d | %d | %d |\n", name.toRawUTF8(), regions, zones, sounding, reported, unread);
        totals[0] += regions, totals[1] += zones, totals[2] += sounding, totals[3] += reported, totals[4] += unread;
        ++files;
    };

    for (auto& path : paths)
    {
        // getChildFile gives back an absolute path as it is, so both relative and absolute
        // arguments work.
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (path));
        if (file.hasFileExtension ("sfz"))
        {
            // A new core for each file, so that no zones of the one before are counted.
            KivCore core;
            const auto result = PresetSelector::loadSfzAllByFileName (core, file);
            waitForLoads (*core.getAudioDataLoader());
            const auto [zones, sounding] = countZones (*core.getAudioDataLoader());
            // The regions come from the file's text and not from the importer, which makes them an
            // independent figure to hold the zones and the reported count against.
            row (file.getFileName(), regionsWritten (file, file.getParentDirectory()), zones, sounding, reportedCount (result),
                 unreadIncludes (result));
            continue;
        }

        // One sound for the whole bank: its audio is read once.
        sfzero::SF2Sound sound (file);
        // One unreadable bank ends the whole count, without a totals line.
        if (! sound.loadRegions())
        {
            std::fprintf (stderr, "kivsf2check: cannot read %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        const auto folder = work.getChildFile ("count");
        folder.createDirectory();
        for (int i = 0; i < sound.numSubsounds(); ++i)
        {
            // Selects the preset whose regions the loop below walks through.
            sound.useSubsound (i);
            int regions = 0;
            // Regions without a sample have nothing to play and aren't expected among the imported
            // zones.
            for (auto* r : sound.getRegions())
                regions += r != nullptr && r->sample != nullptr ? 1 : 0;
            // A preset with nothing to import gets no row and doesn't count in the totals.
            if (regions == 0)
                continue;

            KivCore core;
            // The sound stays this function's own, on the stack, and serves the next preset too.
            // That is unlike checkPreset, which makes one on the heap for each import.
            LoadSf2AllByFileName::importAll (core, &sound, i, folder, {}, 3);
            const auto [zones, sounding] = countZones (*core.getAudioDataLoader());
            // What the import did not map was left out (and, with a warning,
            // reported).
            row (file.getFileName() + " " + sound.subsoundName (i), regions, zones, sounding, regions - zones, 0);
        }
        work.getChildFile ("count").deleteRecursively();
    }

    // The files figure counts rows: one for each SFZ file, but one for each preset of a bank that
    // has regions.
    std::printf ("totals\tfiles %d\tregions %ld\tzones %ld\tsounding %ld\treported %ld\tincludes not read %ld\n", files,
                 totals[0], totals[1], totals[2], totals[3], totals[4]);
    return 0;
}

constexpr int sweepKeys[] = { 36, 60, 84 };

// Velocity 1 to 127 at keys 36, 60 and 84 through kivhost and FluidSynth: the
// level of every note in both renders (key-major), in dB.
bool renderSweep (const juce::File& plugin, const juce::File& kivhost, const juce::File& bankFile, int bank, int program,
                  const juce::File& work, std::vector<double>& oursLevels, std::vector<double>& theirsLevels,
                  juce::String& presetName)
{
    // Shorter than in checkPreset, as 381 notes are played: one a second, held for 0.6 s. The
    // window runs from 20 to 320 ms after the start, because the level of the first part of the
    // note is wanted here and not a steady pitch.
    constexpr double spacing = 1.0, length = 0.6, from = 0.02, span = 0.3;

    auto* sound = new sfzero::SF2Sound (bankFile);
    if (! sound->loadRegions())
    {
        std::fprintf (stderr, "kivsf2check: %s\n", sound->getError().toRawUTF8());
        delete sound;
        return false;
    }
    const int index = findSubsound (*sound, bank, program);
    if (index < 0)
    {
        std::fprintf (stderr, "kivsf2check: no preset %d:%d in the bank\n", bank, program);
        delete sound;
        return false;
    }
    presetName = sound->subsoundName (index);
    // The bank's name is part of the folder's, so that the reference bank's render doesn't
    // overwrite that of a preset with the same numbers.
    const auto folder = work.getChildFile ("sweep-" + bankFile.getFileNameWithoutExtension() + "-" + juce::String (bank) + "-" +
                                           juce::String (program));
    folder.deleteRecursively();
    folder.createDirectory();
    const auto stateFile = folder.getChildFile ("state.bin");
    {
        KivCore core;
        const auto result = PresetSelector::loadSf2AllByFileName (core, bankFile, sound, index, folder, {}, 3);
        // A failed import is only reported, and the sweep goes on with whatever zones there are.
        // If nothing was imported, the levels show it as silence.
        if (result.failed())
            std::fprintf (stderr, "kivsf2check: %s\n", result.getErrorMessage().toRawUTF8());
        waitForLoads (*core.getAudioDataLoader());
        juce::MemoryBlock state;
        core.getStateInformation (state);
        stateFile.replaceWithData (state.getData(), state.getSize());
    }

    // sweepPreset relies on this order: key number k at velocity v is note k * 127 + v - 1. Key 60
    // at velocity 64 is note 190 and so starts at 190 s.
    std::vector<Note> notes;
    for (int key : sweepKeys)
        for (int v = 1; v <= 127; ++v)
            notes.push_back ({ key, v });
    const double seconds = (double) notes.size() * spacing + 1.0;
    const auto ours = folder.getChildFile ("kiv.wav"), theirs = folder.getChildFile ("fluidsynth.wav");

    juce::StringArray command { kivhost.getFullPathName(),
                                plugin.getFullPathName(),
                                "--offline",
                                "--load-state",
                                stateFile.getFullPathName(),
                                "--wait",
                                "2",
                                "--out",
                                ours.getFullPathName(),
                                "--seconds",
                                juce::String (seconds) };
    for (auto* name : { "Reverb On", "Delay On", "Chorus On" })
        command.addArray ({ "--set", juce::String (name) + "=0" });
    for (size_t i = 1; i < notes.size(); ++i)
        command.add ("--cc"), command.add ("1:120:0:" + juce::String ((double) i * spacing - 0.05));
    for (size_t i = 0; i < notes.size(); ++i)
        command.add ("--note"), command.add (juce::String (notes[i].key) + ":" + juce::String (notes[i].velocity) + ":" +
                                             juce::String ((double) i * spacing) + ":" + juce::String (length));
    if (! run (command, "kivhost"))
        return false;

    const int channel = bank == 128 ? 10 : 1;
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::controllerEvent (channel, 0, bank == 128 ? 0 : bank), 0.0);
    track.addEvent (juce::MidiMessage::programChange (channel, program), 0.0);
    for (size_t i = 0; i < notes.size(); ++i)
    {
        // Seconds to ticks at 1920 a second, with the first note a millisecond behind the program
        // change, as in checkPreset.
        const double start = ((double) i * spacing + 0.001) * 960.0 * 2.0;
        if (i > 0)
            track.addEvent (juce::MidiMessage::allSoundOff (channel), start - 0.05 * 960.0 * 2.0);
        track.addEvent (juce::MidiMessage::noteOn (channel, notes[i].key, (juce::uint8) notes[i].velocity), start);
        track.addEvent (juce::MidiMessage::noteOff (channel, notes[i].key), start + length * 960.0 * 2.0);
    }
    track.updateMatchedPairs();
    juce::MidiFile midi;
    midi.setTicksPerQuarterNote (960);
    midi.addTrack (track);
    const auto midiFile = folder.getChildFile ("notes.mid");
    {
        midiFile.deleteFile();
        juce::FileOutputStream out (midiFile);
        midi.writeTo (out);
    }
    if (! run ({ "fluidsynth", "-n", "-i", "-q", "-R", "0", "-C", "0", "-r", "44100", "-o", "audio.file.format=float", "-F",
                 theirs.getFullPathName(), bankFile.getFullPathName(), midiFile.getFullPathName() },
               "fluidsynth"))
        return false;

    juce::AudioBuffer<float> a, b;
    if (! readWav (ours, a) || ! readWav (theirs, b))
    {
        std::fprintf (stderr, "kivsf2check: cannot read the renders\n");
        return false;
    }

    const int n = (int) (span * rate);
    // Adds the power of the channels, so that a note panned to one side isn't measured as quieter
    // than the same power spread over both. Two channels at an RMS of 0.1 give 0.02, or -17.0 dB.
    // Silence, or a window past the end of the render, gives the floor of -200 dB.
    auto level = [n] (const juce::AudioBuffer<float>& buffer, int start)
    {
        double power = 0.0;
        if (start + n <= buffer.getNumSamples())
            for (int c = 0; c < buffer.getNumChannels(); ++c)
            {
                const double r = rms (buffer.getReadPointer (c, start), n);
                power += r * r;
            }
        return 10.0 * std::log10 (juce::jmax (power, 1.0e-20));
    };

    // Both lists get one entry for each note, 381 in all, even where a render is too short. That
    // lets sweepPreset index them without looking at their size.
    oursLevels.clear();
    theirsLevels.clear();
    for (size_t i = 0; i < notes.size(); ++i)
    {
        const int start = (int) (((double) i * spacing + from) * rate);
        oursLevels.push_back (level (a, start));
        theirsLevels.push_back (level (b, start));
    }
    return true;
}

// The level step from each velocity to the next, ours against FluidSynth's.
// With a reference bank (one zone over every key and velocity), each side's
// own velocity curve, measured on that bank, is taken off its steps, so that
// what is compared is the zones that each velocity selects.
int sweepPreset (const juce::File& plugin, const juce::File& kivhost, const juce::File& bankFile, int bank, int program,
                 const juce::File& work, const juce::File& reference)
{
    // la and ra are ours, lb and rb FluidSynth's, for the preset and the reference bank. Without a
    // reference the last two stay empty, which the loop below takes as the sign not to correct.
    std::vector<double> la, lb, ra, rb;
    juce::String presetName, referenceName;
    if (! renderSweep (plugin, kivhost, bankFile, bank, program, work, la, lb, presetName))
        return 1;
    // The reference is always played as preset 0:0 of its bank, and rendered anew for each preset
    // on the command line.
    if (reference != juce::File() && ! renderSweep (plugin, kivhost, reference, 0, 0, work, ra, rb, referenceName))
        return 1;

    std::printf ("\n%s (%s): level steps from velocity v-1 to v, dB%s\n", presetName.toRawUTF8(),
                 bankFile.getFileName().toRawUTF8(),
                 reference != juce::File() ? ", each side's own velocity curve taken off" : "");
    int failures = 0;
    for (size_t k = 0; k < std::size (sweepKeys); ++k)
    {
        double worst = 0.0, worstOurs = 0.0, worstTheirs = 0.0;
        int worstVelocity = 0, over = 0;
        juce::String overList;
        // Starts at 2, because a step needs the velocity below it. For the second key that is
        // entries 128 and 127, both its own, so no step reaches into another key.
        for (size_t v = 2; v <= 127; ++v)
        {
            const size_t i = k * 127 + v - 1;
            // Steps are compared, not levels, so a constant difference in loudness between the two
            // synths cancels out. With a reference, a step of 3.0 dB where the reference rises by
            // 0.5 leaves 2.5 for the change of zones.
            double sa = la[i] - la[i - 1], sb = lb[i] - lb[i - 1];
            if (! ra.empty())
                sa -= ra[i] - ra[i - 1], sb -= rb[i] - rb[i - 1];
            const double d = std::abs (sa - sb);
            // Each entry reads as velocity (ours/theirs), with the reference already taken off.
            if (d > 1.0)
                ++over, overList << " " << (int) v << " (" << juce::String (sa, 1) << "/" << juce::String (sb, 1) << ")";
            if (d > worst)
                worst = d, worstVelocity = (int) v, worstOurs = sa, worstTheirs = sb;
        }
        // Velocity 1 of this key; 63 and 126 further on are velocities 64 and 127. These levels
        // are as measured, without the reference taken off.
        const size_t base = k * 127;
        std::printf ("key %d\tlevel at 1/64/127: kiv %.1f/%.1f/%.1f FluidSynth %.1f/%.1f/%.1f\tworst step difference %.2f dB at "
                     "velocity %d (kiv %.2f, FluidSynth %.2f)\tsteps over 1 dB: %d%s\n",
                     sweepKeys[k], la[base], la[base + 63], la[base + 126], lb[base], lb[base + 63], lb[base + 126], worst,
                     worstVelocity, worstOurs, worstTheirs, over, overList.toRawUTF8());
        // Counts keys and not steps, so the result is 0 to 3. Unlike checkPreset, a deviation over
        // 1 dB makes the run fail.
        failures += over > 0 ? 1 : 0;
    }
    std::fflush (stdout);
    return failures;
}
} // namespace

int main (int argc, char** argv)
{
    // Handled first, because it takes only files: no plug-in, no kivhost and no work folder.
    if (argc >= 3 && juce::String (argv[1]) == "--count")
    {
        const auto home =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kivsf2check-home", "");
        home.createDirectory();
        // Set before JUCE and the first KivCore start, so that they find the new home and not the
        // user's. The same folder serves as the work folder of the count.
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        juce::ScopedJuceInitialiser_GUI gui;
        juce::StringArray paths;
        for (int i = 2; i < argc; ++i)
            paths.add (argv[i]);
        const int result = countFiles (paths, home);
        home.deleteRecursively();
        return result;
    }

    const bool sweep = argc >= 2 && juce::String (argv[1]) == "--sweep";
    // Drops the flag, so that the positions below are the same with and without it. The reference
    // option goes the same way, with its value.
    if (sweep)
        ++argv, --argc;
    juce::String referencePath;
    if (sweep && argc >= 3 && juce::String (argv[1]) == "--reference")
        referencePath = argv[2], argv += 2, argc -= 2;

    // The program's name, four paths and at least one preset. Exit code 2 stands for wrong usage,
    // 1 for a failed run.
    if (argc < 6)
    {
        std::fprintf (stderr, "usage: kivsf2check [--sweep [--reference <one-zone bank.sf2>]] <plugin.so> <kivhost> <bank.sf2> "
                              "<work folder> <bank:program>...\n"
                              "       kivsf2check --count <bank.sf2 | file.sfz>...\n");
        return 2;
    }

    // The instrument's settings live in a home folder of this run alone.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kivsf2check-home", "");
    home.createDirectory();
    // Child processes inherit the environment, so the plug-in inside kivhost uses this home as
    // well.
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::ScopedJuceInitialiser_GUI gui;
    const juce::File plugin (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File kivhost (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    const juce::File bankFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    const juce::File work (juce::File::getCurrentWorkingDirectory().getChildFile (argv[4]));
    work.createDirectory();

    int failures = 0;
    for (int i = 5; i < argc; ++i)
    {
        const juce::String presetArgument (argv[i]);
        // "128:5" is bank 128, program 5. Without a colon the whole text is the bank and the
        // program is 0.
        const int bank = presetArgument.upToFirstOccurrenceOf (":", false, false).getIntValue();
        const int program = presetArgument.fromFirstOccurrenceOf (":", false, false).getIntValue();
        // A preset that fails doesn't stop the ones after it; the failures only add up to the exit
        // code.
        failures += sweep ? sweepPreset (plugin, kivhost, bankFile, bank, program, work,
                                         referencePath.isEmpty()
                                             ? juce::File()
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (referencePath))
                          : checkPreset (plugin, kivhost, bankFile, bank, program, work);
    }

    // Only the temporary home goes. The work folder stays, with the state, MIDI file and both
    // renders of each preset to listen to.
    home.deleteRecursively();
    return failures == 0 ? 0 : 1;
}
