#include "samples/KivSampleLoader.h"
#include "core/KivFileReader.h"
#include "core/ParamHelper.h"
#include "resources/BuiltInWaves.h"
#include "samples/KivSampleFileScan.h"
#include <cmath>
#include <cstring>

const juce::String KivSampleLoader::fileNotFoundText { "File not found" };
const juce::String KivSampleLoader::sampleTooBigText { "Sample too big" };
const juce::String KivSampleLoader::invalidFormatText { "Invalid Format" };

KivSampleLoader::KivSampleLoader (SampleDataContainer& c, ParamHelper* ph, int channels)
    : container (&c), paramHelper (ph), numChannels (channels), romSampleNames ({ "Saw", "Rect", "Pulse", "Sine", "Noise" }),
      defaultMapping (std::make_unique<MappedSample>())
{}

KivSampleLoader::~KivSampleLoader() = default;

MappedSample* KivSampleLoader::getPlayingMappingByMidiNote (int layer, int note, int velocity)
{
    const int count = container->getNumMappings (layer);

    for (int i = 0; i < count; ++i)
    {
        auto* m = container->getMapping (layer, i);

        // A zone being loaded is written by the loader while audio runs: its
        // other fields are read only once it is known not to be loading (the
        // flag itself changes only inside a processing suspension).
        if (m != nullptr && ! m->loading && m->lowkey <= note && note <= m->highkey && m->velocitystart <= velocity &&
            velocity <= m->velocityend && m->length > 0)
            return m;
    }

    return defaultMapping.get();
}

int KivSampleLoader::getMappedSampleIndex (int layer, MappedSample& mapping)
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    const int count = container->getNumMappings (layer);

    for (int i = 0; i < count; ++i)
        if (container->getMapping (layer, i) == &mapping)
            return i;

    return 0;
}

bool KivSampleLoader::mappedSampleExists (int layer, MappedSample* mapping) const
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    const int count = container->getNumMappings (layer);

    for (int i = 0; i < count; ++i)
        if (container->getMapping (layer, i) == mapping)
            return mapping != nullptr;

    return false;
}

void KivSampleLoader::getMappedSamplesOfSliceGroup (int layer, MappedSample* mapping, juce::Array<MappedSample*>& result)
{
    if (mapping == nullptr)
        return;

    {
        const KivRecursiveMutex::ScopedLockType sl (lock);
        const int count = container->getNumMappings (layer);

        for (int i = 0; i < count; ++i)
        {
            auto* m = container->getMapping (layer, i);

            if (m != nullptr && m->slice && m->url.equalsIgnoreCase (mapping->url))
                result.add (m);
        }
    }

    MappedSampleStartPositionComparator comparator;
    result.sort (comparator);
}

int KivSampleLoader::getHighestNote (int layer)
{
    const KivRecursiveMutex::ScopedLockType sl (lock);
    const int count = container->getNumMappings (layer);
    int highest = 0;

    for (int i = 0; i < count; ++i)
        if (auto* m = container->getMapping (layer, i))
            highest = juce::jmax (highest, m->highkey);

    return highest > 0 ? highest : 59;
}

int KivSampleLoader::addOverlapSamples (std::vector<float>* audio)
{
    if (audio == nullptr || audio->empty())
        return 0;

    audio->reserve (audio->size() + SampleData::defaultOverlapSamples);

    for (size_t i = 0; i < (size_t) SampleData::defaultOverlapSamples; ++i)
        audio->push_back ((*audio)[i]);

    return SampleData::defaultOverlapSamples;
}

void KivSampleLoader::setKivWavKey (const juce::MemoryBlock& key)
{
    const juce::ScopedLock sl (fillLock);
    cipher.setKey (key);
}

juce::int64 KivSampleLoader::getMaxFrames()
{
    // Frames are addressed as interleaved float indices in 32-bit ints by the
    // players, so a sample stays below 2^30 frames; and its audio may take at
    // most half of the machine's memory.
    const juce::int64 indexLimit = (1 << 30) - 64;
    const juce::int64 memoryBytes = (juce::int64) juce::jmax (256, juce::SystemStats::getMemorySizeInMegabytes()) * 1024 * 1024;
    return juce::jmin (indexLimit, memoryBytes / 2 / (juce::int64) (2 * sizeof (float)));
}

namespace
{
// Forwards to a source stream and remembers whether a read delivered less
// than was asked for. The framework's readers fill missing data with zeros
// without saying so; this is how a file that ends before its header's frame
// count is told apart from one that really holds silence.
class WatchedInputStream final : public juce::InputStream
{
public:
    explicit WatchedInputStream (juce::InputStream* s) : source (s) {}

    void startBlock() noexcept
    {
        shortRead = false;
        starved = false;
        bytesThisBlock = 0;
    }

    bool hadShortRead() const noexcept { return shortRead; }
    bool wasStarved() const noexcept { return starved; }
    juce::int64 getBytesThisBlock() const noexcept { return bytesThisBlock; }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    // The FLAC decoder asks this before each read and does not read at all
    // once the stream is exhausted, so a true answer is starvation too.
    bool isExhausted() override
    {
        const bool exhausted = source->isExhausted();
        if (exhausted)
            starved = true;
        return exhausted;
    }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 pos) override { return source->setPosition (pos); }

    int read (void* dest, int numBytes) override
    {
        const int got = source->read (dest, numBytes);

        if (numBytes > 0 && got < numBytes)
        {
            shortRead = true;
            if (got <= 0)
                starved = true;
        }

        bytesThisBlock += juce::jmax (0, got);
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    bool shortRead = false, starved = false;
    juce::int64 bytesThisBlock = 0;
};

// True when the job or thread reading has been asked to stop: a restore that
// is replaced, or the instance closing.
bool readShouldStop()
{
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();

    return juce::Thread::currentThreadShouldExit();
}

enum class SourceKind
{
    pcm,
    flac,
    ogg
};

constexpr int readBlockFrames = 65536; // a multiple of the Ogg reader's 4096-frame reservoir
constexpr juce::int64 maxFramesPerCompressedByte = 8192;
} // namespace

juce::String KivSampleLoader::resolvePath (const juce::String& path) const
{
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto direct = juce::File::isAbsolutePath (path) ? juce::File (path) : cwd.getChildFile (path);

    if (direct.existsAsFile())
        return direct.getFullPathName();

    const juce::String presetPath = paramHelper != nullptr ? paramHelper->presetFilePath : juce::String();
    const int folderEnd = presetPath.lastIndexOfChar ('/');

    if (folderEnd <= 0)
        return {};

    const auto folder = presetPath.substring (0, folderEnd);
    const auto folderFile = juce::File::isAbsolutePath (folder) ? juce::File (folder) : cwd.getChildFile (folder);

    if (! folderFile.isDirectory())
        return {};

    // Paths written on other systems may use backslashes.
    const auto name = path.substring (juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);

    if (name.isEmpty())
        return {};

    juce::StringArray candidates { folder + "/" + name, folder + "/samples/" + name };
    const int parentEnd = folder.lastIndexOfChar ('/');
    candidates.add (folder.substring (0, juce::jmax (0, parentEnd)) + "/samples/" + name);

    for (auto& c : candidates)
    {
        const auto f = juce::File::isAbsolutePath (c) ? juce::File (c) : cwd.getChildFile (c);
        if (f.existsAsFile())
            return f.getFullPathName();
    }

    return {};
}

void KivSampleLoader::fail (MappedSample& mapping, const juce::String& path, const juce::String& text)
{
    mapping.url = path;
    mapping.statusText = text;
    mapping.length = 0;

    if (paramHelper != nullptr)
        paramHelper->allSamplesFound = false;
}

void KivSampleLoader::link (MappedSample& mapping, SampleData& record, bool newSample)
{
    {
        // removeUnusedSamples reads every zone's link under the store lock.
        const KivRecursiveMutex::ScopedLockType sl (container->lock);
        mapping.sampleData = &record;
    }
    mapping.url = record.url;
    mapping.viewScaleFactor = record.viewscalefactor;
    mapping.sampleRate = record.samplerate;
    const auto floats = (juce::int64) record.audio.size() - record.overlapSamples;
    mapping.length = (int) juce::jmax ((juce::int64) 0, floats / numChannels);

    if ((juce::uint32) mapping.viewStart >= (juce::uint32) mapping.length)
        mapping.viewStart = 0;

    if (mapping.viewEnd >= mapping.length - 1 || mapping.viewEnd <= mapping.viewStart)
        mapping.viewEnd = mapping.length - 1;

    if (newSample)
    {
        mapping.startsample = 0;
        mapping.endsample = mapping.length;
        mapping.loopstartsample = record.loopstart;
        mapping.loopendsample = record.loopend;
        mapping.loopenabled = record.loopenabled;
    }

    mapping.validate();
}

void KivSampleLoader::loadSample (const juce::String& path, MappedSample* mapping, bool isRom, bool newSample)
{
    if (mapping == nullptr)
        return;

    // One load at a time fills or links records of this store.
    const juce::ScopedLock fl (fillLock);

    mapping->statusText.clear();
    mapping->length = 0;

    if (path.isEmpty())
        return;

    bool known = false;
    {
        const KivRecursiveMutex::ScopedLockType sl (container->lock);
        for (auto* record : container->sampleDataList)
            if (record->url.isNotEmpty() && record->url == path)
                known = true;
    }

    auto resolved = path;

    if (! known && ! isRom)
    {
        resolved = resolvePath (path);

        if (resolved.isEmpty())
        {
            mapping->statusText = fileNotFoundText;
            if (paramHelper != nullptr)
                paramHelper->allSamplesFound = false;
            return;
        }
    }

    mapping->isromsample = isRom;

    SampleData* record = nullptr;
    {
        // Created and pinned in one step, so removeUnusedSamples from another
        // thread can't free the record before it is linked.
        const KivRecursiveMutex::ScopedLockType sl (container->lock);
        record = container->create (resolved);
        ++record->pinCount;
    }

    juce::String error;

    if (record->isNew || record->audio.empty())
        error = readIntoRecord (resolved, isRom, *record);

    // Also records restored from a stored state: a rate the resamplers can't
    // step through never reaches a voice.
    if (error.isEmpty() && ! (std::isfinite (record->samplerate) && record->samplerate >= minSampleRate))
        error = invalidFormatText;

    if (error.isNotEmpty())
        fail (*mapping, resolved, error);
    else
        link (*mapping, *record, newSample);

    container->unpin (record);
}

// A sample file opened for reading: its reader and what the read needs to
// know of it. The deciphered bytes of a .kivwav file outlive the reader that
// streams them.
struct KivSampleLoader::OpenedSample
{
    juce::WavAudioFormat wavFormat;
    juce::AiffAudioFormat aiffFormat;
    juce::FlacAudioFormat flacFormat;
    juce::OggVorbisAudioFormat oggFormat;
    juce::MemoryBlock deciphered;
    WatchedInputStream* watched = nullptr; // owned by the reader
    std::unique_ptr<juce::AudioFormatReader> reader;
    SourceKind kind = SourceKind::pcm;
    juce::int64 numFrames = 0;
    juce::int64 bytesPerFrame = 0;
};

juce::String KivSampleLoader::probeSampleFile (const juce::File& file) const
{
    OpenedSample opened;
    return openSample (file.getFullPathName(), false, opened);
}

juce::String KivSampleLoader::openSample (const juce::String& path, bool isRom, OpenedSample& out) const
{
    juce::AudioFormat* format = nullptr;
    auto& kind = out.kind;
    std::unique_ptr<juce::InputStream> source;

    if (isRom)
    {
        const auto* image = BuiltInWaves::getWavData (path);

        if (image == nullptr)
            return invalidFormatText;

        format = &out.wavFormat;
        source = std::make_unique<juce::MemoryInputStream> (*image, false);
    }
    else
    {
        const juce::File file (path);
        const auto ext = file.getFileExtension().toLowerCase();
        bool enciphered = false;

        if (ext == ".aif" || ext == ".aiff")
            format = &out.aiffFormat;
        else if (ext == ".flac")
            format = &out.flacFormat, kind = SourceKind::flac;
        else if (ext == ".ogg")
            format = &out.oggFormat, kind = SourceKind::ogg;
        else if (ext == ".wav")
            format = &out.wavFormat;
        else if (ext == ".kivwav")
            format = &out.wavFormat, enciphered = true;
        else
            return invalidFormatText;

        if (! file.exists())
            return fileNotFoundText;

        // A folder, FIFO, device or socket in a sample's place is there but
        // can't be read.
        if (! KivFileReader::isRegularFile (file))
            return invalidFormatText;

        if (enciphered)
        {
            // The whole file is held in memory; one larger than any sample we
            // would accept is refused before it is read.
            const auto maxBytes = getMaxFrames() * 8 + 4096;

            if (file.getSize() > maxBytes)
                return sampleTooBigText;

            if (! cipher.readFile (file, out.deciphered, maxBytes))
                return invalidFormatText;

            source = std::make_unique<juce::MemoryInputStream> (out.deciphered, false);
        }
        else
        {
            // Checked again on the opened file: one swapped for a FIFO since
            // the look above is refused rather than waited on.
            KivFileReader::Outcome opened;
            source = KivFileReader::open (file, std::numeric_limits<juce::int64>::max(), opened);

            if (source == nullptr)
                return invalidFormatText;
        }
    }

    // The framework's readers trust the lengths a file declares; a layout they
    // would trust beyond its bytes is refused before they see it.
    if (kind == SourceKind::pcm && KivSampleFileScan::hasForgedChunk (*source))
        return invalidFormatText;

    if (kind == SourceKind::flac && ! KivSampleFileScan::flacHasAudioFrames (*source))
        return invalidFormatText;

    juce::int64 maxOggFrames = 0;
    if (kind == SourceKind::ogg && ! KivSampleFileScan::oggHasVorbisHeaders (*source, &maxOggFrames))
        return invalidFormatText;

    out.watched = new WatchedInputStream (source.release());
    out.reader.reset (format->createReaderFor (out.watched, true));
    auto* watched = out.watched;
    auto& reader = out.reader;

    if (reader == nullptr)
        return invalidFormatText;

    auto& numFrames = out.numFrames;
    numFrames = reader->lengthInSamples;
    const int fileChannels = (int) reader->numChannels;

    if (numFrames <= 0 || fileChannels <= 0)
        return invalidFormatText;

    if (numFrames >= 2147483647)
        return sampleTooBigText;

    if (! (std::isfinite (reader->sampleRate) && reader->sampleRate >= minSampleRate))
        return invalidFormatText;

    // Wide enough for any width a forged header claims.
    const auto bitsPerSample = (juce::int64) reader->bitsPerSample;
    const auto bytesPerFrame = out.bytesPerFrame = (juce::int64) fileChannels * ((bitsPerSample + 7) / 8);

    // A sample format the framework's reader does not know leaves it without
    // a bit depth: it would "read" the header's frame count as silence. One
    // whose frame is less than a byte (one channel of 4 bits, two of 1) makes
    // the framework's reader divide by its frame size of zero bytes.
    if (kind == SourceKind::pcm && (bytesPerFrame <= 0 || fileChannels * bitsPerSample < 8))
        return invalidFormatText;

    // Uncompressed data can't hold more frames than the file has bytes for: a
    // header claiming more is read only as far as the file goes.
    if (kind == SourceKind::pcm)
    {
        const auto total = watched->getTotalLength();
        if (total >= 0)
            numFrames = juce::jmin (numFrames, total / bytesPerFrame);

        if (numFrames <= 0)
            return invalidFormatText;
    }

    // Compressed data holds at most a few thousand frames per byte (a FLAC
    // block of 65535 equal values takes about ten bytes). A decoder fed a
    // forged stream can repeat what it decoded without end; it is read no
    // further than the file's bytes could hold.
    if (kind != SourceKind::pcm)
    {
        const auto total = watched->getTotalLength();
        if (total >= 0)
            numFrames = juce::jmin (numFrames, (total + 1) * maxFramesPerCompressedByte);

        // An Ogg stream's end position may be forged: its packets bound what
        // it can decode to, and the framework's reader seeks back for every
        // block past what they gave.
        if (kind == SourceKind::ogg)
            numFrames = juce::jmin (numFrames, maxOggFrames);

        if (numFrames <= 0)
            return invalidFormatText;
    }

    if (numFrames > getMaxFrames())
        return sampleTooBigText;

    return {};
}

juce::String KivSampleLoader::readIntoRecord (const juce::String& path, bool isRom, SampleData& record)
{
    record.audio.clear();
    record.audio.shrink_to_fit();

    OpenedSample opened;
    if (auto error = openSample (path, isRom, opened); error.isNotEmpty())
        return error;

    auto* watched = opened.watched;
    auto& reader = opened.reader;
    const auto kind = opened.kind;
    const auto numFrames = opened.numFrames;
    const auto bytesPerFrame = opened.bytesPerFrame;
    const int fileChannels = (int) reader->numChannels;

    auto& audio = record.audio;

    try
    {
        audio.reserve ((size_t) (2 * numFrames + SampleData::defaultOverlapSamples));
    }
    catch (const std::bad_alloc&)
    {
        return sampleTooBigText;
    }

    const int readChannels = juce::jmin (fileChannels, 2);
    const bool isFloat = reader->usesFloatingPointData;
    juce::HeapBlock<int> left (readBlockFrames, true), right (readBlockFrames, true);
    int* dest[2] = { left.get(), right.get() };
    float peak = 0.0f;
    bool truncated = false;

    for (juce::int64 pos = 0; pos < numFrames && ! truncated;)
    {
        int n = (int) juce::jmin ((juce::int64) readBlockFrames, numFrames - pos);
        const bool lastBlock = pos + n >= numFrames;

        // Read in blocks, so that a load that is no longer wanted ends soon.
        if (readShouldStop())
            return invalidFormatText;

        watched->startBlock();
        const bool ok = reader->read (dest, readChannels, pos, n, false);

        if (! ok)
        {
            // The reader gave up: keep what was read before this block.
            truncated = true;
            n = 0;
        }
        else if (kind == SourceKind::pcm)
        {
            if (watched->hadShortRead() && bytesPerFrame > 0)
            {
                truncated = true;
                n = (int) juce::jmin ((juce::int64) n, watched->getBytesThisBlock() / bytesPerFrame);
            }
        }
        else if (watched->wasStarved() && ! (kind == SourceKind::ogg && lastBlock))
        {
            // A decoder that ran out of input has filled the rest with zeros;
            // the audio ends at the last frame that carries a signal. (The Ogg
            // reader always reads past the end in its last block, and its
            // length comes from the last page actually present.)
            truncated = true;
            int last = n;
            while (last > 0 && left[last - 1] == 0 && (readChannels < 2 || right[last - 1] == 0))
                --last;
            n = last;
        }

        if (readChannels == 1)
            std::copy (left.get(), left.get() + n, right.get());

        for (int i = 0; i < n; ++i)
        {
            float l, r;

            if (isFloat)
            {
                std::memcpy (&l, &left[i], sizeof (float));
                std::memcpy (&r, &right[i], sizeof (float));
                // NaN, infinite or huge values would poison every filter they pass.
                l = SampleData::storable (l);
                r = SampleData::storable (r);
            }
            else
            {
                l = (float) left[i] * 4.656612873077393e-10f;
                r = (float) right[i] * 4.656612873077393e-10f;
            }

            audio.push_back (l);
            audio.push_back (r);
            peak = juce::jmax (peak, std::abs (l), std::abs (r));
        }

        pos += n;
    }

    const auto framesRead = (juce::int64) audio.size() / 2;

    if (framesRead <= 0)
    {
        audio.clear();
        audio.shrink_to_fit();
        return invalidFormatText;
    }

    record.viewscalefactor = peak > 0.0f ? 1.0f / peak : 1.0f;
    record.samplerate = (float) reader->sampleRate;
    record.loopstart = 0;
    record.loopend = (int) framesRead - 1;
    record.loopenabled = false;

    const auto& metadata = reader->metadataValues;

    for (int loop = maxLoopIndex; loop >= 0; --loop)
    {
        const auto startKey = "Loop" + juce::String (loop) + "Start";
        const auto endKey = "Loop" + juce::String (loop) + "End";

        if (metadata.containsKey (startKey) && metadata.containsKey (endKey))
        {
            record.loopstart = metadata.getValue (startKey, {}).getIntValue();
            record.loopend = metadata.getValue (endKey, {}).getIntValue();
            record.loopenabled = true;
        }
    }

    record.overlapSamples = addOverlapSamples (&audio);

    if (truncated)
        audio.shrink_to_fit();

    return {};
}
