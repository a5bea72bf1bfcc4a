#pragma once

#include <memory>
#include <juce_gui_basics/juce_gui_basics.h>
#include "samples/MissingSamples.h"
#include "samples/SearchSamplesInDirectoryThread.h"
#include "ui/browser/ISetDataProvider.h"
#include "ui/browser/KivAsyncFileChooser.h"
#include "ui/browser/SearchSampleInDirectoryThread.h"
#include "ui/shell/KivTextButtonComponent.h"

class KivCore;

// Draws a disabled label's text at full strength, so the path of a missing
// sample does not look dimmed.
class MySpecialLabelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    void drawLabel (juce::Graphics& g, juce::Label& label) override;
};

// One missing mapping: its stored path and "REMOVE", "BROWSE", "BROWSE FOLDER".
class SampleNotFoundEntry : public juce::Component, public juce::Button::Listener
{
public:
    SampleNotFoundEntry (MappedSample* mapping, ISetDataProvider& dataProvider);
    ~SampleNotFoundEntry() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;

    MappedSample* mapping;
    ISetDataProvider& dataProvider;
    MySpecialLabelLookAndFeel labelLookAndFeel;
    juce::Label pathLabel;
    KivTextButtonComponent removeButton { "REMOVE", true };
    KivTextButtonComponent browseButton { "BROWSE", true };
    KivTextButtonComponent browseFolderButton { "BROWSE FOLDER", true };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleNotFoundEntry)
};

// The rows, 26 pixels each, inside the dialog's viewport.
class SampleNotFoundList : public juce::Component
{
public:
    static constexpr int rowHeight = 26;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::OwnedArray<SampleNotFoundEntry> entries;
};

// The overlay that covers the editor when mappings refer to sample files that
// do not exist: one row per such mapping, where the file can be forgotten,
// picked by hand or searched for below a folder, and a search of one folder
// tree for all of them. Searches run on threads of their own and report back
// with a LoadFinishedMessage, after which the rows are rebuilt; the dialog
// closes itself when nothing is missing any more, or with "OK".
//
// Threads: the dialog, rows and choosers live on the message thread; the two
// searches run on their own threads over lists of their own and load the
// files they find there. The mapping model is read and changed under the
// sample loader's lock (then the store's lock); a row's mapping is looked up
// again before every action, so a mapping deleted since the rows were built
// is never touched.
class SampleNotFoundDialog : public juce::Component,
                             public juce::MessageListener,
                             public juce::Button::Listener,
                             public ISetDataProvider
{
public:
    static const juce::String titleText;
    static const juce::String searchingText;

    SampleNotFoundDialog (KivCore& core, juce::Component* content);
    ~SampleNotFoundDialog() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void browseSample (MappedSample* mapping) override;
    void browseFolderSample (MappedSample* mapping) override;
    void clearSample (MappedSample* mapping) override;
    void handleMessage (const juce::Message& message) override;

    // Rebuilds the rows from the mappings missing now; closes the dialog when
    // there are none.
    void setData();

    static void getInvalidSampleMappingsWithLoader (KivCore* core, juce::OwnedArray<SampleMappingWithLoader>& result);

    // The choosers' answers.
    void sampleChosen (MappedSample* mapping, const juce::File& file);
    void folderChosenForSample (MappedSample* mapping, const juce::File& folder);
    void folderChosenForAll (const juce::File& folder);

    bool isShowing() const { return content != nullptr && getParentComponent() == content; }

    KivCore& core;
    juce::Component* content;
    juce::OwnedArray<SampleMappingWithLoader> missingMappings;
    juce::Viewport viewport;
    SampleNotFoundList list;
    KivTextButtonComponent findButton { "FIND SAMPLES IN FOLDER AND SUB-FOLDERS...", true };
    KivTextButtonComponent okButton { "OK", true };
    juce::Label titleLabel;
    juce::Label statusLabel;
    std::unique_ptr<SearchSamplesInDirectoryThread> searchAllThread;
    std::unique_ptr<SearchSampleInDirectoryThread> searchOneThread;
    KivAsyncFileChooser fileChooser;

private:
    // The record of a listed mapping that still is in a layer (checked under
    // the loader lock, which the caller holds), or null.
    const SampleMappingWithLoader* findLiveRecord (MappedSample* mapping) const;
    void close (bool allFound);

    // What the search for all files walks: a copy of the listed mappings,
    // kept while the search runs, since the rows may be rebuilt meanwhile.
    juce::OwnedArray<SampleMappingWithLoader> searchAllMappings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleNotFoundDialog)
};
