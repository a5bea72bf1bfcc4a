/*
 * Plays notes through the plug-in by running the host with command-line arguments, then measures
 * the rendered audio to check filter slopes, resonance, matrix modulation and MPE. A test turns
 * settings into arguments with setArg, gets a buffer from renderAudio and reads frequency, level
 * or peak from it. Matrix routes take a second path: matrixState has the host save a state, edits
 * its XML and writes a new file, which the render loads while --set supplies the modulation
 * amounts. The windows for tone and frequency lie inside the held note, so a change to a note's
 * length or to a window must be checked against the other.
 */
#include "e2e/KivPluginTest.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include "core/ParamIndex.h"

namespace PI = ParamIndex;

namespace
{
constexpr double rate = 44100.0;
constexpr int sourceLfo1 = 3, sourceTimbre = 21, sourcePressure = 22;

// Nine decimals keep fractions of a stepped parameter close to their step: 1 / 12 is sent as
// 0.083333333.
juce::String setArg (int index, double normalised) { return juce::String (index) + "=" + juce::String (normalised, 9); }

struct Route
{
    // entry is the row's position among the children of "modmatrix" and also the offset from
    // mod_amount_index_start of the parameter holding its amount. destination is a ParamIndex
    // number, source one of the ids above.
    int entry, source, destination;
};

struct ModulationTest : KivPluginTest
{
    // The matrix is no parameter: its destinations and sources reach the
    // plug-in in a state chunk, taken from the plug-in's own saved state.
    juce::File matrixState (std::initializer_list<Route> routes)
    {
        const auto base = dir.getChildFile ("base.state");
        const auto saved = host ({ "--save-state", base.getFullPathName() });
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile
        // in a function that returns a File. A failure is recorded and the null checks below end
        // the work.
        EXPECT_TRUE (saved.succeeded()) << saved.output;

        juce::MemoryBlock block;
        base.loadFileAsData (block);
        auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        EXPECT_NE (xml, nullptr);
        // Stays null if the chunk did not parse or a level of programs/program/modmatrix is
        // absent, so past the check on it xml is known to be non-null too.
        juce::XmlElement* matrix = nullptr;
        if (xml != nullptr)
            if (auto* program = xml->getChildByName ("programs"))
                if (auto* first = program->getChildByName ("program"))
                    matrix = first->getChildByName ("modmatrix");
        EXPECT_NE (matrix, nullptr);
        if (matrix == nullptr)
            return {};

        for (const auto& r : routes)
        {
            // The row must already exist in the saved matrix, as the pointer is used unchecked.
            // Rows that no route names keep what the plug-in saved.
            auto* entry = matrix->getChildElement (r.entry);
            entry->setAttribute ("parameterid", r.destination);
            entry->setAttribute ("modmatrixsourceid", r.source);
        }

        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        // The counter gives a second call in the same test its own file, so the state returned
        // earlier stays as it was.
        const auto file = dir.getChildFile ("matrix" + juce::String (++stateCount) + ".state");
        file.replaceWithData (out.getData(), out.getSize());
        return file;
    }

    // Pitch per cycle (from the rising zero crossings) and the time of each.
    static void pitchTrack (const juce::AudioBuffer<float>& b, int from, std::vector<double>& times, std::vector<double>& pitch)
    {
        const float* x = b.getReadPointer (0);
        // Negative means no crossing seen yet. Real crossing times are never below from, so they
        // can't be mistaken for it.
        double last = -1.0;
        for (int i = from + 1; i < b.getNumSamples(); ++i)
        {
            if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            {
                // Linear interpolation between the two samples: -0.1 followed by 0.3 crosses a
                // quarter of the way, at i - 0.75. Whole-sample times would be too coarse, since
                // one sample in middle C's period of about 168.6 is 10 cents. The divisor is
                // positive because the samples differ in sign or the second is zero.
                const double t = (i - 1) + (double) -x[i - 1] / (double) (x[i] - x[i - 1]);
                if (last >= 0.0)
                {
                    // The pitch is an average over the cycle, so it is dated at the cycle's
                    // middle.
                    times.push_back ((t + last) * 0.5);
                    pitch.push_back (rate / (t - last));
                }
                last = t;
            }
        }
    }

    // Rate of a slow oscillation of a sampled track: rising crossings of the
    // middle of its range, counted between the first and the last. A
    // crossing counts only after the track has been well below the middle,
    // so small ripple near it is not taken for a cycle.
    static double oscillationRate (const std::vector<double>& times, const std::vector<double>& values)
    {
        if (values.empty())
            return 0.0;
        const auto [lo, hi] = std::minmax_element (values.begin(), values.end());
        const double middle = (*lo + *hi) * 0.5;
        // A fifth of the range: for a track between 100 and 200 the middle is 150, and the value
        // must drop below 130 before a rise through 150 counts. A constant track never arms and
        // gives 0.
        const double hysteresis = (*hi - *lo) * 0.2;
        double first = -1.0, last = -1.0;
        // Starts at -1 because the first crossing only opens the first cycle: three crossings make
        // two cycles.
        int cycles = -1;
        bool armed = false;
        for (size_t i = 1; i < values.size(); ++i)
        {
            if (values[i] < middle - hysteresis)
                armed = true;
            if (armed && values[i - 1] < middle && values[i] >= middle)
            {
                // Interpolated time of the crossing.
                const double f = (middle - values[i - 1]) / (values[i] - values[i - 1]);
                last = times[i - 1] + f * (times[i] - times[i - 1]);
                if (first < 0.0)
                    first = last;
                ++cycles;
                armed = false;
            }
        }
        // Times are in samples, hence the factor rate: crossings at 13230, 22050 and 30870 give
        // 44100 * 2 / 17640 = 5 Hz. With fewer than two crossings there is no span to divide by,
        // and the result is 0.
        return cycles > 0 ? rate * cycles / (last - first) : 0.0;
    }

    // A length reaching past the end is cut to what the buffer holds; from itself must lie inside
    // the buffer.
    static double rms (const juce::AudioBuffer<float>& b, int from, int length)
    {
        return b.getRMSLevel (0, from, juce::jmin (length, b.getNumSamples() - from));
    }

    int stateCount = 0;
};

// The saw on note 48 (130.81 Hz) through the voice filter, every model.
constexpr double note48 = 130.8128;

// Inverse of a cutoff scale of 140 semitones with 880 Hz at step 57. For 1046.5 Hz, three
// semitones above 880, it gives (57 + 3) / 140 = 0.4286.
double cutoffValue (double hz) { return (57.0 + 12.0 * std::log2 (hz / 880.0)) / 140.0; }

double levelDb (const juce::AudioBuffer<float>& b, double hz)
{
    // The window ends at sample 54818, just before the 1.25 s notes used with it are released at
    // 55125. The tiny addend keeps log10 away from zero and puts the floor at -600 dB.
    return 20.0 * std::log10 (AudioAnalysis::toneLevel (b, 0, 22050, 32768, rate, hz) + 1e-30);
}
} // namespace

TEST_F (ModulationTest, EachFilterModelAttenuatesByItsSlope)
{
    const juce::StringArray note { "--seconds", "1.3", "--note", "48:100:0:1.25" };
    auto reference = renderAudio (juce::StringArray (note), "reference.wav");
    // Harmonics are placed from the measured pitch, not from note48: the 2 cents allowed below
    // would be almost 10 Hz at harmonic 64, while the 32768-sample window resolves about 1.3 Hz.
    const double f0 = AudioAnalysis::frequency (reference, 0, 22050, 16384, rate);
    ASSERT_NEAR (AudioAnalysis::cents (f0, note48), 0.0, 2.0);

    // Attenuation of harmonic k against the unfiltered note, in dB.
    auto attenuation = [&] (const juce::AudioBuffer<float>& filtered, int k)
    {
        // Dividing out the unfiltered note removes the saw's own fall in level towards high
        // harmonics, leaving the filter's response.
        return levelDb (filtered, k * f0) - levelDb (reference, k * f0);
    };

    struct Case
    {
        int model;
        double cutoffHz;
        int nearK, farK; // harmonics an octave apart on the sloped side
        double slopeDb;  // per octave; negative where the level rises with frequency
    };
    // nearK is the harmonic closer to the cutoff. Where the level rises with frequency it is the
    // higher one (8 against 4), so the slopes here are all positive. Model 9 appears twice, once
    // for each side of its band. Model 12 uses lower harmonics because at 36 dB per octave
    // harmonic 18 is already some 71 dB down.
    const Case cases[] {
        { 0, 600, 18, 36, 24 }, { 1, 600, 18, 36, 12 },  { 2, 600, 18, 36, 6 }, { 3, 600, 18, 36, 24 },
        { 4, 600, 18, 36, 18 }, { 5, 600, 18, 36, 12 },  { 6, 600, 18, 36, 6 }, { 7, 4000, 8, 4, 12 },
        { 8, 4000, 8, 4, 18 },  { 9, 1000, 32, 64, 12 }, { 9, 4000, 8, 4, 12 }, { 12, 600, 9, 18, 36 },
    };
    for (const auto& c : cases)
    {
        // The cutoff is part of the name because model 9 is rendered at two of them.
        const auto name = "model" + juce::String (c.model) + "-" + juce::String ((int) c.cutoffHz) + ".wav";
        auto args = juce::StringArray (note);
        args.addArray ({ "--set", setArg (PI::filterlayera, 1), "--set", setArg (PI::filtermode, c.model / 12.0), "--set",
                         setArg (PI::filtercutoff, cutoffValue (c.cutoffHz)) });
        const auto filtered = renderAudio (args, name);
        const double slope = attenuation (filtered, c.nearK) - attenuation (filtered, c.farK);
        // The tolerance grows with the slope: 1.9 dB for a slope of 6, 4.6 dB for 24.
        EXPECT_NEAR (slope, c.slopeDb, 0.15 * c.slopeDb + 1.0) << "model " << c.model << " at " << c.cutoffHz << " Hz";
        // Far on the pass side the note is hardly touched (the band-pass
        // has no pass side to speak of).
        if (c.model != 9)
        {
            // Cutoffs below 1000 Hz belong to the low-passes, which let the fundamental through.
            // The others left here are high-passes at 4000 Hz, checked at harmonic 64, about 8372
            // Hz.
            const int passK = c.cutoffHz < 1000 ? 1 : 64;
            EXPECT_NEAR (attenuation (filtered, passK), 0.0, 4.5) << "model " << c.model;
        }
    }

    // The notch removes its centre and passes both sides.
    auto args = juce::StringArray (note);
    // Set exactly on a harmonic, since a notch lying between two of them would leave nothing to
    // measure at its centre.
    const double centre = 8 * f0;
    args.addArray ({ "--set", setArg (PI::filterlayera, 1), "--set", setArg (PI::filtermode, 10 / 12.0), "--set",
                     setArg (PI::filtercutoff, cutoffValue (centre)) });
    const auto notch = renderAudio (args, "notch.wav");
    EXPECT_LT (attenuation (notch, 8), -20.0);
    EXPECT_NEAR (attenuation (notch, 1), 0.0, 1.0);
    EXPECT_NEAR (attenuation (notch, 64), 0.0, 1.5);
}

TEST_F (ModulationTest, ResonanceNearMaximumRingsAtTheCutoffAndStaysBounded)
{
    const juce::StringArray note { "--seconds", "1.3", "--note", "48:100:0:1.25" };
    const auto reference = renderAudio (juce::StringArray (note), "reference.wav");
    const double f0 = AudioAnalysis::frequency (reference, 0, 22050, 16384, rate);
    const double cutoff = 8 * f0; // on the eighth harmonic

    for (int model : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 })
    {
        auto args = juce::StringArray (note);
        args.addArray ({ "--set", setArg (PI::filterlayera, 1), "--set", setArg (PI::filtermode, model / 12.0), "--set",
                         setArg (PI::filtercutoff, cutoffValue (cutoff)), "--set", setArg (PI::filterresonance, 0.98) });
        const auto audio = renderAudio (args, "resonant" + juce::String (model) + ".wav");
        // Fatal, because the tone window used below reaches to sample 54818 and the sample loop
        // needs real audio to prove anything. A full render has 57330 samples.
        ASSERT_GT (audio.getNumSamples(), 50000);
        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = audio.getReadPointer (ch);
            // Checked before the peak: comparisons with NaN are false, so a peak search could pass
            // over such samples.
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (x[i])) << "model " << model << " at " << i;
        }
        EXPECT_LT (AudioAnalysis::peak (audio, 0, 0, audio.getNumSamples()), 8.0f) << "model " << model;

        // The low-passes ring at the cutoff: the harmonic there stands out
        // well above where the unfiltered saw has it.
        if (model <= 6 || model == 12)
        {
            const double boost = levelDb (audio, cutoff) - levelDb (reference, cutoff);
            // The gain an octave below the cutoff serves as the baseline, so a change in overall
            // level with resonance does not count as ringing.
            const double below = levelDb (audio, 4 * f0) - levelDb (reference, 4 * f0);
            EXPECT_GT (boost, below + 6.0) << "model " << model;
        }
    }
}

TEST_F (ModulationTest, LfoThroughTheMatrixModulatesPitchAtItsRate)
{
    // Both rates share this one state; rate and amount are parameters and come from --set.
    const auto state = matrixState ({ { 0, sourceLfo1, PI::mastertune } });
    for (double hz : { 5.0, 2.5 })
    {
        const auto audio = renderAudio ({ "--load-state", state.getFullPathName(), "--set",
                                          setArg (PI::lforate1, std::cbrt (hz / 200.0)), "--set",
                                          setArg (PI::mod_amount_index_start, 0.75), // +-1.5 semitones
                                          "--seconds", "4.2", "--note", "60:100:0:4.1" },
                                        "vibrato" + juce::String (hz) + ".wav");
        std::vector<double> times, pitch;
        // Skips the first 0.1 s, where the onset would disturb the extremes. About 1046 cycles of
        // middle C remain up to the release.
        pitchTrack (audio, 4410, times, pitch);
        ASSERT_GT (pitch.size(), 500u);
        const auto [lo, hi] = std::minmax_element (pitch.begin(), pitch.end());
        // +-1.5 semitones around middle C.
        EXPECT_NEAR (AudioAnalysis::cents (*hi, *lo), 300.0, 30.0);
        // A cycle count over several seconds allows the tight 1 %, which is 0.05 Hz at 5 Hz.
        EXPECT_NEAR (oscillationRate (times, pitch), hz, hz * 0.01) << hz;
    }
}

TEST_F (ModulationTest, LfoThroughTheMatrixModulatesTheCutoffAtItsRate)
{
    const double hz = 4.0;
    const auto state = matrixState ({ { 0, sourceLfo1, PI::filtercutoff } });
    const auto audio = renderAudio ({ "--load-state", state.getFullPathName(), "--set", setArg (PI::filterlayera, 1), "--set",
                                      setArg (PI::filtermode, 3 / 12.0), "--set", setArg (PI::filtercutoff, 0.4), "--set",
                                      setArg (PI::lforate1, std::cbrt (hz / 200.0)), "--set",
                                      setArg (PI::mod_amount_index_start, 0.8), "--seconds", "4.2", "--note", "48:100:0:4.1" },
                                    "wah.wav");
    // The level of the filtered saw follows the cutoff: its envelope, over
    // windows of three periods of the note (so the waveform itself leaves no
    // ripple), oscillates at the LFO's rate.
    std::vector<double> times, level;
    // 3 * 44100 / 130.8128 rounds to 1011 samples.
    const int window = juce::roundToInt (3.0 * rate / note48);
    // Steps of 110 samples give about 100 points per cycle at 4 Hz. Stopping 4410 samples before
    // the end keeps the release at 4.1 s out, which would otherwise become the minimum and shift
    // the middle.
    for (int start = 4410; start + window < audio.getNumSamples() - 4410; start += 110)
    {
        times.push_back (start + window * 0.5);
        level.push_back (rms (audio, start, window));
    }
    const auto [lo, hi] = std::minmax_element (level.begin(), level.end());
    EXPECT_GT (*hi, *lo * 2.0);
    EXPECT_NEAR (oscillationRate (times, level), hz, hz * 0.01);
}

TEST_F (ModulationTest, MpeMemberChannelBendPlaysFortyEightSemitonesUp)
{
    // Both extremes of the range parameter must give the same pitch: key 36 plus 48 semitones is
    // key 84, 1046.5 Hz. The bend is sent 10 ms ahead of the note.
    for (double range : { 0.0, 1.0 })
    {
        const auto audio = renderAudio ({ "--set", setArg (PI::mpeEnabled, 1), "--set", setArg (PI::globalpitchbendrange, range),
                                          "--pitchbend", "2:16383:0", "--note", "36:100:0.01:1.2:ch2", "--seconds", "1.3" },
                                        "mpe" + juce::String (range) + ".wav");
        const double f = AudioAnalysis::frequency (audio, 0, 22050, 16384, rate, 200.0, 3000.0);
        EXPECT_NEAR (AudioAnalysis::cents (f, 1046.5023), 0.0, 3.0) << "range " << range;
    }

    // Without MPE the same bend follows "globalpitchbendrange" (here 0).
    const auto legacy = renderAudio ({ "--pitchbend", "2:16383:0", "--note", "36:100:0.01:1.2:ch2", "--seconds", "1.3" },
                                     "legacy.wav");
    EXPECT_NEAR (AudioAnalysis::cents (AudioAnalysis::frequency (legacy, 0, 22050, 16384, rate), 65.4064), 0.0, 3.0);
}

TEST_F (ModulationTest, MpePressureAndTimbreReachTheirDestinations)
{
    // Pressure into the main volume, timbre into the master tune (+-12).
    const auto state = matrixState ({ { 0, sourcePressure, PI::volume }, { 1, sourceTimbre, PI::mastertune } });

    // Renders key 60 on channel 2 with the given pressure and timbre (controller 74). Both are
    // sent at tick 0, ahead of the note, so it starts with them in place.
    auto render = [&] (int pressure, int timbre, const juce::String& name)
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);
        track.addEvent (juce::MidiMessage::channelPressureChange (2, pressure), 0.0);
        track.addEvent (juce::MidiMessage::controllerEvent (2, 74, timbre), 0.0);
        // At the tempo above, 960 ticks per quarter make 1920 ticks a second: tick 19 is about 10
        // ms and tick 1900 about 0.99 s.
        track.addEvent (juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100), 19.0);
        track.addEvent (juce::MidiMessage::noteOff (2, 60), 1900.0);
        juce::MidiFile file;
        file.setTicksPerQuarterNote (960);
        file.addTrack (track);
        const auto midi = dir.getChildFile (name + ".mid");
        {
            juce::FileOutputStream out (midi);
            out.setPosition (0);
            out.truncate();
            file.writeTo (out);
        }
        return renderAudio ({ "--load-state", state.getFullPathName(), "--set", setArg (PI::mpeEnabled, 1), "--set",
                              setArg (PI::mod_amount_index_start, 1), "--set", setArg (PI::mod_amount_index_start + 1, 1),
                              "--midi", midi.getFullPathName(), "--seconds", "1.1" },
                            name + ".wav");
    };

    // Timbre 64 is the middle and must leave the pitch alone, which the frequency check on this
    // render confirms.
    const auto quiet = render (0, 64, "pressure0");
    const auto loud = render (127, 64, "pressure127");
    // Volume 1 (the default 0.5 shaped) plus the full pressure: twice the gain.
    EXPECT_NEAR (rms (loud, 22050, 22050) / rms (quiet, 22050, 22050), 2.0, 0.05);
    EXPECT_NEAR (AudioAnalysis::cents (AudioAnalysis::frequency (quiet, 0, 22050, 16384, rate), 261.6256), 0.0, 3.0);

    // The ends of the timbre range move key 60 by an octave each way, to 523.25 and 130.81 Hz.
    const auto up = render (0, 127, "timbre127");
    const auto down = render (0, 0, "timbre0");
    EXPECT_NEAR (AudioAnalysis::cents (AudioAnalysis::frequency (up, 0, 22050, 16384, rate, 100.0, 3000.0), 523.2511), 0.0, 3.0);
    EXPECT_NEAR (AudioAnalysis::cents (AudioAnalysis::frequency (down, 0, 22050, 16384, rate), 130.8128), 0.0, 3.0);
}

TEST_F (ModulationTest, SwitchingMpeWhileNotesPlayLeavesNoHangingNote)
{
    const auto audio = renderAudio ({ "--seconds", "3.2",
                                      // held in legacy mode across the switch on
                                      "--note", "60:100:0:3.0", "--set-at", "0.5:" + setArg (PI::mpeEnabled, 1),
                                      // held in MPE mode across the switch off
                                      "--note", "64:100:0.7:1.8:ch2", "--set-at", "1.2:" + setArg (PI::mpeEnabled, 0),
                                      // a legacy note afterwards plays and ends as usual
                                      "--note", "67:100:1.6:0.2" },
                                    "switch.wav");
    auto level = [&] (double from, double to)
    {
        return AudioAnalysis::peak (audio, 0, (int) (from * rate), (int) ((to - from) * rate));
    };
    // The windows alternate between a sounding note and the gap after a switch, beginning 0.1 s
    // after it so the release can fade. The last one also spans 2.5 s and 3.0 s, where the two
    // interrupted notes would have ended: neither may still sound there.
    EXPECT_GT (level (0.2, 0.45), 0.05f);
    EXPECT_LT (level (0.6, 0.69), 1e-3f);
    EXPECT_GT (level (0.9, 1.15), 0.05f);
    EXPECT_LT (level (1.3, 1.55), 1e-3f);
    EXPECT_GT (level (1.65, 1.75), 0.05f);
    EXPECT_LT (level (2.0, 3.2), 1e-3f);
}
