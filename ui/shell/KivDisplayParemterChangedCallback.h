#pragma once

#include <juce_core/juce_core.h>

// Where every control reports the parameter it shows: its name and value text.
class KivDisplayParemterChangedCallback
{
public:
    virtual ~KivDisplayParemterChangedCallback() = default;
    virtual void showParameterValue (juce::String name, juce::String value) = 0;
};
