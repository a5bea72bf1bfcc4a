/*
 * Checks the texts a host shows for parameter values and the way back from typed text to a value.
 * Two helpers convert between a parameter's own range and the 0 to 1 range its text functions use.
 * The texts depend on live state as well, so the sync switches are set on the core before the
 * affected ones are read.
 */
#include <gtest/gtest.h>
#include "core/processor/KivCore.h"

namespace
{
// Asks for the text of a value without setting the parameter, so the core's state stays as it was.
// The 100 is the longest text accepted.
juce::String textOf (KivCore& core, const juce::String& id, float value)
{
    auto* p = core.params->getParameter (id);
    return p->getText (p->convertTo0to1 (value), 100);
}

// The parameter parses text to a 0 to 1 value; this converts it to the parameter's own range, so
// "99" voices can be compared with 11.
float valueOf (KivCore& core, const juce::String& id, const juce::String& text)
{
    auto* p = core.params->getParameter (id);
    return p->convertFrom0to1 (p->getValueForText (text));
}

struct TextCase
{
    const char* id;
    float value;
    const char* text;
};
} // namespace

TEST (ParamTexts, FamiliesShowTheDocumentedTexts)
{
    KivCore core;
    // Volume becomes a gain of 4 * value squared and then decibels: 0.25 gives 0.25, or -12.04 dB,
    // and a gain of 0 has its own text. The LFO rate is 200 * value cubed, so 0.3 gives 5.40 Hz.
    // Transpose at 0.49 is -0.48 semitones and must read "0", not "-0". A matrix amount without a
    // destination reads 0.
    const TextCase cases[] {
        { "volume", 0.5f, "+0.00 dB" },
        { "volume", 0.0f, "-INF dB" },
        { "volume", 0.005f, "-80.00 dB" },
        { "volume", 1.0f, "+12.04 dB" },
        { "volume", 0.25f, "-12.04 dB" },
        { "filtercutoff", 1.0f, "106.3 kHz" },
        { "filtercutoff", 0.0f, "32.7 Hz" },
        { "filtercutoff", 0.25f, "246.9 Hz" },
        { "filtercutoff", 0.5f, "1.9 kHz" },
        { "filtercutoff", 0.75f, "14.1 kHz" },
        { "lowPassa", 1.0f, "22.0 kHz" },
        { "lowPassa", 0.0f, "0.0 Hz" },
        { "effecteq1freq", 0.0f, "40.0 Hz" },
        { "effecteq1freq", 0.5f, "3.8 kHz" },
        { "effecteq1freq", 1.0f, "15.0 kHz" },
        { "layertransposea", 0.0f, "-24" },
        { "layertransposea", 0.5f, "0" },
        { "layertransposea", 0.49f, "0" },
        { "layertransposea", 0.51f, "0" },
        { "layertransposea", 1.0f, "24" },
        { "samplebits", 0.0f, "4" },
        { "samplebits", 0.5f, "10" },
        { "samplebits", 1.0f, "16" },
        { "samplesamplerate", 0.0f, "8000" },
        { "samplesamplerate", 1.0f, "44100" },
        { "effecteq1amount", 0.0f, "-12.00 dB" },
        { "effecteq1amount", 1.0f, "12.00 dB" },
        { "globalpitchbendrange", 0.5f, "12" },
        { "globalpitchbendrange", 1.0f, "24" },
        { "lforate1", 0.3f, "5.40 Hz" },
        { "lforate1", 1.0f, "200.00 Hz" },
        { "effectdelaytime", 1.0f, "2.00 sec" },
        { "effectdelaytime", 0.5f, "0.25 sec" },
        { "mod_amount_index_start", 0.9f, "0.0000" },
        { "numvoices", 11.0f, "11.00" },
        { "filtermode", 12.0f, "12.00" },
        { "numvoices", 4.0f, "4.00" },
        { "filterkeyboardvalue", 0.25f, "-50.00 %" },
        { "samplepana", 0.0f, "-1.00" },
        { "sampledelaya", 0.5f, "0.25 s" },
        { "effectreverbamount", 0.5f, "50.00 %" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (textOf (core, c.id, c.value), c.text) << c.id << " at " << c.value;
}

TEST (ParamTexts, SyncSwitchesChangeTheRateTexts)
{
    KivCore core;
    core.params->getParameter (juce::String ("lfosync1"))->setValueNotifyingHost (1.0f);
    // 0.75 * 31 = 23.25, which rounds to step 23, the quarter note.
    EXPECT_EQ (textOf (core, "lforate1", 0.75f), "1/4");
    // Still the default: asking for a text must not move the parameter.
    EXPECT_FLOAT_EQ (core.params->getValue ("lforate1"), 0.3f);
    core.params->getParameter (juce::String ("effectdelaysync"))->setValueNotifyingHost (1.0f);
    EXPECT_EQ (textOf (core, "effectdelaytime", 0.0f), "1/16");
    EXPECT_EQ (textOf (core, "effectdelaytime", 1.0f), "2/1T");
}

TEST (ParamTexts, TypedTextsConvertBackToTheValueThatShowsThem)
{
    KivCore core;
    const char* ids[] { "volume",           "filtercutoff",    "filterkeyboardvalue", "lforate1",        "samplebits",
                        "samplesamplerate", "layertransposea", "samplepana",          "lowPassa",        "sampledelaya",
                        "effecteq1freq",    "effecteq1amount", "effectreverbamount",  "effectdelaytime", "globalpitchbendrange",
                        "numvoices" };
    for (const char* id : ids)
    {
        auto* p = core.params->getParameter (juce::String (id));
        for (float v : { 0.1f, 0.37f, 0.5f, 0.8f, 1.0f })
        {
            const float value = p->convertFrom0to1 (v);
            const auto text = p->getText (v, 100);
            const float back = valueOf (core, id, text);
            // Compares texts rather than values, because a text is rounded and several values
            // share it. What must hold is that typing a shown text shows it again.
            EXPECT_EQ (p->getText (p->convertTo0to1 (back), 100), text) << id << " " << text;
        }
        juce::ignoreUnused (p);
    }
    // The gain is 10^(-6 / 20) = 0.501, and the square root of 0.501 / 4 is 0.354.
    EXPECT_NEAR (valueOf (core, "volume", "-6.00 dB"), 0.3548f, 1e-3f);
    EXPECT_EQ (textOf (core, "volume", valueOf (core, "volume", "-6.00 dB")), "-6.00 dB");
    EXPECT_EQ (valueOf (core, "volume", "-INF dB"), 0.0f);
    // One decimal of a kHz covers a span of values, hence the wide tolerance.
    EXPECT_NEAR (valueOf (core, "filtercutoff", "1.9 kHz"), 0.5f, 0.01f);
    // Numbers past the end are held at the maximum; text without a number gives 0.
    EXPECT_EQ (valueOf (core, "numvoices", "99"), 11.0f);
    EXPECT_EQ (valueOf (core, "volume", "not a number"), 0.0f);
}
