/*
 * Drives the sample panel through its knobs, combos and loop button and checks both directions of
 * its data flow: selecting a mapping fills the controls without writing back, and a user change
 * writes to the selected mapping or, with editAll, to the whole layer. Tests add zones, build the
 * panel for a layer, select an index and then act on the controls. Changes sent synchronously can
 * be checked at once; combo notifications from a selection and parameter changes need the message
 * loop pumped first. The last test checks the outline of the grain window instead.
 */
#include "LayerViewsTestSupport.h"
#include "core/ParamIds.h"
#include "ui/panels/KivVintageSamplerComponent.h"

using namespace layerviews;

namespace
{
// A panel whose on-screen state the test decides.
struct TestPanel : KivVintageSamplerComponent
{
    using KivVintageSamplerComponent::KivVintageSamplerComponent;
    // Replaces the real visibility test, so a panel that is on no screen can still count as
    // showing.
    bool panelIsShowing() const override { return showing; }
    bool showing = false;
};

struct SamplePanel : LayerViewsFixture
{
    juce::Component target;
    std::unique_ptr<TestPanel> panel;

    // Builds the panel anew for the layer. A second call destroys the first panel, so references
    // from an earlier call must not be used after it.
    TestPanel& make (int layer)
    {
        panel = std::make_unique<TestPanel> (*core.getParamHelper(), core, &target, layer);
        panel->setSize (396, 220);
        return *panel;
    }

    void TearDown() override
    {
        // The panel holds on to the core and its parameter helper, so it goes before the base
        // class takes its own state down.
        panel.reset();
        LayerViewsFixture::TearDown();
    }
};

TEST_F (SamplePanel, LayoutAndParameterIndicesFollowTheLayer)
{
    auto& p = make (2);
    struct Case
    {
        KivKnobComponent* knob;
        int x, y, index;
        const char* name;
    };
    // Indices come in two kinds. Some parameters lie in per-layer blocks of 21, so layer 2 adds
    // 42; the others have one slot per layer side by side, so layer 2 adds 2. LP shares its place
    // with CUTOFF, and HP with RESO, because the filter mode shows one pair at a time.
    const Case cases[] {
        { p.startKnob.get(), 10, 0, 73 + 42, "START" },
        { p.endKnob.get(), 62, 0, 74 + 42, "END" },
        { p.loopStartKnob.get(), 124, 0, 76 + 42, "L START" },
        { p.loopEndKnob.get(), 176, 0, 77 + 42, "L END" },
        { p.lowPassKnob.get(), 124, 52, 69 + 42, "LP" },
        { p.highPassKnob.get(), 176, 52, 70 + 42, "HP" },
        { p.cutoffKnob.get(), 124, 52, 69 + 42, "CUTOFF" },
        { p.resonanceKnob.get(), 176, 52, 107 + 2, "RESO" },
        { p.stretchKnob.get(), 124, 104, 237 + 2, "STRETCH" },
        { p.sizeKnob.get(), 176, 104, 241 + 2, "SIZE" },
        { p.octaveKnob.get(), 20, 156, 222 + 2, "OCTAVE" },
        { p.directionKnob.get(), 72, 156, 218 + 2, "DIRECTION" },
        { p.positionSpreadKnob.get(), 124, 156, 198 + 2, "R POS" },
        { p.pitchSpreadKnob.get(), 176, 156, 202 + 2, "R PITCH" },
        { p.densityKnob.get(), 228, 156, 206 + 2, "DENSITY" },
        { p.stereoSpreadKnob.get(), 280, 156, 210 + 2, "STEREO" },
        { p.windowKnob.get(), 332, 156, 214 + 2, "WINDOW" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.knob->getPosition(), juce::Point<int> (c.x, c.y)) << c.name;
        EXPECT_EQ (c.knob->getWidth(), 60) << c.name;
        EXPECT_EQ (c.knob->getHeight(), 42) << c.name;
        EXPECT_EQ (c.knob->paramIndex, c.index) << c.name;
        EXPECT_EQ (c.knob->getName(), c.name);
        EXPECT_FALSE (c.knob->showCap) << c.name;
    }
    EXPECT_EQ (p.loopButton->getBounds(), juce::Rectangle<int> (236, 7, 76, 24));
    EXPECT_EQ (p.filterCombo->getBounds(), juce::Rectangle<int> (20, 61, 102, 24));
    EXPECT_EQ (p.stretchCombo->getBounds(), juce::Rectangle<int> (20, 113, 102, 24));
    // Id 0 is JUCE's "nothing selected": the combos stay blank until a mapping is chosen.
    EXPECT_EQ (p.filterCombo->getSelectedId(), 0);
    EXPECT_EQ (p.stretchCombo->getSelectedId(), 0);
    EXPECT_EQ (p.filterCombo->getItemText (5), "12dB Notch");
    EXPECT_EQ (p.stretchCombo->getItemText (2), "INTELL");
    EXPECT_TRUE (p.stretchKnob->bipolar);
    EXPECT_TRUE (p.windowKnob->keepNameOnHover);
    EXPECT_FALSE (p.densityKnob->keepNameOnHover);
}

TEST_F (SamplePanel, ValueTexts)
{
    using P = KivVintageSamplerComponent;
    EXPECT_EQ (P::percentText (0.5), "50.00 %");
    // The bipolar text maps 0..1 to -100..100, so 0.75 gives 2 * 0.75 - 1 = 50 %.
    EXPECT_EQ (P::bipolarPercentText (0.0), "-100.00 %");
    EXPECT_EQ (P::bipolarPercentText (0.75), "50.00 %");
    // The unit changes between these two values: 0.5 is shown in kHz, 0.4 still in Hz.
    EXPECT_EQ (P::frequencyText (0.5), "1.4 kHz");
    EXPECT_EQ (P::frequencyText (0.4), "564.5 Hz");
    auto& p = make (0);
    // The knobs must use the same formatters as the static functions above.
    EXPECT_EQ (p.lowPassKnob->getTextFromValue (0.5), "1.4 kHz");
    EXPECT_EQ (p.stretchKnob->getTextFromValue (0.0), "-100.00 %");
    EXPECT_EQ (p.densityKnob->getTextFromValue (0.5), "50.00 %");
}

TEST_F (SamplePanel, SelectingAMappingShowsItsFieldsAndWritesNothing)
{
    // The fields get values that differ from one another, so a knob filled from the wrong field
    // shows up.
    auto& m = addZone (1, 1001);
    m.startsample = 250;
    m.endsample = 750;
    m.loopstartsample = 500;
    m.loopendsample = 600;
    m.loopenabled = false;
    m.graindensity = 0.3f;
    m.filtercutoff = 0.7f;
    m.filtermode = 1;
    m.stretchmode = 3;
    auto& p = make (1);
    p.setSelectedMappingIndex (0);

    // Showing a point divides the frame by the full length, 250 / 1001. Writing one scales by the
    // length minus one, so the two are not exact inverses and a write-back could move the point.
    EXPECT_NEAR (p.startKnob->getValue(), 250.0 / 1001.0, 1e-6);
    EXPECT_NEAR (p.endKnob->getValue(), 750.0 / 1001.0, 1e-6);
    EXPECT_NEAR (p.densityKnob->getValue(), 0.3, 1e-6);
    EXPECT_NEAR (p.cutoffKnob->getValue(), 0.7, 1e-6);
    EXPECT_NEAR (p.lowPassKnob->getValue(), 0.7, 1e-6);
    EXPECT_FALSE (p.loopButton->getToggleState());
    // A loop that is off dims its knobs to 0.2.
    EXPECT_FLOAT_EQ (p.loopStartKnob->getAlpha(), 0.2f);
    EXPECT_FLOAT_EQ (p.loopEndKnob->getAlpha(), 0.2f);
    // Combo ids are the stored mode plus one, because JUCE reserves id 0: filter mode 1 is id 2
    // and stretch mode 3 is id 4.
    EXPECT_EQ (p.filterCombo->getSelectedId(), 2);
    EXPECT_EQ (p.stretchCombo->getSelectedId(), 4);
    // A double click takes a loop point back to the matching sample point, so these return values
    // have to be renewed with the selection.
    EXPECT_DOUBLE_EQ (p.loopStartKnob->getDoubleClickReturnValue(), p.startKnob->getValue());
    EXPECT_DOUBLE_EQ (p.loopEndKnob->getDoubleClickReturnValue(), p.endKnob->getValue());
    EXPECT_DOUBLE_EQ (p.endKnob->getDoubleClickReturnValue(), 1.0);

    pumpMessages (30); // the combos' asynchronous notifications
    EXPECT_TRUE (p.lowPassKnob->isVisible());
    EXPECT_FALSE (p.cutoffKnob->isVisible());
    EXPECT_FLOAT_EQ (p.densityKnob->getAlpha(), 1.0f);
    // Read again after the pump, since a late combo callback is what could have written to the
    // mapping.
    EXPECT_EQ (m.startsample, 250);
    EXPECT_EQ (m.filtermode, 1);
    EXPECT_EQ (m.stretchmode, 3);
    EXPECT_FLOAT_EQ (m.graindensity, 0.3f);
}

TEST_F (SamplePanel, SelectingAMappingInEditAllModeLeavesTheOtherMappingsAlone)
{
    auto& a = addZone (2, 100);
    a.filtermode = 4;
    a.stretchmode = 2;
    auto& b = addZone (2, 100);
    b.filtermode = 1;
    b.stretchmode = 3;
    auto& p = make (2);
    // Set before the selection on purpose: if filling the combos counted as a user change, b's
    // modes would be copied into a.
    p.editAll = true;
    p.setSelectedMappingIndex (1);
    EXPECT_TRUE (p.lowPassKnob->isVisible()); // b's "6dB" shows at once
    EXPECT_FLOAT_EQ (p.densityKnob->getAlpha(), 1.0f);
    p.setSelectedMappingIndex (0);
    // Lets the notifications of both selections arrive before the fields are compared.
    pumpMessages (30);
    EXPECT_EQ (a.filtermode, 4);
    EXPECT_EQ (a.stretchmode, 2);
    EXPECT_EQ (b.filtermode, 1);
    EXPECT_EQ (b.stretchmode, 3);

    // A change the user makes still goes to every mapping.
    p.stretchCombo->setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (a.stretchmode, 0);
    EXPECT_EQ (b.stretchmode, 0);
}

TEST_F (SamplePanel, PointKnobsOfASampleWithoutFrames)
{
    addZone (0, 0);
    auto& p = make (0);
    // A value that no outcome below shares, so the 0.0 proves that the selection set the knob.
    p.startKnob->setValue (0.7, juce::dontSendNotification);
    p.setSelectedMappingIndex (0);
    // With a length of 0 there is no fraction to compute, so the knobs take fixed values: 0 for
    // the start, 1 for the end and 0 for the loop end.
    EXPECT_DOUBLE_EQ (p.startKnob->getValue(), 0.0);
    EXPECT_DOUBLE_EQ (p.endKnob->getValue(), 1.0);
    EXPECT_DOUBLE_EQ (p.loopEndKnob->getValue(), 0.0);
}

TEST_F (SamplePanel, EditAllGivesEveryMappingTheSameFractionOfItsOwnSample)
{
    auto& a = addZone (3, 1001);
    auto& b = addZone (3, 201);
    auto& c = addZone (3, 11);
    auto& p = make (3);
    // Index 1 is b, the mapping that still receives changes once editAll is off.
    p.setSelectedMappingIndex (1);
    p.editAll = true;
    p.startKnob->setValue (0.25, juce::sendNotificationSync);
    // The frame is trunc ((length - 1) * value + 0.5): 1000 * 0.25 gives 250 and 200 * 0.25 gives
    // 50.
    EXPECT_EQ (a.startsample, 250);
    EXPECT_EQ (b.startsample, 50);
    EXPECT_EQ (c.startsample, 3); // trunc (10 * 0.25 + 0.5)
    // Moving a point knob also makes its UI parameter the MIDI learn target, and the loop end knob
    // below replaces it in turn.
    EXPECT_EQ (core.getParamHelper()->getMidiLearnTargetIndex(), ParamIndex::samplestartui);

    p.densityKnob->setValue (0.8, juce::sendNotificationSync);
    for (auto* m : { &a, &b, &c })
        EXPECT_FLOAT_EQ (m->graindensity, 0.8f);

    p.editAll = false;
    p.loopEndKnob->setValue (0.5, juce::sendNotificationSync);
    // Only b changes: 200 * 0.5 gives 100, while a keeps its loop end at its full length of 1001.
    EXPECT_EQ (b.loopendsample, 100);
    EXPECT_EQ (a.loopendsample, 1001);
    EXPECT_EQ (core.getParamHelper()->getMidiLearnTargetIndex(), ParamIndex::sampleloopendui);
}

TEST_F (SamplePanel, FilterModeSetsVisibilityAndAlpha)
{
    addZone (0, 100);
    auto& p = make (0);
    p.setSelectedMappingIndex (0);
    struct Case
    {
        int id;
        // The lp flag covers the low and high pass knobs, cutoff covers cutoff and resonance;
        // exactly one pair is visible in each case.
        bool lp, cutoff;
        float cutoffAlpha;
    };
    // A new zone has filter mode 0, which is id 1, and JUCE notifies only on a change. The cases
    // therefore start with id 2, and each id differs from the one before. Id 1 shows the cutoff
    // pair dimmed; id 2 hides that pair but leaves its alpha at 1.
    const Case cases[] { { 2, true, false, 1.0f }, { 1, false, true, 0.2f }, { 6, false, true, 1.0f }, { 3, false, true, 1.0f } };
    for (const auto& c : cases)
    {
        p.filterCombo->setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (p.lowPassKnob->isVisible(), c.lp) << c.id;
        EXPECT_EQ (p.highPassKnob->isVisible(), c.lp) << c.id;
        EXPECT_EQ (p.cutoffKnob->isVisible(), c.cutoff) << c.id;
        EXPECT_EQ (p.resonanceKnob->isVisible(), c.cutoff) << c.id;
        EXPECT_FLOAT_EQ (p.cutoffKnob->getAlpha(), c.cutoffAlpha) << c.id;
        EXPECT_FLOAT_EQ (p.resonanceKnob->getAlpha(), c.cutoffAlpha) << c.id;
        EXPECT_EQ (zone (0, 0)->filtermode, c.id - 1);
    }
}

TEST_F (SamplePanel, StretchModeDimsTheKnobsThatDoNothing)
{
    addZone (0, 100);
    auto& p = make (0);
    p.setSelectedMappingIndex (0);
    struct Case
    {
        int id;
        float stretch, grain;
    };
    // Id 4 is the one mode that uses the grain knobs. Ids 2 and 3 keep just stretch and size
    // bright, and id 1 dims them too.
    const Case cases[] { { 4, 1.0f, 1.0f }, { 2, 1.0f, 0.2f }, { 3, 1.0f, 0.2f }, { 1, 0.2f, 0.2f } };
    for (const auto& c : cases)
    {
        p.stretchCombo->setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (p.stretchKnob->getAlpha(), c.stretch) << c.id;
        EXPECT_FLOAT_EQ (p.sizeKnob->getAlpha(), c.stretch) << c.id;
        // The window knob has a type of its own, so it is cast to the base class to give the
        // braced list a single element type.
        for (auto* k : { p.positionSpreadKnob.get(), p.pitchSpreadKnob.get(), p.densityKnob.get(), p.stereoSpreadKnob.get(),
                         (KivKnobComponent*) p.windowKnob.get(), p.directionKnob.get(), p.octaveKnob.get() })
            EXPECT_FLOAT_EQ (k->getAlpha(), c.grain) << c.id << " " << k->getName();
        EXPECT_EQ (zone (0, 0)->stretchmode, c.id - 1);
    }
}

TEST_F (SamplePanel, LoopToggleWritesTheMappingAndDimsTheLoopKnobs)
{
    auto& a = addZone (0, 100);
    auto& b = addZone (0, 100);
    auto& p = make (0);
    p.setSelectedMappingIndex (1);
    p.loopButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (b.loopenabled);
    // With editAll off the neighbour keeps its state.
    EXPECT_FALSE (a.loopenabled);
    EXPECT_FLOAT_EQ (p.loopStartKnob->getAlpha(), 1.0f);
    p.editAll = true;
    p.loopButton->setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (b.loopenabled);
    EXPECT_FLOAT_EQ (p.loopEndKnob->getAlpha(), 0.2f);
    // Turning the loop off could not prove a write to a, whose loop was off already; turning it on
    // again does.
    p.loopButton->setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (a.loopenabled);
    EXPECT_TRUE (b.loopenabled);
}

TEST_F (SamplePanel, WithoutAMappingNothingIsWrittenButTheCombosStillSetVisibility)
{
    auto& a = addZone (0, 100);
    auto& p = make (0);
    // The layer has one zone, so index 5 selects nothing. With editAll on as well, a write that
    // skipped the selection check would reach a.
    p.setSelectedMappingIndex (5);
    p.editAll = true;
    p.startKnob->setValue (0.5, juce::sendNotificationSync);
    p.loopButton->setToggleState (true, juce::sendNotificationSync);
    p.filterCombo->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (a.startsample, 0);
    EXPECT_FALSE (a.loopenabled);
    EXPECT_EQ (a.filtermode, 0);
    EXPECT_TRUE (p.lowPassKnob->isVisible());
    EXPECT_FALSE (p.cutoffKnob->isVisible());
}

TEST_F (SamplePanel, UiPointParameterMovesTheKnobOnlyWhileShowing)
{
    auto& m = addZone (2, 1001);
    auto& p = make (2);
    p.setSelectedMappingIndex (0);

    parameter (paramStartUi).setValueNotifyingHost (0.5f);
    pumpMessages (40);
    EXPECT_EQ (m.startsample, 0) << "hidden panel";

    // The start change sent while hidden is not made up for now: startsample is still 0 at the
    // end, and only the new end value arrives, as 1000 * 0.25 = 250.
    p.showing = true;
    parameter (paramEndUi).setValueNotifyingHost (0.25f);
    pumpMessages (60);
    EXPECT_NEAR (p.endKnob->getValue(), 0.25, 1e-6);
    EXPECT_EQ (m.endsample, 250);
    EXPECT_EQ (m.startsample, 0);
}

TEST_F (SamplePanel, GrainWindowDrawing)
{
    auto& p = make (0);
    auto& w = *p.windowKnob;
    const int width = 60, height = 42;
    const int H = KivGrainWindowKnobComponent::boxHeight (height); // 28
    const float top = 1.0f, bottom = (float) (H - 3);

    // Looks up the y of a line that ends at column x, so x must be a vertex of the outline.
    // Without one it returns -1, which is outside the range 1 to 25 used here and fails the near
    // checks.
    auto yAt = [&] (const juce::Path& path, float x)
    {
        // The path's y over column x: the outline is a function of x.
        juce::Path::Iterator it (path);
        float y = -1.0f;
        while (it.next())
            if (it.elementType == juce::Path::Iterator::lineTo && std::abs (it.x1 - x) < 0.01f)
                y = it.y1;
        return y;
    };

    auto flat = w.createWindowPath (width, height, 0.0f);
    for (float x : { 8.0f, 20.0f, 30.0f, 51.0f })
        EXPECT_NEAR (yAt (flat, x), top, 0.01f) << x;

    auto bell = w.createWindowPath (width, height, 1.0f);
    EXPECT_NEAR (yAt (bell, 8.0f), bottom + 0.0f, 0.01f);
    EXPECT_NEAR (yAt (bell, 30.0f), top, 0.2f);
    // Larger y is lower on screen, so falling values mean the bell rises towards the middle.
    EXPECT_GT (yAt (bell, 14.0f), yAt (bell, 20.0f));
    EXPECT_GT (yAt (bell, 20.0f), yAt (bell, 26.0f));

    auto triangle = w.createWindowPath (width, height, 0.5f);
    // Column 19 lies halfway between the left edge at 8 and the peak near 30, so a straight flank
    // is at half height there: (1 + 25) / 2 = 13.
    const float quarter = yAt (triangle, 19.0f);
    EXPECT_NEAR (quarter, (top + bottom) / 2.0f, 1.5f);

    // A knob too narrow for a drawing box samples nothing.
    EXPECT_EQ (w.createWindowPath (16, height, 0.5f).getBounds().getWidth(), 0.0f);
}
} // namespace
