#include "ui/editor/KivMessageBoxPresenters.h"
#include <juce_gui_basics/juce_gui_basics.h>
#include <cstdlib>
#include <mutex>

namespace
{
using OpenBoxes = juce::Array<juce::Component::SafePointer<juce::AlertWindow>>;

// Opens a box without waiting; `onResult` gets the chosen button's return
// value, 0 for a dismissal without a button. Message thread.
void openBox (OpenBoxes& openBoxes, const juce::String& title, const juce::String& text, juce::MessageBoxIconType icon,
              const juce::StringArray& buttons, std::function<void (int)> onResult)
{
    auto* window = new juce::AlertWindow (title, text, icon);

    // Return values are button index + 1.
    for (int i = 0; i < buttons.size(); ++i)
    {
        const bool last = i == buttons.size() - 1;
        window->addButton (buttons[i], i + 1,
                           last ? juce::KeyPress (juce::KeyPress::returnKey) : juce::KeyPress (juce::KeyPress::escapeKey));
    }

    window->setEscapeKeyCancels (true);

    // Forget boxes the user has closed.
    for (int i = openBoxes.size(); --i >= 0;)
        if (openBoxes.getReference (i).getComponent() == nullptr)
            openBoxes.remove (i);
    openBoxes.add (window);

    window->enterModalState (true,
                             juce::ModalCallbackFunction::create (
                                 [onResult] (int result)
                                 {
                                     if (onResult)
                                         onResult (result);
                                 }),
                             true);
}

void closeBoxes (OpenBoxes& openBoxes)
{
    // A box outliving its presenter would call back into freed code.
    for (auto& box : openBoxes)
        if (auto* window = box.getComponent())
            delete window;
    openBoxes.clear();
}
} // namespace

//==============================================================================
struct AlertWindowMissingSampleBoxPresenter::Impl
{
    OpenBoxes openBoxes;
};

AlertWindowMissingSampleBoxPresenter::AlertWindowMissingSampleBoxPresenter() : impl (std::make_unique<Impl>()) {}

AlertWindowMissingSampleBoxPresenter::~AlertWindowMissingSampleBoxPresenter() { closeBoxes (impl->openBoxes); }

bool AlertWindowMissingSampleBoxPresenter::hasDisplay()
{
    const char* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == 0)
        return false;

    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

void AlertWindowMissingSampleBoxPresenter::show (const MissingSamples::WarningBox& box, std::function<void (int)> onButton)
{
    // Message boxes belong to the message thread, and need a screen.
    if (! juce::MessageManager::existsAndIsCurrentThread() || ! hasDisplay())
        return;

    openBox (impl->openBoxes, box.title, box.message, juce::MessageBoxIconType::InfoIcon, box.buttons,
             [onButton] (int result)
             {
                 if (onButton)
                     onButton (result - 1);
             });
}

//==============================================================================
struct AlertWindowMessagePresenter::Impl
{
    // Messages posted to the message thread reach the boxes only while the
    // presenter lives.
    std::mutex mutex;
    bool alive = true;
    OpenBoxes openBoxes;
};

AlertWindowMessagePresenter::AlertWindowMessagePresenter() : impl (std::make_shared<Impl>()) {}

AlertWindowMessagePresenter::~AlertWindowMessagePresenter()
{
    {
        const std::lock_guard<std::mutex> g (impl->mutex);
        impl->alive = false;
    }
    closeBoxes (impl->openBoxes);
}

void AlertWindowMessagePresenter::showMessage (const juce::String& title, const juce::String& text)
{
    juce::MessageManager::callAsync (
        [weak = std::weak_ptr<Impl> (impl), title, text]
        {
            const auto state = weak.lock();
            if (state == nullptr || ! AlertWindowMissingSampleBoxPresenter::hasDisplay())
                return;

            {
                const std::lock_guard<std::mutex> g (state->mutex);
                if (! state->alive)
                    return;
            }

            // The presenter is deleted on this thread, so it stays alive while
            // the box opens.
            openBox (state->openBoxes, title, text, juce::MessageBoxIconType::WarningIcon, { "OK" }, {});
        });
}
