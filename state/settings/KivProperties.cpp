/*
 * Keeps the instrument's user settings on top of the base class's settings file: colours, folders,
 * switches, the sample key and the tuning library path. Reads go through getUserSettings() or
 * getProperty() and fall back to a default when the stored value is missing or unusable. Writes go
 * through the base's saving, so a change reaches the disk at once. Colours are also cached in an
 * array, which is refilled from the reloaded file after each colour change.
 */
#include "state/settings/KivProperties.h"
#include "core/KivConstants.h"
#include "core/KivFileReader.h"
#include "core/LeadingInteger.h"
#include "platform/mts/KivMtsClient.h"
#include "samples/KivWavCipher.h"

// One index ties this table, colourIds, defaultColours and the colours cache together, so an entry
// is added or moved in all four at once.
const juce::String* const KivProperties::colourKeys[numColours] {
    &backgroundColourProperty,         &textColourProperty,        &borderColourProperty,
    &sliderArcColourProperty,          &background2ColourProperty, &waveformColourProperty,
    &waveformBackgroundColourProperty, &knobColourProperty
};

// The ids jump from 94006 to 94010 at index 6, so an id can't be computed from its index.
const int KivProperties::colourIds[numColours] { 94001, 94002, 94003, 94004, 94005, 94006, 94010, 94011 };

// Handed out without premultiplying; being fully opaque, they already have the form setColour()
// stores.
const juce::uint32 KivProperties::defaultColours[numColours] { 0xff191919, 0xffdadada, 0xffefefef, 0xffc03838,
                                                               0xff3a3a3a, 0xfff6f6f6, 0xff272727, 0xff414141 };

const juce::String KivProperties::mtsLibraryPathProperty { "mtsLibraryPath" };
const juce::String KivProperties::hideBrowserProperty { "hidebrowser" };

namespace
{
juce::uint32 premultiplied (juce::Colour colour)
{
    const juce::uint32 a = colour.getAlpha();

    // The scaling below would darken an opaque colour: 255 * 255 + 127, shifted by 8, is 254.
    if (a == 255)
        return colour.getARGB();
    if (a == 0)
        return 0;

    // Approximates c * a / 255 with a shift: alpha 128 turns a channel of 200 into (25600 + 127)
    // >> 8 = 100.
    auto scale = [a] (juce::uint32 c)
    {
        return (a * c + 127) >> 8;
    };
    return (a << 24) | (scale (colour.getRed()) << 16) | (scale (colour.getGreen()) << 8) | scale (colour.getBlue());
}
} // namespace

KivProperties::KivProperties() : KivPropertiesBase ("KIV-Sampler")
{
    std::fill (std::begin (colours), std::end (colours), 0u);
    loadAllColours();
    // Called for its side effect: it sets presetDirectoryIsCustom from the stored setting.
    getDefaultPresetDirectory();
}

KivProperties::~KivProperties() = default;

// Replaces the base's search, so neither the folder beside the module nor the special directory
// setting is considered here. Each call also refreshes presetDirectoryIsCustom, which falls back
// to false once the stored path has vanished.
juce::String KivProperties::getDefaultPresetDirectory()
{
    juce::String answer;

    if (auto* settings = getUserSettings())
    {
        if (settings->containsKey (presetDirectoryProperty))
        {
            const auto stored = settings->getValue (presetDirectoryProperty);

            // Tested for being absolute first, because juce::File expects an absolute path.
            if (juce::File::isAbsolutePath (stored) && juce::File (stored).exists())
            {
                answer = juce::File::addTrailingSeparator (juce::File (stored).getFullPathName());
                presetDirectoryIsCustom = true;
            }
        }
    }

    if (answer.isNotEmpty() && juce::File (answer).exists())
        return answer;

    presetDirectoryIsCustom = false;
    return juce::File::addTrailingSeparator (getSettingsFolder().getChildFile (applicationName).getFullPathName());
}

void KivProperties::loadAllColours()
{
    if (auto* settings = getUserSettings())
    {
        // Our own pending changes go to disk first, so the reload loses none;
        // a settings file that is no regular file is not read.
        saveIfNeeded();
        if (! getSettingsFile().exists() || KivFileReader::isRegularFile (getSettingsFile()))
            settings->reload();
    }

    for (int i = 0; i < numColours; ++i)
        colours[i] = loadColour (*colourKeys[i], defaultColours[i]);
}

juce::uint32 KivProperties::loadColour (const juce::String& key, juce::uint32 defaultColour)
{
    // An absent key gives an empty text, which holds no number and so ends at the default. A
    // stored "-1" becomes 0xffffffff, opaque white.
    const auto text = getProperty (key, {});

    // A value that holds no number would make the interface invisible.
    // Stored values are the low 32 bits of a 64-bit number.
    if (const auto number = readLeadingInteger (text, std::numeric_limits<juce::int64>::min(),
                                                std::numeric_limits<juce::int64>::max()))
        return (juce::uint32) (juce::uint64) *number;

    return defaultColour;
}

void KivProperties::setColour (const juce::String& key, juce::Colour colour)
{
    setProperty (key, juce::String (premultiplied (colour)));
    loadAllColours();
}

// Returns the premultiplied channels as stored: red 200 set with alpha 128 comes back as 100. An
// index out of range gives transparent black.
juce::Colour KivProperties::getColour (int index) const
{
    return juce::Colour (index >= 0 && index < numColours ? colours[index] : 0u);
}

void KivProperties::setSampleNotFoundWarningDialogEnabled (bool on)
{
    setProperty (enableSampleNotFoundWarningDialogProperty, on ? "1" : "0");
}

bool KivProperties::isSampleNotFoundWarningDialogEnabled()
{
    if (auto* settings = getUserSettings())
        return settings->getBoolValue (enableSampleNotFoundWarningDialogProperty, true);
    return true;
}

void KivProperties::setPresetDirectory (const juce::File& folder)
{
    const auto path = folder.getFullPathName();

    if (path.isEmpty() || ! folder.exists())
        return;

    setProperty (presetDirectoryProperty, juce::File::addTrailingSeparator (path));
    presetDirectoryIsCustom = true;
}

void KivProperties::setOctave (float octave)
{
    if (auto* settings = getUserSettings())
    {
        // Stored as a number rather than through setProperty(), which takes text, so the save has
        // to be requested here.
        settings->setValue (octaveProperty, juce::var ((double) octave));
        saveIfNeeded();
    }
}

float KivProperties::getOctave()
{
    if (auto* settings = getUserSettings())
        return (float) settings->getDoubleValue (octaveProperty, 3.0);
    return 3.0f;
}

// Takes the folder unchecked; readFileProperty() tests for existence when a path is read back.
void KivProperties::setSfzDirectory (const juce::File& folder)
{
    setProperty (sfzDirectoryProperty, juce::File::addTrailingSeparator (folder.getFullPathName()));
}

juce::String KivProperties::readFileProperty (const juce::String& key)
{
    if (auto* settings = getUserSettings())
    {
        if (settings->containsKey (key))
        {
            const auto stored = settings->getValue (key);

            if (juce::File::isAbsolutePath (stored) && juce::File (stored).exists())
                return juce::File::addTrailingSeparator (juce::File (stored).getFullPathName());
        }
    }

    // This fallback may also change presetDirectoryIsCustom.
    return getDefaultPresetDirectory();
}

juce::MemoryBlock KivProperties::getKivWavKey()
{
    // An absent key and an empty value both select the built-in key.
    const auto stored = getProperty (kivWavKeyProperty, {});
    return stored.isEmpty() ? KivWavCipher::defaultKivWavKey() : KivWavCipher::keyFromSettingText (stored);
}

juce::String KivProperties::getMtsLibraryPath()
{
    // Trimmed first, so a value of blanks alone counts as unset.
    const auto stored = getProperty (mtsLibraryPathProperty, {}).trim();
    return stored.isNotEmpty() ? stored : juce::String (KivMtsClient::defaultLibraryPath);
}
