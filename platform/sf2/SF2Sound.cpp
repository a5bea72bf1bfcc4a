/*
 * Turns a bank's presets into playable regions and later fills their samples with audio.
 * loadRegions() comes first: it reads the record lists, combines each preset zone with the zones
 * of its instrument, and makes one Sample per used header along with the file position of its
 * frames. loadSamples() then needs only those two parallel lists and the file, so the bank's
 * records can be dropped. Regions point at the Sample objects without owning them, and
 * useSubsound() picks the preset whose regions are current.
 */
#include "platform/sf2/SF2Sound.h"
#include "platform/sf2/SF2File.h"
#include "core/KivFileReader.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <numeric>

namespace sfzero
{

namespace
{
// Generator operators of the SoundFont 2 format that shape a region.
namespace Gen
{
// Each value is the operator number as stored in the file and also an index into the arrays of
// Zone, so count must stay above every other entry.
enum : int
{
    startAddrsOffset = 0,
    endAddrsOffset = 1,
    startloopAddrsOffset = 2,
    endloopAddrsOffset = 3,
    startAddrsCoarseOffset = 4,
    endAddrsCoarseOffset = 12,
    instrument = 41,
    keyRange = 43,
    velRange = 44,
    startloopAddrsCoarseOffset = 45,
    keynum = 46,
    velocity = 47,
    endloopAddrsCoarseOffset = 50,
    coarseTune = 51,
    fineTune = 52,
    sampleID = 53,
    sampleModes = 54,
    scaleTuning = 56,
    exclusiveClass = 57,
    overridingRootKey = 58,
    count = 61
};
}

// One step of a coarse address offset. A coarse value of 2 with a fine value of 100 moves a point
// by 65636 frames.
constexpr juce::int64 coarseOffsetFrames = 32768;

// The format allows these only in instrument zones; in a preset zone
// they are ignored.
bool isInstrumentOnly (int oper) noexcept
{
    switch (oper)
    {
        case Gen::startAddrsOffset:
        case Gen::endAddrsOffset:
        case Gen::startloopAddrsOffset:
        case Gen::endloopAddrsOffset:
        case Gen::startAddrsCoarseOffset:
        case Gen::endAddrsCoarseOffset:
        case Gen::startloopAddrsCoarseOffset:
        case Gen::endloopAddrsCoarseOffset:
        case Gen::keynum:
        case Gen::velocity:
        case Gen::sampleModes:
        case Gen::exclusiveClass:
        case Gen::overridingRootKey: return true;
        default: return false;
    }
}

/** The generators of one zone, or of a zone laid over its global zone. */
struct Zone
{
    // An amount has meaning only where its present bit is set. The bit is needed because zero is a
    // real setting: a scaleTuning of 0 differs from none at all, which falls back to 100.
    std::array<juce::uint16, Gen::count> amounts {};
    std::bitset<Gen::count> present;
    int target = -1; // instrument (preset zone) or sample header (instrument zone)

    bool has (int oper) const noexcept { return present[(size_t) oper]; }

    // The 16 stored bits are read as a signed number, so 0xFFFE gives -2.
    int value (int oper, int defaultValue) const noexcept
    {
        return has (oper) ? (int) (juce::int16) amounts[(size_t) oper] : defaultValue;
    }

    // The two bytes of an amount are the ends of a range, the low end in the low byte: 0x3C24 is
    // 36 to 60. An absent range is the full 0 to 127. A stored end can reach 255, so loadRegions()
    // limits the upper one.
    int rangeLow (int oper) const noexcept { return has (oper) ? (amounts[(size_t) oper] & 0xff) : 0; }
    int rangeHigh (int oper) const noexcept { return has (oper) ? ((amounts[(size_t) oper] >> 8) & 0xff) : 127; }

    /** A local zone's generators replace those of the global zone they sit in. */
    void overlay (const Zone& local) noexcept
    {
        for (size_t i = 0; i < (size_t) Gen::count; ++i)
            if (local.present[i])
            {
                amounts[i] = local.amounts[i];
                present[i] = true;
            }

        // Taken over without a test, because a global zone has no target and its -1 must not
        // survive the merge.
        target = local.target;
    }
};

/** Reads generators [first, last) of a zone; the terminal generator
        (instrument or sampleID) ends the zone and names its target.
    */
Zone readZone (const std::vector<SF2File::Generator>& gens, int first, int last, int terminalOper)
{
    Zone zone;
    const bool presetLevel = terminalOper == Gen::instrument;

    for (int i = first; i < last; ++i)
    {
        const auto& g = gens[(size_t) i];

        // Whatever follows the terminal generator in the zone is ignored. A zone that runs out
        // without one keeps target -1, which the caller takes as a global zone if it comes first
        // and skips otherwise.
        if (g.oper == terminalOper)
        {
            zone.target = g.amount;
            break;
        }

        // The test against count keeps the array index in bounds. The target operator of the other
        // level is dropped here too, so it cannot pass for a setting.
        if (g.oper >= Gen::count || g.oper == Gen::instrument || g.oper == Gen::sampleID ||
            (presetLevel && isInstrumentOnly (g.oper)))
            continue;

        // A repeated operator overwrites the earlier one, so the last value counts.
        zone.amounts[(size_t) g.oper] = g.amount;
        zone.present[(size_t) g.oper] = true;
    }

    return zone;
}

juce::int64 clampFrame (juce::int64 frame, juce::int64 low, juce::int64 high) noexcept
{
    // Expects low <= high. The callers get this by skipping empty samples, which makes length - 1
    // at least 0.
    return std::max (low, std::min (frame, high));
}

double usableSampleRate (juce::uint32 rate) noexcept
{
    // Zero is not a rate; anything else is brought to the nearest one a
    // player can use.
    if (rate == 0)
        return 44100.0;

    return (double) juce::jlimit<juce::uint32> (400, 384000, rate);
}
} // namespace

SF2Sound::SF2Sound (const juce::File& bankFile) : file (bankFile) {}

SF2Sound::~SF2Sound() = default;

// Regions refer to samples, and samplePositions runs parallel to samples, so these lists are
// emptied together. A currentSubsound of -1 means that no preset is selected.
void SF2Sound::clear()
{
    regions.clear();
    subsounds.clear();
    samples.clear();
    samplePositions.clear();
    currentSubsound = -1;
}

int SF2Sound::numSubsounds() const noexcept { return subsounds.size(); }

juce::String SF2Sound::subsoundName (int whichSubsound) const
{
    // The array gives a null pointer for an index out of range, so a bad number ends in an empty
    // name.
    if (auto* s = subsounds[whichSubsound])
        return s->name;

    return {};
}

void SF2Sound::useSubsound (int whichSubsound)
{
    // The old selection goes first, so an index out of range leaves no regions and no current
    // preset rather than the previous one.
    regions.clear();
    currentSubsound = -1;

    if (auto* s = subsounds[whichSubsound])
    {
        currentSubsound = whichSubsound;
        regions.addArray (s->regions);
    }
}

bool SF2Sound::loadRegions()
{
    // The old contents are gone before the file is opened, so after a failure the sound is empty
    // and error holds the reason.
    clear();
    error.clear();

    SF2File bank;
    const auto readResult = bank.read (file);

    if (readResult.failed())
    {
        error = readResult.getErrorMessage();
        return false;
    }

    // Everything is built aside and only taken over once the whole bank has
    // been read, so a failure leaves nothing half-built behind.
    juce::OwnedArray<Subsound> newSubsounds;
    juce::OwnedArray<Sample> newSamples;
    juce::Array<juce::int64> newPositions;
    // Maps a sample header to its place in newSamples, -1 until a zone first needs it. Zones that
    // share a header share one Sample, so its audio is held once.
    std::vector<int> sampleObjectOfHeader ((size_t) bank.numSamples(), -1);
    juce::int64 totalFrames = 0;
    int zonesVisited = 0;

    const auto fail = [this] (const juce::String& reason)
    {
        error = "Invalid SF2 file: " + reason;
        return false;
    };

    // Sorts indices instead of the headers themselves, because a header's zones end where the next
    // header in file order begins. Presets with the same bank and program keep their file order.
    // The terminal record is left out, which makes presetIndex + 1 valid below.
    std::vector<int> order ((size_t) bank.numPresets());
    std::iota (order.begin(), order.end(), 0);
    std::stable_sort (order.begin(), order.end(),
                      [&bank] (int a, int b)
                      {
                          const auto& pa = bank.presets[(size_t) a];
                          const auto& pb = bank.presets[(size_t) b];
                          return pa.bank != pb.bank ? pa.bank < pb.bank : pa.program < pb.program;
                      });

    for (const int presetIndex : order)
    {
        const auto& header = bank.presets[(size_t) presetIndex];
        const auto& nextHeader = bank.presets[(size_t) presetIndex + 1];

        auto* subsound = newSubsounds.add (new Subsound());
        subsound->bank = header.bank;
        subsound->program = header.program;
        subsound->fileIndex = presetIndex;
        // Program 5 named Piano reads "5: Piano" in bank 0 and "8/5: Piano" in bank 8.
        subsound->name = (header.bank != 0 ? juce::String (header.bank) + "/" : juce::String()) + juce::String (header.program) +
                         ": " + header.name;

        // Starts empty for each preset, so one preset's global settings do not leak into the next.
        Zone presetGlobal;

        for (int bag = header.bagIndex; bag < nextHeader.bagIndex; ++bag)
        {
            const auto presetZone = readZone (bank.presetGenerators, bank.presetBags[(size_t) bag],
                                              bank.presetBags[(size_t) bag + 1], Gen::instrument);

            if (presetZone.target < 0)
            {
                // Only the first zone may be global; a later zone without an
                // instrument means nothing.
                if (bag == header.bagIndex)
                    presetGlobal = presetZone;

                continue;
            }

            // The terminal record is not a valid target, so the lookup of the following instrument
            // below stays inside the list. One bad index fails the whole bank.
            if (presetZone.target >= bank.numInstruments())
                return fail ("bad instrument index");

            // Works on a copy, as the global zone is needed unchanged for the next zone.
            auto pz = presetGlobal;
            pz.overlay (presetZone);

            const auto& instrument = bank.instruments[(size_t) pz.target];
            const auto& nextInstrument = bank.instruments[(size_t) pz.target + 1];
            Zone instrumentGlobal;

            for (int ibag = instrument.bagIndex; ibag < nextInstrument.bagIndex; ++ibag)
            {
                // Counts every zone combination looked at, not only those
                // that become regions, so that a bank whose presets repeat
                // large instruments cannot keep this loop busy for hours.
                if (++zonesVisited > maxRegions)
                    return fail ("too many regions");

                const auto instrumentZone = readZone (bank.instrumentGenerators, bank.instrumentBags[(size_t) ibag],
                                                      bank.instrumentBags[(size_t) ibag + 1], Gen::sampleID);

                if (instrumentZone.target < 0)
                {
                    if (ibag == instrument.bagIndex)
                        instrumentGlobal = instrumentZone;

                    continue;
                }

                if (instrumentZone.target >= bank.numSamples())
                    return fail ("bad sample index");

                auto iz = instrumentGlobal;
                iz.overlay (instrumentZone);

                // A note sounds a zone only when it lies in the preset zone's
                // ranges and the instrument zone's alike.
                const int lokey = juce::jmax (pz.rangeLow (Gen::keyRange), iz.rangeLow (Gen::keyRange));
                // A high end of 255 is cut to 127. A low end above 127 is left as it is and makes
                // the range empty, which drops the zone below.
                const int hikey = juce::jmin (127, pz.rangeHigh (Gen::keyRange), iz.rangeHigh (Gen::keyRange));
                const int lovel = juce::jmax (pz.rangeLow (Gen::velRange), iz.rangeLow (Gen::velRange));
                const int hivel = juce::jmin (127, pz.rangeHigh (Gen::velRange), iz.rangeHigh (Gen::velRange));

                // Preset keys 0 to 59 against instrument keys 60 to 127 give lokey 60 and hikey
                // 59: no overlap, so no region.
                if (lokey > hikey || lovel > hivel)
                    continue;

                const auto& sh = bank.samples[(size_t) iz.target];

                // Has to come before the range check: the frames of a ROM sample are not in this
                // file, so its positions say nothing about smpl and could fail an otherwise usable
                // bank.
                if (sh.isRomSample())
                    continue;

                if (sh.start > sh.end || (juce::int64) sh.end > bank.sampleDataFrames)
                    return fail ("sample header points past the sample data");

                const juce::int64 length = (juce::int64) sh.end - sh.start;

                // An empty sample has no last frame, and length - 1 would give the clamps below a
                // negative upper bound.
                if (length == 0)
                    continue;

                // Header points count from the start of smpl and become relative to the sample
                // here. With start 1000, end 5000 and a loop from 2000 to 4001, the length is 4000
                // and the loop runs from 1000 to 3000. The values are widened before subtracting,
                // so a loop that begins before its sample gives a negative number instead of a
                // huge one.
                const juce::int64 headerLoopStart = (juce::int64) sh.startLoop - sh.start;
                const juce::int64 headerLoopEnd = (juce::int64) sh.endLoop - sh.start - 1; // the format's end is exclusive

                // A reference, so that the index stored below is seen by later zones that use the
                // same header.
                auto& sampleIndex = sampleObjectOfHeader[(size_t) iz.target];

                if (sampleIndex < 0)
                {
                    // Counted once per Sample. Headers may overlap and each gets its own buffer,
                    // so the total is held to a multiple of the frames that are really there. The
                    // int limit is what lets loadSamples() work with int lengths.
                    totalFrames += length;

                    if (length > std::numeric_limits<int>::max() || totalFrames > maxSampleFramesFactor * bank.sampleDataFrames)
                        return fail ("sample headers use more frames than the sample data holds");

                    const auto loopStart = clampFrame (headerLoopStart, 0, length - 1);
                    const auto loopEnd = clampFrame (headerLoopEnd, loopStart, length - 1);

                    sampleIndex = newSamples.size();
                    newSamples.add (new Sample (sh.name, usableSampleRate (sh.sampleRate), length, loopStart, loopEnd));
                    // Two bytes a frame: with the data at position 500 and start 1000, the sample
                    // begins at 2500. Added right after the Sample so that both lists keep the
                    // same index.
                    newPositions.add (bank.sampleDataPosition + 2 * (juce::int64) sh.start);
                }

                auto* region = subsound->regions.add (new Region());
                // This pointer stays good when the arrays are swapped at the end, since swapping
                // exchanges the lists and does not move the objects.
                region->sample = newSamples[sampleIndex];
                region->lokey = lokey;
                region->hikey = hikey;
                region->lovel = lovel;
                region->hivel = hivel;

                // Address offsets move the header's points; they only ever
                // apply within the sample's own frames.
                const auto offsetOf = [&iz] (int fine, int coarse)
                {
                    return (juce::int64) iz.value (fine, 0) + coarseOffsetFrames * iz.value (coarse, 0);
                };

                // Offsets are added first and clamped afterwards. Each end point takes its start
                // point as lower limit, which keeps offset <= end and loop_start <= loop_end
                // whatever the bank says.
                region->offset = clampFrame (offsetOf (Gen::startAddrsOffset, Gen::startAddrsCoarseOffset), 0, length - 1);
                region->end = clampFrame (length - 1 + offsetOf (Gen::endAddrsOffset, Gen::endAddrsCoarseOffset), region->offset,
                                          length - 1);
                // Builds on the unclamped header point, so a header loop start of -10 with an
                // offset of 15 gives 5 and not 15.
                region->loop_start = clampFrame (
                    headerLoopStart + offsetOf (Gen::startloopAddrsOffset, Gen::startloopAddrsCoarseOffset), 0, length - 1);
                region->loop_end = clampFrame (headerLoopEnd + offsetOf (Gen::endloopAddrsOffset, Gen::endloopAddrsCoarseOffset),
                                               region->loop_start, length - 1);

                // Only the low two bits select the mode, and 2 is treated like 0, without a loop.
                switch (iz.value (Gen::sampleModes, 0) & 3)
                {
                    case 1: region->loop_mode = Region::loop_continuous; break;
                    case 3: region->loop_mode = Region::loop_sustain; break;
                    default: region->loop_mode = Region::no_loop; break;
                }

                // Zero stands for no group, and an amount that reads as negative ends there too.
                region->group = juce::jmax (0, iz.value (Gen::exclusiveClass, 0));

                // Preset values are offsets to the instrument's.
                int transpose = iz.value (Gen::coarseTune, 0) + pz.value (Gen::coarseTune, 0);
                // All three terms are cents. The header's correction is added to the generators
                // and is not a default that they replace.
                int tune = iz.value (Gen::fineTune, 0) + pz.value (Gen::fineTune, 0) + sh.pitchCorrection;

                // Whole semitones beyond a semitone of fine tuning move into
                // the transpose, so that the tune stays within -100..100 cents.
                if (tune > 100 || tune < -100)
                {
                    // The division truncates toward zero and the remainder keeps the sign, so 250
                    // cents become 2 semitones and 50 cents, and -130 become -1 and -30.
                    transpose += tune / 100;
                    tune %= 100;
                }

                region->transpose = transpose;
                region->tune = tune;
                // Only the instrument side has the default of 100. The preset side is a
                // difference, so an absent instrument value and a preset value of -50 give 50
                // cents per key.
                region->pitch_keytrack = iz.value (Gen::scaleTuning, 100) + pz.value (Gen::scaleTuning, 0);

                // The two halves of a stereo pair (sample types 2 = right,
                // 4 = left, ROM types excluded above).
                if ((sh.type & 0x7fff) == 4)
                    region->pan = -100;
                else if ((sh.type & 0x7fff) == 2)
                    region->pan = 100;

                // -1 cannot be a key, so it marks an absent override. Stored values outside 0 to
                // 127 fall back to the header's pitch as well.
                const int rootOverride = iz.value (Gen::overridingRootKey, -1);

                if (rootOverride >= 0 && rootOverride <= 127)
                    region->pitch_keycenter = rootOverride;
                else
                    region->pitch_keycenter = sh.originalPitch <= 127 ? sh.originalPitch : 60; // 255: unpitched
            }
        }
    }

    // No failure return follows this point. useSubsound() has to come after the swaps because it
    // picks from subsounds; for a bank without presets it selects nothing.
    subsounds.swapWith (newSubsounds);
    samples.swapWith (newSamples);
    samplePositions.swapWith (newPositions);
    useSubsound (0);
    return true;
}

bool SF2Sound::loadSamples (juce::AudioFormatManager*, double* progressVar, juce::Thread* thread)
{
    error.clear();

    if (progressVar != nullptr)
        *progressVar = 0.0;

    juce::int64 framesToRead = 0, framesRead = 0;

    // Samples that report audio are left out, so a further call after a stop or a partial failure
    // reads just the rest. A sample has at least one frame, so a total of zero means there is
    // nothing to do, and the progress division below never meets a zero.
    for (auto* s : samples)
        if (! s->hasAudio())
            framesToRead += s->getSampleLength();

    if (framesToRead == 0)
    {
        if (progressVar != nullptr)
            *progressVar = 1.0;

        return true;
    }

    KivFileReader::Outcome outcome;
    const auto stream = KivFileReader::open (file, SF2File::maxFileBytes, outcome);
    // Gives the reference below something to bind to when the file cannot be opened; readFailed
    // then keeps the loop from running at all.
    juce::MemoryInputStream nothing (nullptr, 0, false);
    auto& in = stream != nullptr ? *stream : static_cast<juce::InputStream&> (nothing);
    bool readFailed = stream == nullptr;
    bool stopped = false, anyUnread = false;

    constexpr int blockFrames = 32768;
    juce::HeapBlock<char> block ((size_t) blockFrames * 2);

    for (int i = 0; i < samples.size() && ! readFailed; ++i)
    {
        auto* sample = samples.getUnchecked (i);

        if (sample->hasAudio())
            continue;

        // Asked once per sample, so a stop request waits for the sample in progress. Samples
        // finished by then keep their audio.
        if (thread != nullptr && thread->threadShouldExit())
        {
            stopped = true;
            break;
        }

        // The narrowing loses nothing, as loadRegions() refuses samples longer than an int can
        // count.
        const auto length = (int) sample->getSampleLength();
        juce::AudioBuffer<float> buffer;

        try
        {
            buffer.setSize (1, length);
        }
        catch (const std::bad_alloc&)
        {
            // Running out of memory ends the whole load, unlike a failed read, which costs only
            // that one sample.
            readFailed = true;
            break;
        }

        bool ok = in.setPosition (samplePositions[i]);
        auto* dest = buffer.getWritePointer (0);

        for (int done = 0; ok && done < length;)
        {
            // A sample of 70000 frames is read as 32768, 32768 and 4464.
            const int n = juce::jmin (blockFrames, length - done);

            if (in.read (block.get(), n * 2) != n * 2)
            {
                ok = false;
                break;
            }

            // Dividing by 32768 maps -32768 to exactly -1 and 32767 to just below 1.
            for (int j = 0; j < n; ++j)
                dest[done + j] = (float) (juce::int16) juce::ByteOrder::littleEndianShort (block.get() + 2 * j) / 32768.0f;

            done += n;
        }

        if (! ok)
        {
            // The file changed or shrank since its structure was read; the
            // other samples may still be readable.
            anyUnread = true;
            continue;
        }

        // Reached only once all frames are read, so a sample never receives a partly filled
        // buffer.
        sample->setAudio (std::move (buffer));
        framesRead += length;

        if (progressVar != nullptr)
            *progressVar = (double) framesRead / (double) framesToRead;
    }

    // Set after a failure or a stop as well, so whoever watches the progress sees an end; the
    // return value tells how it went.
    if (progressVar != nullptr)
        *progressVar = 1.0;

    // A read failure outranks a stop when both happened.
    if (readFailed || anyUnread)
        error = "Cannot read SF2 sample data";
    else if (stopped)
        error = "SF2 sample loading was stopped";

    return ! readFailed && ! anyUnread && ! stopped;
}

// Replaces characters outside a small ASCII set, trims, masks leading dots and cuts to length.
// "../Kick:1" becomes ".._Kick_1" and then "___Kick_1". Different names can give the same result,
// as "a:b" and "a?b" do.
juce::String SF2Sound::safeFileNamePart (const juce::String& rawName)
{
    constexpr int maxLength = 64;
    juce::String safe;

    for (auto p = rawName.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
                          c == '_' || c == '.' || c == '(' || c == ')';
        safe += keep ? juce::String::charToString (c) : juce::String ("_");
    }

    // Trimmed before the dots are counted, since a leading space would otherwise hide them.
    safe = safe.trim();

    int leadingDots = 0;

    while (leadingDots < safe.length() && safe[leadingDots] == '.')
        ++leadingDots;

    // Each leading dot turns into one underscore, so the length is unchanged and the result is
    // neither a hidden file nor a step to the parent directory.
    safe = juce::String::repeatedString ("_", leadingDots) + safe.substring (leadingDots);
    // The cut can leave a space at the new end, hence the second trim.
    safe = safe.substring (0, maxLength).trimEnd();

    return safe.isEmpty() ? juce::String ("_") : safe;
}

} // namespace sfzero
