#pragma once

#include <memory>
#include "ui/browser/IKivSelectFileOrPad.h"
#include "ui/mapping/ILeaveMappingDialogCallback.h"
#include "ui/mapping/MappingDialog.h"

// The editor's four mapping editor overlays, one per layer, built once with
// the editor and laid over its content component when opened. Whoever shows
// a layer's current mapping (the layer's wave view) registers as that
// overlay's leave callback and passes its mapping when it opens the overlay;
// the browser column, once built, is handed in with setBrowser. Until then
// both are silent stand-ins. Message thread.
class KivMappingDialogs
{
public:
    KivMappingDialogs (juce::Component& content, KivCore& core);

    MappingDialog& get (int layer) { return *dialogs[juce::jlimit (0, 3, layer)]; }

    // Opens the layer's overlay: selects `current` in it when given (else the
    // overlay keeps its own selection), sets the overlay flag, rebuilds the
    // view, starts its timers and puts it on top of the content component.
    void open (int layer, MappedSample* current = nullptr);

    // The overlay of a layer that is showing, or -1.
    int getOpenLayer() const;

    void setLeaveCallback (int layer, ILeaveMappingDialogCallback* callback)
    {
        leave[juce::jlimit (0, 3, layer)].target = callback;
    }
    void setBrowser (IKivSelectFileOrPad* target) { browser.target = target; }

    // The overlays' bounds: (6, 37, 998, h - 42) without the browser column,
    // (326, 37, 998, h - 42) with it.
    void resized();

private:
    struct LeaveForwarder : ILeaveMappingDialogCallback
    {
        void leaveMappingDialog() override
        {
            if (target != nullptr)
                target->leaveMappingDialog();
        }
        ILeaveMappingDialogCallback* target = nullptr;
    };

    struct BrowserForwarder : IKivSelectFileOrPad
    {
        void selectFile (juce::File file) override
        {
            if (target != nullptr)
                target->selectFile (file);
        }
        void setSelectedMappingIndex (int layer, int mapping) override
        {
            if (target != nullptr)
                target->setSelectedMappingIndex (layer, mapping);
        }
        IKivSelectFileOrPad* target = nullptr;
    };

    juce::Component& content;
    KivCore& core;
    BrowserForwarder browser;
    LeaveForwarder leave[4];
    std::unique_ptr<MappingDialog> dialogs[4];
};
