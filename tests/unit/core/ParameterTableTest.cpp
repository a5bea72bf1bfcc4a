#include <gtest/gtest.h>
#include "core/KivCore.h"

namespace
{
struct Row
{
    int index;
    const char* id;
    const char* name;
    float maximum;
    float defaultValue;
    bool meta;
    bool automatable;
};

#define KIV_PARAM(index, id, constant, layer, name, maximum, defaultValue, meta, automatable, family) \
    { index, id, name, maximum, defaultValue, meta != 0, automatable != 0 },
const Row rows[] {
#include "core/ParameterTable.inc"
};
#undef KIV_PARAM
} // namespace

TEST (ParameterTable, EveryRowIsCreatedInOrderWithItsProperties)
{
    KivCore core;
    auto& hostParams = core.getParameters();
    ASSERT_EQ (hostParams.size(), 246);
    ASSERT_EQ (core.params->parameterCount, 246);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (hostParams[row.index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, juce::String (row.id));
        EXPECT_EQ (p->getName (100), juce::String (row.name));
        EXPECT_EQ (p->range.start, 0.0f);
        EXPECT_EQ (p->range.end, row.maximum);
        EXPECT_EQ (p->range.interval, 0.0f);
        EXPECT_EQ (p->range.skew, 1.0f);
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), row.defaultValue / row.maximum);
        EXPECT_EQ (p->isMetaParameter(), row.meta);
        EXPECT_EQ (p->isAutomatable(), row.automatable);
        EXPECT_EQ (core.params->getParameter (row.index), p);
        EXPECT_EQ (core.params->getParameter (juce::String (row.id)), p);
        EXPECT_EQ (core.params->getIndex (row.id), row.index);
    }
}

TEST (ParameterTable, LookupsAndDefaultsFromTheTable)
{
    KivCore core;
    auto& params = *core.params;
    EXPECT_EQ (params.getIndex ("lowPassa"), 69);
    EXPECT_EQ (params.getIndex ("lowpassa"), -1);
    EXPECT_EQ (params.getParameter (juce::String ("lowpassa")), nullptr);
    EXPECT_FLOAT_EQ (params.getValue ("numvoices"), 4.0f / 11.0f);
    EXPECT_FLOAT_EQ (params.getValue ("lforate1"), 0.3f);
    EXPECT_FLOAT_EQ (params.getValue ("filtercutoff"), 1.0f);
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ (params.getIndex ("layertranspose" + LayerNames[layer]), 61 + 21 * layer);
    EXPECT_FALSE (core.getParameters()[107]->isAutomatable());
    EXPECT_TRUE (core.getParameters()[69]->isAutomatable());
    EXPECT_EQ (core.getParameters()[0]->getName (50), "modulation");
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (core.getParameters()[245])->paramID, "mtsenabled");

    int automatable = 0, metaOnly = 0, neither = 0;
    for (auto* p : core.getParameters())
    {
        if (p->isAutomatable())
            ++automatable;
        else if (p->isMetaParameter())
            ++metaOnly;
        else
            ++neither;
    }
    EXPECT_EQ (automatable, 198);
    EXPECT_EQ (metaOnly, 40);
    EXPECT_EQ (neither, 8);
}

TEST (Params, ProgramStateAfterConstruction)
{
    KivCore core;
    auto& params = *core.params;
    EXPECT_EQ (params.programName, "Startup");
    EXPECT_TRUE (params.programPath.isEmpty());
    for (int v : params.midiControllerMap)
        EXPECT_EQ (v, 0);
    for (float v : params.displayedModAmounts)
        EXPECT_EQ (v, 0.0f);
    for (bool lock : params.sectionLocks)
        EXPECT_FALSE (lock);
}

TEST (Params, ReplaceLayerPostfix)
{
    EXPECT_EQ (Params::replaceLayerPostfix ("lowPassa", 3), "lowPassd");
    EXPECT_EQ (Params::replaceLayerPostfix ("samplevolumea", 2), "samplevolumec");
    EXPECT_EQ (Params::replaceLayerPostfix ("a", 1), "b");
    EXPECT_EQ (Params::replaceLayerPostfix ("", 3), "d");
}

TEST (Params, DefaultsKeepPitchWheelAndLearnLock)
{
    KivCore core;
    auto& params = *core.params;
    params.getParameter (juce::String ("pitchwheel"))->setValueNotifyingHost (0.8f);
    params.getParameter (juce::String ("filterlock"))->setValueNotifyingHost (1.0f);
    params.getParameter (juce::String ("midilearnlock"))->setValueNotifyingHost (1.0f);
    params.getParameter (juce::String ("volume"))->setValueNotifyingHost (0.1f);
    params.setDefaultValuesNotifyHost();
    EXPECT_FLOAT_EQ (params.getValue ("pitchwheel"), 0.8f);
    EXPECT_FLOAT_EQ (params.getValue ("filterlock"), 0.0f);
    EXPECT_FLOAT_EQ (params.getValue ("midilearnlock"), 1.0f);
    EXPECT_FLOAT_EQ (params.getValue ("volume"), 0.5f);
    EXPECT_FLOAT_EQ (core.paramHelper->shapedValues[ParamIndex::volume], 1.0f);
}
