#pragma once

class MappedSample;

// What a row of the missing-sample dialog asks of the dialog. Message thread.
class ISetDataProvider
{
public:
    virtual ~ISetDataProvider() = default;

    virtual void browseSample (MappedSample* mapping) = 0;
    virtual void browseFolderSample (MappedSample* mapping) = 0;
    virtual void clearSample (MappedSample* mapping) = 0;
};
