/*
 * Brings a zone's frame points and keys back into the range of its linked audio, and derives the
 * name shown for its sample.
 */
#include "samples/MappedSample.h"

void MappedSample::validate()
{
    if (length == 0)
        return;

    if (loopstartsample >= length || loopstartsample < 0)
        loopstartsample = 0;

    if (loopendsample >= length || loopendsample < 0)
        loopendsample = length - 1;

    if (startsample >= length || startsample < 0)
        startsample = length - 1;

    // Zero counts as out of range here too: with length 1000, an endsample of 0 becomes 999.
    if (endsample >= length || endsample <= 0)
        endsample = length - 1;

    for (auto* key : { &lowkey, &highkey, &rootkey })
        *key = juce::jlimit (0, 127, *key);

    if (lowkey > highkey)
        lowkey = highkey;
}

juce::String MappedSample::getSampleName() const
{
    if (! isromsample && url.isNotEmpty() && (url[0] == '~' || url[0] == '/'))
        return url.fromLastOccurrenceOf ("/", false, false);

    return url;
}
