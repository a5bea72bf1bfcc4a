#pragma once

// Told after the user's colours have changed (the colour dialog calls it on
// the editor).
class IKivColourComponent
{
public:
    virtual void colourChanged() = 0;

protected:
    ~IKivColourComponent() = default;
};
