// A stand-in for the MTS-ESP shared library, used by the microtuning tests.
// It exports the entry points the client looks up (with the signatures in
// platform/mts/README.md) and plays the part of a connected master whose
// tuning the tests control through the extra "StandIn_" functions.
//
// Default tuning: note n is detuned by detuneCents(n), a fixed pattern of
// -40 to +50 cents; channel tables (multi-channel tuning) are off.

#include <cmath>
#include <cstring>

#define KIV_STANDIN_EXPORT extern "C" __attribute__ ((visibility ("default")))

namespace
{
double detuneCents (int note) { return (double) ((note * 7) % 10 - 4) * 10.0; }

struct StandInState
{
    double table[128];
    double channelTables[16][128];
    bool useChannel[16];
    bool hasMaster;
    bool filtered[128];
    char scaleName[300];
    bool scaleNameNull;
    int registeredClients;
    int registerCalls;

    void reset()
    {
        for (int n = 0; n < 128; ++n)
        {
            table[n] = 440.0 * std::pow (2.0, ((double) n - 69.0 + detuneCents (n) / 100.0) / 12.0);
            filtered[n] = false;
        }
        for (int c = 0; c < 16; ++c)
        {
            useChannel[c] = false;
            for (int n = 0; n < 128; ++n)
                channelTables[c][n] = table[n];
        }
        hasMaster = true;
        std::strcpy (scaleName, "Stand-in 19 EDO");
        scaleNameNull = false;
        registeredClients = 0;
        registerCalls = 0;
    }

    StandInState() { reset(); }
};

StandInState state;
} // namespace

KIV_STANDIN_EXPORT void MTS_RegisterClient()
{
    ++state.registeredClients;
    ++state.registerCalls;
}
KIV_STANDIN_EXPORT void MTS_DeregisterClient() { --state.registeredClients; }
KIV_STANDIN_EXPORT bool MTS_HasMaster() { return state.hasMaster; }

KIV_STANDIN_EXPORT bool MTS_ShouldFilterNote (int note) { return note >= 0 && note < 128 && state.filtered[note]; }

KIV_STANDIN_EXPORT bool MTS_ShouldFilterNoteMultiChannel (int note, int channel)
{
    return channel >= 0 && channel < 16 && MTS_ShouldFilterNote (note);
}

KIV_STANDIN_EXPORT const double* MTS_GetTuningTable() { return state.table; }

KIV_STANDIN_EXPORT const double* MTS_GetMultiChannelTuningTable (int channel)
{
    return channel >= 0 && channel < 16 ? state.channelTables[channel] : state.table;
}

KIV_STANDIN_EXPORT bool MTS_UseMultiChannelTuning (int channel)
{
    return channel >= 0 && channel < 16 && state.useChannel[channel];
}

KIV_STANDIN_EXPORT const char* MTS_GetScaleName() { return state.scaleNameNull ? nullptr : state.scaleName; }

// Test controls.
KIV_STANDIN_EXPORT void StandIn_Reset() { state.reset(); }
KIV_STANDIN_EXPORT void StandIn_SetHasMaster (bool connected) { state.hasMaster = connected; }
KIV_STANDIN_EXPORT double StandIn_GetDetuneCents (int note) { return detuneCents (note); }

KIV_STANDIN_EXPORT void StandIn_SetNoteFrequency (int note, double hz)
{
    if (note >= 0 && note < 128)
        state.table[note] = hz;
}

KIV_STANDIN_EXPORT void StandIn_SetChannelNoteFrequency (int channel, int note, double hz)
{
    if (channel >= 0 && channel < 16 && note >= 0 && note < 128)
    {
        state.channelTables[channel][note] = hz;
        state.useChannel[channel] = true;
    }
}

KIV_STANDIN_EXPORT void StandIn_SetFiltered (int note, bool filtered)
{
    if (note >= 0 && note < 128)
        state.filtered[note] = filtered;
}

// A null name makes MTS_GetScaleName answer null; longer names are cut.
KIV_STANDIN_EXPORT void StandIn_SetScaleName (const char* name)
{
    state.scaleNameNull = (name == nullptr);
    if (name != nullptr)
    {
        std::strncpy (state.scaleName, name, sizeof (state.scaleName) - 1);
        state.scaleName[sizeof (state.scaleName) - 1] = 0;
    }
}

KIV_STANDIN_EXPORT int StandIn_GetRegisteredClients() { return state.registeredClients; }
KIV_STANDIN_EXPORT int StandIn_GetRegisterCalls() { return state.registerCalls; }
