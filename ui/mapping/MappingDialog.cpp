/*
 * Runs the mapping editor overlay of one layer: its button row, the edits its inner view asks for,
 * and the selection of mappings by played notes. Loads go through the audio data loader, while
 * changes to the layer's list happen with the loader suspended. A mapping pointer can outlive its
 * mapping, so code that starts from the view's current one resolves it under the loader's lock
 * first. Incoming notes are only recorded and a 20 ms timer acts on them later. After a change,
 * rebuild refreshes the view and refreshMappingView the caption.
 */
#include "ui/mapping/MappingDialog.h"
#include "core/ParamLayout.h"
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "core/ParamIndex.h"
#include "engine/SynthEngine.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/SampleDataContainer.h"
#include "samples/WavPreview.h"
#include "ui/browser/IKivSelectFileOrPad.h"
#include "ui/mapping/ILeaveMappingDialogCallback.h"
#include "ui/shell/KivAttributedString.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
using Lock = KivRecursiveMutex::ScopedLockType;

// Menu ids are these positions plus one, so result 2 picks "Rect"; the menu loop and the range
// check in romMenuChosen both rely on there being five.
const char* const romNames[] { "Saw", "Rect", "Pulse", "Sine", "Noise" };

// The MIDI selection waits this long for a later note of the same chord.
constexpr juce::uint32 midiSelectDelayMs = 100;
} // namespace

// The layer index is clamped to 0..3, so 7 becomes 3, because it indexes the four layer buttons
// and the container's layers.
MappingDialog::MappingDialog (juce::Component* parentComponent, ILeaveMappingDialogCallback& leave, KivCore& processor,
                              int layerIndex, IKivSelectFileOrPad& selector)
    : parent (parentComponent), leaveCallback (&leave), core (processor), layer (juce::jlimit (0, 3, layerIndex)),
      browser (selector)
{
    for (auto* button : { &backButton, &deleteButton, &addButton, &copyButton })
    {
        button->momentary = true;
        button->setToggleState (false, juce::dontSendNotification);
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    for (int i = 0; i < 4; ++i)
    {
        auto& button = layerButtons[i];
        // The button of the dialog's own layer takes no mouse clicks, since there is nowhere to
        // switch to.
        const bool own = i == layer;
        button.momentary = ! own;
        button.setInterceptsMouseClicks (! own, false);
        button.setToggleState (false, juce::dontSendNotification);
        button.addListener (this);
        addAndMakeVisible (button);
    }

    previousButton.initialize (1);
    nextButton.initialize (0);
    for (auto* button : { (juce::Button*) &previousButton, (juce::Button*) &nextButton })
    {
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    for (auto* button : { &showInBrowserButton, &romButton })
    {
        button->momentary = true;
        button->addListener (this);
        addAndMakeVisible (*button);
    }

    // Has to exist before the listeners and the timer below are started, as their callbacks use
    // it.
    view = std::make_unique<MappingDialogViewComponent> (this, layer, &core.keyboardState, getOctave(), &core, browser);
    addAndMakeVisible (*view);

    setOpaque (true);
    setWantsKeyboardFocus (true);
    // Played notes leave the selection alone until this is switched on.
    selectByMidi = false;
    core.keyboardState.addListener (this);
    core.getAudioDataLoader()->addActionListener (this);
    startTimer (20);
}

MappingDialog::~MappingDialog()
{
    // All three callback sources are detached before the view goes, because the timer and the
    // loader's messages reach into it.
    stopTimer();
    core.keyboardState.removeListener (this);
    core.getAudioDataLoader()->removeActionListener (this);
    view.reset();
}

int MappingDialog::getOctave() const
{
    if (auto* properties = core.getKivProperties())
        return (int) properties->getOctave();
    return 3;
}

//==============================================================================
void MappingDialog::loadSample (MappedSample* mapping)
{
    if (mapping == nullptr)
        return;
    auto* loader = core.getAudioDataLoader();
    // Reloads the mapping from the url it already has; the preview is switched off after the load
    // call.
    loader->loadSampleOrRom (mapping->url, mapping, true);
    loader->send (KivLoaderMessage::disablePreview);
}

void MappingDialog::loadSampleDirect (MappedSample* mapping) { loadSample (mapping); }

void MappingDialog::loadSampleByFile (juce::File& file, MappedSample* mapping)
{
    if (mapping == nullptr)
        return;
    auto* loader = core.getAudioDataLoader();
    // The header is read before the zone is touched: a file the reader can't
    // open would leave the zone with no sample at all.
    const auto status = loader->sampleLoader->probeSampleFile (file);
    if (status.isNotEmpty())
    {
        errorReporter.report (KivBrowserErrorReporter::unreadableSampleText (file, status));
        return;
    }
    {
        // A file replaces a built-in wave too.
        const Lock held (loader->sampleLoader->lock);
        // The header was read without the lock, so the mapping may have left the layer meanwhile;
        // it is written only once the layer is confirmed to hold it.
        if (! loader->sampleLoader->mappedSampleExists (layer, mapping))
            return;
        mapping->isromsample = false;
    }
    loader->loadSampleOrRom (file.getFullPathName(), mapping, true);
    loader->send (KivLoaderMessage::disablePreview);
}

void MappingDialog::loadSampleByVstXml (const juce::String& xml, int key, MappedSample* mapping)
{
    auto* loader = core.getAudioDataLoader();
    // Into a zone, the regions' file replaces its sample: one the reader
    // can't open is refused before the zone is touched.
    if (mapping != nullptr)
    {
        const auto file = KivAudioDataLoader::regionFileForTarget (xml);
        // No file to check gives an empty status, which counts as readable and lets the load go
        // on.
        const auto status = file == juce::File() ? juce::String() : loader->sampleLoader->probeSampleFile (file);
        if (status.isNotEmpty())
        {
            errorReporter.report (KivBrowserErrorReporter::unreadableSampleText (file, status));
            return;
        }
    }
    loader->loadByVstXmlInternal (layer, xml, key, mapping);
}

void MappingDialog::loadByMappings (juce::Array<MappedSample*>* mappings)
{
    if (mappings == nullptr)
        return;
    auto* loader = core.getAudioDataLoader();
    // Runs from the last entry to the first and skips null entries.
    for (int i = mappings->size(); --i >= 0;)
        if (auto* mapping = mappings->getUnchecked (i))
            loader->loadSampleOrRom (mapping->url, mapping, true);
}

void MappingDialog::loadRomSample (juce::String name, MappedSample* mapping)
{
    if (mapping == nullptr)
        return;
    // Marked as a built-in wave before the load, where the wave's name takes the place of a path.
    mapping->isromsample = true;
    core.getAudioDataLoader()->loadSampleOrRom (name, mapping, true);
}

void MappingDialog::deleteMapping (MappedSample* mapping)
{
    auto* loader = core.getAudioDataLoader();
    // Spans the whole removal and is closed by hand further down, so that rebuild runs after it
    // has ended.
    KivSuspension suspension (*loader);
    if (mapping == nullptr)
        return;
    {
        const KivSuspension removing (*loader);
        // The loader's lock comes first and the store's second, the same order the wave view uses;
        // taking them the other way round could deadlock.
        const Lock loaderLock (loader->sampleLoader->lock);
        auto& container = *loader->sampleDataContainer;
        const Lock storeLock (container.lock);
        auto& list = container.layers[(size_t) layer];
        // Compares addresses only, so a mapping that has already gone gives -1 and nothing is
        // removed.
        const int index = list.indexOf (mapping);
        if (index >= 0)
        {
            // Also deletes the object, so the caller's pointer is dead from here on.
            list.remove (index, true);
            // A missing-sample search must not take a later mapping at the
            // same address for this one.
            loader->bumpZoneEpoch();
        }
    }
    suspension.close();
    rebuild();
}

void MappingDialog::loadNextSample (MappedSample* mapping, int direction)
{
    if (mapping != nullptr)
        core.getAudioDataLoader()->loadNextSampleOrRomInternal (mapping, direction);
}

void MappingDialog::refreshMappingView (bool)
{
    auto* current = view != nullptr ? view->currentMapping : nullptr;
    {
        // The name is copied while the mapping is held, which lets paint draw the caption without
        // a lock or a mapping pointer. A mapping that can't be held gives an empty caption.
        const auto held = holdMapping (current);
        caption = held ? held->getSampleName() : juce::String();
    }
    repaint();
}

// Adds a default mapping to the layer, copies the source's settings field by field, gives the copy
// the key just above the source's highest, then loads and selects it. A null source returns null.
MappedSample* MappingDialog::copyMapping (MappedSample* source)
{
    if (source == nullptr)
        return nullptr;
    auto* loader = core.getAudioDataLoader();
    // Lives to the end of the method, so the half-filled copy, its load and its selection all fall
    // within the suspension.
    const auto suspension = loader->suspendStoppingVoicesOfLayer (layer);
    auto* copy = loader->addDefaultMapping (layer);

    copy->graindensity = source->graindensity;
    copy->grainpositionspread = source->grainpositionspread;
    copy->grainpitchspread = source->grainpitchspread;
    copy->grainstereospread = source->grainstereospread;
    copy->grainwindowtype = source->grainwindowtype;
    copy->graindirection = source->graindirection;
    copy->grainrandomoctave = source->grainrandomoctave;
    copy->url = source->url;
    copy->slice = source->slice;
    copy->length = source->length;
    copy->lowkey = source->lowkey;
    copy->highkey = source->highkey;
    copy->rootkey = source->rootkey;
    copy->isromsample = source->isromsample;
    copy->loopenabled = source->loopenabled;
    copy->loopstartsample = source->loopstartsample;
    copy->loopendsample = source->loopendsample;
    copy->startsample = source->startsample;
    copy->endsample = source->endsample;

    copy->setPan (source->pan);

    // The copy's velocity range is at least 10 wide: 125-127 becomes 117-127, and 60-62 becomes
    // 60-70.
    copy->velocitystart = juce::jlimit (0, 127, juce::jmin (source->velocitystart, 127 - 10));
    copy->velocityend = juce::jlimit (0, 127, juce::jmax (source->velocityend, copy->velocitystart + 10));

    // The fades are fractions of the play range, which is the same for both
    // now; a zone without a range keeps the source's fractions.
    const float range = (float) (copy->endsample - copy->startsample);
    if (range > 0.0f)
    {
        float attackFrames = juce::jmax (0.0f, source->attack * range);
        if (attackFrames + copy->release * range > range)
            attackFrames = range - copy->release * range;
        copy->attack = attackFrames / range;
        // The release gets only what the attack leaves free. With a range of 1000 frames, a copied
        // attack of 0.7 and a source release of 0.5, 500 + 700 is too long, so 300 frames remain
        // and the copy's release is 0.3.
        float releaseFrames = juce::jmax (0.0f, source->release * range);
        if (releaseFrames + copy->attack * range > range)
            releaseFrames = range - copy->attack * range;
        copy->release = releaseFrames / range;
    }
    else
    {
        copy->attack = source->attack;
        copy->release = source->release;
    }

    copy->fadeinsamples = source->fadeinsamples;
    copy->stretchmode = source->stretchmode;
    copy->stretchvalue = source->stretchvalue;
    copy->stretchgrainsize = source->stretchgrainsize;
    copy->filtermode = source->filtermode;
    copy->filtercutoff = source->filtercutoff;
    copy->filterhighpass = source->filterhighpass;
    copy->stereoinverse = source->stereoinverse;
    copy->transpose = source->transpose;
    copy->volume = source->volume;
    copy->detune = source->detune;
    copy->pingpongloop = source->pingpongloop;
    copy->reverse = source->reverse;
    copy->viewStart = source->viewStart;
    copy->viewEnd = source->viewEnd;

    // No audio until its own load has linked the shared record.
    copy->length = 0;

    // There is no key above 127, so a source reaching it is moved to key 60 alone and the copy
    // gets 61. Otherwise the source stays put: one ending at 64 puts its copy on 65.
    if (source->highkey >= 127)
        source->lowkey = source->highkey = source->rootkey = 60;
    copy->lowkey = copy->highkey = copy->rootkey = source->highkey + 1;

    loader->loadSampleOrRom (source->url, copy, false);
    view->selectedMapping (copy);
    return copy;
}

// Looks forward from pos for the last negative frame before the signal rises to zero or above, and
// returns pos when there is none within reach. Positions at or beyond the ends become the first or
// last frame.
int MappingDialog::findZeroCrossing (const MappedSample& mapping, int pos)
{
    const int N = mapping.length;
    // Without audio there is nothing to search (and no sample to clamp to).
    if (N <= 0 || mapping.sampleData == nullptr)
        return pos;
    if (pos <= 0)
        return 0;
    if (pos >= N - 1)
        return N - 1;
    const float* audio = mapping.sampleData->getAudio();
    // The audio holds two values per frame, so index 2 * pos is the first channel, the only one
    // examined. A frame that is already zero there is taken as it is.
    if (audio[2 * pos] == 0.0f || pos >= N - 2)
        return pos;
    // Stops after 2000 frames or near the end, which keeps the read of frame k + 1 inside the
    // sample. With 0.3, -0.2, -0.1 and 0.4 in frames 10 to 13, a search from 10 returns 12.
    for (int k = pos, steps = 0; steps < 2000 && k < N - 2; ++k, ++steps)
        if (audio[2 * k] < 0.0f && audio[2 * (k + 1)] >= 0.0f)
            return k;
    return pos;
}

void MappingDialog::sliceSample (MappedSample* mapping, int frame)
{
    if (mapping == nullptr)
        return;
    // Copied before the source's end moves, because the copy's start is limited by the end it
    // inherits. Cutting a full-range sample of 1000 frames at 300 leaves the source 0-300 and
    // gives the copy 300-1000.
    auto* copy = copyMapping (mapping);
    mapping->slice = true;
    mapping->endsample = frame;
    // The source's loop must not reach past the cut.
    mapping->loopendsample = juce::jmin (mapping->loopendsample, frame);

    copy->slice = true;
    {
        const Lock held (getLock());
        copy->startsample = juce::jmin (frame, copy->endsample);
        copy->endsample = juce::jmax (mapping->length, copy->startsample);
    }
    // The copy's loop points are reset to cover its whole new range, replacing those copied from
    // the source.
    copy->loopstartsample = copy->startsample;
    copy->loopendsample = copy->endsample;
}

void MappingDialog::getMappedSamplesOfSliceGroup (MappedSample* mapping, juce::Array<MappedSample*>& result)
{
    core.getAudioDataLoader()->sampleLoader->getMappedSamplesOfSliceGroup (layer, mapping, result);
}

void MappingDialog::setSlicePosition (MappedSample* mapping, int frame, bool isStart, bool snap)
{
    if (mapping == nullptr)
        return;
    const Lock held (getLock());
    // Snapping comes before the limits below, so a limited position need not lie on a zero
    // crossing. In a range of 200-500, a start dragged to 600 ends up at 500, and an end dragged
    // to 100 at 200.
    const int p = snap ? findZeroCrossing (*mapping, frame) : frame;
    if (isStart)
        mapping->startsample = juce::jmin (p, mapping->endsample);
    else
        mapping->endsample = juce::jmax (p, mapping->startsample);
}

void MappingDialog::selectSlice (MappedSample* mapping, int frame)
{
    if (mapping == nullptr)
        return;
    juce::Array<MappedSample*> group;
    getMappedSamplesOfSliceGroup (mapping, group);
    for (int i = 0; i < group.size(); ++i)
    {
        auto* slice = group.getUnchecked (i);
        // A slice reaches to the start of the next one in the group, and the last one to the end
        // of its sample, so the group has to be in order of start.
        const int end = i + 1 < group.size() ? group.getUnchecked (i + 1)->startsample : slice->length;
        // Both comparisons are strict. With starts at 0, 300 and 700, frame 450 selects the second
        // slice, while frame 300 lies on a border and leaves the selection as it is.
        if (slice->startsample < frame && end > frame)
        {
            view->selectedMapping (slice);
            rebuild();
            return;
        }
    }
}

juce::File MappingDialog::getSliceMidiFile (MappedSample* mapping)
{
    juce::String failure;
    // The exporter gets the host's tempo and fills in the failure text; the file is returned
    // whatever that text says.
    const auto file = sliceMidiExport.writeFile (*core.getAudioDataLoader()->sampleLoader, layer, mapping, core.hostBpm,
                                                 &failure);
    errorReporter.report (failure);
    return file;
}

void MappingDialog::playSample (MappedSample* mapping)
{
    if (mapping != nullptr)
        core.playPreview (mapping, mapping->startsample);
}

void MappingDialog::playSample (MappedSample* mapping, int frame)
{
    // Works as a toggle: while a preview is active the call stops it and ignores the mapping and
    // frame.
    if (core.wavPreview != nullptr && core.wavPreview->isActive())
        core.stopPreview();
    else
        core.playPreview (mapping, frame);
}

// The same thread may take this lock again while holding it: buttonClicked keeps it through
// deleteMapping, which locks it once more.
KivRecursiveMutex& MappingDialog::getLock() { return core.getAudioDataLoader()->sampleLoader->lock; }

bool MappingDialog::mappingExists (MappedSample* mapping)
{
    const Lock held (getLock());
    return core.getAudioDataLoader()->sampleLoader->mappedSampleExists (layer, mapping);
}

bool MappingDialog::canEditSample (MappedSample* mapping)
{
    const Lock held (getLock());
    // Tests only for null and loading, not for membership of the layer, so a non-null pointer has
    // to be live.
    return mapping != nullptr && ! mapping->loading;
}

bool MappingDialog::oneVoicePlaying()
{
    // False for no voice, for several, and when there is no engine.
    return core.synthEngine != nullptr && core.synthEngine->getVoiceController().getNumActiveVoices() == 1;
}

//==============================================================================
void MappingDialog::rebuild()
{
    // Set on each rebuild; the back button clears it again.
    core.getParamHelper()->overlayDialogOpen = true;
    view->setData (getOctave());
    if (parent != nullptr)
        parent->resized();
}

void MappingDialog::paint (juce::Graphics& g)
{
    auto* lf = KivLookAndFeel::getInstance();
    g.setColour (lf->findColour (KivColourIds::background));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);

    KivAttributedString text;
    text.setText (caption, juce::Font ("Verdana", 14.0f, juce::Font::bold));
    text.setColour (lf->findColour (KivColourIds::text));
    text.setJustification (juce::Justification::centredLeft);
    // The caption follows the left-hand button group, whose place is decided in resized.
    text.draw (g, juce::Rectangle<int> (showInBrowserButton.getRight() + 4, backButton.getY(), 300, 24).toFloat());
}

void MappingDialog::resized()
{
    const int W = getWidth(), H = getHeight();
    // The right-hand group is chained leftwards from the right edge. At a width of 1000 the back
    // button sits at 895, delete at 793, add at 691 and copy at 589, with layer buttons 3 to 0 at
    // 562, 535, 508 and 481.
    backButton.setBounds (W - 105, 4, 100, 24);
    deleteButton.setBounds (backButton.getX() - 102, 4, 100, 24);
    addButton.setBounds (deleteButton.getX() - 102, 4, 100, 24);
    copyButton.setBounds (addButton.getX() - 102, 4, 100, 24);
    int x = copyButton.getX();
    for (int i = 3; i >= 0; --i)
    {
        x -= 27;
        layerButtons[i].setBounds (x, 4, 25, 24);
    }
    // Keeps the x it already has, and the rest of the left-hand group is chained from it: with x
    // at 0 the next button lands at 27, the wave button at 54 and the browser button at 108.
    previousButton.setBounds (previousButton.getX(), 4, 23, 24);
    nextButton.setBounds (previousButton.getRight() + 4, 4, 23, 24);
    romButton.setBounds (nextButton.getRight() + 4, 4, 50, 24);
    showInBrowserButton.setBounds (romButton.getRight() + 4, 4, 50, 24);
    view->setBounds (4, 34, W - 8, H - 36);
}

//==============================================================================
void MappingDialog::buttonClicked (juce::Button* button)
{
    if (! button->getToggleState())
        return;

    auto* loader = core.getAudioDataLoader();
    // The loader lock keeps the current mapping alive while it is used; a
    // state restore on the loader's thread may have removed it since the
    // view last resolved it (its message has not arrived yet).
    const auto held = holdMapping (view->currentMapping);
    auto* current = held.get();

    for (int i = 0; i < 4; ++i)
        if (button == &layerButtons[i])
        {
            if (i == layer)
                return;
            // Leaving goes through the back button so that its clean-up runs, and the loader's
            // message names the layer to show instead.
            backButton.triggerClick();
            loader->send (KivLoaderMessages::showLayer (i));
            return;
        }

    if (button == &backButton)
    {
        if (parent != nullptr)
            parent->removeChildComponent (this);
        core.getParamHelper()->overlayDialogOpen = false;
        // The lines below still use the view and the core, so the callback must not destroy this
        // dialog.
        if (leaveCallback != nullptr)
            leaveCallback->leaveMappingDialog();
        view->stopEditorTimers();
        view->resetLearn();
        core.stopPreview();
        backButton.setToggleState (false, juce::dontSendNotification);
        return;
    }

    if (button == &addButton)
    {
        const auto suspension = loader->suspendStoppingVoicesOfLayer (layer);
        // Read before the new mapping is added, because that one would count too.
        const int highest = loader->sampleLoader->getHighestNote (layer);
        auto* mapping = loader->addMapping (layer);
        // The new mapping gets the single key above the highest one in use, so 60 leads to 61.
        // When there is no such key, or the highest is below 1, it spans 24 to 96.
        if (highest >= 1 && highest <= 126)
            mapping->rootkey = mapping->lowkey = mapping->highkey = highest + 1;
        else
        {
            mapping->lowkey = 24;
            mapping->highkey = 96;
        }
        view->selectedMapping (mapping);
        rebuild();
        if (parent != nullptr)
            parent->repaint();
        return;
    }

    if (button == &copyButton)
    {
        if (current != nullptr)
            copyMapping (current);
        return;
    }

    if (button == &deleteButton)
    {
        // The current mapping only permits the action; what goes is the grid's whole selection,
        // one deleteMapping call for each.
        if (current != nullptr)
            for (auto* mapping : view->keyGrid.getSelectedMappings())
                deleteMapping (mapping);
        return;
    }

    if (button == &romButton)
    {
        juce::PopupMenu menu;
        // Ids start at 1 because the menu reports 0 when it is dismissed.
        for (int i = 0; i < 5; ++i)
            menu.addItem (i + 1, romNames[i]);
        // The menu answers after this method has returned, when the dialog may already be gone;
        // the safe pointer is null then.
        juce::Component::SafePointer<MappingDialog> safe (this);
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
                            [safe] (int result)
                            {
                                if (safe != nullptr)
                                    safe->romMenuChosen (result);
                            });
        return;
    }

    if (button == &previousButton || button == &nextButton)
    {
        if (current != nullptr)
            loadNextSample (current, button == &previousButton ? -1 : 1);
        return;
    }

    if (button == &showInBrowserButton)
    {
        // A url that starts with neither character isn't taken for a file path, and the browser is
        // left alone.
        if (current != nullptr && (current->url.startsWith ("~") || current->url.startsWith ("/")))
            browser.selectFile (juce::File (current->url));
    }
}

void MappingDialog::romMenuChosen (int result)
{
    if (result < 1 || result > 5)
        return;
    // Resolved anew, since the selection may have changed while the menu was open; the hold lasts
    // through the load call.
    if (const auto held = holdMapping (view->currentMapping))
        loadRomSample (romNames[result - 1], held.get());
}

//==============================================================================
void MappingDialog::handleNoteOn (KivMidiKeyboardState*, int, int note, float velocity)
{
    // Stores the note and leaves the lookup, which needs the loader's lock, to the timer. Each
    // further note overwrites the last and restarts the wait, so the final note of a chord
    // decides.
    if (! selectByMidi)
        return;
    const int transpose =
        (int) core.getParamHelper()->shapedValues[ParamIndex::layertransposea + ParamLayout::layerOffset (layer)];
    // Uses the key after the layer's transpose, kept within 0..127: note 60 with a transpose of 12
    // looks for 72.
    midiSelectNote = juce::jlimit (0, 127, note + transpose);
    midiSelectVelocity = (int) (velocity * 127.0f);
    midiSelectTime = juce::Time::getMillisecondCounter();
    // Set last, so that a tick seeing it finds the note, velocity and time already stored.
    midiSelectPending = true;
}

void MappingDialog::timerCallback()
{
    // The unsigned subtraction stays right when the millisecond counter wraps round to 0.
    if (! midiSelectPending.load() || juce::Time::getMillisecondCounter() - midiSelectTime.load() < midiSelectDelayMs)
        return;
    // Cleared before the lookup, so a note arriving meanwhile sets it again and gets its own turn.
    midiSelectPending = false;

    auto* sampleLoader = core.getAudioDataLoader()->sampleLoader.get();
    const Lock held (getLock());
    auto* mapping = sampleLoader->getPlayingMappingByMidiNote (layer, midiSelectNote.load(), midiSelectVelocity.load());
    // Selecting the current mapping again would be pointless, and the loader's default mapping is
    // never picked by a note.
    if (mapping == view->currentMapping || mapping == sampleLoader->defaultMapping.get())
        return;
    view->selectedMapping (mapping);
    refreshMappingView (true);
}

void MappingDialog::actionListenerCallback (const juce::String&)
{
    if (! isShowing())
        return;
    // The message's text is ignored: whatever it says, the view is brought up to date first, and
    // the caption is then taken from the mapping the view ends up with.
    rebuild();
    refreshMappingView (true);
}
