#pragma once

#include <cstdint>

// The small part of the CLAP event model that the processor's note-expression
// hooks read. The plug-in exports no CLAP entry point, so in this build the
// hooks are never called by a host; they exist so the processor's mapping of
// note expressions is defined and testable.
struct clap_event_header
{
    uint32_t size;     // size of the whole event, header included
    uint32_t time;     // sample offset within the block
    uint16_t space_id; // event space; 0 is the core space
    uint16_t type;     // event type within the space
    uint32_t flags;
};

constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;
constexpr uint16_t CLAP_EVENT_NOTE_EXPRESSION = 4;

enum
{
    CLAP_NOTE_EXPRESSION_VOLUME = 0,
    CLAP_NOTE_EXPRESSION_PAN = 1,
    CLAP_NOTE_EXPRESSION_TUNING = 2,
    CLAP_NOTE_EXPRESSION_VIBRATO = 3,
    CLAP_NOTE_EXPRESSION_EXPRESSION = 4,
    CLAP_NOTE_EXPRESSION_BRIGHTNESS = 5,
    CLAP_NOTE_EXPRESSION_PRESSURE = 6
};

struct clap_event_note_expression
{
    clap_event_header header;
    int32_t expression_id;
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};

// Capability base of a processor that can take CLAP events directly. Every
// capability defaults to "not supported".
class clap_juce_audio_processor_capabilities
{
public:
    virtual ~clap_juce_audio_processor_capabilities() = default;

    virtual bool supportsDirectEvent (uint16_t /*spaceId*/, uint16_t /*eventType*/) { return false; }
    virtual void handleDirectEvent (const clap_event_header* /*event*/, int /*sampleOffset*/) {}
};
