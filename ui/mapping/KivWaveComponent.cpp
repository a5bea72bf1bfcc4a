/*
 * Carries drops, control changes and a 100 ms poll from a layer's frame to the wave view inside
 * it. Each handler asks the view for its current mapping again instead of keeping a pointer,
 * because the mapping may vanish between two events. File and region drops read the file's header
 * first, then resolve the mapping and load under the same hold. Button, slider and timer events
 * all end in updateParameters, which compares the mapping with the values cached in the view and
 * requests a repaint only on a difference.
 */
#include "ui/mapping/KivWaveComponent.h"
#include "core/ParamLayout.h"
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
using Lock = juce::GenericScopedLock<KivRecursiveMutex>;
}

KivWaveComponent::KivWaveComponent (juce::Component* content, int layer, KivCore& processor, IKivSelectFileOrPad& browser,
                                    IMappingSelected& layerPanel)
    : core (processor), layerIndex (layer)
{
    waveArea = std::make_unique<KivWaveAreaComponent> (content, layer, core, browser, layerPanel);
    addAndMakeVisible (*waveArea);
    // Started last, since a tick reaches through waveArea.
    startTimer (100);
}

KivWaveComponent::~KivWaveComponent()
{
    // The ticks must end before waveArea is reset, as updateParameters dereferences it.
    stopTimer();
    waveArea.reset();
}

void KivWaveComponent::paint (juce::Graphics& g)
{
    if (! dragOver)
        return;
    // The wave view is opaque: this shows as a thin ring around it.
    g.setColour (KivLookAndFeel::getInstance()->findColour (KivColourIds::text).withAlpha ((juce::uint8) 0x80));
    // Children paint over their parent, so of this rectangle only the one pixel beyond the view's
    // edge remains visible.
    g.fillRoundedRectangle (waveArea->getBounds().expanded (1).toFloat(), 2.0f);
}

void KivWaveComponent::resized()
{
    // Leaves 6 pixels at the left, top and right and 16 below: a 300 x 200 frame gives the view
    // 288 x 178.
    waveArea->setBounds (6, 6, getWidth() - 12, getHeight() - 22);
    // Once more, so the overlay's place follows the content even when the
    // view's own size stayed.
    waveArea->resized();
}

// The hold ends with this expression, so the answer can be outdated at once; code that goes on to
// use the mapping has to look it up again.
bool KivWaveComponent::hasCurrentMapping() const { return (bool) waveArea->holdCurrent(); }

void KivWaveComponent::setDragOver (bool on)
{
    dragOver = on;
    repaint();
}

//==============================================================================
void KivWaveComponent::buttonClicked (juce::Button* button)
{
    if (! button->getToggleState())
        return;
    {
        const auto held = waveArea->holdCurrent();
        auto* m = held.get();
        // A mapping of length 0 has no audio to show, so the click changes nothing.
        if (m == nullptr || m->length == 0)
            return;
    }
    updateParameters();
    waveArea->repaint();
}

void KivWaveComponent::sliderValueChanged (juce::Slider*)
{
    if (hasCurrentMapping())
        updateParameters();
}

//==============================================================================
bool KivWaveComponent::isInterestedInFileDrag (const juce::StringArray&) { return hasCurrentMapping(); }
// The kind of item isn't checked here; itemDropped decides by the description's first character.
bool KivWaveComponent::isInterestedInDragSource (const SourceDetails&) { return hasCurrentMapping(); }
bool KivWaveComponent::isInterestedInTextDrag (const juce::String&) { return hasCurrentMapping(); }

void KivWaveComponent::fileDragEnter (const juce::StringArray&, int, int) { setDragOver (true); }
void KivWaveComponent::itemDragEnter (const SourceDetails&) { setDragOver (true); }
void KivWaveComponent::textDragEnter (const juce::String&, int, int) { setDragOver (true); }
void KivWaveComponent::fileDragExit (const juce::StringArray&) { setDragOver (false); }
void KivWaveComponent::itemDragExit (const SourceDetails&) { setDragOver (false); }
void KivWaveComponent::textDragExit (const juce::String&) { setDragOver (false); }

void KivWaveComponent::filesDropped (const juce::StringArray& files, int, int)
{
    setDragOver (false);
    // Only the first of several dropped files is used.
    if (files.isEmpty() || ! hasCurrentMapping())
        return;
    auto& loader = *core.getAudioDataLoader();
    // The header is read before the mapping is touched: a file the reader
    // can't open would leave the mapping with no sample at all.
    const juce::File file (files[0]);
    const auto status = loader.sampleLoader->probeSampleFile (file);
    if (status.isNotEmpty())
    {
        errorReporter.report (KivBrowserErrorReporter::unreadableSampleText (file, status));
        return;
    }
    {
        // Probing ran without the hold, so the mapping is resolved afresh and kept held until the
        // load call returns.
        const auto held = waveArea->holdCurrent();
        auto* m = held.get();
        if (m == nullptr)
            return;
        // A dropped file replaces a built-in wave too.
        m->isromsample = false;
        loader.loadSampleOrRom (file.getFullPathName(), m, true);
    }
    loader.send (KivLoaderMessage::disablePreview);
}

bool KivWaveComponent::acceptsRegionFile (const juce::String& text) const
{
    // The regions are written into the current mapping: a file the reader
    // can't open would leave it with no sample at all.
    const auto file = KivAudioDataLoader::regionFileForTarget (text);
    // A text that yields no file to check passes, and the load deals with it.
    if (file == juce::File())
        return true;
    const auto status = core.getAudioDataLoader()->sampleLoader->probeSampleFile (file);
    if (status.isEmpty())
        return true;
    errorReporter.report (KivBrowserErrorReporter::unreadableSampleText (file, status));
    return false;
}

void KivWaveComponent::itemDropped (const SourceDetails& details)
{
    const auto text = details.description.toString();
    // Only a description that looks like an absolute or home path counts as a file; filesDropped
    // then clears the ring itself and ignores the coordinates.
    if (text.startsWithChar ('~') || text.startsWithChar ('/'))
        filesDropped (juce::StringArray (text), 0, 0);
    else
        setDragOver (false);
}

void KivWaveComponent::textDropped (const juce::String& text, int, int)
{
    setDragOver (false);
    auto& loader = *core.getAudioDataLoader();
    if (hasCurrentMapping() && ! acceptsRegionFile (text))
        return;
    const auto held = waveArea->holdCurrent();
    auto* m = held.get();
    // Without a current mapping the regions load with key 60 and a null target.
    loader.loadByVstXmlInternal (layerIndex, text, m != nullptr ? m->rootkey : 60, m);
}

//==============================================================================
void KivWaveComponent::timerCallback()
{
    if (isShowing())
        updateParameters();
}

void KivWaveComponent::updateParameters()
{
    auto& loader = *core.getAudioDataLoader();
    const auto held = waveArea->holdCurrent();
    auto* m = held.get();
    // A mapping that is still loading leaves the cache as it was, so the first tick after loading
    // notices the difference.
    if (m == nullptr || ! loader.sampleLoader->mappedSampleExists (layerIndex, m) || m->loading)
        return;

    const double start = m->startsample, end = m->endsample;
    // The three keys are compared as one number: 36, 60 and 48 give 144.
    const double keySum = (double) m->lowkey + (double) m->highkey + (double) m->rootkey;
    const int transpose =
        (int) core.getParamHelper()->shapedValues[ParamIndex::layertransposea + ParamLayout::layerOffset (layerIndex)];
    auto& v = *waveArea;
    // The cached start begins at -1, so a mapping that starts at frame 0 or later counts as
    // changed on the first pass.
    const bool unchanged = start == v.lastStart && end == v.lastEnd && m->loopstartsample == v.lastLoopStart &&
                           m->loopendsample == v.lastLoopEnd && m->url.endsWithIgnoreCase (v.lastUrl) &&
                           m->loopenabled == v.lastLoopEnabled && keySum == v.lastKeySum && transpose == v.lastTranspose;
    if (unchanged)
        return;

    // The whole cache is updated along with the repaint request, so one edit causes one repaint
    // and the next tick finds nothing new.
    v.lastStart = start;
    v.lastEnd = end;
    v.lastLoopStart = m->loopstartsample;
    v.lastLoopEnd = m->loopendsample;
    v.lastUrl = m->url;
    v.lastLoopEnabled = m->loopenabled;
    v.lastKeySum = keySum;
    v.lastTranspose = transpose;
    v.repaint();
}
