#pragma once

#include "ui/shell/KivShowOnDisplayCallback.h"

// Implemented by sliders that report hover, drag and wheel to a display.
class KivSetOnDisplay
{
public:
    virtual ~KivSetOnDisplay() = default;
    // Not owned; null switches the reports off.
    virtual void setOnDisplay (KivShowOnDisplayCallback* callback) = 0;
};
