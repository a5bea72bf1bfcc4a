/*
 * Common ground for the mapping dialog tests: callbacks that record what the dialog reports,
 * temporary files to drop, hand-made mouse events and a fixture that opens the dialog on a real
 * KivCore. SetUp empties the layer before it builds the dialog; tests then add zones, attach audio
 * where they need it and act on the dialog's components. Audio attached this way belongs to the
 * fixture, not to the zone, so a test has to detach it before the fixture is destroyed.
 */
#pragma once

#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "ui/browser/IKivSelectFileOrPad.h"
#include "ui/mapping/ILeaveMappingDialogCallback.h"
#include "ui/mapping/MappingDialog.h"
#include "state/PresetHelper.h"

// The value -1 means nothing has been reported yet. Counting the reports as well lets a test
// notice a repeated report of the same index.
struct RecordingBrowser : IKivSelectFileOrPad
{
    void selectFile (juce::File file) override { selected.add (file.getFullPathName()); }
    void setSelectedMappingIndex (int layer, int mapping) override
    {
        lastLayer = layer;
        lastMapping = mapping;
        ++indexReports;
    }
    juce::StringArray selected;
    int lastLayer = -1, lastMapping = -1, indexReports = 0;
};

struct CountingLeave : ILeaveMappingDialogCallback
{
    void leaveMappingDialog() override { ++calls; }
    int calls = 0;
};

// A folder of short WAV files for the drop tests, deleted with the object.
struct DropFiles
{
    DropFiles() { folder.createDirectory(); }
    ~DropFiles() { folder.deleteRecursively(); }
    // Writes 64 silent mono frames. The writer owns the stream and is destroyed on return, which
    // completes the file before the caller uses the path.
    juce::String wav (const juce::String& name) const
    {
        const auto file = folder.getChildFile (name);
        juce::AudioBuffer<float> buffer (1, 64);
        buffer.clear();
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> w (
            format.createWriterFor (new juce::FileOutputStream (file), 44100.0, 1, 16, {}, 0));
        w->writeFromAudioSampleBuffer (buffer, 0, 64);
        return file.getFullPathName();
    }
    // Plain text under whatever name is asked for, so a ".wav" made here exists but has no WAV
    // header.
    juce::String text (const juce::String& name) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText ("sixteen bytes!!\n");
        return file.getFullPathName();
    }
    // Picks an unused name, so folders left by another run are neither reused nor deleted.
    juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mapping-drops").getNonexistentSibling();
};

// A layer's mappings as COPY writes them: equal text, unchanged layer.
inline juce::String layerXml (KivCore& core, int layer)
{
    const auto element = PresetHelper::getMappingsXmlLayer ({}, {}, *core.getAudioDataLoader(), layer, false);
    return element != nullptr ? element->toString() : juce::String();
}

// A mouse event with its own press position, for drags.
inline juce::MouseEvent mouseAt (juce::Component& target, juce::Point<float> position, juce::Point<float> down,
                                 juce::ModifierKeys mods = {})
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Press and event share one time stamp and count as a single click. The last argument marks
    // the event as dragged as soon as the position differs from the press position.
    return juce::MouseEvent (source, position, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, down, now, 1,
                             position != down);
}

// Layer B's overlay of a real processor, on an empty layer B, inside a
// parent component of the editor's content size.
struct MappingFixture : ::testing::Test
{
    static constexpr int layer = 1;

    KivCore core;
    juce::Component parent;
    RecordingBrowser browser;
    CountingLeave leave;
    std::unique_ptr<MappingDialog> dialog;

    void SetUp() override
    {
        parent.setSize (1330, 720);
        clearLayer();
        dialog = std::make_unique<MappingDialog> (&parent, leave, core, layer, browser);
        dialog->setBounds (326, 37, 998, 678);
    }

    void TearDown() override
    {
        // The dialog refers to core, parent and the recorders, so it goes first; messages it left
        // queued are then handled while those still exist.
        dialog.reset();
        pumpMessages (10);
    }

    KivAudioDataLoader& loader() { return *core.getAudioDataLoader(); }
    SampleDataContainer& container() { return *loader().sampleDataContainer; }
    int count() { return container().getNumMappings (layer); }
    juce::String layerXml (int l) { return ::layerXml (core, l); }
    MappedSample* zone (int index) { return container().getMapping (layer, index); }

    void clearLayer()
    {
        // Pending jobs are removed before the zones they might refer to. Both locks are then held
        // during the clearing, the loader's outside the container's. Zone pointers obtained
        // earlier must not be used afterwards.
        loader().removeAllPendingJobs();
        const KivRecursiveMutex::ScopedLockType a (loader().sampleLoader->lock);
        const KivRecursiveMutex::ScopedLockType b (container().lock);
        container().clear (layer);
    }

    // The root key is the lowest key. The container keeps the zone, which has no audio until
    // giveAudio is called.
    MappedSample* addZone (int low, int high, int velocityStart = 0, int velocityEnd = 127)
    {
        auto* m = container().addNewMapping (layer);
        m->lowkey = low;
        m->highkey = high;
        m->rootkey = low;
        m->velocitystart = velocityStart;
        m->velocityend = velocityEnd;
        return m;
    }

    // Gives a zone audio of its own (not in the store): `left` per frame on
    // both channels.
    std::vector<std::unique_ptr<SampleData>> records;
    // Frames are stored interleaved with 32 zeros after them: 64 frames become 128 + 32 = 160
    // floats, while length stays 64. The zone gets a raw pointer, which stays valid as records
    // grows because only the unique_ptr moves.
    void giveAudio (MappedSample& m, const std::vector<float>& left)
    {
        auto record = std::make_unique<SampleData>();
        for (float v : left)
        {
            record->audio.push_back (v);
            record->audio.push_back (v);
        }
        record->audio.resize (record->audio.size() + 32, 0.0f);
        m.sampleData = record.get();
        m.length = (int) left.size();
        records.push_back (std::move (record));
    }

    // Both changes notify synchronously, so handlers have finished on return and the button ends
    // switched off. A handler that ignores the toggle state can run twice per call.
    void click (juce::Button& button)
    {
        button.setToggleState (true, juce::sendNotificationSync);
        button.setToggleState (false, juce::sendNotificationSync);
    }

    void openDialog()
    {
        parent.addAndMakeVisible (*dialog);
        dialog->rebuild();
    }
};
