/*
 * Runs the synth panels inside the editor that a KivCore creates, so that placement, tab order and
 * visibility are checked as the editor sets them up. SetUp writes two properties and then creates
 * the editor; TearDown closes it before the core goes away. The tests read the panels straight
 * from the editor's members and change values through the core's parameters, never through the
 * panels' own controls. Work that a restore or a close leaves on the message queue is run by
 * pumpMessages before the next step.
 */
#include <gtest/gtest.h>
#include "../UiTestSupport.h"
#include "core/processor/KivCore.h"
#include "ui/editor/KivComponent.h"

namespace
{
// The synth panels inside a real editor: where the editor puts them, and
// that they survive a state restore while open and go away cleanly.
struct EditorPanels : ::testing::Test
{
    KivCore core;
    // Declared after the core, so it would be destroyed first in any case; TearDown resets it
    // earlier so that messages can still be pumped while the core exists.
    std::unique_ptr<KivComponent> editor;

    void SetUp() override
    {
        auto* properties = core.getKivProperties();
        // Both properties are written before createEditor, so they are already in place while the
        // editor is being constructed.
        properties->setProperty (properties->scaleKey, "1.0");
        properties->setProperty (KivProperties::hideBrowserProperty, "");
        // The unique_ptr takes ownership of the raw pointer from createEditor. If the cast yields
        // null, the ASSERT below is a fatal failure in SetUp, and the test body does not run.
        editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // The editor goes first and the queue is pumped afterwards, so messages posted during its
        // destruction run while the core is still alive.
        editor.reset();
        pumpMessages (20);
    }

    juce::RangedAudioParameter& parameter (const juce::String& id) { return *core.getParams()->getParameter (id); }
    void setPlain (const juce::String& id, float plain)
    {
        // setValueNotifyingHost takes a normalised value, so the plain one is mapped into 0 to 1
        // first. The call also notifies the parameter's listeners, which a silent write would not
        // do.
        parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (plain));
    }

    // Stores the processor state with these plain values set, moves each
    // value away to the other end of its range and restores the stored state.
    void restoreStateWith (std::initializer_list<std::pair<const char*, float>> values)
    {
        // All values are set before the state is taken, so one stored block holds the whole
        // combination.
        for (auto& [id, plain] : values)
            setPlain (id, plain);
        juce::MemoryBlock state;
        core.getStateInformation (state);
        // Jumps to the far end: a switch stored as 1 goes to 0, and one stored as 0 goes to 1. The
        // restore below therefore has a real change to make for each value, and a restore that did
        // nothing would show up in the panels.
        for (auto& [id, plain] : values)
            parameter (id).setValueNotifyingHost (parameter (id).getValue() >= 0.5f ? 0.0f : 1.0f);
        core.setStateInformation (state.getData(), (int) state.getSize());
        // Lets messages posted by the restore run before the caller reads any component.
        pumpMessages (50);
    }
};

TEST_F (EditorPanels, TheResamplerSitsUnderTheLayerTabsWithItsLock)
{
    auto& panel = *editor->resamplerPanel;
    EXPECT_EQ (panel.getParentComponent(), editor->content.get());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (325, 559, 400, 157));
    // The lock belongs to the editor, not to the panel, so its position is in the same coordinates
    // as the panel's bounds: 325 + 400 - 24 = 701 across and 559 + 4 = 563 down.
    EXPECT_EQ (editor->lockIcons[3]->getPosition(), juce::Point<int> (panel.getRight() - 24, panel.getY() + 4));
    EXPECT_EQ (panel.srKnob->getBounds(), juce::Rectangle<int> (16, 90, 60, 58));
}

TEST_F (EditorPanels, TheFilterSitsRightOfTheLayerTabsWithItsLock)
{
    auto& panel = editor->filterPanel;
    EXPECT_EQ (panel.getParentComponent(), editor->content.get());
    // The left edge, 725, is where the resampler's 325 + 400 ends, and the right edge, 725 + 225 =
    // 950, is where the master panel starts. A change of width here moves the expected values of
    // the neighbours too.
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (725, 36, 225, 187));
    EXPECT_EQ (editor->lockIcons[0]->getPosition(), juce::Point<int> (panel.getRight() - 24, panel.getY() + 4));
    EXPECT_EQ (panel.keyKnob->getBounds(), juce::Rectangle<int> (107, 41, 60, 58));
}

TEST_F (EditorPanels, TheMasterSitsRightOfTheFilterWithItsLock)
{
    auto& panel = *editor->masterPanel;
    EXPECT_EQ (panel.getParentComponent(), editor->content.get());
    EXPECT_EQ (panel.getBounds(), juce::Rectangle<int> (950, 36, 379, 187));
    EXPECT_EQ (editor->lockIcons[1]->getPosition(), juce::Point<int> (panel.getRight() - 24, panel.getY() + 4));
    EXPECT_EQ (panel.volumeKnob->getBounds(), juce::Rectangle<int> (278, 102, 84, 77));
    EXPECT_EQ (panel.voicesCombo->getText(), "5 Voices");
}

TEST_F (EditorPanels, EnvelopeAndLfoRowsHoldTheirPages)
{
    auto& e = *editor;
    // Fatal checks, because the loops below index three tabs and three panels in each row.
    ASSERT_EQ (e.lfoTabs->getNumTabs(), 3);
    ASSERT_EQ (e.envelopeTabs->getNumTabs(), 3);
    EXPECT_EQ (e.lfoTabs->getTabBarDepth(), 22);
    EXPECT_EQ (e.envelopeTabs->getTabBarDepth(), 22);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (e.lfoTabs->getTabNames()[i], "LFO " + juce::String (i + 1));
        EXPECT_EQ (e.envelopeTabs->getTabNames()[i], "ENV " + juce::String (i + 1));
        EXPECT_EQ (e.lfoTabs->getTabContentComponent (i), e.lfoPanels[i].get());
        EXPECT_EQ (e.envelopeTabs->getTabContentComponent (i), e.envelopePanels[i].get());
        EXPECT_EQ (e.lfoPanels[i]->index, i);
        EXPECT_EQ (e.envelopePanels[i]->index, i);
    }
    // After the first step this goes back from 2 to 0 and then forward to 1, so hiding the old
    // page is checked in both directions.
    for (int i : { 2, 0, 1 })
    {
        e.lfoTabs->setCurrentTabIndex (i);
        e.envelopeTabs->setCurrentTabIndex (i);
        for (int j = 0; j < 3; ++j)
        {
            EXPECT_EQ (e.lfoPanels[j]->isVisible(), i == j);
            EXPECT_EQ (e.envelopePanels[j]->isVisible(), i == j);
        }
        // Each page fills its row's content area under the tab bar.
        EXPECT_EQ (e.lfoPanels[i]->getWidth(), 221);
        EXPECT_EQ (e.lfoPanels[i]->getHeight(), 138);
        EXPECT_EQ (e.envelopePanels[i]->getWidth(), 375);
        EXPECT_EQ (e.envelopePanels[i]->getHeight(), 138);
    }
    EXPECT_EQ (e.envelopePanels[1]->knobs[0]->getBounds(), juce::Rectangle<int> (74, 40, 60, 58));
}

TEST_F (EditorPanels, TheEffectRowHoldsThePerformanceAndEffectPages)
{
    auto& e = *editor;
    // Listed in tab order; the same index is used for the name, the content component and the
    // visibility check.
    const juce::Component* pages[5] { e.performancePanel.get(), e.eqPanel.get(), e.chorusPanel.get(), e.delayPanel.get(),
                                      e.reverbPanel.get() };
    const char* names[5] { "PARAM", "EQ", "CHORUS", "DELAY", "REVERB" };
    ASSERT_EQ (e.effectTabs->getNumTabs(), 5);
    EXPECT_EQ (e.effectTabs->getTabBarDepth(), 22);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (e.effectTabs->getTabNames()[i], names[i]);
        EXPECT_EQ (e.effectTabs->getTabContentComponent (i), pages[i]);
    }
    // No step goes to a neighbouring tab, and the walk ends on the first page.
    for (int i : { 3, 1, 4, 2, 0 })
    {
        e.effectTabs->setCurrentTabIndex (i);
        for (int j = 0; j < 5; ++j)
            EXPECT_EQ (pages[j]->isVisible(), i == j) << i << " " << j;
        EXPECT_EQ (pages[i]->getWidth(), 600);
        EXPECT_EQ (pages[i]->getHeight(), 93);
    }
    EXPECT_EQ (e.delayPanel->knobs[8]->getBounds(), juce::Rectangle<int> (542, 25, 60, 58));
    // The editor's tuning name and info panel share the PARAM page with the knobs.
    EXPECT_EQ (e.infoPanel->getParentComponent(), e.performancePanel.get());
    EXPECT_EQ (e.microtuningLabel.getParentComponent(), e.performancePanel.get());
}

TEST_F (EditorPanels, AStateRestoredWhileOpenReachesThePanels)
{
    // Each value shows up in a panel below. The combo entries count from one while the parameters
    // count from zero, so 7 voices reads "8 Voices" and resampler mode 3 is item id 4.
    restoreStateWith ({ { "sampleresamplermode", 3.0f },
                        { "filtermode", 12.0f },
                        { "numvoices", 7.0f },
                        { "lfowaveform3", 4.0f },
                        { "adsrmodcrush", 1.0f },
                        { "effectreverbon", 1.0f } });
    for (auto& knob : editor->reverbPanel->knobs)
        EXPECT_NEAR (knob->getAlpha(), 1.0f, 0.003f);
    // A preset that turns the reverb off dims its knobs without a click.
    restoreStateWith ({ { "effectreverbon", 0.0f } });
    for (auto& knob : editor->reverbPanel->knobs)
        EXPECT_NEAR (knob->getAlpha(), 0.2f, 0.003f);
    // Read after the second restore, which stored the complete state but moved only the reverb
    // switch. The values from the first restore must therefore have survived both round trips.
    EXPECT_EQ (editor->lfoPanels[2]->waveformCombo->getText(), "Noise");
    EXPECT_TRUE (editor->envelopePanels[2]->digitalButton->getToggleState());
    EXPECT_EQ (editor->masterPanel->voicesCombo->getText(), "8 Voices");
    EXPECT_EQ (editor->filterPanel.modeCombo->getText(), "BW 6P");
    EXPECT_EQ (editor->resamplerPanel->modeCombo->getSelectedId(), 4);
    // The resampler dims by mode rather than by a switch: in mode 3 the bias knob is at full alpha
    // and the bits knob at 0.2.
    EXPECT_NEAR (editor->resamplerPanel->biasKnob->getAlpha(), 1.0f, 0.003f);
    EXPECT_NEAR (editor->resamplerPanel->bitsKnob->getAlpha(), 0.2f, 0.003f);
}

TEST_F (EditorPanels, ClosingAndReopeningLeavesTheParametersAlone)
{
    setPlain ("sampleresamplermode", 1.0f);
    editor.reset();
    pumpMessages (20);
    // A parameter change with no editor open reaches no panel.
    setPlain ("sampleresamplermode", 2.0f);
    // The new panel has to start from the current parameter. Value 2, set while no editor was
    // open, gives item id 3; id 2 would mean that the value from the first editor was still shown.
    editor.reset (dynamic_cast<KivComponent*> (core.createEditor()));
    EXPECT_EQ (editor->resamplerPanel->modeCombo->getSelectedId(), 3);
}
} // namespace
