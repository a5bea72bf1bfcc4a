#include "samples/SliceMidiExport.h"
#include "core/KivFileWriter.h"

#include <algorithm>
#include <cmath>
#include "samples/KivSampleLoader.h"

juce::File SliceMidiExport::getDefaultFolder() { return juce::File::getSpecialLocation (juce::File::tempDirectory); }

SliceMidiExport::SliceMidiExport (juce::File f) : folder (std::move (f)) {}

bool SliceMidiExport::isExportFileName (const juce::String& name)
{
    if (name.length() != 36 || ! name.endsWith (".mid"))
        return false;
    return name.dropLastCharacters (4).containsOnly ("0123456789abcdef");
}

int SliceMidiExport::frameToTick (int frame, float sampleRate, float hostBpm) noexcept
{
    const double bpm = std::isfinite (hostBpm) && hostBpm > 0.0f ? (double) hostBpm : 120.0;
    const double rate = std::isfinite (sampleRate) && sampleRate > 0.0f ? (double) sampleRate : 44100.0;
    const double ticks = (double) ticksPerQuarterNote * ((double) juce::jmax (0, frame) / rate) * (bpm / 60.0);
    return (int) juce::jlimit (0.0, (double) std::numeric_limits<int>::max() / 2, std::round (ticks));
}

juce::MidiFile SliceMidiExport::createMidiFile (std::vector<Slice> slices, float hostBpm)
{
    std::stable_sort (slices.begin(), slices.end(),
                      [] (const Slice& a, const Slice& b) { return a.startsample < b.startsample; });

    juce::MidiMessageSequence track;

    for (const auto& s : slices)
    {
        const int note = s.rootkey & 0x7f;
        const int on = frameToTick (s.startsample, s.sampleRate, hostBpm);
        const int off = juce::jmax (on, frameToTick (s.endsample, s.sampleRate, hostBpm));

        // Events at the same tick keep the order they were added in: a
        // slice's note off goes before the next slice's note on.
        track.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127), on);
        track.addEvent (juce::MidiMessage::noteOff (1, note, (juce::uint8) 127), off);
    }

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarterNote);
    file.addTrack (track);
    return file;
}

juce::String SliceMidiExport::notWrittenText (const juce::File& target)
{
    return "The MIDI file could not be written to \"" + target.getFullPathName() + "\".";
}

juce::File SliceMidiExport::writeFile (KivSampleLoader& loader, int layer, MappedSample* mapping, float hostBpm,
                                       juce::String* failure)
{
    if (failure != nullptr)
        failure->clear();

    // What the file needs is copied under the loader's lock, once the
    // mapping is known to be still in the layer: a state restore on the
    // loader's thread may delete it at any time outside the lock.
    std::vector<Slice> slices;
    {
        const KivRecursiveMutex::ScopedLockType sl (loader.lock);
        const int l = juce::jlimit (0, 3, layer);
        if (mapping == nullptr || ! loader.mappedSampleExists (l, mapping) || ! mapping->slice)
            return {};

        juce::Array<MappedSample*> group;
        loader.getMappedSamplesOfSliceGroup (l, mapping, group);
        for (auto* s : group)
            if (s != nullptr)
                slices.push_back ({ s->rootkey, s->startsample, s->endsample, s->sampleRate });
    }
    if (slices.empty())
        return {};

    const auto midi = createMidiFile (std::move (slices), hostBpm);

    const auto name = juce::Uuid().toString().toLowerCase().removeCharacters ("-") + ".mid";
    const auto target = folder.getChildFile (name);

    // Written whole or not at all: a full disk leaves no broken MIDI file,
    // and the previous export stays for a drag that is still using it.
    juce::MemoryOutputStream image;
    if (! midi.writeTo (image, 1) || KivFileWriter::replace (target, image.getData(), image.getDataSize()).failed() ||
        ! target.existsAsFile())
    {
        if (failure != nullptr)
            *failure = notWrittenText (target);
        return {};
    }

    if (lastFile != juce::File() && lastFile != target && isExportFileName (lastFile.getFileName()))
        lastFile.deleteFile();

    lastFile = target;
    return target;
}

juce::File SliceMidiExport::getFileForGesture (KivSampleLoader& loader, int layer, MappedSample* mapping, float hostBpm,
                                               juce::String* failure)
{
    if (failure != nullptr)
        failure->clear();

    if (! inGesture)
    {
        inGesture = true;
        gestureFile = writeFile (loader, layer, mapping, hostBpm, failure);
    }

    return gestureFile;
}

void SliceMidiExport::endGesture()
{
    inGesture = false;
    gestureFile = juce::File();
}
