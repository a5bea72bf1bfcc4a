#pragma once

// A voice's view of its allocator: after a note start the voice reports the
// mute groups of its four layers so that other voices in the same groups fade
// out. Audio thread only.
class IVoiceNotifier
{
public:
    virtual ~IVoiceNotifier() = default;

    // groups points to four mute groups (0 = none) of the note just started
    // on voice voiceIndex.
    virtual void processMuteGroups (int* groups, int voiceIndex) = 0;
};
