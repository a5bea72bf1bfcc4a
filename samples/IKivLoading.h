#pragma once

// The bracket around every structural change of a player's mapping model:
// setLoading (true, stopVoices) opens one level of the processor's nested
// processing suspension, setLoading (false, false) closes it.
class IKivLoading
{
public:
    virtual ~IKivLoading() = default;
    virtual void setLoading (bool suspend, bool stopVoices) = 0;
};
