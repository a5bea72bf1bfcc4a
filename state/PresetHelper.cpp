// Layer mapping XML and the sample half of a restore.
#include "state/PresetHelper.h"
#include "core/Params.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/ZoneLayout.h"
#include <limits>
#include "core/KivStateXml.h"

using X = KivStateXml;

namespace
{
bool isAbsoluteOrHomePath (const juce::String& path) { return path.startsWithChar ('/') || path.startsWithChar ('~'); }

// The framework's relative path of `path` from the folder `dir`; the path
// itself when either is not absolute.
juce::String relativeTo (const juce::String& path, const juce::String& dir)
{
    if (! juce::File::isAbsolutePath (path) || ! juce::File::isAbsolutePath (dir))
        return path;
    return juce::File (path).getRelativePathFrom (juce::File (dir));
}

void writeMapping (juce::XmlElement& e, const MappedSample& m, const juce::String& dir, const juce::String& defaultPresetDir,
                   bool embed)
{
    const bool relative = dir.isNotEmpty() && ! m.isromsample && ! embed;
    e.setAttribute ("url", relative ? relativeTo (m.url, dir) : m.url);
    e.setAttribute ("urlRelativeToPresetDirectory",
                    isAbsoluteOrHomePath (m.url) ? relativeTo (m.url, defaultPresetDir) : juce::String());
    e.setAttribute ("rootkey", m.rootkey);
    e.setAttribute ("lowkey", m.lowkey);
    e.setAttribute ("highkey", m.highkey);
    e.setAttribute ("loopstartsample", m.loopstartsample);
    e.setAttribute ("loopendsample", m.loopendsample);
    e.setAttribute ("startsample", m.startsample);
    e.setAttribute ("endsample", m.endsample);
    e.setAttribute ("fadeinsamples", (double) m.fadeinsamples);
    e.setAttribute ("loopenabled", m.loopenabled ? 1 : 0);
    e.setAttribute ("volume", (double) m.volume);
    e.setAttribute ("detune", (double) m.detune);
    e.setAttribute ("transpose", (double) m.transpose);
    e.setAttribute ("isromsample", m.isromsample ? 1 : 0);
    e.setAttribute ("slice", m.slice ? 1 : 0);
    e.setAttribute ("reverse", m.reverse ? 1 : 0);
    e.setAttribute ("phaseinverse", m.phaseinverse ? 1 : 0);
    e.setAttribute ("stereoinverse", m.stereoinverse ? 1 : 0);
    e.setAttribute ("track", m.track ? 1 : 0);
    e.setAttribute ("pingpongloop", m.pingpongloop ? 1 : 0);
    e.setAttribute ("mutegroup", m.mutegroup);
    e.setAttribute ("attack", (double) m.attack);
    e.setAttribute ("release", (double) m.release);
    e.setAttribute ("pan", (double) m.pan);
    e.setAttribute ("velocitystart", m.velocitystart);
    e.setAttribute ("velocityend", m.velocityend);
    e.setAttribute ("filtermode", m.filtermode);
    e.setAttribute ("filterhighpass", (double) m.filterhighpass);
    e.setAttribute ("filtercutoff", (double) m.filtercutoff);
    e.setAttribute ("filterresonance", (double) m.filterresonance);
    e.setAttribute ("stretchmode", m.stretchmode);
    e.setAttribute ("stretchvalue", (double) m.stretchvalue);
    e.setAttribute ("stretchgrainsize", (double) m.stretchgrainsize);
    e.setAttribute ("grainpositionspread", (double) m.grainpositionspread);
    e.setAttribute ("grainpitchspread", (double) m.grainpitchspread);
    e.setAttribute ("graindensity", (double) m.graindensity);
    e.setAttribute ("grainstereospread", (double) m.grainstereospread);
    e.setAttribute ("grainwindowtype", (double) m.grainwindowtype);
    e.setAttribute ("graindirection", (double) m.graindirection);
    e.setAttribute ("grainrandomoctave", (double) m.grainrandomoctave);
}

// Every field from the element, with the reader's defaults, each limited to
// what the voices can play; the velocity range as the layout widened it.
void readMapping (const juce::XmlElement& e, MappedSample& m, const ZoneLayout::Range& velocities)
{
    constexpr int maxInt = std::numeric_limits<int>::max();

    m.url = e.getStringAttribute ("url");
    m.rootkey = X::readInt (e, "rootkey", 60, 0, 127);
    m.lowkey = X::readInt (e, "lowkey", 0, 0, 127);
    m.highkey = X::readInt (e, "highkey", 127, 0, 127);
    m.loopstartsample = X::readInt (e, "loopstartsample", 0, 0, maxInt);
    m.loopendsample = X::readInt (e, "loopendsample", m.length, 0, maxInt);
    m.startsample = X::readInt (e, "startsample", 0, 0, maxInt);
    m.endsample = X::readInt (e, "endsample", m.length, 0, maxInt);
    m.fadeinsamples = X::readReal (e, "fadeinsamples", 0.0f, 0.0f, 1.0f);
    m.loopenabled = X::readBool (e, "loopenabled", false);
    m.volume = X::readReal (e, "volume", 1.0f, 0.0f, 1.0f);
    m.detune = X::readReal (e, "detune", 0.5f, 0.0f, 1.0f);
    m.transpose = X::readReal (e, "transpose", 0.5f, 0.0f, 1.0f);
    m.isromsample = X::readBool (e, "isromsample", false);
    m.slice = X::readBool (e, "slice", false);
    m.reverse = X::readBool (e, "reverse", false);
    m.phaseinverse = X::readBool (e, "phaseinverse", false);
    m.stereoinverse = X::readBool (e, "stereoinverse", true);
    m.track = X::readBool (e, "track", true);
    m.pingpongloop = X::readBool (e, "pingpongloop", false);
    m.mutegroup = X::readInt (e, "mutegroup", 0, 0, 8);
    m.attack = X::readReal (e, "attack", 0.0f, 0.0f, 1.0f);
    m.release = X::readReal (e, "release", 0.0f, 0.0f, 1.0f);
    m.setPan (X::readReal (e, "pan", 0.5f, 0.0f, 1.0f));

    m.velocitystart = velocities.velocitystart;
    m.velocityend = velocities.velocityend;

    m.filtermode = X::readInt (e, "filtermode", 0, 0, 5);
    m.filterhighpass = X::readReal (e, "filterhighpass", 0.0f, 0.0f, 1.0f);
    m.filtercutoff = X::readReal (e, "filtercutoff", 1.0f, 0.0f, 1.0f);
    m.filterresonance = X::readReal (e, "filterresonance", 0.0f, 0.0f, 1.0f);
    // A stretch mode this version doesn't know plays unstretched rather
    // than as whatever mode the clamp would land on.
    {
        const int stored = X::readInt (e, "stretchmode", 0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        m.stretchmode = stored >= 0 && stored <= 3 ? stored : 0;
    }
    m.stretchvalue = X::readReal (e, "stretchvalue", 0.5f, 0.0f, 1.0f);
    m.stretchgrainsize = X::readReal (e, "stretchgrainsize", 0.0f, 0.0f, 1.0f);
    m.grainpositionspread = X::readReal (e, "grainpositionspread", 0.0f, 0.0f, 1.0f);
    m.grainpitchspread = X::readReal (e, "grainpitchspread", 0.0f, 0.0f, 1.0f);
    m.graindensity = X::readReal (e, "graindensity", 0.0f, 0.0f, 1.0f);
    m.grainstereospread = X::readReal (e, "grainstereospread", 0.0f, 0.0f, 1.0f);
    m.grainwindowtype = X::readReal (e, "grainwindowtype", 0.2f, 0.0f, 1.0f);
    m.graindirection = X::readReal (e, "graindirection", 0.0f, 0.0f, 1.0f);
    m.grainrandomoctave = X::readReal (e, "grainrandomoctave", 0.0f, 0.0f, 1.0f);
}

// Appends the keys and velocities each mapping of the layer element is
// stored with, in document order; returns how many. Old documents kept the
// velocity range per layer, as 0..1. A reversed range counts from its start.
size_t appendStoredRanges (const juce::XmlElement* layerElement, int layer, std::vector<ZoneLayout::Range>& ranges)
{
    if (layerElement == nullptr || layer < 0 || layer >= SampleDataContainer::numLayers)
        return 0;

    auto* multisamples = X::findChild (layerElement, "multisamples");
    if (multisamples == nullptr)
        return 0;

    const auto letter = LayerNames[layer];
    const int legacyStart = 127 * X::readInt (*layerElement, "velocitystartlayer" + letter, 0, -1000, 1000);
    const int legacyEnd = 127 * X::readInt (*layerElement, "velocityendlayer" + letter, 1, -1000, 1000);

    const auto before = ranges.size();
    for (auto* e : multisamples->getChildIterator())
    {
        ZoneLayout::Range r;
        r.lowkey = X::readInt (*e, "lowkey", 0, 0, 127);
        r.highkey = X::readInt (*e, "highkey", 127, 0, 127);
        r.velocitystart = X::readInt (*e, "velocitystart", legacyStart, 0, 127);
        r.velocityend = juce::jmax (r.velocitystart, X::readInt (*e, "velocityend", legacyEnd, 0, 127));
        ranges.push_back (r);
    }
    return ranges.size() - before;
}

// A stored range narrower than the editor's ten steps widens towards ten,
// upward first, but only into velocities that no other stored mapping over
// any of its keys holds, in any layer. Imports keep narrow velocity zones
// narrow so that a velocity plays the zones the file selects; widening them
// over their neighbours on every load would make two zones sound where the
// file has one.
void widenStoredRanges (std::vector<ZoneLayout::Range>& ranges) { ZoneLayout::widenVelocities (ranges, 10); }

// Where a stored sample path is looked for: relative paths below the
// preset's folder, then the copy relative to the default preset folder.
juce::String resolveSamplePath (const juce::XmlElement& e, juce::String path, const juce::String& dir,
                                const juce::String& defaultPresetDir)
{
    if (! isAbsoluteOrHomePath (path))
        path =
            juce::File (dir.isNotEmpty() && juce::File::isAbsolutePath (dir) ? dir : "/").getChildFile (path).getFullPathName();

    if (juce::File (path).existsAsFile())
        return path;

    const auto alternative = PresetHelper::convertSamplePath (e.getStringAttribute ("urlRelativeToPresetDirectory"));

    if (alternative.isNotEmpty() && juce::File::isAbsolutePath (defaultPresetDir))
    {
        const auto candidate = juce::File (defaultPresetDir).getChildFile (alternative);
        if (candidate.existsAsFile())
            return candidate.getFullPathName();
    }

    return path;
}

// `ranges` from `first` on are the widened ranges of the element's mappings.
int readLayer (const juce::XmlElement* layerElement, const juce::String& dir, const juce::String& defaultPresetDir,
               double version, KivAudioDataLoader& loader, int layer, bool embedded, const juce::XmlElement* programElement,
               const std::vector<ZoneLayout::Range>& ranges, size_t first, const std::function<bool()>& shouldStop, bool& stopped)
{
    stopped = false;

    if (layerElement == nullptr || layer < 0 || layer >= SampleDataContainer::numLayers)
        return 0;

    auto* multisamples = X::findChild (layerElement, "multisamples");
    if (multisamples == nullptr)
        return 0;

    const float documentVersion = (float) version;
    const bool legacyLayerParameters = programElement != nullptr && documentVersion < 7.99f;
    int added = 0;

    for (auto* e : multisamples->getChildIterator())
    {
        if (shouldStop && shouldStop())
        {
            stopped = true;
            break;
        }

        // The audio thread never plays a half-filled mapping.
        KivSuspension suspension (loader);

        auto* m = loader.addDefaultMapping (layer);
        const auto index = first + (size_t) added;
        readMapping (*e, *m, index < ranges.size() ? ranges[index] : ZoneLayout::Range {});

        auto path = m->url;

        // With the audio embedded the path must match its record unchanged.
        if (! embedded)
        {
            path = PresetHelper::convertSamplePath (path);

            if (! m->isromsample && path.isNotEmpty())
                path = resolveSamplePath (*e, path, dir, defaultPresetDir);
        }

        if (documentVersion < 1.79f)
        {
            if (m->loopstartsample < m->loopendsample)
                m->loopendsample = juce::jmax (m->loopendsample - 1, 0);
            else
                m->loopstartsample = juce::jmax (m->loopstartsample - 1, 0);
        }

        if (legacyLayerParameters)
        {
            auto value = [&] (const char* layerAId)
            {
                return X::readReal (*programElement, Params::replaceLayerPostfix (layerAId, layer), 0.0f, 0.0f, 1.0f);
            };
            m->filtermode = juce::jlimit (0, 5, (int) (5.0f * value ("filtermodea")));
            m->stretchmode = juce::jlimit (0, 3, (int) (2.0f * value ("samplestretchfollowa")));
            m->filterhighpass = value ("highPassa");
            m->filtercutoff = value ("lowPassa");
            m->filterresonance = value ("resonancea");
        }

        const int stretchMode = m->stretchmode;
        loader.loadSampleOrRomAsync (path, m, m->isromsample, false);
        suspension.close();
        loader.stretchModeChosen (layer, stretchMode);
        ++added;
    }

    return added;
}

// The second half of a restore, as one job of the loader's pool.
class RestoreJob final : public juce::ThreadPoolJob
{
public:
    RestoreJob (KivAudioDataLoader& l, std::unique_ptr<juce::XmlElement> p, const juce::String& d, const juce::String& dpd,
                double v, std::function<void (bool)> done)
        : juce::ThreadPoolJob ("state restore"), loader (l), program (std::move (p)), dir (d), defaultPresetDir (dpd),
          version (v), whenDone (std::move (done))
    {}

    ~RestoreJob() override { report (false); }

    JobStatus runJob() override
    {
        const bool finished = PresetHelper::loadMappingsAndSamples (loader, *program, dir, defaultPresetDir, version,
                                                                    [this] { return shouldExit(); });
        report (finished);
        return jobHasFinished;
    }

private:
    void report (bool finished)
    {
        if (auto done = std::exchange (whenDone, nullptr))
            done (finished);
    }

    KivAudioDataLoader& loader;
    std::unique_ptr<juce::XmlElement> program;
    const juce::String dir, defaultPresetDir;
    const double version;
    std::function<void (bool)> whenDone;
};
} // namespace

std::unique_ptr<juce::XmlElement> PresetHelper::getMappingsXmlLayer (const juce::String& dir,
                                                                     const juce::String& defaultPresetDir,
                                                                     KivAudioDataLoader& loader, int layer, bool embed)
{
    auto element = std::make_unique<juce::XmlElement> ("samplelayer" + juce::String (layer));
    auto* multisamples = element->createNewChildElement ("multisamples");

    if (layer < 0 || layer >= SampleDataContainer::numLayers)
        return element;

    auto& container = *loader.sampleDataContainer;

    for (int i = 0; i < container.getNumMappings (layer); ++i)
    {
        // The loader lock keeps the mapping alive while its fields are read.
        const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
        auto* m = container.getMapping (layer, i);

        if (m == nullptr)
            break;

        writeMapping (*multisamples->createNewChildElement ("multisample"), *m, dir, defaultPresetDir, embed);
    }

    return element;
}

int PresetHelper::setMappingsXml (const juce::XmlElement* layerElement, const juce::String& dir,
                                  const juce::String& defaultPresetDir, double version, KivAudioDataLoader& loader, int layer,
                                  bool embedded, const juce::XmlElement* programElement)
{
    if (layer < 0 || layer >= SampleDataContainer::numLayers)
        return 0;

    // The new mappings widen against every zone the four layers already
    // hold, in the order a document saved now would list them, so that they
    // get the ranges a save and restore of the result would give them. The
    // zones already there keep their ranges.
    std::vector<ZoneLayout::Range> ranges;
    size_t first = 0;
    {
        const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
        auto& container = *loader.sampleDataContainer;
        for (int l = 0; l < SampleDataContainer::numLayers; ++l)
        {
            for (int i = 0; i < container.getNumMappings (l); ++i)
                if (auto* m = container.getMapping (l, i))
                    ranges.push_back ({ m->lowkey, m->highkey, m->velocitystart, m->velocityend });
            if (l == layer)
            {
                first = ranges.size();
                appendStoredRanges (layerElement, layer, ranges);
            }
        }
    }
    widenStoredRanges (ranges);

    bool stopped = false;
    return readLayer (layerElement, dir, defaultPresetDir, version, loader, layer, embedded, programElement, ranges, first, {},
                      stopped);
}

juce::String PresetHelper::convertSamplePath (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }

bool PresetHelper::loadMappingsAndSamples (KivAudioDataLoader& loader, const juce::XmlElement& program, const juce::String& dir,
                                           const juce::String& defaultPresetDir, double version,
                                           const std::function<bool()>& shouldStop)
{
    auto& container = *loader.sampleDataContainer;
    bool stopped = false;
    juce::Array<SampleData*> pinned;

    KivSuspension suspension (loader);

    auto* sampledata = X::findChild (&program, "sampledata");
    const bool embedded = sampledata != nullptr && sampledata->getNumChildElements() > 0;

    if (embedded)
    {
        // No load links a record while it is being filled.
        const juce::ScopedLock fill (loader.sampleLoader->getFillLock());
        const auto maxFloats = (size_t) (2 * KivSampleLoader::getMaxFrames());

        for (auto* s : sampledata->getChildIterator())
        {
            if (shouldStop && shouldStop())
            {
                stopped = true;
                break;
            }

            const auto url = s->getStringAttribute ("url");
            const float rate = X::readReal (*s, "samplerate", 0.0f);

            // No mapping can use a record without a path; one at a rate the
            // resamplers can't step through is read from its file instead.
            if (url.isEmpty() || rate < (float) KivSampleLoader::minSampleRate)
                continue;

            SampleData* record = nullptr;
            {
                const KivRecursiveMutex::ScopedLockType sl (container.lock);

                // A second element of the same path must not add its audio
                // to the first one's.
                bool known = false;
                for (auto* r : container.sampleDataList)
                    known = known || r->url == url;

                if (known)
                    continue;

                record = container.create (url);
                container.pin (record);
            }
            pinned.add (record);

            record->samplerate = rate;
            record->loopenabled = X::readBool (*s, "loopenabled", false);
            record->viewscalefactor = X::readReal (*s, "viewscalefactor", 0.0f, 0.0f, 1.0e6f);

            record->audio.clear();
            KivStateXml::decodeAudio (s->getAllSubText(), record->audio, maxFloats);
            for (auto& v : record->audio)
                v = SampleData::storable (v);
            const int frames = (int) (record->audio.size() / 2);
            record->overlapSamples = KivSampleLoader::addOverlapSamples (&record->audio);

            auto framePoint = [&] (const char* name)
            {
                const float v = X::readReal (*s, name, 0.0f, 0.0f, (float) std::numeric_limits<int>::max());
                return juce::jlimit (0, juce::jmax (0, frames - 1), (int) v);
            };
            record->loopstart = framePoint ("loopstart");
            record->loopend = framePoint ("loopend");
        }
    }

    // The four layers' velocity ranges widen against each other.
    std::array<const juce::XmlElement*, SampleDataContainer::numLayers> layerElements {};
    std::array<size_t, SampleDataContainer::numLayers> firstRange {};
    std::vector<ZoneLayout::Range> ranges;
    for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
    {
        layerElements[(size_t) layer] = X::findChild (&program, "samplelayer" + juce::String (layer));
        firstRange[(size_t) layer] = ranges.size();
        appendStoredRanges (layerElements[(size_t) layer], layer, ranges);
    }
    widenStoredRanges (ranges);

    for (int layer = 0; layer < SampleDataContainer::numLayers && ! stopped; ++layer)
        readLayer (layerElements[(size_t) layer], dir, defaultPresetDir, version, loader, layer, embedded, &program, ranges,
                   firstRange[(size_t) layer], shouldStop, stopped);

    for (auto* record : pinned)
        container.unpin (record);

    suspension.close();

    {
        const KivSuspension resort (loader);
        const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
        container.removeUnusedSamples();

        MappedSampleKeyMappingComparator byLowKey;
        for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
        {
            const KivRecursiveMutex::ScopedLockType cl (container.lock);
            if (container.layers[(size_t) layer].size() > 1)
                container.layers[(size_t) layer].sort (byLowKey);
        }
    }

    return ! stopped;
}

void PresetHelper::loadMappingsAndSamplesAsync (KivAudioDataLoader& loader, const juce::XmlElement& program,
                                                const juce::String& dir, const juce::String& defaultPresetDir, double version,
                                                std::function<void (bool finished)> whenDone)
{
    loader.threadPool->addJob (new RestoreJob (loader, std::make_unique<juce::XmlElement> (program), dir, defaultPresetDir,
                                               version, std::move (whenDone)),
                               true);
}

bool PresetHelper::cancelLoaderJobs (KivAudioDataLoader& loader)
{
    // A job of the pool that cancels must not wait for itself.
    struct AllButCurrent final : juce::ThreadPool::JobSelector
    {
        juce::ThreadPoolJob* current = juce::ThreadPoolJob::getCurrentThreadPoolJob();
        bool isJobSuitable (juce::ThreadPoolJob* job) override { return job != current; }
    } selector;

    // Asks a running job to stop (a restore then ends at its next mapping)
    // without waiting; the loader's own removal then stops the threads that
    // change zones and waits for the job.
    loader.threadPool->removeAllJobs (true, 0, &selector);
    return loader.removeAllPendingJobs();
}
