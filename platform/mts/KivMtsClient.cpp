#include "platform/mts/KivMtsClient.h"
#include "core/KivFileReader.h"
#include "core/KivText.h"
#include <cmath>
#include <cstring>

namespace
{
uint64_t packCacheEntry (float frequency, float retuning) noexcept
{
    uint32_t f, r;
    std::memcpy (&f, &frequency, sizeof (f));
    std::memcpy (&r, &retuning, sizeof (r));
    return ((uint64_t) f << 32) | r;
}

float cachedFrequency (uint64_t entry) noexcept
{
    const auto bits = (uint32_t) (entry >> 32);
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}

float cachedRetuning (uint64_t entry) noexcept
{
    const auto bits = (uint32_t) entry;
    float r;
    std::memcpy (&r, &bits, sizeof (r));
    return r;
}

// Names longer than this are cut; the master's text is not trusted to end.
constexpr size_t maxScaleNameBytes = 256;
} // namespace

KivMtsClient::KivMtsClient (const juce::String& libraryPath)
{
    // A zero frequency is never looked up in the cache, so every note is
    // computed on its first query.
    for (auto& entry : retuningCache)
        entry.store (packCacheEntry (0.0f, 0.0f), std::memory_order_relaxed);

    // Only a regular file is handed to the system's loader, whose open would
    // wait for ever on a FIFO at the user's path.
    if (libraryPath.isEmpty() || ! KivFileReader::isRegularFile (juce::File (libraryPath)) || ! library.open (libraryPath))
        return;

    registerClient = (VoidFn) library.getFunction ("MTS_RegisterClient");
    deregisterClient = (VoidFn) library.getFunction ("MTS_DeregisterClient");
    hasMasterFn = (BoolFn) library.getFunction ("MTS_HasMaster");
    shouldFilterNoteFn = (FilterFn) library.getFunction ("MTS_ShouldFilterNote");
    shouldFilterNoteMultiChannelFn = (FilterChannelFn) library.getFunction ("MTS_ShouldFilterNoteMultiChannel");
    getTuningTable = (TableFn) library.getFunction ("MTS_GetTuningTable");
    getMultiChannelTuningTable = (ChannelTableFn) library.getFunction ("MTS_GetMultiChannelTuningTable");
    useMultiChannelTuning = (UseChannelFn) library.getFunction ("MTS_UseMultiChannelTuning");
    getScaleNameFn = (NameFn) library.getFunction ("MTS_GetScaleName");

    // Without these the library is of no use; the others have safe defaults.
    if (registerClient == nullptr || deregisterClient == nullptr || hasMasterFn == nullptr || getTuningTable == nullptr)
    {
        library.close();
        return;
    }

    loaded = true;
    registerClient();
    registered = true;
}

KivMtsClient::~KivMtsClient()
{
    if (registered && deregisterClient != nullptr)
        deregisterClient();
    library.close();
}

bool KivMtsClient::hasMaster() const noexcept { return loaded && hasMasterFn(); }

const double* KivMtsClient::tableFor (int channel) const noexcept
{
    if (channel >= 0 && channel < 16 && useMultiChannelTuning != nullptr && getMultiChannelTuningTable != nullptr &&
        useMultiChannelTuning (channel))
    {
        if (auto* table = getMultiChannelTuningTable (channel))
            return table;
    }
    return getTuningTable();
}

float KivMtsClient::retuningForFrequency (int note, double frequencyHz) noexcept
{
    if (! (std::isfinite (frequencyHz) && frequencyHz > 0.0))
        return 0.0f;
    // 12 log2 (f / f_ET) with f_ET = 440 * 2^((note - 69) / 12).
    const double semitones = 12.0 * std::log2 (frequencyHz / 440.0) + 69.0 - (double) note;
    if (! std::isfinite (semitones))
        return 0.0f;
    return (float) juce::jlimit ((double) -maxRetuning, (double) maxRetuning, semitones);
}

float KivMtsClient::retuningInSemitones (int note, int channel) const noexcept
{
    if (note < 0 || note > 127 || ! hasMaster())
        return 0.0f;

    const double* table = tableFor (channel);
    if (table == nullptr)
        return 0.0f;

    const double frequency = table[note];

    // Only audible-range values are cached: outside it the float key would
    // fold different values (infinity, tiny numbers) together.
    if (! (frequency >= 1.0e-3 && frequency <= 1.0e7))
        return retuningForFrequency (note, frequency);

    const auto key = (float) frequency;
    const auto entry = retuningCache[note].load (std::memory_order_relaxed);
    if (cachedFrequency (entry) == key)
        return cachedRetuning (entry);

    const float retuning = retuningForFrequency (note, frequency);
    retuningCache[note].store (packCacheEntry (key, retuning), std::memory_order_relaxed);
    return retuning;
}

bool KivMtsClient::shouldFilterNote (int note, int channel) const noexcept
{
    if (note < 0 || note > 127 || ! hasMaster())
        return false;
    if (channel >= 0 && channel < 16 && shouldFilterNoteMultiChannelFn != nullptr)
        return shouldFilterNoteMultiChannelFn (note, channel);
    return shouldFilterNoteFn != nullptr && shouldFilterNoteFn (note);
}

juce::String KivMtsClient::getScaleName() const
{
    if (! hasMaster() || getScaleNameFn == nullptr)
        return {};

    const char* name = getScaleNameFn();
    if (name == nullptr)
        return {};

    size_t length = 0;
    while (length < maxScaleNameBytes && name[length] != 0)
        ++length;

    if (auto text = KivText::decode (name, length, KivText::Invalid::refuse))
        return *text;

    // Not UTF-8: keep the plain ASCII characters.
    juce::String ascii;
    for (size_t i = 0; i < length; ++i)
        if ((unsigned char) name[i] >= 32 && (unsigned char) name[i] < 127)
            ascii += (juce::juce_wchar) name[i];
    return ascii;
}
