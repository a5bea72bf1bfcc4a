/*
 * Opens a file chooser without blocking and hands its result to the caller's callback, or passes
 * the whole request to the launcher when one is set.
 */
#include "ui/browser/KivAsyncFileChooser.h"

KivAsyncFileChooser::~KivAsyncFileChooser() = default;

void KivAsyncFileChooser::launch (const Request& request, Callback callback)
{
    lastRequest = request;

    if (launcher)
    {
        launcher (request, std::move (callback));
        return;
    }

    // Destroying the previous chooser closes it without an answer.
    fileChooser = std::make_unique<juce::FileChooser> (request.title, request.start, request.filter, true, false, nullptr);
    fileChooser->launchAsync (request.flags,
                              [cb = std::move (callback)] (const juce::FileChooser& chooser)
                              {
                                  // An empty callback is allowed; calling it unchecked would
                                  // throw.
                                  if (cb)
                                      cb (chooser.getResult());
                              });
}
