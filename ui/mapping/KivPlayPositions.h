#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MappedSample;

// One play cursor: a 2-pixel strip in the waveform colour faded towards the
// waveform background. Message thread.
class KivPlayPosition : public juce::Component
{
public:
    explicit KivPlayPosition (juce::Component& parent);
    ~KivPlayPosition() override;

    void paint (juce::Graphics& g) override;

    juce::Component* parentView;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KivPlayPosition)
};

// The play cursors of a waveform view: one per traced voice (the first five
// of the engine), shown over the view as child components while that voice
// plays the view's mapping, so the view itself is never repainted for them.
// The owner's timer calls updatePositions on the message thread; it reads
// the voice trace that the audio thread writes without a lock (single
// aligned bytes and ints, so a cursor at worst lags one tick).
class KivPlayPositions
{
public:
    static constexpr int count = 5;

    explicit KivPlayPositions (juce::Component& parent);
    ~KivPlayPositions();

    // Places the cursors for the frames viewStart .. viewEnd spread over the
    // parent's width; a null mapping or an empty window hides them all.
    void updatePositions (MappedSample* mapping, int viewStart, int viewEnd);

    KivPlayPosition& operator[] (int i) { return *markers[i]; }

private:
    juce::Component& parent;
    std::unique_ptr<KivPlayPosition> markers[count];

    JUCE_DECLARE_NON_COPYABLE (KivPlayPositions)
};
