/*
 * Lists the mappings whose sample files are missing and lets the user clear or relocate them one
 * by one, or search a folder for all of them. setData takes a fresh listing and builds one row per
 * record; a row passes its button presses to the dialog with its raw mapping pointer. Since
 * choosers and searches answer later, that pointer may be stale by then, so the code that changes
 * a mapping first passes it through findLiveRecord while holding the loader's lock. Removals and
 * finished searches come back through handleMessage, which runs setData again and so closes the
 * loop.
 */
#include "ui/browser/SampleNotFoundDialog.h"
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/MappedSample.h"
#include "ui/shell/KivAttributedString.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
// Rebuilds the rows on the next turn of the message loop: "REMOVE" must not
// delete its own button while the button is handling the press.
struct RebuildMessage : juce::Message
{};

// Looked up anew for each paint, so a changed background colour shows at the next repaint.
juce::Colour userBackground() { return KivLookAndFeel::getInstance()->findColour (KivColourIds::background); }
} // namespace

const juce::String SampleNotFoundDialog::titleText { "One or more samples not found. Please try to fix this:" };
const juce::String SampleNotFoundDialog::searchingText { "Please wait. Search in progress..." };

//==============================================================================
void MySpecialLabelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    if (! label.isBeingEdited())
    {
        const auto font = getLabelFont (label);
        KivAttributedString text;
        text.setText (label.getText(), font);
        text.setJustification (label.getJustificationType());
        text.setWordWrap (juce::AttributedString::byWord);
        // The colour comes from the shared look-and-feel, not from the label, so a text colour set
        // on the label itself has no effect here.
        text.setColour (KivLookAndFeel::getInstance()->findColour (juce::Label::textColourId));
        text.draw (g, label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat());

        // Only the outline still shows the disabled state, at half its alpha.
        g.setColour (label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (label.isEnabled() ? 1.0f : 0.5f));
    }
    else if (label.isEnabled())
    {
        g.setColour (label.findColour (juce::Label::outlineColourId));
    }

    g.drawRect (label.getLocalBounds());
}

//==============================================================================
SampleNotFoundEntry::SampleNotFoundEntry (MappedSample* rowMapping, ISetDataProvider& provider)
    : mapping (rowMapping), dataProvider (provider)
{
    pathLabel.setEnabled (false);
    pathLabel.setLookAndFeel (&labelLookAndFeel);
    addAndMakeVisible (pathLabel);
    for (auto* button : { &removeButton, &browseButton, &browseFolderButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }
}

// The label refers to the look-and-feel without owning it, so it is detached before the row's
// members are destroyed.
SampleNotFoundEntry::~SampleNotFoundEntry() { pathLabel.setLookAndFeel (nullptr); }

void SampleNotFoundEntry::paint (juce::Graphics& g) { g.fillAll (userBackground().brighter (0.3f)); }

void SampleNotFoundEntry::resized()
{
    // The three buttons take 3 * (4 + 130) = 402 pixels, which leaves 10 free at the right edge.
    // In a row 840 wide the label gets 428, and the buttons start at 432, 566 and 700.
    pathLabel.setBounds (0, 0, getWidth() - 412, 24);
    int x = pathLabel.getRight();
    for (auto* button : { &removeButton, &browseButton, &browseFolderButton })
    {
        button->setBounds (x + 4, 0, 130, 24);
        x = button->getRight();
    }
}

void SampleNotFoundEntry::buttonClicked (juce::Button* button)
{
    // A button also reports when its toggle state goes off; ignoring that call keeps one press to
    // one action.
    if (! button->getToggleState())
        return;
    if (button == &browseButton)
        dataProvider.browseSample (mapping);
    else if (button == &browseFolderButton)
        dataProvider.browseFolderSample (mapping);
    else if (button == &removeButton)
        dataProvider.clearSample (mapping);
}

//==============================================================================
void SampleNotFoundList::paint (juce::Graphics& g) { g.fillAll (userBackground().darker (0.2f)); }

void SampleNotFoundList::resized()
{
    // The list sets its own height from the row count, plus one empty row at the end: 3 entries
    // give 26 * 3 + 26 = 104. A changed height makes setSize call resized once more; that inner
    // call finds the size already right, so the recursion stops there.
    setSize (getWidth(), rowHeight * entries.size() + rowHeight);
    for (int i = 0; i < entries.size(); ++i)
        entries.getUnchecked (i)->setBounds (0, rowHeight * i, getWidth(), rowHeight);
}

//==============================================================================
SampleNotFoundDialog::SampleNotFoundDialog (KivCore& processor, juce::Component* contentComponent)
    : core (processor), content (contentComponent)
{
    titleLabel.setText (titleText, juce::dontSendNotification);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (statusLabel);

    for (auto* button : { &findButton, &okButton })
    {
        button->setToggleState (false, juce::dontSendNotification);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // The list is a member of the dialog, so the viewport is told not to delete it.
    viewport.setViewedComponent (&list, false);
    viewport.setScrollBarsShown (true, false);
    addAndMakeVisible (viewport);

    searchAllThread = std::make_unique<SearchSamplesInDirectoryThread>();
    searchOneThread = std::make_unique<SearchSampleInDirectoryThread>();

    // An opaque component has to cover its whole area in paint, so the full fill there must stay.
    setOpaque (true);
}

SampleNotFoundDialog::~SampleNotFoundDialog()
{
    // The searches end before the lists and the listener they use go.
    searchAllThread->stopSearch();
    searchOneThread->stopSearch();
    viewport.setViewedComponent (nullptr, false);
    list.removeAllChildren();
    list.entries.clear();
    if (getParentComponent() != nullptr)
        getParentComponent()->removeChildComponent (this);
}

void SampleNotFoundDialog::paint (juce::Graphics& g) { g.fillAll (userBackground().brighter (0.1f)); }

void SampleNotFoundDialog::resized()
{
    const int W = getWidth(), H = getHeight();
    titleLabel.setBounds (20, 20, 380, 20);
    statusLabel.setBounds (430, 20, 380, 20);
    findButton.setBounds (W - 400, 22, 370, 24);
    viewport.setBounds (30, 50, W - 60, H - 120);
    okButton.setBounds (W / 2 - 40, H - 50, 80, 24);
    // Only the width is passed on; if it changed, the list's own resized works out the height and
    // the row widths.
    list.setSize (W - 60, list.getHeight());
}

void SampleNotFoundDialog::getInvalidSampleMappingsWithLoader (KivCore* processor,
                                                               juce::OwnedArray<SampleMappingWithLoader>& result)
{
    // Without a processor the result array is left as it was, not cleared.
    if (processor != nullptr)
        MissingSamples::getInvalidSampleMappingsWithLoader (*processor->getAudioDataLoader(), result);
}

void SampleNotFoundDialog::setData()
{
    list.removeAllChildren();
    list.entries.clear();
    missingMappings.clear();

    getInvalidSampleMappingsWithLoader (&core, missingMappings);

    {
        // Held over the whole loop, so that a mapping found live is still there when its url is
        // read.
        auto& loaderLock = core.getAudioDataLoader()->sampleLoader->lock;
        const KivRecursiveMutex::ScopedLockType sl (loaderLock);
        for (auto* record : missingMappings)
        {
            // A row is added even if its mapping has gone since the listing. It then shows no
            // path, and its actions change nothing, because they look the mapping up again.
            auto* row = list.entries.add (new SampleNotFoundEntry (record->mapping, *this));
            // The records were made under the lock just released: look again.
            if (findLiveRecord (record->mapping) != nullptr)
                row->pathLabel.setText (record->mapping->url, juce::dontSendNotification);
            list.addAndMakeVisible (row);
        }
    }
    list.setSize (getWidth() - 60, list.getHeight());
    // Called directly because setSize does nothing when the width is unchanged, while the row
    // count, and with it the height, may differ.
    list.resized();

    if (! list.entries.isEmpty())
        core.getParamHelper()->overlayDialogOpen = true;
    else
        close (true);
}

void SampleNotFoundDialog::close (bool allFound)
{
    // This only takes the dialog off its parent. The object and any running search live on, so a
    // caller may still use members afterwards.
    if (content != nullptr)
        content->removeChildComponent (this);
    core.getParamHelper()->overlayDialogOpen = false;
    core.getParams()->sampleNotFoundDialogDone = true;
    if (allFound)
        core.getParamHelper()->allSamplesFound = true;
}

// The pointer may be stale, so it is compared and not dereferenced. A record listed at epoch 5 is
// refused once the loader is at 6, even if a layer now holds a mapping at the same address. A
// record with a negative epoch skips that test, and the layer search alone decides.
const SampleMappingWithLoader* SampleNotFoundDialog::findLiveRecord (MappedSample* mapping) const
{
    if (mapping == nullptr)
        return nullptr;

    auto* loader = core.getAudioDataLoader();
    for (auto* record : missingMappings)
    {
        if (record->mapping != mapping)
            continue;
        // Pointers only are compared until the mapping is known to be in a
        // layer of the same generation of zones.
        if (record->zoneEpoch >= 0 && record->zoneEpoch != loader->getZoneEpoch())
            return nullptr;
        for (int layer = 0; layer < SampleDataContainer::numLayers; ++layer)
            if (loader->sampleLoader->mappedSampleExists (layer, mapping))
                return record;
        return nullptr;
    }
    return nullptr;
}

//==============================================================================
void SampleNotFoundDialog::clearSample (MappedSample* mapping)
{
    auto* loader = core.getAudioDataLoader();
    {
        // The check and the change share one lock, so the mapping cannot be deleted between them.
        const KivRecursiveMutex::ScopedLockType sl (loader->sampleLoader->lock);
        if (findLiveRecord (mapping) == nullptr)
            return;
        mapping->url = {};
        // Frees the audio no mapping uses any more once the mapping is empty.
        loader->loadSample (juce::File(), mapping, true);
    }
    // Posted once the lock is released; handleMessage picks it up and lists the remaining
    // mappings.
    postMessage (new RebuildMessage());
}

void SampleNotFoundDialog::browseSample (MappedSample* mapping)
{
    // The answer arrives after this call has returned, when the dialog may be gone, hence the
    // SafePointer. The mapping is captured raw and has no such guard, so sampleChosen must check
    // it before use.
    fileChooser.launch ({ "Open Directory", {}, sampleFormats, KivAsyncFileChooser::openFileFlags },
                        [safe = juce::Component::SafePointer<SampleNotFoundDialog> (this), mapping] (const juce::File& result)
                        {
                            if (safe != nullptr)
                                safe->sampleChosen (mapping, result);
                        });
}

void SampleNotFoundDialog::sampleChosen (MappedSample* mapping, const juce::File& file)
{
    // An empty file means there is no choice to apply, and the mapping keeps its old path.
    if (file == juce::File())
        return;

    auto* loader = core.getAudioDataLoader();
    const KivRecursiveMutex::ScopedLockType sl (loader->sampleLoader->lock);
    if (findLiveRecord (mapping) == nullptr)
        return;
    // Both fields are set before the load starts, and under the same lock as the check above.
    mapping->url = file.getFullPathName();
    mapping->isromsample = false;
    loader->loadSampleOrRom (mapping->url, mapping, false);
}

void SampleNotFoundDialog::browseFolderSample (MappedSample* mapping)
{
    fileChooser.launch ({ "Open Directory", {}, {}, KivAsyncFileChooser::openFolderFlags },
                        [safe = juce::Component::SafePointer<SampleNotFoundDialog> (this), mapping] (const juce::File& result)
                        {
                            if (safe != nullptr)
                                safe->folderChosenForSample (mapping, result);
                        });
}

void SampleNotFoundDialog::folderChosenForSample (MappedSample* mapping, const juce::File& folder)
{
    if (folder == juce::File())
        return;

    // A search still running on this thread is ended first: it gets new inputs.
    searchOneThread->stopSearch();

    auto* loader = core.getAudioDataLoader();
    {
        // Taken only after stopSearch: the search may need this lock to load a file, and waiting
        // for it with the lock held could deadlock.
        const KivRecursiveMutex::ScopedLockType sl (loader->sampleLoader->lock);
        const auto* record = findLiveRecord (mapping);
        if (record == nullptr)
            return;
        statusLabel.setText (searchingText, juce::dontSendNotification);
        searchOneThread->folder = folder;
        searchOneThread->mapping = mapping;
        // The epoch of the listing travels with the mapping. If it is negative, the thread's run()
        // takes the loader's epoch at its own start instead.
        searchOneThread->zoneEpoch = record->zoneEpoch;
        searchOneThread->loader = loader;
        searchOneThread->listener = this;
        // Started last, because the new thread reads the members set above.
        searchOneThread->startThread();
    }
    core.setSampleNotFoundDirectory (folder.getFullPathName());
}

void SampleNotFoundDialog::folderChosenForAll (const juce::File& folder)
{
    if (folder == juce::File())
        return;

    // The old search walks searchAllMappings, so it must have ended before that array is cleared
    // below.
    searchAllThread->stopSearch();
    statusLabel.setText (searchingText, juce::dontSendNotification);

    searchAllMappings.clear();
    // The records are copied, not shared: setData deletes the originals whenever the rows are
    // rebuilt, which can happen during the search.
    for (auto* record : missingMappings)
        searchAllMappings.add (new SampleMappingWithLoader (*record));

    searchAllThread->searchDirectory = folder;
    searchAllThread->finishListener = this;
    searchAllThread->dataLoader = core.getAudioDataLoader();
    searchAllThread->missingMappings = &searchAllMappings;
    searchAllThread->startThread();
    core.setSampleNotFoundDirectory (folder.getFullPathName());
}

void SampleNotFoundDialog::buttonClicked (juce::Button* button)
{
    if (! button->getToggleState())
        return;

    if (button == &findButton)
    {
        juce::File start;
        if (auto* settings = core.getKivProperties()->getUserSettings())
        {
            const auto stored = settings->getValue (sampleNotFoundDirectoryProperty);
            // The path is tested for being absolute first, since juce::File expects a full path.
            // If either test fails, start stays empty and the chooser gets no start folder.
            if (juce::File::isAbsolutePath (stored) && juce::File (stored).exists())
                start = juce::File (stored);
        }
        fileChooser.launch ({ "Open Directory", start, {}, KivAsyncFileChooser::openFolderFlags },
                            [safe = juce::Component::SafePointer<SampleNotFoundDialog> (this)] (const juce::File& result)
                            {
                                if (safe != nullptr)
                                    safe->folderChosenForAll (result);
                            });
    }
    else if (button == &okButton)
    {
        // Judged by the last listing rather than a new look at the mappings: while records remain
        // in it, the dialog closes without setting allSamplesFound.
        close (missingMappings.isEmpty());
    }
}

// Both message kinds rebuild the rows, but only a finished search clears the status text, so a
// "REMOVE" during a search leaves the waiting text up. isShowing here is the dialog's own test,
// being a child of content, and does not ask whether it is visible on screen.
void SampleNotFoundDialog::handleMessage (const juce::Message& message)
{
    const bool searchEnded = dynamic_cast<const LoadFinishedMessage*> (&message) != nullptr;

    // A search that ends after "OK" closed the dialog does not bring it back.
    if (isShowing())
        setData();
    if (searchEnded)
        statusLabel.setText ({}, juce::dontSendNotification);
}
