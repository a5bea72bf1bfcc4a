#pragma once

#include <functional>
#include <optional>
#include <juce_core/juce_core.h>

class IPresetSelectorInterface;
class KivAudioDataLoader;
class MappedSample;

// One region of an SFZ file as the importer understands it, with every
// opcode already resolved (inheritance from <global> and <group>, note
// names, the folder of the file and the default path).
struct SfzRegion
{
    // How the region's loop is decided once its sample has been read.
    enum class LoopMode
    {
        fromFile, // no loop_mode: the file's own loop, or the loop points given
        off,      // "no_loop" or "one_shot": never looped
        on        // "loop_continuous" or "loop_sustain"
    };

    int layer = 0;
    // Groups seen before the region, less one (regions before the first
    // group count as the first group's).
    int group = 0;
    // Plays only under a condition the zones can't hold (a round-robin or
    // random turn, a key switch, a release trigger): it may take a layer only
    // where it sounds together with nothing else.
    bool conditional = false;
    juce::String url;
    int rootkey = 60, lowkey = 0, highkey = 127;
    // pitch_keycenter=sample: the root comes from the sample file's own
    // unity note once the file is known (60 when it names none).
    bool rootFromFile = false;
    std::optional<float> detune;
    int transpose = 0; // semitones
    // Semitones the file's player adds to every incoming note (<control>
    // note_offset and octave_offset): already taken off the key range, and
    // off the root key once that is known.
    int keyOffset = 0;
    int pitchKeytrack = 100;  // cents a key
    std::optional<float> pan; // -100 (left) to 100 (right)
    float volume = 1.0f;
    int velocitystart = 0, velocityend = 127;
    int startsample = 0;
    int endsample = 0; // 0: up to the sample's last frame
    LoopMode loopMode = LoopMode::fromFile;
    std::optional<int> loopStart, loopEnd;
    // Both loop points given and valid: the region loops with them unless its
    // loop mode is off.
    bool hasLoopPoints() const noexcept { return loopStart.has_value() && loopEnd.has_value(); }
};

// The outcome of reading an SFZ file: the regions that were given a layer,
// which layers received a section (their layer switches are set on import),
// and how many regions found no layer where they sound.
struct SfzParseResult
{
    juce::Array<SfzRegion> regions;
    bool layerUsed[4] {};
    int regionsLeftOut = 0;
    int conditionalLeftOut = 0; // of those, regions that play only under a condition
    // Files named by #include that could not be read, each "path (why)".
    juce::StringArray includesNotRead;

    // The warning for the regions left out and the included files not read,
    // empty when there are none.
    juce::String warningText() const;
};

// Turns an SFZ instrument file into zones of the four sample layers: either
// the whole instrument (all layers cleared, every parameter back to its
// default) or one layer. Each <group> fills the next layer; regions before
// the first group go to the first layer. A layer plays only the first of its
// zones that answers a note, so where that rule would leave regions silent
// (more than four groups, or regions of one group over the same keys and
// velocities) the regions are placed by overlap instead: regions that don't
// overlap share a layer, overlapping ones take different layers, and what
// finds no layer is counted in `warning`. Files named by #include are read
// in place of their directive (relative to the instrument file's folder); one
// that can't be read is named in `warning`.
//
// The file is read, parsed and checked completely before anything is
// changed: a file that cannot be read, holds no region, or holds more than
// maxRegions regions is refused with a message and leaves the loaded
// instrument as it was. Regions whose sample files are missing are imported
// all the same and take the loader's missing-sample path (status text, and
// the missing-sample warning), like the zones of a preset.
//
// Runs on the message thread; the samples are then read by the loader's job
// thread, one queued job per region.
class SfzImporter
{
public:
    static constexpr int maxRegions = 4096;
    static constexpr juce::int64 maxFileBytes = 32 * 1024 * 1024;

    SfzImporter();

    // Whole import: stops pending loads, imports, and names the program after
    // the file. layer is -1 for all layers, else 0..3.
    // A successful import that had to leave regions out, or could not read a
    // file the instrument includes, says so in `warning`.
    juce::Result importAll (juce::File sfzFile, IPresetSelectorInterface& processor, int layer);

    // Parses the file, then replaces the layers' zones. Nothing is changed
    // when the result is a failure.
    juce::Result import (IPresetSelectorInterface& processor, juce::File sfzFile, KivAudioDataLoader& loader, int layer);

    // Reads and parses the file without touching anything; also takes the
    // root of pitch_keycenter=sample regions from their sample files.
    juce::Result parseFile (const juce::File& sfzFile, int firstLayer, SfzParseResult& result) const;

    // Reads the text of a file named by #include; an empty optional with
    // `why` set when it can't.
    using IncludeReader = std::function<std::optional<juce::String> (const juce::File& file, juce::String& why)>;

    // Parses SFZ text whose sample paths, and the files its #include
    // directives name, are relative to `folder`. Looks at the file system
    // only through `includes`; without it, included files are reported as
    // not read.
    juce::Result parseText (const juce::String& text, const juce::File& folder, int firstLayer, SfzParseResult& result,
                            const IncludeReader* includes = nullptr) const;

    // The value of one opcode in a section's text (header removed), or an
    // empty string. Opcode names match without regard to case, only at the
    // start of the text or after a blank.
    static juce::String readProperty (const juce::String& sectionText, const juce::String& opcodeName);

    // A key written as an SFZ note name ("c4" is 60, "c#4" and "db4" are 61,
    // octaves -1 to 9), or -1 when the text is not a note name.
    static int convertNoteToNumber (const juce::String& noteName);

    // Every backslash becomes "/".
    static juce::String convertSamplePath (const juce::String& path);

    // Text with comments removed and every tab, line feed and carriage
    // return made a blank.
    static juce::String cleanText (const juce::String& text);

    // The unity note a sample file carries in its metadata, or -1.
    static int readUnityNote (const juce::File& sampleFile);

    // Writes a region's opcodes into a new zone (loop decided later, when
    // the sample is known).
    static void applyRegion (const SfzRegion& region, MappedSample& mapping);

    // Completes a zone once its sample has been read: the file's own loop
    // points where the region gave none, and the loop switch. A loop taken
    // from the file never reaches past the region's end: the end wins.
    static void applyLoop (const SfzRegion& region, MappedSample& mapping);

    // Gives each region its layer (see the class comment) and drops the
    // regions that find none, counting them.
    static void placeRegions (SfzParseResult& result, int firstLayer);

    // The section headers that are read, in this order.
    juce::StringArray headers;

    // What the last import left out, in the system's words; empty when every
    // region was placed.
    juce::String warning;
};
