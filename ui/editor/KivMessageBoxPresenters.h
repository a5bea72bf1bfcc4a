#pragma once

#include <memory>
#include "samples/MissingSamples.h"
#include "state/KivStateTracker.h"

// The message boxes of the editor. The editor hands these to the processor's
// state operations and missing-sample warning while it is open; every box
// still open, and every message still on its way to the message thread, goes
// with the presenter.

// The missing-sample box: the framework's asynchronous alert window, on the
// message thread, and only when there is a display to show it on. Boxes still
// open when the presenter goes are closed without an answer.
class AlertWindowMissingSampleBoxPresenter : public IMissingSampleBoxPresenter
{
public:
    AlertWindowMissingSampleBoxPresenter();
    ~AlertWindowMissingSampleBoxPresenter() override;

    void show (const MissingSamples::WarningBox& box, std::function<void (int)> onButton) override;

    static bool hasDisplay();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// A warning box with one "OK" button for the messages of the state
// operations. showMessage may be called on any thread; the box opens on the
// message thread.
class AlertWindowMessagePresenter : public IKivMessagePresenter
{
public:
    AlertWindowMessagePresenter();
    ~AlertWindowMessagePresenter() override;

    void showMessage (const juce::String& title, const juce::String& text) override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl;
};
