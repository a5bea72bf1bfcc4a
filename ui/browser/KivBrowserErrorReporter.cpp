/*
 * Shows browser error messages without blocking: both report overloads end in the text version,
 * which picks the presenter or the message box.
 */
#include "ui/browser/KivBrowserErrorReporter.h"

const juce::String KivBrowserErrorReporter::title { "KIV-Sampler" };

void KivBrowserErrorReporter::report (const juce::String& message) const
{
    // Empty text is dropped before the choice, so the presenter doesn't see it either.
    if (message.isEmpty())
        return;

    if (presenter)
    {
        presenter (message);
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
}

void KivBrowserErrorReporter::report (const juce::Result& result) const
{
    if (result.failed())
        report (result.getErrorMessage());
}

juce::String KivBrowserErrorReporter::unreadableSampleText (const juce::File& file, const juce::String& status)
{
    return "\"" + file.getFileName() + "\" can't be read as a sample (" + status + "): nothing was changed.";
}
