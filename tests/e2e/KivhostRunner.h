#pragma once

// Runs kivhost for end-to-end tests and reads what it leaves behind: its
// records on stdout, its exit code and the WAV files it renders. The record
// format is described in tools/README.md.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include "support/KivChildProcess.h"

#include <optional>
#include <vector>

/** One `param` record. */
struct KivhostParam
{
    int index = -1;
    juce::String name;
    float value = 0.0f;
    juce::String text;
    bool automatable = false;
    juce::String label;
};

/** What one run of kivhost gave. */
struct KivhostRun
{
    int exitCode = -1; // -1: it crashed, was killed or could not start
    int signal = 0;    // the signal that ended it, if one did
    bool timedOut = false;
    juce::String output; // stdout and stderr, as printed
    juce::StringArray lines;

    bool succeeded() const { return exitCode == 0; }

    /** The tab-separated fields of a line, empty ones kept. */
    static juce::StringArray fieldsOf (const juce::String& line)
    {
        juce::StringArray fields;
        int start = 0;

        for (;;)
        {
            const auto tab = line.indexOfChar (start, '\t');

            if (tab < 0)
            {
                fields.add (line.substring (start));
                return fields;
            }

            fields.add (line.substring (start, tab));
            start = tab + 1;
        }
    }

    /** The fields of every record with this name (the name itself left out). */
    std::vector<juce::StringArray> records (const juce::String& name) const
    {
        std::vector<juce::StringArray> found;

        for (auto& line : lines)
        {
            auto fields = fieldsOf (line);

            if (fields[0] == name)
            {
                fields.remove (0);
                found.push_back (fields);
            }
        }

        return found;
    }

    /** The first field of the first record with this name, e.g. value ("numParams"). */
    juce::String value (const juce::String& name) const
    {
        const auto found = records (name);
        return found.empty() ? juce::String() : found.front()[0];
    }

    /** The parameters of one listing: 0 is the first (--list), 1 the next
        (--list-after when both were asked for). */
    std::vector<KivhostParam> params (int listing = 0) const
    {
        std::vector<KivhostParam> result;
        int current = -1;

        for (auto& line : lines)
        {
            const auto fields = fieldsOf (line);

            if (fields[0] == "numParams")
                ++current;
            else if (fields[0] == "param" && current == listing && fields.size() >= 6)
                result.push_back (
                    { fields[1].getIntValue(), fields[2], fields[3].getFloatValue(), fields[4], fields[5] == "1", fields[6] });
        }

        return result;
    }

    /** A parameter of the first listing by its name. */
    std::optional<KivhostParam> param (const juce::String& name, int listing = 0) const
    {
        for (auto& p : params (listing))
            if (p.name == name)
                return p;

        return std::nullopt;
    }

    /** The error kivhost reported, if any. */
    juce::String error() const
    {
        for (auto& line : lines)
            if (line.startsWith ("kivhost: error: "))
                return line.fromFirstOccurrenceOf ("kivhost: error: ", false, false);

        return {};
    }
};

class KivhostRunner
{
public:
    static juce::File executable()
    {
#ifdef KIVHOST_PATH
        return juce::File (KIVHOST_PATH);
#else
        return juce::File();
#endif
    }

    /** What kivhost preloads: a sanitizer's runtime when the plug-in under
        test is built with it and kivhost is not. */
    static juce::String preload()
    {
#ifdef KIVHOST_PRELOAD
        return KIVHOST_PRELOAD;
#else
        return {};
#endif
    }

    /** Runs kivhost with these arguments and waits for it to end, killing it
        after timeoutMs. Safe to call from several threads at once. */
    static KivhostRun run (const juce::StringArray& args, int timeoutMs = 120000)
    {
        KivhostRun result;
        juce::StringArray command { executable().getFullPathName() };
        command.addArray (args);

        const auto child = runChildProcess (command, timeoutMs, true, true, preload());

        if (! child.started)
        {
            result.output = "cannot start " + command[0];
            result.lines.add (result.output);
            return result;
        }

        result.timedOut = child.timedOut;
        result.signal = child.signal;
        result.output = child.output;
        result.lines = juce::StringArray::fromLines (result.output.trimEnd());

        // kivhost's own closing "exit" record says it ended by itself, after
        // it had said all it had to say.
        if (! child.timedOut && ! result.records ("exit").empty())
            result.exitCode = child.exitCode;

        return result;
    }

    /** Reads a whole audio file; returns an empty buffer if it can't. */
    static juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr)
            return {};

        if (sampleRate != nullptr)
            *sampleRate = reader->sampleRate;

        juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
        return buffer;
    }

    /** Writes a 32-bit float WAV file to feed kivhost's --in. */
    static bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        file.deleteFile();
        auto stream = std::make_unique<juce::FileOutputStream> (file);

        if (! stream->openedOk())
            return false;

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));

        if (writer == nullptr)
            return false;

        stream.release();
        return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }

    /** RMS of all channels over [startSample, startSample + numSamples). */
    static double rms (const juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
    {
        double sum = 0.0;
        juce::int64 count = 0;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            for (int i = startSample; i < startSample + numSamples && i < buffer.getNumSamples(); ++i)
            {
                sum += (double) buffer.getSample (ch, i) * buffer.getSample (ch, i);
                ++count;
            }
        }

        return count > 0 ? std::sqrt (sum / (double) count) : 0.0;
    }

    /** The first sample at which any channel exceeds the threshold, or -1. */
    static int firstSampleAbove (const juce::AudioBuffer<float>& buffer, float threshold)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                if (std::abs (buffer.getSample (ch, i)) > threshold)
                    return i;

        return -1;
    }
};
