/*
 * Builds the plug-in's parameters from one table and answers lookups by id or index. The
 * constructor calls createParameterLayout while the tree is being made, which walks the table in
 * index order and hands each row to setupParam. That in turn takes the next index from
 * parameterCount and fills the lookup maps, so the calls must follow the table's order. The maps
 * hold bare pointers, while the tree owns the parameters.
 */
#include "core/Params.h"
#include "core/AudioUtils.h"
#include "core/ParamTexts.h"

namespace
{
using Family = ParamTexts::Family;

struct TableRow
{
    const char* id;
    // The address, not a copy, so the string is read only when the layout is built. Followed by
    // layer it must spell the same text as id.
    const juce::String* constant;
    const char* layer;
    const char* name;
    float maximum;
    float defaultValue;
    bool meta;
    bool automatable;
    Family family;
};

// The index argument is dropped: a row's position in the table is its index, so the rows must
// stand in ParamIndex order.
#define KIV_PARAM(index, id, constant, layer, name, maximum, defaultValue, meta, automatable, family)                            \
 { id, &constant, layer, name, maximum, defaultValue, meta != 0, automatable != 0, Family::family },

const TableRow parameterTable[] {
#include "core/ParameterTable.inc"
};
#undef KIV_PARAM

// Catches a missing or surplus row, but not two rows that swapped places.
static_assert (sizeof (parameterTable) / sizeof (parameterTable[0]) == ParamIndex::count);

// The LFO and matrix families need to know which LFO or slot they belong to.
int familyContext (int index)
{
    switch (index)
    {
        case ParamIndex::lforate1: return 0;
        case ParamIndex::lforate2: return 1;
        case ParamIndex::lforate3: return 2;
        default: break;
    }
    // Ten slots in a row: mod_amount_index_start + 3 gives slot 3.
    if (index >= ParamIndex::mod_amount_index_start && index < ParamIndex::mod_amount_index_start + 10)
        return index - ParamIndex::mod_amount_index_start;
    return -1;
}
} // namespace

Params::Params (juce::AudioProcessor& p) : processor (p)
{
    microtuning.resetTable();
    // treeState is still null while createParameterLayout runs, so nothing called from there may
    // use getTreeState().
    treeState = std::make_unique<juce::AudioProcessorValueTreeState> (processor, nullptr, juce::Identifier ("KIV-Sampler"),
                                                                      createParameterLayout());
    microtuning.keepTuningName = true;
    // Zero means unassigned: the MIDI dispatch acts only on entries above 0.
    std::fill (std::begin (midiControllerMap), std::end (midiControllerMap), 0);
    std::fill (std::begin (displayedModAmounts), std::end (displayedModAmounts), 0.0f);
    programName = "Startup";
    programPath = {};
    sectionLocks[lockMidiLearn] = false;
}

Params::~Params() = default;

juce::AudioProcessorValueTreeState::ParameterLayout Params::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int index = 0; index < ParamIndex::count; ++index)
    {
        const auto& row = parameterTable[index];
        const juce::String id = *row.constant + row.layer;
        // Checked in debug builds only.
        jassert (id == row.id);

        if (row.family == Family::plainText)
        {
            setupParam (layout, id, row.name, 0.0f, row.maximum, row.defaultValue, row.meta, row.automatable);
            continue;
        }

        const auto family = row.family;
        const int context = familyContext (index);
        setupParam (
            layout, id, row.name, 0.0f, row.maximum, row.defaultValue,
            [this, family, context] (float value, int) { return ParamTexts::toText (family, this, context, value); }, row.meta,
            row.automatable);
    }

    return layout;
}

void Params::setupParam (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                         const juce::String& name, float minimum, float maximum, float defaultValue, bool meta, bool automatable)
{
    setupParam (
        layout, id, name, minimum, maximum, defaultValue,
        [] (float value, int) { return ParamTexts::toText (Family::plainText, nullptr, -1, value); }, meta, automatable);
}

// The caller passes only the value-to-text direction. The inverse comes from the table row at
// parameterCount, so a call out of order would pair a parameter with another one's inverse, and a
// call beyond the last row would read past the table.
void Params::setupParam (juce::AudioProcessorValueTreeState::ParameterLayout& layout, const juce::String& id,
                         const juce::String& name, float minimum, float maximum, float defaultValue, TextFunction textFunction,
                         bool meta, bool automatable)
{
    const int index = parameterCount;
    const auto family = parameterTable[index].family;
    const int context = familyContext (index);

    // The inverse returns a value in the parameter's own range, which the framework then
    // normalises.
    auto attributes = juce::AudioParameterFloatAttributes()
                          .withStringFromValueFunction (std::move (textFunction))
                          .withValueFromStringFunction ([this, family, context, maximum] (const juce::String& text)
                                                        { return ParamTexts::fromText (family, this, context, text, maximum); })
                          .withMeta (meta)
                          .withAutomatable (automatable);

    auto parameter = std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID { id, 1 }, name, juce::NormalisableRange<float> (minimum, maximum), defaultValue, attributes);
    // Taken before the move, which leaves the unique_ptr empty.
    auto* raw = parameter.get();
    layout.add (std::move (parameter));
    parametersById.set (id, raw);
    parametersByIndex.set (index, raw);
    indexById.set (id, index);
    ++parameterCount;
}

float Params::getValue (const juce::String& id) const
{
    if (auto* p = getParameter (id))
        return p->getValue();
    return 0.0f;
}

juce::RangedAudioParameter* Params::getParameter (const juce::String& id) const
{
    return parametersById.contains (id) ? parametersById[id] : nullptr;
}

juce::RangedAudioParameter* Params::getParameter (int index) const
{
    return parametersByIndex.contains (index) ? parametersByIndex[index] : nullptr;
}

// The contains check matters here: the map yields 0 for a missing key, which is a valid index.
int Params::getIndex (const juce::String& id) const { return indexById.contains (id) ? indexById[id] : -1; }

void Params::setDefaultValuesNotifyHost()
{
    for (int index = 0; index < parameterCount; ++index)
    {
        auto* p = getParameter (index);
        const auto& id = p->paramID;
        // These three keep their current values.
        if (id == paramMidiLearnDelete || id == paramMidiLearnLock || id == paramPitchWheel)
            continue;
        const float v = p->getDefaultValue();
        // setValue alone tells no listener, so the message follows it. Both take the normalised
        // value.
        p->setValue (v);
        p->sendValueChangedMessageToListeners (v);
    }
}

void Params::setLayerSwitch (int layer, float value)
{
    static const juce::String* const ids[4] { &paramSampleEnabledA, &paramSampleEnabledB, &paramSampleEnabledC,
                                              &paramSampleEnabledD };
    if (auto* p = getParameter (*ids[juce::jlimit (0, 3, layer)]))
    {
        const float normalised = p->convertTo0to1 (value);
        p->setValue (normalised);
        p->sendValueChangedMessageToListeners (normalised);
    }
}

juce::String Params::replaceLayerPostfix (const juce::String& id, int layer)
{
    // Exactly one character is replaced, so an id without a layer letter would lose its own last
    // one. Ids shorter than two characters give the bare layer name.
    const juce::String base = id.length() < 2 ? juce::String() : id.dropLastCharacters (1);
    return base + LayerNames[juce::jlimit (0, 3, layer)];
}

juce::String Params::getLfoRate (float value, int lfoIndex) const
{
    static const juce::String* const syncIds[3] { &paramLfoSync1, &paramLfoSync2, &paramLfoSync3 };
    const int lfo = juce::jlimit (0, 2, lfoIndex);
    if (getValue (*syncIds[lfo]) > 0.5f)
    {
        float copy = value;
        return AudioUtils::getSyncedRateAndGetText (&copy, 120.0f);
    }
    // The cube spreads out the slow rates: 0.5 gives 200 * 0.125, shown as 25.00 Hz, and 1 gives
    // 200.00 Hz.
    return ParamTexts::fixed ((double) (200.0f * value * value * value), 2) + " Hz";
}
