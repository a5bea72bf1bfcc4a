#pragma once

#include <juce_core/juce_core.h>

// What a favourite folder button asks of the navigation. Message thread.
class IFavoriteDirectoryCallback
{
public:
    virtual void favoriteClicked (juce::File directory) = 0;
    virtual void favoriteRemove (juce::File directory) = 0;
    virtual void showColorDialog (juce::File directory) = 0;

protected:
    ~IFavoriteDirectoryCallback() = default;
};
