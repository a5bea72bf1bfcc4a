#pragma once

#include <juce_core/juce_core.h>

struct SampleData;

// The seven grain settings of a zone, all normalised 0..1 and read by the
// grain engine while it plays the zone.
class KivGrainMapping
{
public:
    virtual ~KivGrainMapping() = default;

    float graindensity = 0.5f;
    float grainpositionspread = 0.2f;
    float grainpitchspread = 0.2f;
    float grainstereospread = 0.0f;
    float grainwindowtype = 0.0f;
    float graindirection = 0.0f;
    float grainrandomoctave = 0.0f;
};

// One zone of one sample layer: which audio plays (a sample file or one of the
// built-in waves), over which keys and velocities, between which frames, and
// how the layer player shapes it. Persisted fields carry the names of their
// state attributes.
//
// Threads: the editor writes the setting fields in place from the message
// thread and the audio thread reads them while playing, with plain stores.
// Structural changes (linking audio, adding, deleting) happen only under the
// loader and store locks inside the processing suspension. `loading` is
// written by the loader while processing is suspended and read by note starts
// on the audio thread, which skip a loading zone. `playingVoices` and
// `playPositions` are written by the audio thread and only read for display.
class MappedSample : public KivGrainMapping
{
public:
    static constexpr int numTrackedVoices = 5;

    MappedSample() = default;
    ~MappedSample() override = default;

    // Clamps the points and keys into the linked audio; does nothing while the
    // zone has no audio.
    void validate();

    // The name shown for the zone's sample: the file name of an absolute path,
    // otherwise the stored url itself (a built-in wave's name, a relative path).
    juce::String getSampleName() const;

    // Sets pan together with the two gains derived from it.
    void setPan (float newPan) noexcept
    {
        pan = newPan;
        panLeftGain = juce::jmin (1.0f, 2.0f * (1.0f - newPan));
        panRightGain = juce::jmin (1.0f, 2.0f * newPan);
    }

    bool hasAudio() const noexcept { return length > 0; }

    int loopstartsample = 0;
    int loopendsample = 0;
    int startsample = 0;
    int endsample = 0;
    float fadeinsamples = 0.0f;
    bool loopenabled = false;
    float pan = 0.5f;
    bool loading = false;
    bool playingVoices[numTrackedVoices] {};
    SampleData* sampleData = nullptr; // never owned; a record of the same player's store
    float sampleRate = 44100.0f;
    juce::String url;
    juce::String statusText;
    int length = 0;
    int lowkey = 12;
    int highkey = 115;
    int rootkey = 60;
    float volume = 1.0f;
    float detune = 0.5f;
    float transpose = 0.5f;
    bool isromsample = false;
    bool reverse = false;
    float viewScaleFactor = 1.0f;
    bool slice = false;
    bool pingpongloop = false;
    int playPositions[numTrackedVoices] {};
    bool stereoinverse = false;
    bool phaseinverse = false;
    bool track = true;
    int viewStart = 0;
    int viewEnd = 0;
    int mutegroup = 0;
    float attack = 0.0f;
    float release = 0.0f;
    float panLeftGain = 1.0f;
    float panRightGain = 1.0f;
    int velocitystart = 0;
    int velocityend = 127;
    int stretchmode = 0;
    float stretchvalue = 0.0f;
    float stretchgrainsize = 0.5f;
    int filtermode = 0;
    // A fresh zone's filter is open: full cutoff, no high-pass. (0 and 1 here
    // would silence every zone whose filter is switched on.)
    float filtercutoff = 1.0f;
    float filterhighpass = 0.0f;
    float filterresonance = 0.0f;
    // Tells this zone apart from every other zone its store ever held, also
    // one that later takes its place in memory; set when the store adds it,
    // 0 for a zone no store made.
    juce::uint64 zoneId = 0;
};

// Orders mappings by start frame (slice groups).
struct MappedSampleStartPositionComparator
{
    static int compareElements (const MappedSample* a, const MappedSample* b) noexcept
    {
        return a->startsample < b->startsample ? -1 : (a->startsample > b->startsample ? 1 : 0);
    }
};

// Orders mappings by their lowest key (layer lists after a preset load).
struct MappedSampleKeyMappingComparator
{
    static int compareElements (const MappedSample* a, const MappedSample* b) noexcept
    {
        return a->lowkey < b->lowkey ? -1 : (a->lowkey > b->lowkey ? 1 : 0);
    }
};
