#include "samples/SliceMidiExport.h"

#include <cmath>
#include "samples/KivSampleLoader.h"

juce::File SliceMidiExport::getDefaultFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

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

juce::MidiFile SliceMidiExport::createMidiFile (const juce::Array<MappedSample*>& input, float hostBpm)
{
    auto slices = input;
    MappedSampleStartPositionComparator comparator;
    slices.sort (comparator, true);

    juce::MidiMessageSequence track;

    for (auto* s : slices)
    {
        if (s == nullptr)
            continue;

        const int note = s->rootkey & 0x7f;
        const int on = frameToTick (s->startsample, s->sampleRate, hostBpm);
        const int off = juce::jmax (on, frameToTick (s->endsample, s->sampleRate, hostBpm));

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

juce::File SliceMidiExport::writeFile (KivSampleLoader& loader, int layer, MappedSample* mapping, float hostBpm)
{
    if (mapping == nullptr || ! mapping->slice)
        return {};

    juce::Array<MappedSample*> slices;
    loader.getMappedSamplesOfSliceGroup (juce::jlimit (0, 3, layer), mapping, slices);
    if (slices.isEmpty())
        return {};

    const auto midi = createMidiFile (slices, hostBpm);

    juce::MemoryOutputStream image;
    if (! midi.writeTo (image, 1))
        return {};

    const auto name = juce::Uuid().toString().toLowerCase().removeCharacters ("-") + ".mid";
    const auto target = folder.getChildFile (name);

    {
        juce::TemporaryFile temp (target);
        {
            juce::FileOutputStream out (temp.getFile(), 16384);
            if (! out.openedOk() || ! out.write (image.getData(), image.getDataSize()))
                return {};
            out.flush();
            if (out.getStatus().failed())
                return {};
        }

        juce::MemoryBlock check;
        if (! temp.getFile().loadFileAsData (check) || check.getSize() != image.getDataSize()
            || std::memcmp (check.getData(), image.getData(), check.getSize()) != 0)
            return {};

        if (! temp.overwriteTargetFileWithTemporary())
            return {};
    }

    if (! target.existsAsFile())
        return {};

    if (lastFile != juce::File() && lastFile != target && isExportFileName (lastFile.getFileName()))
        lastFile.deleteFile();

    lastFile = target;
    return target;
}

juce::File SliceMidiExport::getFileForGesture (KivSampleLoader& loader, int layer, MappedSample* mapping, float hostBpm)
{
    if (! inGesture)
    {
        inGesture = true;
        gestureFile = writeFile (loader, layer, mapping, hostBpm);
    }

    return gestureFile;
}

void SliceMidiExport::endGesture()
{
    inGesture = false;
    gestureFile = juce::File();
}
