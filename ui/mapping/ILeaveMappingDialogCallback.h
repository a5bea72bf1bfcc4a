#pragma once

// Told by a layer's mapping editor overlay after it has closed itself, so the
// owner can take over the mapping that was current in it. Message thread.
class ILeaveMappingDialogCallback
{
public:
    virtual ~ILeaveMappingDialogCallback() = default;
    virtual void leaveMappingDialog() = 0;
};
