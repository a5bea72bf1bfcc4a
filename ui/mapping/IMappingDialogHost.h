#pragma once

class MappedSample;

// The editor as a layer's wave area sees it: the owner of the layers'
// mapping editor overlays. The wave area finds it among its parents.
// Message thread.
class IMappingDialogHost
{
public:
    virtual ~IMappingDialogHost() = default;

    // Opens the overlay of a layer (0..3) on `current` when given, else on
    // the mapping it showed last.
    virtual void openMappingDialog (int layer, MappedSample* current = nullptr) = 0;
    // Sets `current` to the mapping the layer's overlay shows (null when it
    // shows none); false, leaving it alone, while there are no overlays.
    // The caller holds the sample loader's lock.
    virtual bool getMappingDialogMapping (int layer, MappedSample*& current) = 0;
};
