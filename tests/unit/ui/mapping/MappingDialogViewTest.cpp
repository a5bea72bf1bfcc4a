/*
 * Checks how selecting a zone in the mapping view reaches the wave editor, overview, key grid and
 * browser. Zones come from the fixture's addZone; the tests then call the view directly and read
 * its fields.
 */
#include "MappingTestSupport.h"

namespace
{
using MappingView = MappingFixture;

TEST_F (MappingView, SetDataResolvesTheCurrentMapping)
{
    auto& view = *dialog->view;
    // Layer B is still empty here, so index 3 resolves to null and the panels are disabled.
    view.setData (3);
    EXPECT_EQ (view.currentMapping, nullptr);
    EXPECT_FALSE (view.detailPanel.isEnabled());
    EXPECT_FALSE (view.waveEditor.isEnabled());
    EXPECT_FALSE (view.overview.isEnabled());

    auto* first = addZone (10, 20);
    auto* second = addZone (30, 40);
    view.selectedMapping (second);
    EXPECT_TRUE (view.waveEditor.isEnabled());
    EXPECT_EQ (view.waveEditor.currentMapping, second);
    EXPECT_EQ (view.overview.mapping, second);
    EXPECT_EQ (view.waveEditor.midiExportButton.mapping, second);
    EXPECT_EQ (browser.lastLayer, layer);
    EXPECT_EQ (browser.lastMapping, 1);

    dialog->deleteMapping (second);
    EXPECT_EQ (view.currentMapping, first);
    EXPECT_EQ (browser.lastMapping, 0);
}

TEST_F (MappingView, ValueChangedKeepsTheGridSelection)
{
    auto& view = *dialog->view;
    auto* a = addZone (10, 20);
    auto* b = addZone (30, 40);
    view.selectedMapping (a);
    view.keyGrid.addToSelection (*b, 1);
    const int reports = browser.indexReports;
    // Makes b current without another browser report and keeps both zones selected, unlike
    // selectedMapping below, which shrinks the selection to one.
    view.valueChanged (b);
    EXPECT_EQ (view.currentMapping, b);
    EXPECT_EQ (view.keyGrid.selection->size(), 2);
    EXPECT_EQ (browser.indexReports, reports);
    view.selectedMapping (a);
    EXPECT_EQ (view.keyGrid.selection->size(), 1);
}
} // namespace
