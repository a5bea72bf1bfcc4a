#pragma once

// What the preview strip asks of the browser column. Message thread.
class IPlaySampleCallback
{
public:
    virtual void play (float volume) = 0;
    virtual void stop() = 0;
    virtual void previewEnabled (bool on) = 0;
    virtual void setOriginalPreviewSample() = 0;
    virtual void restoreOriginalPreviewSample() = 0;

protected:
    ~IPlaySampleCallback() = default;
};
