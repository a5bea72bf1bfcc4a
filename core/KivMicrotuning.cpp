#include "core/KivMicrotuning.h"
#include "core/KivConstants.h"
#include "core/KivFileReader.h"
#include "core/KivText.h"
#include "core/LeadingInteger.h"
#include <juce_data_structures/juce_data_structures.h>
#include <cmath>

namespace
{
// A tuning file is a few kilobytes; anything far larger is not one, and
// reading it whole could exhaust the host's memory. It reads as empty text.
constexpr juce::int64 maxTuningFileBytes = 16 * 1024 * 1024;

bool isDigit (juce::juce_wchar c) noexcept { return c >= '0' && c <= '9'; }

// Reads a decimal number at the start of text (after white space): an
// optional sign, digits with an optional fraction (at least one digit in
// all) and an optional exponent. False when no number starts there.
bool readLeadingNumber (const juce::String& text, double& result)
{
    auto start = text.getCharPointer();
    while (juce::CharacterFunctions::isWhitespace (*start))
        ++start;

    auto p = start;
    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;
    while (isDigit (*p))
    {
        ++p;
        ++digits;
    }
    if (*p == '.')
    {
        ++p;
        while (isDigit (*p))
        {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        auto e = p + 1;
        if (*e == '+' || *e == '-')
            ++e;
        if (isDigit (*e))
        {
            while (isDigit (*e))
                ++e;
            p = e;
        }
    }

    const juce::String number (start, p);
    result = number.getDoubleValue();
    return true;
}

// The whole file as text. Text in UTF-16 (with byte-order mark) or UTF-8 is
// decoded; in anything else the bytes that are not ASCII become "?", so
// that a binary or Latin-1 file still reads as text rather than failing.
std::optional<juce::String> readTextOfFile (const juce::File& file)
{
    // A missing file reads as empty. Only a regular file is read: a FIFO or
    // a device in its place (which would block or never end), or a file too
    // big to be a tuning, is refused.
    juce::MemoryBlock data;
    const auto read = KivFileReader::readAll (file, maxTuningFileBytes, data);
    if (read == KivFileReader::Outcome::notFound)
        return juce::String();
    if (read != KivFileReader::Outcome::ok)
        return std::nullopt;
    if (data.getSize() == 0)
        return juce::String();

    auto* bytes = static_cast<unsigned char*> (data.getData());
    const auto size = data.getSize();

    if (size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
        return KivText::fromBytes (bytes, size);

    // A NUL would end the text early; it is no part of a note line anyway.
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] == 0)
            bytes[i] = ' ';

    if (auto text = KivText::decode (bytes, size, KivText::Invalid::refuse))
        return *text;

    for (size_t i = 0; i < size; ++i)
        if (bytes[i] >= 0x80)
            bytes[i] = '?';
    return KivText::fromBytes (bytes, size);
}
} // namespace

KivMicrotuning::KivMicrotuning (const juce::String& mtsLibraryPath) : mtsClient (std::make_unique<KivMtsClient> (mtsLibraryPath))
{
    resetTable();
}

KivMicrotuning::~KivMicrotuning() = default;

void KivMicrotuning::openMtsLibrary (const juce::String& mtsLibraryPath)
{
    // The old client deregisters before the new one registers.
    mtsClient.reset();
    mtsClient = std::make_unique<KivMtsClient> (mtsLibraryPath);
}

void KivMicrotuning::resetTable()
{
    for (int n = 0; n < 128; ++n)
        tuningTable[n] = (float) n;
    if (! keepTuningName)
        tuningName = {};
}

juce::String KivMicrotuning::getMicrotuningName() const
{
    if (mtsEnabled)
    {
        if (mtsClient != nullptr && mtsClient->isLibraryLoaded() && mtsClient->hasMaster())
            return "MTS server connected: " + mtsClient->getScaleName();
        return "MTS server not connected!";
    }
    return tuningName.isNotEmpty() ? tuningName : juce::String ("No Microtuning");
}

int KivMicrotuning::readTuningText (const juce::String& text, float* table)
{
    int section = text.indexOfIgnoreCase ("[Exact Tuning]");
    int markerLength = 14;
    if (section < 0)
    {
        section = text.indexOfIgnoreCase ("[Tuning]");
        markerLength = 8;
    }
    if (section < 0)
        return 0;

    const auto body = text.substring (section + markerLength).upToFirstOccurrenceOf ("[", false, false);

    juce::StringArray lines;
    lines.addTokens (body, "\n", "");

    int used = 0;
    for (auto line : lines)
    {
        line = line.trim();
        if (line.startsWith (";") || ! line.startsWith ("note"))
            continue;

        line = line.replace ("note", "").trim();
        const int equals = line.indexOfChar ('=');
        if (equals < 0)
            continue;

        const auto noteToken = line.substring (0, equals);
        const auto centsToken = line.substring (equals + 1).upToFirstOccurrenceOf ("=", false, false);

        const auto note = readLeadingInt (noteToken);
        double cents = 0.0;
        if (! note || ! readLeadingNumber (centsToken, cents))
            continue;

        const float pitch = (float) (cents / 100.0);
        if (*note < 0 || *note > 127 || ! std::isfinite (pitch) || pitch < 0.0f || pitch > maxPitch)
            continue;

        table[*note] = pitch + 0.0f; // no negative zero
        ++used;
    }
    return used;
}

bool KivMicrotuning::loadTuningFile (const juce::File& file, const std::function<void (const juce::String&)>& storeFolder)
{
    if (file == juce::File())
        return false;

    // A file that can't be read changes nothing.
    const auto text = readTextOfFile (file);
    if (! text.has_value())
        return false;

    // Read into a copy first, so that voices starting notes meanwhile see
    // the old or the new pitch of a note, never the identity in between.
    // The result equals a reset of the table followed by the file's lines.
    float newTable[128];
    for (int n = 0; n < 128; ++n)
        newTable[n] = (float) n;
    readTuningText (*text, newTable);

    lockTuning = false;
    std::copy (std::begin (newTable), std::end (newTable), std::begin (tuningTable));
    tuningName = file.getFileName();

    if (storeFolder)
        storeFolder (juce::File::addTrailingSeparator (file.getParentDirectory().getFullPathName()));
    return true;
}

bool KivMicrotuning::loadTuningFile (const juce::File& file, juce::PropertySet* settings)
{
    return loadTuningFile (file,
                           [settings] (const juce::String& folder)
                           {
                               if (settings == nullptr)
                                   return;
                               settings->setValue (tuningDirectoryProperty, folder);
                               if (auto* propertiesFile = dynamic_cast<juce::PropertiesFile*> (settings))
                                   propertiesFile->saveIfNeeded();
                           });
}
