#include "samples/SampleFileManager.h"
#include "core/KivFileReader.h"
#include "core/KivFileWriter.h"
#include <limits>
#include "core/IPresetSelectorInterface.h"
#include "samples/KivAudioDataLoader.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
// Moves `from` to `to` only when nothing has that name: a hard link fails
// instead of replacing; file systems without hard links fall back to a rename
// after a check.
bool moveWithoutReplacing (const juce::File& from, const juce::File& to)
{
    const auto src = from.getFullPathName().toRawUTF8();
    const auto dst = to.getFullPathName().toRawUTF8();

    if (::link (src, dst) == 0)
    {
        from.deleteFile();
        return true;
    }

    if (errno == EEXIST || to.exists())
        return false;

    return std::rename (src, dst) == 0;
}

// The source read through the outside-file reader (a FIFO in its place is
// refused) and written whole or not at all.
bool copyWhole (const juce::File& source, const juce::File& target)
{
    KivFileReader::Outcome outcome;
    const auto in = KivFileReader::open (source, std::numeric_limits<juce::int64>::max(), outcome);
    if (in == nullptr)
        return false;

    return KivFileWriter::replace (target,
                                   [&in] (juce::OutputStream& out)
                                   {
                                       const auto size = in->getTotalLength();
                                       return out.writeFromInputStream (*in, size) == size;
                                   })
        .wasOk();
}

// True when both are regular files with the same bytes. Read through the
// outside-file reader: a FIFO on either side (whose open waits for a writer)
// is no copy of anything.
bool sameContent (const juce::File& a, const juce::File& b)
{
    KivFileReader::Outcome outcome;
    const auto inA = KivFileReader::open (a, std::numeric_limits<juce::int64>::max(), outcome);
    const auto inB = inA != nullptr ? KivFileReader::open (b, std::numeric_limits<juce::int64>::max(), outcome) : nullptr;
    if (inB == nullptr || inA->getTotalLength() != inB->getTotalLength())
        return false;

    constexpr int pieceBytes = 1 << 16;
    juce::HeapBlock<char> pieceA (pieceBytes), pieceB (pieceBytes);
    for (auto left = inA->getTotalLength(); left > 0;)
    {
        const auto wanted = (int) juce::jmin ((juce::int64) pieceBytes, left);
        if (inA->read (pieceA, wanted) != wanted || inB->read (pieceB, wanted) != wanted ||
            std::memcmp (pieceA, pieceB, (size_t) wanted) != 0)
            return false;
        left -= wanted;
    }
    return true;
}

juce::File absoluteSampleFile (const juce::String& url)
{
    return url.isEmpty() ? juce::File() : juce::File::getCurrentWorkingDirectory().getChildFile (url);
}

// The zones of layers A to D in list order, each fetched under the loader
// lock and the store lock.
juce::Array<MappedSample*> collectZones (KivAudioDataLoader& loader)
{
    juce::Array<MappedSample*> zones;
    auto& store = *loader.sampleDataContainer;

    for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
    {
        const int count = store.getNumMappings (layer);

        for (int i = 0; i < count; ++i)
        {
            const KivRecursiveMutex::ScopedLockType ll (loader.sampleLoader->lock);
            const KivRecursiveMutex::ScopedLockType sl (store.lock);
            if (auto* m = store.getMapping (layer, i))
                zones.add (m);
        }
    }

    return zones;
}
} // namespace

juce::File SampleFileManager::chooseTargetName (const juce::File& preferred,
                                                const std::function<bool (const juce::File&)>& holdsWanted, bool& isExisting)
{
    isExisting = false;
    const auto folder = preferred.getParentDirectory();
    const auto base = preferred.getFileNameWithoutExtension();
    const auto ext = preferred.getFileExtension();

    for (int n = 1; n < 10000; ++n)
    {
        const auto candidate = n == 1 ? preferred : folder.getChildFile (base + " (" + juce::String (n) + ")" + ext);

        if (! candidate.exists())
            return candidate;

        if (candidate.existsAsFile() && holdsWanted (candidate))
        {
            isExisting = true;
            return candidate;
        }
    }

    return {};
}

bool SampleFileManager::writeThroughTemporaryFile (const juce::File& target, const std::function<bool (const juce::File&)>& write,
                                                   const std::function<bool (const juce::File&)>& check)
{
    // A short hidden name, so a target name near the length limit still
    // leaves room for it.
    const auto temp = target
                          .getSiblingFile (".kivpart-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))
                          .getNonexistentSibling (false);

    const bool ok = write (temp) && temp.existsAsFile() && check (temp) && moveWithoutReplacing (temp, target);

    if (temp.existsAsFile())
        temp.deleteFile();

    return ok;
}

bool SampleFileManager::holdsKivWavOf (const juce::File& file, const juce::MemoryBlock& wavImage, const KivWavCipher& cipher)
{
    if (file.getSize() != (juce::int64) wavImage.getSize())
        return false;

    juce::MemoryBlock back;
    return cipher.readFile (file, back, (juce::int64) wavImage.getSize()) && back == wavImage;
}

SampleFileManager::Result SampleFileManager::copySamplesToPresetDirectory (IPresetSelectorInterface& core, bool toKivwav)
{
    Result result;
    auto* loader = core.getAudioDataLoader();
    const auto presetPath = core.getProgramFullPath();
    const int folderEnd = presetPath.lastIndexOfChar ('/');
    const auto presetFolder = folderEnd > 0
                                  ? juce::File::getCurrentWorkingDirectory().getChildFile (presetPath.substring (0, folderEnd))
                                  : juce::File();

    if (presetPath.isEmpty())
        return result; // never saved: nothing to copy into, nothing to save

    if (! presetFolder.isDirectory())
    {
        result.errors.add ("The preset folder does not exist: " + presetPath.substring (0, juce::jmax (0, folderEnd)));
        return result;
    }

    if (loader == nullptr)
        return result;

    const auto& cipher = loader->sampleLoader->getKivWavCipher();

    // Loads `target` into the zone; when it can't be read, the zone goes back
    // to its source so it never ends up on a file it can't play.
    auto repoint = [&] (MappedSample& zone, const juce::File& source, const juce::File& target)
    {
        const bool isRom = zone.isromsample;
        loader->loadSampleOrRomAsync (target.getFullPathName(), &zone, isRom, false);

        if (zone.length > 0)
        {
            ++result.zonesRepointed;
            return;
        }

        result.errors.add ("The new file could not be loaded: " + target.getFullPathName());
        loader->loadSampleOrRomAsync (source.getFullPathName(), &zone, isRom, false);
    };

    for (auto* zone : collectZones (*loader))
    {
        juce::String url;
        {
            const KivRecursiveMutex::ScopedLockType ll (loader->sampleLoader->lock);
            if (zone->isromsample)
                continue;
            url = zone->url;
        }

        const auto source = absoluteSampleFile (url);

        if (url.isEmpty() || ! source.existsAsFile())
            continue; // a missing sample stays as it is

        if (! toKivwav)
        {
            const auto preferred = presetFolder.getChildFile (source.getFileName());

            if (preferred.getFullPathName() == source.getFullPathName())
            {
                // Already beside the preset: reloaded from there.
                repoint (*zone, source, preferred);
                continue;
            }

            bool exists = false;
            const auto target = chooseTargetName (
                preferred, [&source] (const juce::File& f) { return sameContent (f, source); }, exists);

            if (target == juce::File())
            {
                result.errors.add ("No free file name for the copy of " + source.getFullPathName());
                continue;
            }

            if (exists)
            {
                ++result.filesReused;
            }
            else if (writeThroughTemporaryFile (
                         target, [&source] (const juce::File& temp) { return copyWhole (source, temp); },
                         [&source] (const juce::File& temp) { return sameContent (temp, source); }))
            {
                ++result.filesWritten;
            }
            else
            {
                result.errors.add ("Could not copy " + source.getFullPathName() + " to " + target.getFullPathName());
                continue;
            }

            repoint (*zone, source, target);
            continue;
        }

        if (! source.getFileExtension().equalsIgnoreCase (".wav"))
            continue; // other formats and kivwav files stay as they are

        juce::MemoryBlock image;

        if (KivFileReader::readAll (source, std::numeric_limits<int>::max(), image) != KivFileReader::Outcome::ok)
        {
            result.errors.add ("Could not read " + source.getFullPathName());
            continue;
        }

        const auto preferred = source.getSiblingFile (source.getFileNameWithoutExtension() + ".kivwav");
        bool exists = false;
        const auto target = chooseTargetName (
            preferred, [&] (const juce::File& f) { return holdsKivWavOf (f, image, cipher); }, exists);

        if (target == juce::File())
        {
            result.errors.add ("No free file name for the kivwav file of " + source.getFullPathName());
            continue;
        }

        if (exists)
        {
            ++result.filesReused;
        }
        else if (writeThroughTemporaryFile (
                     target, [&] (const juce::File& temp) { return cipher.writeFile (image, temp); },
                     [&] (const juce::File& temp) { return holdsKivWavOf (temp, image, cipher); }))
        {
            ++result.filesWritten;
        }
        else
        {
            result.errors.add ("Could not convert " + source.getFullPathName() + " to " + target.getFullPathName());
            continue;
        }

        repoint (*zone, source, target);
    }

    // The preset stores the new paths. A save that fails tells the user
    // itself ("Preset not saved"); the preset file then stays as it was and
    // the zones play the complete copies.
    core.savePreset (juce::File::getCurrentWorkingDirectory().getChildFile (presetPath));
    return result;
}
