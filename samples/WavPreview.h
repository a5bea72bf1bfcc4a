#pragma once

#include <atomic>
#include <memory>
#include "core/IKivAudioProcessor.h"
#include "samples/KivAudioDataLoader.h"

class ParamHelper;

// The audition player: plays a file picked in the browser, or the audio of one
// zone of the mapping editor, on top of the instrument's output, apart from
// the voices. It has a loader and store of its own, so an auditioned file
// never enters the four layers; a zone audition borrows the audio record of
// the engine's store instead of loading anything.
//
// Threads: startPlaying, playMapping and stopPlaying run on the message
// thread, each inside a suspension of the host callback that leaves the voices
// alone, so the audio thread never sees half a change. The file load runs on
// the player loader's job thread and changes the preview zone only while it is
// `loading` (which the audio thread skips) or suspended. processFrame runs on
// the audio thread without locks; it is the only writer of `playPosition` and
// ends a preview by setting the zone's `length` to 0.
class WavPreview
{
public:
    // The longest stretch of a file that a file audition plays, in frames.
    static constexpr int maxFilePreviewFrames = 441000;

    // `paramHelper` may be null (no found-flag, no preset-folder search).
    WavPreview (IKivAudioProcessor& processor, ParamHelper* paramHelper);
    ~WavPreview();

    // Starts the audition of a file: silences what plays now and queues the
    // load, which plays frames 0 to 441000 of the file once it has been read.
    void startPlaying (const juce::File& file, float gain);

    // Plays `source`'s audio from `startFrame` to its end point at `gain`,
    // ignoring its loop, tune, pan and reverse. `sourceLoader` is the loader
    // whose store holds that audio; its lock is held while the record is
    // taken over. A zone that is loading or has no audio stops the player.
    void playMapping (const MappedSample& source, int startFrame, float gain, KivAudioDataLoader& sourceLoader);

    void stopPlaying();

    // True while something plays or a file is being loaded for it.
    bool isActive() const noexcept { return previewMapping->length > 0 || previewMapping->loading; }

    // Ends a zone audition, whose audio belongs to another store and may be
    // freed next. Called inside a suspension that stops the voices (records
    // are freed only inside those); takes no lock.
    void releaseBorrowedAudio() noexcept;

    // Adds the player's next frame to one output frame. Audio thread.
    void processFrame (float& left, float& right, float engineSampleRate) noexcept
    {
        auto& m = *previewMapping;

        if (m.loading || m.length <= 0 || m.sampleData == nullptr)
            return;

        const auto n = (juce::int64) playPosition; // truncated: no interpolation

        // The length check keeps a zone whose end point went stale from
        // reading past its audio.
        if (n < 0 || n > m.endsample || n >= m.length)
        {
            m.length = 0;
            return;
        }

        const float* audio = m.sampleData->audio.data();
        left += previewGain * audio[2 * n];
        right += previewGain * audio[2 * n + 1];

        playPosition += (double) m.sampleRate / (double) engineSampleRate;

        if (playPosition > (double) m.endsample)
            m.length = 0;
    }

    std::unique_ptr<KivAudioDataLoader> loader;
    MappedSample* previewMapping = nullptr; // owned by the loader's store (layer A)
    // Frames of the sample. Double, so previews of long zones keep advancing
    // where a float would stall past 2^24 frames.
    double playPosition = 0.0;
    float previewGain = 1.0f;

private:
    // Frees the records of the player's store that nothing needs any more,
    // keeping the one for `keepPath`, so browsing doesn't grow the store.
    void dropUnusedRecords (const juce::String& keepPath);

    // Drops queued file loads; a running one is either waited for or, with
    // `wait` false, made to end silent.
    void cancelFileLoads (bool wait);

    // The preview zone points at another store's record. Set on the message
    // thread under the source loader's lock; cleared there or by the
    // suspension hook, which runs under that same lock when the engine's
    // loader stops voices.
    std::atomic<bool> borrowed { false };

    // Counts the audition requests. A file load that finishes after a newer
    // request leaves the zone silent instead of playing a stale file.
    std::atomic<int> generation { 0 };

    JUCE_DECLARE_NON_COPYABLE (WavPreview)
};
