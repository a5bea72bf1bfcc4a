/*
 * Sets up a throwaway home with a scratch folder, writes input and sample files for fuzz runs, and
 * ends the process when a check fails. Initialisation has to come first, because input files are
 * placed in a folder that only it sets.
 */
#include "FuzzSupport.h"
#include "core/KivText.h"
#include <cmath>
#include <limits>
#include <unistd.h>

namespace kivfuzz
{
namespace
{
juce::File& scratchFolder()
{
    static juce::File folder;
    return folder;
}
} // namespace

void initialise()
{
    static bool done = false;
    if (done)
        return;
    done = true;

    // A writable array, since mkdtemp fills in the X's in place. HOME is changed before JUCE
    // starts, so home-based lookups land in the new folder.
    char tmpl[] = "/tmp/kiv-fuzz-home-XXXXXX";
    const char* home = ::mkdtemp (tmpl);
    if (home == nullptr)
        fail ("mkdtemp", __FILE__, __LINE__);
    ::setenv ("HOME", home, 1);

    // Kept for the whole run; the framework's singletons outlive every input.
    static juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (framework);

    scratchFolder() = juce::File (home).getChildFile ("scratch");
    scratchFolder().createDirectory();
    scratchFolder().setAsCurrentWorkingDirectory();
}

juce::File scratch() { return scratchFolder(); }

juce::File writeInput (const std::uint8_t* data, size_t size, const juce::String& fileName)
{
    auto file = scratchFolder().getChildFile (fileName);
    // FileOutputStream appends to an existing file, so a previous input's bytes would otherwise
    // stay in front.
    file.deleteFile();
    {
        // The inner scope closes the stream, flushing its buffer before the caller reads the file.
        juce::FileOutputStream out (file);
        if (! out.openedOk() || (size > 0 && ! out.write (data, size)))
            fail ("cannot write the input file", __FILE__, __LINE__);
    }
    return file;
}

juce::String inputAsText (const std::uint8_t* data, size_t size) { return KivText::fromBytes (data, size); }

void writeSample (const juce::File& file, int channels, int frames, bool looped)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.05f * (float) i * (float) (c + 1)));

    juce::StringPairArray metadata;
    if (looped)
    {
        // The loop spans the middle of the sample: 1000 frames give 100 to 900.
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Start", juce::String (frames / 10));
        metadata.set ("Loop0End", juce::String (frames * 9 / 10));
    }

    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the file when destroyed on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, (unsigned) channels, 16, metadata, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (buffer, 0, frames))
        fail ("cannot write a sample", __FILE__, __LINE__);
}

void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

void fail (const char* what, const char* file, int line)
{
    std::fprintf (stderr, "kiv fuzz check failed: %s (%s:%d)\n", what, file, line);
    // Raises SIGABRT, which fuzzing engines report as a crash.
    std::abort();
}
} // namespace kivfuzz
