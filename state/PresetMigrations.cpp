// The program element's parameters, and how documents of older versions are
// brought to the present meaning of the parameters.
#include "state/PresetHelper.h"
#include "core/Params.h"
#include "core/KivStateXml.h"
#include <cmath>
#include <set>

namespace
{
// Never taken from a document: the MIDI-learn switches, the commands, the
// section locks and the matrix amounts (those come with "modmatrix").
const std::set<juce::String>& neverRead()
{
    // Built on the first call and shared afterwards. Ids match as exact, case-sensitive text. A
    // parameter listed here is not reset to its default by the read loop: it keeps the value it
    // had before the restore unless a later step sets it.
    static const std::set<juce::String> ids {
        "midilearn", "panic", "midilearnlock", "midilearndelete", "mod_amount_index_start", "mod_amount_index_start_1",
        "mod_amount_index_start_2", "mod_amount_index_start_3", "mod_amount_index_start_4", "mod_amount_index_start_5",
        "mod_amount_index_start_6", "mod_amount_index_start_7", "mod_amount_index_start_8", "mod_amount_index_start_9",
        "presetup", "presetdown", "masterlock", "filterlock", "matrixlock", "daclock", "eqlock", "delaylock", "reverblock",
        "choruslock",
        // The per-layer offsets are zeroed after every document.
        "highPassa", "highPassb", "highPassc", "highPassd", "lowPassa", "lowPassb", "lowPassc", "lowPassd", "resonancea",
        "resonanceb", "resonancec", "resonanced", "modulationsamplestretcha", "modulationsamplestretchb",
        "modulationsamplestretchc", "modulationsamplestretchd", "modulationsamplestretchsizea", "modulationsamplestretchsizeb",
        "modulationsamplestretchsizec", "modulationsamplestretchsized"
    };
    return ids;
}

// The same twenty per-layer ids also stand in neverRead(), and the two lists must stay in step. An
// id only in this list would be read from the document and then wiped; one only in neverRead()
// would carry its old value over from the previous document.
const char* const offsetIds[] { "highPassa",
                                "highPassb",
                                "highPassc",
                                "highPassd",
                                "lowPassa",
                                "lowPassb",
                                "lowPassc",
                                "lowPassd",
                                "resonancea",
                                "resonanceb",
                                "resonancec",
                                "resonanced",
                                "modulationsamplestretcha",
                                "modulationsamplestretchb",
                                "modulationsamplestretchc",
                                "modulationsamplestretchd",
                                "modulationsamplestretchsizea",
                                "modulationsamplestretchsizeb",
                                "modulationsamplestretchsizec",
                                "modulationsamplestretchsized" };

// Ties a section lock to the parameters it protects. An id missing from its section is overwritten
// by the next document even while the user has the section locked.
struct LockedSection
{
    // Also serves as the index into the copied lock flags in setXmlPrograms, so it must stay below
    // Params::numSectionLocks.
    Params::SectionLock lock;
    std::vector<juce::String> ids;
};

const std::vector<LockedSection>& lockedSections()
{
    static const std::vector<LockedSection> sections {
        { Params::lockMaster,
          { "mastertune", "volume", "portamentotime", "portamentomode", "portamentointensity", "polymode", "numvoices", "oneshot",
            "globalpitchbendrange", "velocitycurve", "globalvelocity" } },
        { Params::lockFilter,
          { "filtermode", "filterlayera", "filterlayerb", "filterlayerc", "filterlayerd", "filtercutoff", "filterresonance",
            "filterkeyboardvalue", "filterenvelope" } },
        { Params::lockMatrix, { "parammodmatrix0", "parammodmatrix1", "parammodmatrix2", "parammodmatrix3" } },
        { Params::lockConverter,
          { "samplebits", "samplesamplerate", "samplehiss", "samplesaturation", "sampledacvolume", "sampleresamplermode",
            "sampleadcq", "sampledacq", "sampleasymemuii", "samplejitter" } },
        { Params::lockEqualiser, { "effecteq1enabled", "effecteq1freq", "effecteq1amount", "effecteq1q", "effecteqhp" } },
        { Params::lockDelay,
          { "effectdelayon", "effectdelaysync", "effectdelayamount", "effectdelaytime", "effectdelaytimespread",
            "effectdelayspread", "effectdelaydepth", "effectdelayrate", "effectdelayfeedback", "effectdelaylow",
            "effectdelayhigh" } },
        { Params::lockReverb,
          { "effectreverbon", "effectreverbamount", "effectreverbdelay", "effectreverbsize", "effectreverblow",
            "effectreverbhigh" } },
        { Params::lockChorus, { "chorusenabled", "chorusone", "chorustwo" } },
    };
    return sections;
}

// Sets a normalised value and tells the parameter's listeners (ParamHelper,
// the tree, the host) at once, on this thread.
void setNotifying (juce::RangedAudioParameter* p, float value)
{
    // An id that yields no parameter ends here quietly, which lets the migrations set values by id
    // without checking each one.
    if (p == nullptr)
        return;
    // NaN fails both comparisons of a clamp and would pass straight through it, so values that are
    // not finite are caught first and become the default. Finite ones are clamped: 1.3 becomes 1.
    value = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : p->getDefaultValue();
    // The value is stored before the listeners are told, so a listener that reads the parameter
    // back sees the new value.
    p->setValue (value);
    p->sendValueChangedMessageToListeners (value);
}

void setNotifying (Params& params, const juce::String& id, float value) { setNotifying (params.getParameter (id), value); }

// Reads the live parameter and not the document, so each migration works on what the read loop and
// the earlier migrations left there.
float valueOf (Params& params, const juce::String& id) { return params.getValue (id); }

// A document number as the framework reads it: its leading number, 0 when
// the text does not start with one.
double documentNumber (const juce::XmlElement& program, const juce::String& id) { return program.getDoubleAttribute (id, 0.0); }

// The divisor is e^4 - 1, which pins both ends: 0 stays 0 and 1 stays 1. Values between are
// raised, for example 0.5 gives (6.389 / 53.598)^0.25, about 0.588. The input must not be
// negative, as the fourth root would then be NaN.
float filterCurve (float x) { return (float) std::pow ((std::exp (4.0 * (double) x) - 1.0) / 53.59815003314424, 0.25); }
} // namespace

void PresetHelper::migrateToNewFilterModels (Params& params, const juce::String& lowPassId, const juce::String& highPassId,
                                             const juce::String& filterModeId)
{
    if (valueOf (params, lowPassId) < 1.0f || valueOf (params, highPassId) > 0.0f)
        setNotifying (params, filterModeId, 0.2f);
}

// Works in three stages whose order matters: the read loop sets the parameters as the document
// stored them, the migrations then run from the oldest version upward, each expecting the scale
// the previous one produced, and the layer offsets are zeroed last. A new migration belongs after
// the existing ones.
void PresetHelper::setXmlPrograms (const juce::XmlElement* program, Params& params, float version)
{
    if (! KivStateXml::isNamed (program, "program"))
        return;

    // The fallback texts apply only when the attribute is absent; one that is present but empty
    // gives an empty name.
    params.programName = program->getStringAttribute ("programname", "Not Saved");
    params.programCategory = program->getStringAttribute ("category", "No category");

    // A preset file's own location wins over the path stored in it.
    if (params.programPath.isEmpty())
        params.programPath = program->getStringAttribute ("path");

    // A copy, because setting parameters runs listeners in between: the read loop and the
    // migrations must judge by the same locks throughout.
    bool locks[Params::numSectionLocks];
    std::copy (std::begin (params.sectionLocks), std::end (params.sectionLocks), std::begin (locks));
    const bool tuningLocked = params.microtuning.lockTuning;

    // Holds the ids the read loop leaves untouched. The migrations don't consult it; where they
    // spare a section, they do so by the lock flags.
    std::set<juce::String> kept;
    for (auto& section : lockedSections())
        if (locks[section.lock])
            kept.insert (section.ids.begin(), section.ids.end());
    // The tuning lock is not one of the section locks, so its parameter is added separately.
    if (tuningLocked)
        kept.insert ("mtsenabled");

    const auto& skipped = neverRead();

    // Goes through the parameters and not the attributes, so that a parameter the document lacks
    // returns to its default instead of keeping the previous program's value, and unknown
    // attributes are ignored.
    for (int index = 0; index < params.parameterCount; ++index)
    {
        auto* p = params.getParameter (index);
        if (p == nullptr)
            continue;

        const auto& id = p->paramID;
        if (id.isEmpty() || skipped.count (id) > 0 || kept.count (id) > 0)
            continue;

        // The first attribute of that name wins; an absent one means the default.
        const float value = program->hasAttribute (id) ? (float) program->getDoubleAttribute (id) : p->getDefaultValue();
        // Text that is present but not a number was read as 0, not as the default; numbers out of
        // range are clamped here.
        setNotifying (p, value);
    }

    params.microtuning.tuningName = program->getStringAttribute ("microtuningFileName");

    const bool delayLock = locks[Params::lockDelay];
    const bool dacLock = locks[Params::lockConverter];
    const bool filterLock = locks[Params::lockFilter];
    const bool eqLock = locks[Params::lockEqualiser];
    // The widened float is compared with double literals below, so a version equal to the literal
    // can fall on either side: 4.99f widens to about 4.98999977 and still takes the 4.99 branch,
    // while 3.99f widens to about 3.99000001 and skips the 3.99 one.
    const double v = (double) version;

    if (version < 1.39f && ! delayLock)
    {
        setNotifying (params, "effectdelayamount", valueOf (params, "effectdelayamount") * 0.5f);
        setNotifying (params, "effectreverbamount", valueOf (params, "effectreverbamount") * 0.5f);
    }

    // Mirrors the pan around the centre: 0.25 becomes 0.75 and 0.5 stays.
    if (version < 1.49f)
        for (auto* id : { "samplepana", "samplepanb", "samplepanc", "samplepand" })
            setNotifying (params, id, 1.0f - valueOf (params, id));

    // A locked parameter was not read from the document and already has its present meaning, so
    // rescaling it would change the user's setting.
    if (version < 1.59f && ! dacLock)
    {
        // Recovers the choice from a scale of four steps, then stores it on one of five, so the
        // choice survives although its value moves: 0.75 gives 3, stored as 0.6.
        const int m = (int) (float) (4.0 * (double) valueOf (params, "sampleresamplermode") + 0.5);
        setNotifying (params, "sampleresamplermode", (float) m / 5.0f);
    }

    if (version < 1.69f && ! dacLock)
    {
        // The same from five steps to six. A document older than 1.59 arrives here already
        // converted: its 0.6 gives 3 again and is stored as 0.5.
        const int m = (int) (float) (5.0 * (double) valueOf (params, "sampleresamplermode") + 0.5);
        setNotifying (params, "sampleresamplermode", (float) m / 6.0f);
    }

    if (version < 1.89f && ! filterLock)
    {
        // Three choices move onto the twelve-step scale: 0.5 gives 1, stored as 1/12.
        const int m = (int) (2.0f * valueOf (params, "filtermode") + 0.5f);
        setNotifying (params, "filtermode", (float) m / 12.0f);
    }

    if (version < 1.99f && ! filterLock)
    {
        // Documents from before 1.89 pass through here too, already in twelfths. Their choices 0
        // to 2 survive the rounding: 2/12 times 11 plus 0.5 is 2.33, which is 2 again. A later
        // document's 1.0 gives 11, stored as 11/12.
        const int m = (int) (11.0f * valueOf (params, "filtermode") + 0.5f);
        setNotifying (params, "filtermode", (float) m / 12.0f);
    }

    if (version < 2.99f)
    {
        for (auto* id : { "lfowaveform1", "lfowaveform2", "lfowaveform3" })
        {
            // Taken from the document because the parameter has already been clamped to 1, while
            // these numbers may be larger: 1 becomes 0.5 and 2 becomes 1.0. An absent attribute
            // counts as 0 here, not as the default.
            const float a = (float) documentNumber (*program, id);
            const float stepped = (float) (int) (a * 0.5f * 4.0f + 0.5f) * 0.25f;
            setNotifying (params, id, stepped);
        }
    }

    if (v < 3.99 && ! dacLock)
    {
        const int m = (int) (float) (6.0 * (double) valueOf (params, "sampleresamplermode") + 0.5);
        auto clearConverterSteps = [&params]
        {
            setNotifying (params, "samplebits", 1.0f);
            setNotifying (params, "samplesamplerate", 1.0f);
            setNotifying (params, "samplejitter", 0.0f);
        };

        // The choice is counted in sixths, as the 1.69 step leaves it. Choices 3 to 6 move to
        // multiples of 0.2, so 0.5 gives 3 and becomes 0.4; choices 1 and 2 keep their stored
        // value.
        switch (m)
        {
            case 0: setNotifying (params, "sampledacq", 0.0f); break;
            case 3:
                setNotifying (params, "sampledacq", 0.0f);
                setNotifying (params, "sampleresamplermode", 0.4f);
                break;
            case 4: setNotifying (params, "sampleresamplermode", 0.6f); break;
            case 5:
                clearConverterSteps();
                setNotifying (params, "sampleresamplermode", 0.8f);
                break;
            case 6:
                clearConverterSteps();
                setNotifying (params, "sampleresamplermode", 1.0f);
                break;
            default: break;
        }
    }

    if (v < 4.99)
        for (int layer = 0; layer < 4; ++layer)
            migrateToNewFilterModels (params, Params::replaceLayerPostfix ("lowPassa", layer),
                                      Params::replaceLayerPostfix ("highPassa", layer),
                                      Params::replaceLayerPostfix ("filtermodea", layer));

    // Maps the old range onto the upper half of the new one: 0 becomes 0.5, 0.4 becomes 0.7 and 1
    // stays 1.
    if (v < 5.99 && ! filterLock)
        setNotifying (params, "filterkeyboardvalue", valueOf (params, "filterkeyboardvalue") * 0.5f + 0.5f);

    if (v < 6.99)
    {
        for (const char* offset : { "highPassa", "lowPassa" })
        {
            for (int layer = 0; layer < 4; ++layer)
            {
                const auto id = Params::replaceLayerPostfix (offset, layer);
                const float mode = valueOf (params, Params::replaceLayerPostfix ("filtermodea", layer));
                const float current = valueOf (params, id);
                const auto step = (unsigned int) (int) (mode * 5.0f + 0.5f);
                setNotifying (params, id, step >= 2 ? filterCurve (current) : current);
            }
        }

        if (! eqLock)
            setNotifying (params, "effecteqhp", filterCurve (valueOf (params, "effecteqhp")));
    }

    // Must stay behind the migrations, which still read the low-pass and high-pass offsets. It
    // runs for every version and under any lock, as none of these ids belongs to a locked section.
    for (auto* id : offsetIds)
        setNotifying (params, id, 0.0f);
}
