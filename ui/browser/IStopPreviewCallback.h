#pragma once

// Told when the audition player has fallen silent. Message thread.
class IStopPreviewCallback
{
public:
    virtual void previewFinished() = 0;

protected:
    ~IStopPreviewCallback() = default;
};
