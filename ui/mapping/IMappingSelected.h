#pragma once

// Told by a layer's wave view whenever the layer's current mapping changes,
// with the mapping's index in the layer's list. Message thread.
class IMappingSelected
{
public:
    virtual void setSelectedMappingIndex (int index) = 0;

protected:
    ~IMappingSelected() = default;
};
