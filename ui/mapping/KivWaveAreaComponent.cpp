/*
 * Draws one mapping of a layer as a stereo waveform with its range, fades and loop, and handles
 * the buttons and menus around it. The shared state is selectedMappingIndex: painting, the timer
 * and the buttons look the mapping up by it again each time, through a hold, and keep no pointer
 * between calls. Stepping to another mapping tells the layer panel first, then stores the index
 * under the sample loader's lock, then tells the browser. Messages from the audio data loader
 * clamp the index and refresh panel, browser and view.
 */
#include "ui/mapping/KivWaveAreaComponent.h"
#include "core/ParamLayout.h"
#include "core/KivConstants.h"
#include "core/processor/KivCore.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/WavPreview.h"
#include "ui/shell/KivAttributedString.h"
#include "ui/mapping/IMappingDialogHost.h"
#include "ui/mapping/MappingDialogViewComponent.h"
#include "ui/shell/KivLookAndFeel.h"

namespace
{
using Lock = juce::GenericScopedLock<KivRecursiveMutex>;

// The order is that of the ROM menu: item i + 1 stands for entry i, and the entry's text is what
// the loader is given as the sample's name.
const char* const romNames[5] { "Saw", "Rect", "Pulse", "Sine", "Noise" };
constexpr int exportSfzItem = 6;
constexpr int buttonRow = 24;
// The loop band and the loop lines leave this much room above and below.
constexpr int bandInset = 26;

juce::Colour colour (int id) { return KivLookAndFeel::getInstance()->findColour (id); }

// A colour made lighter by a, kept from saturating: one already near full
// brightness is first darkened so that the lift stays visible.
juce::Colour lifted (juce::Colour c, float a)
{
    // White with a = 0.2 sums to 1.2, so each channel is first divided by 1.8, to about 141, and
    // then lifted to about 160.
    if (c.getBrightness() + a > 1.0f)
        c = c.darker (1.0f - a);
    return c.brighter (a);
}

IMappingDialogHost* dialogHostOf (juce::Component* content)
{
    // The content is tested itself before its parents, because findParentComponentOfClass starts
    // at the parent. Callers must expect null, both without a content and without a host above it.
    if (content == nullptr)
        return nullptr;
    if (auto* host = dynamic_cast<IMappingDialogHost*> (content))
        return host;
    return content->findParentComponentOfClass<IMappingDialogHost>();
}
} // namespace

KivWaveAreaComponent::KivWaveAreaComponent (juce::Component* contentComponent, int layer, KivCore& processor,
                                            IKivSelectFileOrPad& browserColumn, IMappingSelected& panel)
    : layerIndex (layer), layerParamOffset (ParamLayout::layerOffset (layer)), core (processor), content (contentComponent),
      browser (browserColumn), layerPanel (panel)
{
    previousFileButton.initialize (1);
    nextFileButton.initialize (0);
    previousMappingButton.initialize (1);
    nextMappingButton.initialize (0);
    for (auto* b : std::initializer_list<juce::Button*> { &previousFileButton, &nextFileButton, &previousMappingButton,
                                                          &nextMappingButton, &romButton, &optionsButton, &playButton })
    {
        b->addListener (this);
        addAndMakeVisible (*b);
    }
    setOpaque (true);
    playPositions = std::make_unique<KivPlayPositions> (*this);
    // No content: the SFZ export needs none of the browser's dialogs.
    presetBrowser = std::make_unique<PresetBrowser> (core, nullptr);

    // Registered last, when playPositions and presetBrowser exist for the callbacks to use; the
    // destructor goes the other way and ends both callbacks before it frees them.
    core.getAudioDataLoader()->addActionListener (this);
    startTimer (40);
}

KivWaveAreaComponent::~KivWaveAreaComponent()
{
    stopTimer();
    core.getAudioDataLoader()->removeActionListener (this);
    playPositions.reset();
    presetBrowser.reset();
}

//==============================================================================
MappedSample* KivWaveAreaComponent::lookUpCurrent() const
{
    // A bare pointer without a hold: openMappingDialog keeps the sample loader's lock for as long
    // as it uses it. Code that doesn't hold the lock goes through holdCurrent.
    return core.getAudioDataLoader()->findMapping (layerIndex, selectedMappingIndex);
}

// The result must stay in a local for as long as the pointer from its get() is used, and that
// pointer must be tested for null, as for an empty layer.
HeldMapping KivWaveAreaComponent::holdCurrent() const
{
    return core.getAudioDataLoader()->holdMapping (layerIndex, selectedMappingIndex);
}

int KivWaveAreaComponent::getMappingCount() const
{
    auto& container = *core.getAudioDataLoader()->sampleDataContainer;
    // This is the container's own lock, not the sample loader's. The count can be out of date as
    // soon as it is returned, so an index checked against it still needs a null test after the
    // look-up.
    const Lock storeLock (container.lock);
    return container.getNumMappings (layerIndex);
}

void KivWaveAreaComponent::storeSelectedIndex (int index)
{
    {
        // The inner block releases the lock before the browser is called. The index itself isn't
        // checked here; visibilityChanged clamps it if the view is showing.
        const Lock lock (core.getAudioDataLoader()->sampleLoader->lock);
        selectedMappingIndex = index;
    }
    // Loads and auditions of the browser go to the mapping shown.
    visibilityChanged();
}

void KivWaveAreaComponent::clampSelectedIndex()
{
    // An index past the end goes to the first mapping, not the last: index 4 in a list of 4
    // becomes 0. The second test spares the lock when the index is 0 already, as it is for an
    // empty list.
    if (selectedMappingIndex >= getMappingCount() && selectedMappingIndex != 0)
    {
        const Lock lock (core.getAudioDataLoader()->sampleLoader->lock);
        selectedMappingIndex = 0;
    }
}

//==============================================================================
void KivWaveAreaComponent::showText (juce::Graphics& g, const juce::String& line1, const juce::String& line2)
{
    const auto textColour = colour (KivColourIds::text);
    KivAttributedString first;
    first.setText (line1, juce::Font (KivDefaultFont, 20.0f, juce::Font::bold));
    first.setJustification (juce::Justification::centred);
    first.setColour (textColour);
    first.draw (g, getLocalBounds().toFloat());

    g.setColour (textColour);
    g.setFont (juce::Font (KivDefaultFont, 16.0f, juce::Font::bold));
    // The box has the full height but starts 24 pixels down, so this line is centred 24 pixels
    // below the first.
    g.drawFittedText (line2, 0, 24, getWidth(), getHeight(), juce::Justification::centred, 1);
}

// Expects a trace that starts on the centre line and brings it back there at endX, so the filled
// area lies between wave and centre. It changes the caller's path, so each path can be drawn only
// once. A fine trace holds signed samples and needs no mirror; a peak trace holds magnitudes,
// which lie on one side only.
void KivWaveAreaComponent::drawShape (juce::Graphics& g, juce::Path& trace, float endX, juce::Colour fillColour, bool fine)
{
    const float centre = (float) (getHeight() / 2);
    g.setColour (fillColour);
    trace.lineTo (endX, centre);
    if (fine)
    {
        g.fillPath (trace);
        return;
    }
    // Peaks: the outline and its mirror image about the centre line.
    auto mirror = trace;
    // The flip maps y to height - y: at height 200 a peak at 60 is mirrored to 140.
    mirror.applyTransform (juce::AffineTransform::verticalFlip ((float) getHeight()));
    trace.closeSubPath();
    mirror.closeSubPath();
    g.fillPath (trace);
    g.fillPath (mirror);
}

juce::String KivWaveAreaComponent::getCaption (const MappedSample& m) const
{
    const int transpose = (int) core.getParamHelper()->shapedValues[ParamIndex::layertransposea + layerParamOffset];
    // Octave 3 serves both when the property isn't set and when there are no user settings. With
    // it, key 60 and transpose -2 read entry 58 + 36 = 94.
    auto* settings = core.getKivProperties()->getUserSettings();
    const int octave = settings != nullptr ? (int) settings->getDoubleValue ("octaveProperty", 3.0) : 3;
    auto name = [&] (int key)
    {
        return midiNoteMap[juce::jlimit (0, 127, key + transpose) + 12 * octave];
    };
    return "ROOT: " + name (m.rootkey) + "  LOW: " + name (m.lowkey) + "  HIGH: " + name (m.highkey);
}

void KivWaveAreaComponent::paint (juce::Graphics& g)
{
    // Held until paint returns, because the mapping's fields and its audio are read all the way
    // down.
    const auto held = holdCurrent();
    auto* m = held.get();
    const int W = getWidth(), H = getHeight();

    // The constructor declares the view opaque, so this fill has to come before every early
    // return.
    g.setColour (colour (KivColourIds::waveformBackground));
    g.fillRect (-1, -1, W + 2, H + 2);

    if (m == nullptr)
    {
        showText (g, "NO MAPPING AVAILABLE", {});
        return;
    }
    // Tested before the audio fields are read, so a mapping whose load is under way is never drawn
    // as a waveform.
    if (m->loading)
    {
        showText (g, "LOADING...", m->url);
        return;
    }
    // The frames that can be read: a zone whose audio link is gone reads as
    // one without audio.
    const int L = m->sampleData != nullptr ? juce::jmin (m->length, m->sampleData->getNumFrames()) : 0;
    if (L <= 0)
    {
        // Built-in waves are loaded by a bare name such as Saw, not an absolute path. The plain
        // juce::File constructor asserts on such a path in debug builds, hence
        // createFileWithoutCheckingPath.
        if (m->url.isEmpty())
            showText (g, "NO SAMPLE", {});
        else
            showText (g, juce::File::createFileWithoutCheckingPath (m->url).getFileName(), m->statusText);
        return;
    }
    // An empty view must stop here, as the width is a divisor below.
    if (W <= 0 || H <= 0)
        return;

    // Frame f sits at f * W / (L - 1); a one-frame sample sits at 0.
    const double scale = (double) W / (double) juce::jmax (1, L - 1);
    auto xOf = [scale] (int f)
    {
        return (double) f * scale;
    };
    const double xs = xOf (m->startsample), xe = xOf (m->endsample);
    const double xls = xOf (m->loopstartsample), xle = xOf (m->loopendsample);
    // Frames per pixel column. At a width of 800, 24000 frames give 30 and are drawn sample by
    // sample; 48000 give 60 and are drawn as peaks.
    const double spc = (double) L / (double) W;
    const bool fine = spc < 50.0;
    const bool loop = m->loopenabled;

    const auto background = colour (KivColourIds::background);
    if (loop)
    {
        g.setColour (lifted (background, 0.08f));
        g.fillRect (
            juce::Rectangle<double> (juce::jmin (xls, xle), bandInset, std::abs (xle - xls), H - 2 * bandInset).toFloat());
        // The lines need a view more than 52 pixels high, twice the inset.
        if (H - bandInset > bandInset)
        {
            g.setColour (lifted (background, 0.2f));
            g.fillRect ((int) xls, bandInset, 1, H - 2 * bandInset);
            g.fillRect ((int) xle, bandInset, 1, H - 2 * bandInset);
        }
    }

    const float* audio = m->sampleData->getAudio();
    // The audio is interleaved stereo: frame f has its left value at 2 * f and its right value at
    // 2 * f + 1.
    const int values = 2 * L;
    const int centre = H / 2;
    // With a view scale of 1, a full-scale sample reaches 60 percent of half the height: 60 pixels
    // in a view 200 high.
    const float amplitude = (float) (m->sampleData->viewscalefactor * H * 0.5 * 0.6);
    // Attack and release are fractions of the range from start to end, not of the whole sample.
    const int D = m->endsample - m->startsample;
    const float attackFrames = m->attack * (float) D;
    const float releaseFrames = m->release * (float) D;
    const bool noFades = m->attack == 0.0f && m->release == 0.0f;

    // Three pairs of traces are built in one pass: whole sample, start to end range, and loop.
    // Each starts on the centre line, as drawShape requires.
    juce::Path fullL, fullR, rangeL, rangeR, loopL, loopR;
    fullL.startNewSubPath (0.0f, (float) centre);
    fullR.startNewSubPath (0.0f, (float) centre);
    rangeL.startNewSubPath ((float) xs, (float) centre);
    rangeR.startNewSubPath ((float) xs, (float) centre);
    if (loop)
    {
        loopL.startNewSubPath ((float) xls, (float) centre);
        loopR.startNewSubPath ((float) xls, (float) centre);
    }

    double p = 0.0;
    for (int x = 0; x < W; ++x, p += spc)
    {
        // Index of the column's left value, rounded and then moved up to an even number, since an
        // odd one would swap the channels. At 2.7 frames per column, column 1 gives 5, which
        // becomes 6, the left value of frame 3.
        int k = (int) ((float) (2.0 * p) + 0.5f);
        if ((k & 1) != 0)
            ++k;

        float l = 0.0f, r = 0.0f;
        if (fine)
        {
            // Both k and values are even, so k < values also keeps k + 1 in range. A column that
            // fails the test stays on the centre line.
            if (k > 0 && k < values)
            {
                l = audio[k];
                r = audio[k + 1];
            }
        }
        else
        {
            // Every second frame of a window of at most 20 frames.
            const int e = (int) ((double) k + juce::jmin (2.0 * spc, 40.0) + 0.5);
            // Steps of 4 values are two frames, so a column reads at most ten frames however long
            // the sample is.
            for (int j = k; j < e && j + 1 < values; j += 4)
            {
                l = juce::jmax (l, std::abs (audio[j]));
                r = juce::jmax (r, std::abs (audio[j + 1]));
            }
        }

        float fade = 1.0f;
        if (! noFades)
        {
            // The attack goes first where both fades overlap. With a range of 1000 frames and
            // attack 0.1, the fade lasts 100 frames and frame 25 of the range is drawn at 0.25.
            const int f = k / 2;
            const int d = f - m->startsample;
            if (d >= 0 && attackFrames > (float) d)
                fade = (float) d / attackFrames;
            else if (m->endsample > f)
            {
                // Frames gone by since the release began. With a range of 1000 and release 0.2,
                // frame 900 gives 200 - 1000 + 900 = 100 and a fade of 0.5. Before the end of the
                // range u can exceed 0 only if releaseFrames does, so the division never meets a
                // zero.
                const int u = (int) (releaseFrames - (float) D + (float) d);
                if (u > 0)
                    fade = 1.0f - (float) u / releaseFrames;
            }
        }

        const float yl = (float) (centre - (int) (l * amplitude * fade));
        const float yr = (float) (centre - (int) (r * amplitude * fade));
        const float fx = (float) x;
        fullL.lineTo (fx, yl);
        fullR.lineTo (fx, yr);
        // The ends are left out because startNewSubPath and drawShape already place points on the
        // centre line there.
        if (xs < x && x < xe)
        {
            rangeL.lineTo (fx, yl);
            rangeR.lineTo (fx, yr);
        }
        if (loop && xls < x && x < xle)
        {
            loopL.lineTo (fx, yl);
            loopR.lineTo (fx, yr);
        }
    }

    const auto waveform = colour (KivColourIds::waveform);
    const auto c1 = waveform.interpolatedWith (background, 0.4f);
    const auto c2 = waveform.interpolatedWith (background, 0.1f);
    // Painted from the widest shape to the narrowest, each over the last: the faint whole wave,
    // then the range, then the loop.
    drawShape (g, fullL, (float) W, c1.withAlpha ((juce::uint8) 0x1a), fine);
    drawShape (g, fullR, (float) W, c1.withAlpha ((juce::uint8) 0x1a), fine);
    drawShape (g, rangeL, (float) xe, c1.darker (0.1f), fine);
    drawShape (g, rangeR, (float) xe, c1, fine);
    if (loop)
    {
        drawShape (g, loopL, (float) xle, c2.darker (0.1f).withAlpha ((juce::uint8) 0x99), fine);
        drawShape (g, loopR, (float) xle, c2.withAlpha ((juce::uint8) 0x99), fine);

        // The crossfade: a triangle at each loop point on the side the
        // crossfade reads from.
        const int w = (int) ((xle - xls) * m->fadeinsamples);
        // Each triangle runs from at - shift to at. With loop points at 100 and 300 and a width of
        // 50, a forward loop shades 50 to 100 and 250 to 300, a reverse one 100 to 150 and 300 to
        // 350, and a ping-pong one 50 to 100 and 300 to 350, whatever its direction.
        const int s1 = m->reverse && ! m->pingpongloop ? -w : w;
        const int s2 = m->pingpongloop ? -s1 : s1;
        g.setColour (juce::Colour (0x1affffffu));
        for (const auto& [at, shift] : { std::pair<double, int> { xls, s1 }, std::pair<double, int> { xle, s2 } })
        {
            juce::Path triangle;
            triangle.addTriangle ((float) (at - shift), (float) centre, (float) at, (float) bandInset, (float) at,
                                  (float) centre);
            g.fillPath (triangle);
        }
    }

    const auto text = colour (KivColourIds::text);
    g.setColour (text.withAlpha ((juce::uint8) 0x0f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) W, (float) buttonRow, 2.0f);
    g.fillRoundedRectangle (0.0f, (float) (H - buttonRow), (float) W, (float) buttonRow, 2.0f);

    const juce::Font font (KivDefaultFont, 14.0f, juce::Font::bold);
    g.setColour (text);
    g.setFont (font);
    // The text starts at 120, where the play button ends; the sample name below starts at 160,
    // clear of the options button, which ends at 149.
    g.drawText (getCaption (*m), 120, 0, juce::jmax (W - 120, 0), buttonRow, juce::Justification::centred, true);

    KivAttributedString name;
    name.setText (m->getSampleName(), font);
    name.setJustification (juce::Justification::centred);
    name.setColour (text);
    name.draw (g, juce::Rectangle<int> (160, H - buttonRow, juce::jmax (W - 160, 0), buttonRow).toFloat());
}

//==============================================================================
void KivWaveAreaComponent::resized()
{
    // The buttons' height of 24 has to match buttonRow, which paint uses for the strips behind
    // them.
    const int H = getHeight();
    previousFileButton.setBounds (16, H - 24, 23, 24);
    nextFileButton.setBounds (43, H - 24, 23, 24);
    previousMappingButton.setBounds (16, 0, 23, 24);
    nextMappingButton.setBounds (43, 0, 23, 24);
    romButton.setBounds (70, H - 24, 50, 24);
    optionsButton.setBounds (124, H - 24, 25, 24);
    playButton.setBounds (70, 0, 50, 24);
    if (content != nullptr)
        overlayBounds = getOverlayBounds (content->getWidth(), content->getHeight());
}

juce::Rectangle<int> KivWaveAreaComponent::getOverlayBounds (int contentWidth, int contentHeight)
{
    // A content 1000 by 600 gives x = 6 and height 558, which leaves 5 pixels free at the bottom.
    return { contentWidth < 1011 ? 6 : 326, 37, 998, contentHeight - 42 };
}

// Called by JUCE and also directly whenever the index may have changed. A hidden view stays
// silent, so it can't take the browser's target from the layer on screen.
void KivWaveAreaComponent::visibilityChanged()
{
    // The browser is only ever told an index within the layer's list (or 0
    // for an empty layer, which it takes as no target).
    if (isShowing())
    {
        clampSelectedIndex();
        browser.setSelectedMappingIndex (layerIndex, selectedMappingIndex);
    }
}

void KivWaveAreaComponent::actionListenerCallback (const juce::String&)
{
    // The message text is ignored: every message leads to the same refresh. The clamp goes first
    // because the list may have become shorter, and the panel is handed the index next.
    clampSelectedIndex();
    layerPanel.setSelectedMappingIndex (selectedMappingIndex);
    visibilityChanged();
    repaint();
}

void KivWaveAreaComponent::timerCallback()
{
    // Only the play cursors move on the tick; the view is not repainted.
    if (! isShowing())
        return;
    const auto held = holdCurrent();
    auto* m = held.get();
    if (m != nullptr && ! m->loading)
        playPositions->updatePositions (m, 0, m->length);
}

void KivWaveAreaComponent::showNextMapping (int step)
{
    // Wraps at both ends: in a list of 3, a step of 1 from index 2 gives 0 and a step of -1 from 0
    // gives 2. The panel is told even if the index stays the same, as with a single mapping.
    const int n = getMappingCount();
    int c = selectedMappingIndex + step;
    if (c >= n)
        c = 0;
    if (c < 0)
        c = n - 1;
    layerPanel.setSelectedMappingIndex (c);
    if (c != selectedMappingIndex)
    {
        storeSelectedIndex (c);
        repaint();
    }
}

void KivWaveAreaComponent::showMapping (MappedSample* m)
{
    auto& loader = *core.getAudioDataLoader();
    // The hold has to succeed before m is dereferenced, hence the order of the test below. A
    // mapping that is still loading leaves the selection alone.
    const auto held = loader.holdMapping (layerIndex, m);
    if (! held || m->loading)
        return;
    const int i = loader.sampleLoader->getMappedSampleIndex (layerIndex, *m);
    layerPanel.setSelectedMappingIndex (i);
    if (i != selectedMappingIndex)
    {
        storeSelectedIndex (i);
        repaint();
    }
}

void KivWaveAreaComponent::leaveMappingDialog()
{
    auto* host = dialogHostOf (content);
    if (host == nullptr)
        return;
    // The lock covers only the question to the host. Once it is released the pointer may be
    // outdated, which is why showMapping takes a hold on it before using it.
    MappedSample* ended = nullptr;
    {
        const Lock lock (core.getAudioDataLoader()->sampleLoader->lock);
        if (! host->getMappingDialogMapping (layerIndex, ended))
            return;
    }
    showMapping (ended);
}

void KivWaveAreaComponent::openMappingDialog()
{
    // Kept over both the look-up and the host's call, since lookUpCurrent returns a pointer
    // without a hold.
    const Lock lock (core.getAudioDataLoader()->sampleLoader->lock);
    // Refreshes overlayBounds, because the content can change its size without this view being
    // resized.
    resized();
    if (auto* host = dialogHostOf (content))
        host->openMappingDialog (layerIndex, lookUpCurrent());
}

void KivWaveAreaComponent::mouseDown (const juce::MouseEvent&) { openMappingDialog(); }

//==============================================================================
void KivWaveAreaComponent::buttonClicked (juce::Button* button)
{
    auto& loader = *core.getAudioDataLoader();
    const auto held = holdCurrent();
    auto* m = held.get();
    // Without a current mapping no button acts, not even the export menu. A click that leaves its
    // button toggled off is ignored too.
    if (m == nullptr || m->loading || ! button->getToggleState())
        return;

    if (button == &previousFileButton || button == &nextFileButton)
        loader.loadNextSampleOrRomInternal (m, button == &previousFileButton ? -1 : 1);
    else if (button == &previousMappingButton)
        showNextMapping (-1);
    else if (button == &nextMappingButton)
        showNextMapping (1);
    else if (button == &playButton)
    {
        // Asks only whether a preview is active, not which mapping it plays, so a click during
        // another mapping's preview stops it and doesn't start this one.
        if (core.wavPreview != nullptr && core.wavPreview->isActive())
            core.stopPreview();
        else
            core.playPreview (m, 0);
    }
    else if (button == &romButton)
        showRomMenu();
    else if (button == &optionsButton)
        showOptionsMenu();
}

void KivWaveAreaComponent::showRomMenu()
{
    juce::PopupMenu menu;
    for (int i = 0; i < 5; ++i)
        menu.addItem (i + 1, romNames[i]);
    // Item ids start at 1 because JUCE reports a dismissed menu as 0. forComponent passes the
    // callback a null view if this one has been deleted in the meantime.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&romButton),
                        juce::ModalCallbackFunction::forComponent (optionsMenuStaticCallbackRom, this));
}

void KivWaveAreaComponent::optionsMenuStaticCallbackRom (int result, KivWaveAreaComponent* view)
{
    if (view == nullptr || result < 1 || result > 5)
        return;
    // The menu is asynchronous, so the mapping is looked up when the choice arrives, not when the
    // menu opened. Result 2 loads romNames[1], Rect.
    auto& loader = *view->core.getAudioDataLoader();
    const auto held = view->holdCurrent();
    if (auto* m = held.get())
    {
        // The zone becomes the built-in wave: the flag first, so the queued
        // load reads the name as a wave and not as a file.
        m->isromsample = true;
        loader.loadSampleOrRom (romNames[result - 1], m, true);
    }
}

void KivWaveAreaComponent::showOptionsMenu()
{
    juce::PopupMenu menu;
    menu.addItem (exportSfzItem, "Export SFZ...");
    // The view can be deleted while the menu is open; the pointer then turns null and the choice
    // is dropped.
    juce::Component::SafePointer<KivWaveAreaComponent> self (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&optionsButton),
                        [self] (int result)
                        {
                            if (self != nullptr && result > 0)
                                self->presetBrowser->sfzExport (self->layerIndex);
                        });
}

juce::File KivWaveAreaComponent::getSfzExportProposal() const
{
    // The full path of a directory ends without a separator, so a folder Kits would otherwise give
    // Kitsmapping.sfz beside it.
    return juce::File (juce::File::addTrailingSeparator (presetBrowser->getCurrentSfzDirectory().getFullPathName()) +
                       "mapping.sfz");
}

// The export goes by the layer's index, so the mapping selected has no influence on it.
void KivWaveAreaComponent::exportSfz (const juce::File& chosen) { presetBrowser->sfzSave (layerIndex, chosen); }
