#include "ui/browser/KivDesktopOpener.h"
#include <unistd.h>

const juce::String KivDesktopOpener::openerName { "xdg-open" };

KivDesktopOpener::~KivDesktopOpener() { reapFinished(); }

juce::File KivDesktopOpener::findOpener()
{
    juce::StringArray folders;
    folders.addTokens (juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/local/bin:/usr/bin:/bin"), ":", {});

    for (auto& folder : folders)
    {
        // Empty and relative entries would make the opener depend on the
        // host's working folder.
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (openerName);
        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}

juce::Result KivDesktopOpener::open (const juce::File& file)
{
    reapFinished();

    const auto opener = findOpener();
    if (opener == juce::File())
        return juce::Result::fail ("Cannot open \"" + file.getFileName() + "\": no desktop opener (" + openerName +
                                   ") is installed");

    // The full path always starts with the separator, so a name beginning
    // with "-" can't be taken for one of the opener's options.
    const auto path = file.getFullPathName();
    jassert (path.startsWithChar (juce::File::getSeparatorChar()));

    auto process = std::make_unique<juce::ChildProcess>();
    if (! process->start (juce::StringArray { opener.getFullPathName(), path }, 0))
        return juce::Result::fail ("Cannot open \"" + file.getFileName() + "\": " + openerName + " could not be started");

    started.add (process.release());
    return juce::Result::ok();
}

void KivDesktopOpener::reapFinished()
{
    for (int i = started.size(); --i >= 0;)
        if (! started.getUnchecked (i)->isRunning())
            started.remove (i);
}
