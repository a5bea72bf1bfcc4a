// VST 2.4 interface for kivhost: FST's declarations with two structs laid out
// the way hosts and plug-ins in the wild expect them.
//
// JUCE's hosting code sizes a speaker arrangement as a struct that ends in a
// fixed array of 8 speakers and copies that many into it; FST declares the
// array open-ended, so a plug-in whose layout JUCE has to guess gets its heap
// overrun. FST's pin properties also lack the 48 reserved bytes at the end
// that plug-ins fill in. Both structs are renamed out of the way while FST is
// read, and declared here with the full layout.
//
// JUCE includes this header inside its namespace Vst2; it is put first on
// kivhost's include path only, the plug-in's wrapper keeps FST's own.
#pragma once

#define VstSpeakerArrangement fstOpenVstSpeakerArrangement
#define VstPinProperties fstShortVstPinProperties
#include <pluginterfaces/fst/aeffect.h>
#include <pluginterfaces/fst/aeffectx.h>
#undef VstSpeakerArrangement
#undef VstPinProperties

struct VstSpeakerArrangement
{
    VstInt32 type;
    VstInt32 numChannels;
    VstSpeakerProperties speakers[8];
};

struct VstPinProperties
{
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
    char future[48];
};

static_assert (sizeof (VstSpeakerProperties) == 112, "VST speaker properties must be 112 bytes");
static_assert (sizeof (VstSpeakerArrangement) == 8 + 8 * 112, "VST speaker arrangement must hold 8 speakers");
static_assert (sizeof (VstPinProperties) == 128, "VST pin properties must be 128 bytes");
