#pragma once

#include <functional>
#include <memory>
#include <juce_core/juce_core.h>

class KivAudioDataLoader;
class Params;

// The static helpers of the state document: one layer's mappings as a layer
// element and back, the program element's parameters with the migrations of
// older documents, and the job that rebuilds the sample data of a restored
// document on the loader's thread. Holds no state.
class PresetHelper
{
public:
    // A new "samplelayer<n>" element with one "multisample" per mapping of
    // the layer. `dir` is the folder of the preset file being written (empty
    // when none): sample paths are stored relative to it unless the audio is
    // embedded; every absolute path is also stored relative to
    // `defaultPresetDir`.
    static std::unique_ptr<juce::XmlElement> getMappingsXmlLayer (const juce::String& dir, const juce::String& defaultPresetDir,
                                                                  KivAudioDataLoader& loader, int layer, bool embed);

    // Appends one mapping per child of the element's "multisamples" to the
    // layer and loads its sample on the calling thread. Narrow velocity
    // ranges widen against the zones already in the four layers, as a
    // restore widens a document's. The element's name is not checked.
    // `embedded` is set when the document carried the audio, `programElement`
    // (may be null) supplies the per-layer settings of documents older than
    // 7.99. Returns the number of mappings added.
    static int setMappingsXml (const juce::XmlElement* layerElement, const juce::String& dir,
                               const juce::String& defaultPresetDir, double version, KivAudioDataLoader& loader, int layer,
                               bool embedded, const juce::XmlElement* programElement);

    // Backslashes become slashes.
    static juce::String convertSamplePath (const juce::String& path);

    // Sets every unlocked parameter from the program element (its defaults
    // when absent), the program name, category, path (only while empty) and
    // the tuning name, then brings older documents up to date. Nothing
    // changes when the element is not a "program".
    static void setXmlPrograms (const juce::XmlElement* program, Params& params, float version);

    // Switches a layer to the new filter models when its old low-pass or
    // high-pass offset was in use.
    static void migrateToNewFilterModels (Params& params, const juce::String& lowPassId, const juce::String& highPassId,
                                          const juce::String& filterModeId);

    // Queues the second half of a restore on the loader's job pool: embedded
    // audio, the four layers' mappings with their samples, then unused audio
    // is dropped and each layer sorted by low key. The program element is
    // copied. `whenDone` runs exactly once on the loader's thread (or where
    // the job is dropped): with true when the job ran to its end, with false
    // when it was dropped or asked to stop.
    static void loadMappingsAndSamplesAsync (KivAudioDataLoader& loader, const juce::XmlElement& program, const juce::String& dir,
                                             const juce::String& defaultPresetDir, double version,
                                             std::function<void (bool finished)> whenDone = {});

    // The same work on the calling thread; `shouldStop` is asked between
    // mappings. Returns false when it stopped early.
    static bool loadMappingsAndSamples (KivAudioDataLoader& loader, const juce::XmlElement& program, const juce::String& dir,
                                        const juce::String& defaultPresetDir, double version,
                                        const std::function<bool()>& shouldStop = {});

    // Removes the loader's queued jobs, asks a running one to stop and waits
    // for it (never for the calling job itself), and stops the other threads
    // that change zones. False when that failed.
    static bool cancelLoaderJobs (KivAudioDataLoader& loader);
};
