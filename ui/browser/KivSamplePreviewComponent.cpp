/*
 * Wires the preview strip's four controls to the editor's property store and to the column's play
 * callback. Volume and auto-play are read from properties at construction and written back when
 * the user changes them, while play and PREVIEW call the column directly. The saved sample path is
 * only cleared here, around the moments PREVIEW changes state.
 */
#include "ui/browser/KivSamplePreviewComponent.h"
#include "core/KivConstants.h"
#include "ui/browser/KivBrowserIcons.h"
#include "ui/shell/KivLookAndFeel.h"

KivSamplePreviewComponent::KivSamplePreviewComponent (IPlaySampleCallback& callback, IKivSampleBrowser& browser)
    : playCallback (callback), sampleBrowser (browser)
{
    auto* lf = KivLookAndFeel::getInstance();
    const auto arc = lf->findColour (KivColourIds::sliderArc);
    const auto text = lf->findColour (KivColourIds::text);

    setAlpha (0.8f);

    volumeSlider = std::make_unique<KivFileBrowserSliderComponent>();
    volumeSlider->onValueChange = [this]
    {
        sampleBrowser.setProperty (PreviewVolumePropertyKey, juce::String (volumeSlider->getValue()));
    };
    auto stored = (float) sampleBrowser.getProperty (PreviewVolumePropertyKey).getDoubleValue();
    // An absent or unreadable setting parses as 0, so the default applies; a stored 0 is treated
    // the same way.
    if (! (stored > 0.0f))
        stored = (float) KivFileBrowserSliderComponent::defaultValue;
    volumeSlider->setValue (stored, juce::sendNotificationAsync);
    addAndMakeVisible (*volumeSlider);

    auto speakerSvg = KivBrowserIcons::volume_up_black_24dp_svg();
    autoPlayButton = std::make_unique<KivIconButtonComponent> (speakerSvg, arc.brighter (0.5f), text, false);
    const auto hover = arc.brighter (0.2f);
    // The recolouring looks for the old hover colour in the icon, so it must run before
    // hoverColour is overwritten below.
    if (autoPlayButton->hoverIcon != nullptr)
        autoPlayButton->hoverIcon->replaceColour (autoPlayButton->hoverColour, hover);
    autoPlayButton->hoverColour = hover;
    // Any non-empty string counts as on, which is why the click handler stores "" rather than "0"
    // for off.
    autoPlayButton->setToggleState (sampleBrowser.getProperty (AuditionEnabledPropertyKey).isNotEmpty(),
                                    juce::dontSendNotification);
    autoPlayButton->onClick = [this]
    {
        sampleBrowser.setProperty (AuditionEnabledPropertyKey, autoPlayButton->getToggleState() ? "1" : "");
    };
    addAndMakeVisible (*autoPlayButton);

    playButton = std::make_unique<KivFileBrowserArrowButton>();
    playButton->onColour = arc.brighter (0.4f);
    playButton->onClick = [this]
    {
        if (playButton->getToggleState())
            playCallback.play ((float) volumeSlider->getValue());
        else
            playCallback.stop();
    };
    addAndMakeVisible (*playButton);

    previewButton = std::make_unique<KivFileBrowserTextButton> ("PREVIEW");
    previewButton->onColour = arc;
    previewButton->onClick = [this]
    {
        // Switching on starts with nothing saved, so the column can keep the
        // sample it replaces; switching off forgets it once it is back.
        const bool on = previewButton->getToggleState();
        if (on)
            savedSamplePath = {};
        playCallback.previewEnabled (on);
        if (! on)
            savedSamplePath = {};
    };
    addAndMakeVisible (*previewButton);
}

KivSamplePreviewComponent::~KivSamplePreviewComponent() = default;

// Since the toggle changes without notification, the onClick handler does not run and
// previewEnabled (false) is never called from here.
void KivSamplePreviewComponent::disablePreviewSilent()
{
    playCallback.stop();
    savedSamplePath = {};
    if (previewButton->getToggleState())
        previewButton->setToggleState (false, juce::dontSendNotification);
}

void KivSamplePreviewComponent::paint (juce::Graphics& g)
{
    g.fillAll (KivLookAndFeel::getInstance()->findColour (KivColourIds::background));
}

void KivSamplePreviewComponent::resized()
{
    // Controls sit 6 pixels apart, so a new width moves everything to its right: the slider ends
    // at 106 and the next control starts at 112.
    volumeSlider->setBounds (6, 6, 100, 24);
    autoPlayButton->setBounds (112, 6, 40, 24);
    playButton->setBounds (158, 6, 24, 24);
    previewButton->setBounds (188, 6, 96, 24);
}
