#pragma once

#include <memory>
#include <vector>
#include <juce_audio_formats/juce_audio_formats.h>
#include "samples/KivRecursiveMutex.h"
#include "samples/KivWavCipher.h"
#include "samples/MappedSample.h"
#include "samples/SampleDataContainer.h"

class ParamHelper;

// Reads sample files into a player's store and answers the mapping queries of
// the voices and the editor.
//
// Locks: `lock` is the loader lock, held around structural changes and by the
// editor while it reads or edits mappings. The note query
// getPlayingMappingByMidiNote runs on the audio thread and takes only the
// store lock, once per single read, never `lock`. The other queries hold
// `lock` for the whole walk and the store lock per read inside it.
//
// loadSample runs on the loader's worker thread or on a direct caller's
// thread; calls are serialised by an internal fill lock that is taken before
// the store lock and never while waiting for anything else, so two loads never
// fill one record at once.
class KivSampleLoader
{
public:
    static constexpr int maxLoopIndex = 20;

    // `paramHelper` may be null (the file reader then has no preset folder and
    // no found-flag to clear).
    KivSampleLoader (SampleDataContainer& container, ParamHelper* paramHelper, int numChannels = 2);
    ~KivSampleLoader();

    // Mapping queries; layer is 0..3.
    MappedSample* getPlayingMappingByMidiNote (int layer, int note, int velocity);
    int getMappedSampleIndex (int layer, MappedSample& mapping);
    bool mappedSampleExists (int layer, MappedSample* mapping) const;
    void getMappedSamplesOfSliceGroup (int layer, MappedSample* mapping, juce::Array<MappedSample*>& result);
    int getHighestNote (int layer);

    // Reads `path` (a file, or a built-in wave's name when isRom) into the
    // store and links `mapping` to it; with newSample the mapping takes the
    // file's points. The outcome is in the mapping: length > 0, or a
    // statusText of "File not found", "Sample too big" or "Invalid Format".
    void loadSample (const juce::String& path, MappedSample* mapping, bool isRom, bool newSample);

    // Whether loadSample could open this file, judged from its header alone
    // (the audio is not read): empty when it could, else the status text the
    // load would end with. Lets a caller refuse a file before it replaces
    // anything.
    juce::String probeSampleFile (const juce::File& file) const;

    // Appends the overlap floats (a copy of the first 32) and returns how many
    // were appended (32, or 0 for empty audio).
    static int addOverlapSamples (std::vector<float>* audio);

    // The kivwav key; the settings supply it (default: the program's own).
    void setKivWavKey (const juce::MemoryBlock& key);
    const KivWavCipher& getKivWavCipher() const noexcept { return cipher; }

    // Held by every loadSample. Code that fills a record itself (the state
    // restore with embedded audio) holds it too, so no load links a record
    // that is half filled. Take it before the store lock, never after.
    juce::CriticalSection& getFillLock() noexcept { return fillLock; }

    // Upper bound of the frames one sample may hold (memory and index range).
    static juce::int64 getMaxFrames();

    // Sample rates below this, or not finite, are refused as "Invalid Format".
    static constexpr double minSampleRate = 1000.0;

    static const juce::String fileNotFoundText;
    static const juce::String sampleTooBigText;
    static const juce::String invalidFormatText;

    SampleDataContainer* container;
    ParamHelper* paramHelper;
    int numChannels;
    mutable KivRecursiveMutex lock;
    juce::StringArray romSampleNames;
    std::unique_ptr<MappedSample> defaultMapping;

private:
    juce::String resolvePath (const juce::String& path) const;
    struct OpenedSample;
    // Opens a sample file (or a built-in wave) as far as its header: empty
    // when the audio can be read, else the status text the load ends with.
    juce::String openSample (const juce::String& path, bool isRom, OpenedSample& out) const;
    juce::String readIntoRecord (const juce::String& path, bool isRom, SampleData& record);
    void fail (MappedSample& mapping, const juce::String& path, const juce::String& text);
    void link (MappedSample& mapping, SampleData& record, bool newSample);

    KivWavCipher cipher;
    juce::CriticalSection fillLock;

    JUCE_DECLARE_NON_COPYABLE (KivSampleLoader)
};
