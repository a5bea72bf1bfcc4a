/*
 * Pins down the parameter list a host sees by comparing a freshly built core with a table written
 * out by hand, then checks the lookups by id and index, the program state after construction and
 * the reset to defaults. The core builds the list in its constructor, and the tests reach it both
 * as the host does, through the processor, and through the params object; the two views must give
 * the same objects. Reset is tested last, since it relies on defaults the table has already fixed.
 */
#include <gtest/gtest.h>
#include "core/processor/KivCore.h"

namespace
{
// What is expected of one parameter. The minimum, interval and skew aren't fields because they are
// the same in the whole table, and the test compares them with constants.
struct Row
{
    // The position in the processor's parameter list. The rest of the code uses these numbers
    // directly, for instance to step from layer to layer, so inserting a row in the middle would
    // shift the meaning of each index after it.
    int index;
    // The key for lookups, compared with case: "lowPassa" is found, "lowpassa" isn't. It has to be
    // unique, since looking an id up must lead back to its own row.
    const char* id;
    // The display text, which need not be unique: "Start" belongs to both 194 and 196, and the
    // reserved rows share "-".
    const char* name;
    // The top of the parameter's own range. It is 1 for continuous controls and switches alike;
    // lists have their last entry here, such as 12 for filtermode.
    float maximum;
    // Given in the parameter's own range, not normalised: numvoices has 4, which a host sees as 4
    // / 11 = 0.364.
    float defaultValue;
    // In JUCE a meta parameter is one that may change other parameters, and hosts are told so.
    bool meta;
    // Independent of meta, so each combination of the two can occur: sampleloopstarta is both,
    // modulationsamplestretcha neither.
    bool automatable;
};

// Every parameter the host sees, in host order: index, id, name, maximum
// (the minimum is 0), default, meta, automatable. Written out here rather
// than read from the table the code is built from, so that a changed row
// there shows up as a failure.
const Row rows[] {
    { 0, "modulation", "modulation", 1.0f, 0.0f, false, true },
    { 1, "volume", "Main Volume", 1.0f, 0.5f, false, true },
    { 2, "portamentomode", "Portamento Mode", 2.0f, 0.0f, false, true },
    { 3, "portamentointensity", "Portamento Intensity", 1.0f, 0.0f, false, true },
    { 4, "numvoices", "Number Of Voices", 11.0f, 4.0f, false, true },
    { 5, "polymode", "Poly Mode", 1.0f, 1.0f, false, true },
    { 6, "panic", "Panic", 1.0f, 0.0f, false, true },
    { 7, "filtercutoff", "Cutoff", 1.0f, 1.0f, false, true },
    { 8, "filterresonance", "Resonance", 1.0f, 0.0f, false, true },
    { 9, "filtermode", "FilterMode", 12.0f, 0.0f, false, true },
    { 10, "filterkeyboardvalue", "FilterKeyboard", 1.0f, 0.5f, false, true },
    { 11, "filterenvelope", "FilterEnvelope", 1.0f, 0.5f, false, true },
    { 12, "filterlayera", "FilterLayer A", 1.0f, 0.0f, false, true },
    { 13, "filterlayerb", "FilterLayer B", 1.0f, 0.0f, false, true },
    { 14, "filterlayerc", "FilterLayer C", 1.0f, 0.0f, false, true },
    { 15, "filterlayerd", "FilterLayer D", 1.0f, 0.0f, false, true },
    { 16, "lfophase1", "Lfo Phase 1", 1.0f, 0.0f, false, true },
    { 17, "lfophase2", "Lfo Phase 2", 1.0f, 0.0f, false, true },
    { 18, "lfophase3", "Lfo Phase 3", 1.0f, 0.0f, false, true },
    { 19, "globalvelocity", "Global Velocity", 1.0f, 0.0f, false, true },
    { 20, "portamentotime", "Portamento Time", 1.0f, 0.0f, false, true },
    { 21, "paramReserved24", "-", 1.0f, 0.0f, false, true },
    { 22, "paramReserved34", "-", 1.0f, 0.0f, false, true },
    { 23, "paramReserved44", "-", 1.0f, 0.0f, false, true },
    { 24, "samplejitter", "Sample Jitter", 1.0f, 0.0f, false, true },
    { 25, "lforate1", "Rate Lfo1", 1.0f, 0.3f, false, true },
    { 26, "lfowaveform1", "Waveform Lfo1", 4.0f, 0.0f, false, true },
    { 27, "lfotrigger1", "Trigger Lfo1", 1.0f, 0.0f, false, true },
    { 28, "lfosync1", "Sync Lfo1", 1.0f, 0.0f, false, true },
    { 29, "lforate2", "Rate Lfo2", 1.0f, 0.3f, false, true },
    { 30, "lfowaveform2", "Waveform Lfo2", 4.0f, 0.0f, false, true },
    { 31, "lfotrigger2", "Trigger Lfo2", 1.0f, 0.0f, false, true },
    { 32, "lfosync2", "Sync Lfo2", 1.0f, 0.0f, false, true },
    { 33, "lforate3", "Rate Lfo3", 1.0f, 0.3f, false, true },
    { 34, "lfowaveform3", "Waveform Lfo3", 4.0f, 0.0f, false, true },
    { 35, "lfotrigger3", "Trigger Lfo3", 1.0f, 0.0f, false, true },
    { 36, "lfosync3", "Sync Lfo3", 1.0f, 0.0f, false, true },
    { 37, "adsrampattack", "A Env1", 1.0f, 0.0f, false, true },
    { 38, "adsramphold", "H Env1", 1.0f, 0.0f, false, true },
    { 39, "adsrampdecay", "D Env1", 1.0f, 0.0f, false, true },
    { 40, "adsrampsustain", "S Env1", 1.0f, 1.0f, false, true },
    { 41, "adsramprelease", "R Env1", 1.0f, 0.0f, false, true },
    { 42, "adsrvcfattack", "A Env2", 1.0f, 0.0f, false, true },
    { 43, "adsrvcfhold", "H Env2", 1.0f, 0.0f, false, true },
    { 44, "adsrvcfdecay", "D Env2", 1.0f, 0.0f, false, true },
    { 45, "adsrvcfsustain", "S Env2", 1.0f, 1.0f, false, true },
    { 46, "adsrvcfrelease", "R Env2", 1.0f, 0.0f, false, true },
    { 47, "adsrmodattack", "A Env3", 1.0f, 0.0f, false, true },
    { 48, "adsrmodhold", "H Env3", 1.0f, 0.0f, false, true },
    { 49, "adsrmoddecay", "D Env3", 1.0f, 0.0f, false, true },
    { 50, "adsrmodsustain", "S Env3", 1.0f, 1.0f, false, true },
    { 51, "adsrmodrelease", "R Env3", 1.0f, 0.0f, false, true },
    { 52, "samplebits", "Bits", 1.0f, 1.0f, false, true },
    { 53, "samplesamplerate", "SampleRate", 1.0f, 1.0f, false, true },
    { 54, "samplefilteroff", "Filter Off", 1.0f, 0.0f, false, true },
    { 55, "samplehiss", "Hiss", 1.0f, 0.0f, false, true },
    { 56, "samplesaturation", "Saturation", 1.0f, 0.0f, false, true },
    { 57, "sampledacvolume", "Dac Volume", 1.0f, 1.0f, false, true },
    { 58, "sampleresamplermode", "Dac Mode", 5.0f, 0.0f, false, true },
    { 59, "sampleenableda", "Enabled Layer A", 1.0f, 1.0f, false, true },
    { 60, "samplestretchfollowa", "Not Used A", 2.0f, 0.0f, false, true },
    { 61, "layertransposea", "Transpose A", 1.0f, 0.5f, false, true },
    { 62, "samplevolumea", "Volume A", 1.0f, 0.5f, false, true },
    { 63, "samplepana", "Pan A", 1.0f, 0.5f, false, true },
    { 64, "samplestretcha", "Sample Stretch A", 1.0f, 0.5f, false, true },
    { 65, "adsrampcrush", "Adsr Amp Digital", 1.0f, 0.0f, false, true },
    { 66, "adsrvcfcrush", "Adsr Vcf Digital", 1.0f, 0.0f, false, true },
    { 67, "adsrmodcrush", "Adsr Mod Digital", 1.0f, 0.0f, false, true },
    { 68, "oneshot", "Adsr Amp One Shot", 1.0f, 0.0f, false, true },
    { 69, "lowPassa", "Filter A", 1.0f, 0.0f, false, true },
    { 70, "highPassa", "High Pass A", 1.0f, 0.0f, false, true },
    { 71, "sampletunea", "Tune A", 1.0f, 0.5f, false, true },
    { 72, "samplefinetunea", "Fine Tune A", 1.0f, 0.5f, false, true },
    { 73, "samplestarta", "Sample Start A", 1.0f, 0.0f, false, true },
    { 74, "sampleenda", "Sample End A", 1.0f, 0.0f, false, true },
    { 75, "samplestretchsizea", "Stretch Size A", 1.0f, 0.5f, false, true },
    { 76, "sampleloopstarta", "Loop Start A", 1.0f, 0.0f, true, true },
    { 77, "sampleloopenda", "Loop End A", 1.0f, 0.0f, true, true },
    { 78, "sampleloopfadea", "Fade A", 1.0f, 0.0f, false, true },
    { 79, "sampledelaya", "Delay A", 1.0f, 0.0f, false, true },
    { 80, "sampleenabledb", "Enabled Layer B", 1.0f, 0.0f, false, true },
    { 81, "samplestretchfollowb", "Not used B", 2.0f, 0.0f, false, true },
    { 82, "layertransposeb", "Transpose B", 1.0f, 0.5f, false, true },
    { 83, "samplevolumeb", "Volume B", 1.0f, 0.5f, false, true },
    { 84, "samplepanb", "Pan B", 1.0f, 0.5f, false, true },
    { 85, "samplestretchb", "Sample Stretch B", 1.0f, 0.5f, false, true },
    { 86, "lfounipolar1", "Lfo 1 Unipolar", 1.0f, 0.0f, false, true },
    { 87, "lfounipolar2", "Lfo 2 Unipolar", 1.0f, 0.0f, false, true },
    { 88, "lfounipolar3", "Lfo 3 Unipolar", 1.0f, 0.0f, false, true },
    { 89, "reserved0b", "-", 1.0f, 0.0f, false, true },
    { 90, "lowPassb", "Filter B", 1.0f, 0.0f, true, false },
    { 91, "highPassb", "High Pass B", 1.0f, 0.0f, true, false },
    { 92, "sampletuneb", "Tune B", 1.0f, 0.5f, false, true },
    { 93, "samplefinetuneb", "Fine Tune B", 1.0f, 0.5f, false, true },
    { 94, "samplestartb", "Sample Start B", 1.0f, 0.0f, false, true },
    { 95, "sampleendb", "Sample End B", 1.0f, 0.0f, false, true },
    { 96, "samplestretchsizeb", "Stretch Size B", 1.0f, 0.5f, false, true },
    { 97, "sampleloopstartb", "Loop Start B", 1.0f, 0.0f, true, true },
    { 98, "sampleloopendb", "Loop End B", 1.0f, 0.0f, true, true },
    { 99, "sampleloopfadeb", "Fade B", 1.0f, 0.0f, false, true },
    { 100, "sampledelayb", "Delay B", 1.0f, 0.0f, false, true },
    { 101, "sampleenabledc", "Enabled Layer C", 1.0f, 0.0f, false, true },
    { 102, "samplestretchfollowc", "Not used C", 2.0f, 0.0f, false, true },
    { 103, "layertransposec", "Transpose C", 1.0f, 0.5f, false, true },
    { 104, "samplevolumec", "Volume C", 1.0f, 0.5f, false, true },
    { 105, "samplepanc", "Pan C", 1.0f, 0.5f, false, true },
    { 106, "samplestretchc", "Sample Stretch C", 1.0f, 0.5f, false, true },
    { 107, "resonancea", "Resonance A", 1.0f, 0.0f, true, false },
    { 108, "resonanceb", "Resonance B", 1.0f, 0.0f, true, false },
    { 109, "resonancec", "Resonance C", 1.0f, 0.0f, true, false },
    { 110, "resonanced", "Resonance D", 1.0f, 0.0f, true, false },
    { 111, "lowPassc", "Filter C", 1.0f, 0.0f, true, false },
    { 112, "highPassc", "High Pass C", 1.0f, 0.0f, true, false },
    { 113, "sampletunec", "Tune C", 1.0f, 0.5f, false, true },
    { 114, "samplefinetunec", "Fine Tune C", 1.0f, 0.5f, false, true },
    { 115, "samplestartc", "Sample Start C", 1.0f, 0.0f, false, true },
    { 116, "sampleendc", "Sample End C", 1.0f, 0.0f, false, true },
    { 117, "samplestretchsizec", "Stretch Size C", 1.0f, 0.5f, false, true },
    { 118, "sampleloopstartc", "Loop Start C", 1.0f, 0.0f, true, true },
    { 119, "sampleloopendc", "Loop End C", 1.0f, 0.0f, true, true },
    { 120, "sampleloopfadec", "Fade C", 1.0f, 0.0f, false, true },
    { 121, "sampledelayc", "Delay C", 1.0f, 0.0f, false, true },
    { 122, "sampleenabledd", "Enabled Layer D", 1.0f, 0.0f, false, true },
    { 123, "samplestretchfollowd", "Not used D", 2.0f, 0.0f, false, true },
    { 124, "layertransposed", "Transpose D", 1.0f, 0.5f, false, true },
    { 125, "samplevolumed", "Volume D", 1.0f, 0.5f, false, true },
    { 126, "samplepand", "Pan D", 1.0f, 0.5f, false, true },
    { 127, "samplestretchd", "Sample Stretch D", 1.0f, 0.5f, false, true },
    { 128, "filtermodea", "Filter Mode A", 5.0f, 0.0f, true, true },
    { 129, "filtermodeb", "Filter Mode B", 5.0f, 0.0f, true, true },
    { 130, "filtermodec", "Filter Mode C", 5.0f, 0.0f, true, true },
    { 131, "filtermoded", "Filter Mode D", 5.0f, 0.0f, true, true },
    { 132, "lowPassd", "Filter D", 1.0f, 0.0f, true, false },
    { 133, "highPassd", "High Pass D", 1.0f, 0.0f, true, false },
    { 134, "sampletuned", "Tune D", 1.0f, 0.5f, false, true },
    { 135, "samplefinetuned", "Fine Tune D", 1.0f, 0.5f, false, true },
    { 136, "samplestartd", "Sample Start D", 1.0f, 0.0f, false, true },
    { 137, "sampleendd", "Sample End D", 1.0f, 0.0f, false, true },
    { 138, "samplestretchsized", "Stretch Size D", 1.0f, 0.5f, false, true },
    { 139, "sampleloopstartd", "Loop Start D", 1.0f, 0.0f, true, true },
    { 140, "sampleloopendd", "Loop End D", 1.0f, 0.0f, true, true },
    { 141, "sampleloopfaded", "Fade D", 1.0f, 0.0f, false, true },
    { 142, "sampledelayd", "Delay D", 1.0f, 0.0f, false, true },
    { 143, "effecteq1enabled", "Eq On", 1.0f, 0.0f, false, true },
    { 144, "effecteq1freq", "Eq Freq", 1.0f, 0.5f, false, true },
    { 145, "effecteq1amount", "Eq Amount", 1.0f, 0.5f, false, true },
    { 146, "effecteq1q", "Eq Q", 1.0f, 0.5f, false, true },
    { 147, "effectreverbon", "Reverb On", 1.0f, 0.0f, false, true },
    { 148, "effectreverbamount", "Reverb Amount", 1.0f, 0.5f, false, true },
    { 149, "effectreverbdelay", "Reverb Delay", 1.0f, 0.0f, false, true },
    { 150, "effectreverbsize", "Reverb Size", 1.0f, 0.5f, false, true },
    { 151, "effectreverblow", "Reverb Low", 1.0f, 1.0f, false, true },
    { 152, "effectreverbhigh", "Reverb High", 1.0f, 0.0f, false, true },
    { 153, "effectdelayon", "Delay On", 1.0f, 0.0f, false, true },
    { 154, "effectdelaysync", "Delay Sync", 1.0f, 0.0f, true, true },
    { 155, "effectdelayamount", "Delay Amount", 1.0f, 0.5f, false, true },
    { 156, "effectdelaytime", "Delay Time", 1.0f, 0.5f, true, true },
    { 157, "effectdelaytimespread", "Delay Time Spread", 1.0f, 0.5f, false, true },
    { 158, "effectdelayspread", "Delay Spread", 1.0f, 0.0f, false, true },
    { 159, "effectdelaydepth", "Delay Depth", 1.0f, 0.0f, false, true },
    { 160, "effectdelayrate", "Delay Rate", 1.0f, 0.0f, false, true },
    { 161, "effectdelayfeedback", "Delay Feedback", 1.0f, 0.5f, false, true },
    { 162, "effectdelaylow", "Delay Low", 1.0f, 1.0f, false, true },
    { 163, "effectdelayhigh", "Delay High", 1.0f, 0.0f, false, true },
    { 164, "mastertune", "Master Tune", 1.0f, 0.5f, false, true },
    { 165, "sampleasymemuii", "Bias", 1.0f, 1.0f, false, true },
    { 166, "parammodmatrix0", "P1", 1.0f, 0.0f, false, true },
    { 167, "parammodmatrix1", "P2", 1.0f, 0.0f, false, true },
    { 168, "parammodmatrix2", "P3", 1.0f, 0.5f, false, true },
    { 169, "parammodmatrix3", "P4", 1.0f, 0.5f, false, true },
    { 170, "mod_amount_index_start", "Matrix 0", 1.0f, 0.5f, false, true },
    { 171, "mod_amount_index_start_1", "Matrix 1", 1.0f, 0.5f, false, true },
    { 172, "mod_amount_index_start_2", "Matrix 2", 1.0f, 0.5f, false, true },
    { 173, "mod_amount_index_start_3", "Matrix 3", 1.0f, 0.5f, false, true },
    { 174, "mod_amount_index_start_4", "Matrix 4", 1.0f, 0.5f, false, true },
    { 175, "mod_amount_index_start_5", "Matrix 5", 1.0f, 0.5f, false, true },
    { 176, "mod_amount_index_start_6", "Matrix 6", 1.0f, 0.5f, false, true },
    { 177, "mod_amount_index_start_7", "Matrix 7", 1.0f, 0.5f, false, true },
    { 178, "mod_amount_index_start_8", "Matrix 8", 1.0f, 0.5f, false, true },
    { 179, "mod_amount_index_start_9", "Matrix 9", 1.0f, 0.5f, false, true },
    { 180, "sampleadcq", "ADC Q", 1.0f, 1.0f, false, true },
    { 181, "sampledacq", "DAC Q", 1.0f, 1.0f, false, true },
    { 182, "velocitycurve", "Velocity Curve", 1.0f, 0.5f, false, true },
    { 183, "effecteqhp", "Effect HP", 1.0f, 0.0f, false, true },
    { 184, "chorusenabled", "Chorus On", 1.0f, 0.0f, false, true },
    { 185, "chorusone", "Chorus I", 1.0f, 0.0f, false, true },
    { 186, "chorustwo", "Chorus II", 1.0f, 0.0f, false, true },
    { 187, "globalpitchbendrange", "Global Pitch Bend Range", 1.0f, 0.0f, false, true },
    { 188, "includewaveinpreset", "Embed Wave In Preset", 1.0f, 0.0f, false, true },
    { 189, "presetup", "next preset", 1.0f, 0.0f, true, true },
    { 190, "presetdown", "previous preset", 1.0f, 0.0f, true, true },
    { 191, "pitchwheel", "pitch wheel", 1.0f, 0.5f, true, false },
    { 192, "modulationwheel", "modulation wheel", 1.0f, 0.0f, true, false },
    { 193, "mpeEnabled", "MPE enabled", 1.0f, 0.0f, false, true },
    { 194, "samplestartui", "Start", 1.0f, 0.0f, false, true },
    { 195, "sampleendui", "End", 1.0f, 0.0f, false, true },
    { 196, "sampleloopstartui", "Start", 1.0f, 0.0f, false, true },
    { 197, "sampleloopendui", "End", 1.0f, 0.0f, false, true },
    { 198, "grainpositionspreada", "Grain Rnd Pos A", 1.0f, 0.0f, true, false },
    { 199, "grainpositionspreadb", "Grain Rnd Pos B", 1.0f, 0.0f, true, false },
    { 200, "grainpositionspreadc", "Grain Rnd Pos C", 1.0f, 0.0f, true, false },
    { 201, "grainpositionspreadd", "Grain Rnd Pos D", 1.0f, 0.0f, true, false },
    { 202, "grainpitchspreada", "Grain Rnd Pitch A", 1.0f, 0.0f, true, false },
    { 203, "grainpitchspreadb", "Grain Rnd Pitch B", 1.0f, 0.0f, true, false },
    { 204, "grainpitchspreadc", "Grain Rnd Pitch C", 1.0f, 0.0f, true, false },
    { 205, "grainpitchspreadd", "Grain Rnd Pitch D", 1.0f, 0.0f, true, false },
    { 206, "graindensitya", "Grain Density A", 1.0f, 0.0f, true, false },
    { 207, "graindensityb", "Grain Density B", 1.0f, 0.0f, true, false },
    { 208, "graindensityc", "Grain Density C", 1.0f, 0.0f, true, false },
    { 209, "graindensityd", "Grain Density D", 1.0f, 0.0f, true, false },
    { 210, "grainstereospreada", "Grain Rnd Pan A", 1.0f, 0.0f, true, false },
    { 211, "grainstereospreadb", "Grain Rnd Pan B", 1.0f, 0.0f, true, false },
    { 212, "grainstereospreadc", "Grain Rnd Pan C", 1.0f, 0.0f, true, false },
    { 213, "grainstereospreadd", "Grain Rnd Pan D", 1.0f, 0.0f, true, false },
    { 214, "grainwindowtypea", "Grain Window A", 1.0f, 0.0f, true, false },
    { 215, "grainwindowtypeb", "Grain Window B", 1.0f, 0.0f, true, false },
    { 216, "grainwindowtypec", "Grain Window C", 1.0f, 0.0f, true, false },
    { 217, "grainwindowtyped", "Grain Window D", 1.0f, 0.0f, true, false },
    { 218, "graindirectiona", "Grain Direction A", 1.0f, 0.0f, true, false },
    { 219, "graindirectionb", "Grain Direction B", 1.0f, 0.0f, true, false },
    { 220, "graindirectionc", "Grain Direction C", 1.0f, 0.0f, true, false },
    { 221, "graindirectiond", "Grain Direction D", 1.0f, 0.0f, true, false },
    { 222, "grainrandomoctavea", "Grain Rnd Oct A", 1.0f, 0.0f, true, false },
    { 223, "grainrandomoctaveb", "Grain Rnd Oct B", 1.0f, 0.0f, true, false },
    { 224, "grainrandomoctavec", "Grain Rnd Oct C", 1.0f, 0.0f, true, false },
    { 225, "grainrandomoctaved", "Grain Rnd Oct D", 1.0f, 0.0f, true, false },
    { 226, "midilearn", "Midi Learn", 1.0f, 0.0f, false, true },
    { 227, "midilearndelete", "Midi Learn Delete", 1.0f, 0.0f, false, true },
    { 228, "midilearnlock", "Lock Midi CC's", 1.0f, 0.0f, false, true },
    { 229, "filterlock", "Filter Lock", 1.0f, 0.0f, false, true },
    { 230, "masterlock", "Master Lock", 1.0f, 0.0f, false, true },
    { 231, "matrixlock", "Matrix Lock", 1.0f, 0.0f, false, true },
    { 232, "daclock", "DAC Lock", 1.0f, 0.0f, false, true },
    { 233, "eqlock", "EQ Lock", 1.0f, 0.0f, false, true },
    { 234, "delaylock", "Delay Lock", 1.0f, 0.0f, false, true },
    { 235, "reverblock", "Reverb Lock", 1.0f, 0.0f, false, true },
    { 236, "choruslock", "Chorus Lock", 1.0f, 0.0f, false, true },
    { 237, "modulationsamplestretcha", "Stretch A", 1.0f, 0.0f, false, false },
    { 238, "modulationsamplestretchb", "Stretch B", 1.0f, 0.0f, false, false },
    { 239, "modulationsamplestretchc", "Stretch C", 1.0f, 0.0f, false, false },
    { 240, "modulationsamplestretchd", "Stretch D", 1.0f, 0.0f, false, false },
    { 241, "modulationsamplestretchsizea", "Stretch Size A", 1.0f, 0.0f, false, false },
    { 242, "modulationsamplestretchsizeb", "Stretch Size B", 1.0f, 0.0f, false, false },
    { 243, "modulationsamplestretchsizec", "Stretch Size C", 1.0f, 0.0f, false, false },
    { 244, "modulationsamplestretchsized", "Stretch Size D", 1.0f, 0.0f, false, false },
    { 245, "mtsenabled", "MTS Microtuning Active", 1.0f, 0.0f, true, true },
};
} // namespace

// Compares the table with the live parameters in both directions, from index to properties and
// from id back to index. A row that was added, removed, moved or edited on one side alone fails
// here, and the trace names its id.
TEST (ParameterTable, EveryRowIsCreatedInOrderWithItsProperties)
{
    KivCore core;
    auto& hostParams = core.getParameters();
    // Asserted rather than expected: with a different count the rows would be compared with the
    // wrong parameters and one missing entry would bury the output in follow-on failures.
    ASSERT_EQ (hostParams.size(), 246);
    // The count is checked in the host's list, in the params object and, below, in the table
    // itself, so that a row left out of the table can't go unnoticed by the loop.
    ASSERT_EQ (core.params->parameterCount, 246);
    ASSERT_EQ (std::size (rows), (size_t) 246);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        // The host's list holds base class pointers; id, range and default need the float
        // parameter. The cast gives null for another parameter type or an index outside the list.
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (hostParams[row.index]);
        // Ends the test on null, since the lines below dereference the pointer.
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->paramID, juce::String (row.id));
        // The argument is the longest name wanted; 100 is well above the longest in the table, so
        // nothing is cut off.
        EXPECT_EQ (p->getName (100), juce::String (row.name));
        EXPECT_EQ (p->range.start, 0.0f);
        EXPECT_EQ (p->range.end, row.maximum);
        // An interval of 0 means the range doesn't snap, even for lists: filtermode can hold 6.6,
        // and rounding it to 7 is left to the code that shapes the value.
        EXPECT_EQ (p->range.interval, 0.0f);
        // A skew of 1 makes the conversion linear, so with a minimum of 0 the normalised value is
        // simply value / maximum. The default check below relies on that.
        EXPECT_EQ (p->range.skew, 1.0f);
        // Called through the base class, where getDefaultValue is public; AudioParameterFloat
        // overrides it privately. The result is normalised, so the table's default is divided by
        // the maximum: 4 / 11 for numvoices, 0.5 / 1 for volume.
        EXPECT_FLOAT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), row.defaultValue / row.maximum);
        EXPECT_EQ (p->isMetaParameter(), row.meta);
        EXPECT_EQ (p->isAutomatable(), row.automatable);
        // Pointer equality: the params object must hand out the very object the host has, or
        // changes made through one would not show in the other.
        EXPECT_EQ (core.params->getParameter (row.index), p);
        EXPECT_EQ (core.params->getParameter (juce::String (row.id)), p);
        // The way back from id to index. Two rows with the same id would fail here, because one of
        // them would get the other's index.
        EXPECT_EQ (core.params->getIndex (row.id), row.index);
    }
}

// Spot checks on the lookups: exact spelling, answers for unknown ids, normalised defaults and the
// spacing of the layers. The second half counts the flags over the whole list.
TEST (ParameterTable, LookupsAndDefaultsFromTheTable)
{
    KivCore core;
    auto& params = *core.params;
    EXPECT_EQ (params.getIndex ("lowPassa"), 69);
    // One letter in the wrong case is an unknown id, which gives -1 here and a null pointer below,
    // so callers have to check before they use either.
    EXPECT_EQ (params.getIndex ("lowpassa"), -1);
    EXPECT_EQ (params.getParameter (juce::String ("lowpassa")), nullptr);
    // getValue answers in the normalised range: the default of 4 on a scale up to 11 is 0.364, not
    // 4. For parameters with a maximum of 1, such as the two below, both ranges agree.
    EXPECT_FLOAT_EQ (params.getValue ("numvoices"), 4.0f / 11.0f);
    EXPECT_FLOAT_EQ (params.getValue ("lforate1"), 0.3f);
    EXPECT_FLOAT_EQ (params.getValue ("filtercutoff"), 1.0f);
    // A layer's parameters lie 21 indices after the same ones of the layer before: transpose is at
    // 61, 82, 103 and 124. The step doesn't fit the whole list, though: 65 is the amp envelope's
    // "adsrampcrush", while 65 + 21 = 86 is an LFO switch, and the resonances are neighbours at
    // 107 to 110.
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ (params.getIndex ("layertranspose" + LayerNames[layer]), 61 + 21 * layer);
    // 107 is resonancea. Layers don't share their flags either: 69, lowPassa, can be automated,
    // but lowPassb at 90 can't.
    EXPECT_FALSE (core.getParameters()[107]->isAutomatable());
    EXPECT_TRUE (core.getParameters()[69]->isAutomatable());
    EXPECT_EQ (core.getParameters()[0]->getName (50), "modulation");
    // 245 is the last index of 246. The cast is needed because the base class of the host's list
    // has no paramID.
    EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (core.getParameters()[245])->paramID, "mtsenabled");

    // Three exclusive groups, which together must account for the whole list: 198 + 40 + 8 = 246.
    int automatable = 0, metaOnly = 0, neither = 0;
    for (auto* p : core.getParameters())
    {
        // Automatable is tested first, so a parameter that is also meta, such as presetup, counts
        // here and not among the meta ones.
        if (p->isAutomatable())
            ++automatable;
        else if (p->isMetaParameter())
            ++metaOnly;
        else
            ++neither;
    }
    EXPECT_EQ (automatable, 198);
    // Meta but not automatable: the filter settings of layers B to D (6), the four resonances, the
    // two wheels, and the 28 grain parameters from 198 to 225.
    EXPECT_EQ (metaOnly, 40);
    // The modulationsamplestretch and modulationsamplestretchsize rows, 237 to 244, one of each
    // kind per layer.
    EXPECT_EQ (neither, 8);
}

// A new core must already have a usable program state before a preset is loaded: a name to show,
// no file behind it, no controller assignments and nothing locked.
TEST (Params, ProgramStateAfterConstruction)
{
    KivCore core;
    auto& params = *core.params;
    EXPECT_EQ (params.programName, "Startup");
    // The startup program doesn't come from a file, so it has a name but no path.
    EXPECT_TRUE (params.programPath.isEmpty());
    // 0 in each entry is the state without assignments, before a controller has been learned.
    for (int v : params.midiControllerMap)
        EXPECT_EQ (v, 0);
    // These hold the scaled matrix amounts for display. They start at 0 because no slot has a
    // destination to scale by.
    for (float v : params.displayedModAmounts)
        EXPECT_EQ (v, 0.0f);
    for (bool lock : params.sectionLocks)
        EXPECT_FALSE (lock);
}

// Turns a layer A id into the same parameter's id on another layer by swapping the last character
// for the layer's letter, counted from 0: 3 gives "d". The last character is replaced whatever it
// is, so the argument has to be an id that ends in a layer letter.
TEST (Params, ReplaceLayerPostfix)
{
    EXPECT_EQ (Params::replaceLayerPostfix ("lowPassa", 3), "lowPassd");
    EXPECT_EQ (Params::replaceLayerPostfix ("samplevolumea", 2), "samplevolumec");
    // The shortest id there can be: nothing is left in front of the letter.
    EXPECT_EQ (Params::replaceLayerPostfix ("a", 1), "b");
    // With no character to replace, the result is the bare letter; an empty id is no error.
    EXPECT_EQ (Params::replaceLayerPostfix ("", 3), "d");
}

// Resetting to defaults spares two parameters, the pitch wheel and the MIDI learn lock, and puts
// the other locks back like ordinary parameters. Each value set here differs from its default, so
// that a kept value can be told from a reset one.
TEST (Params, DefaultsKeepPitchWheelAndLearnLock)
{
    KivCore core;
    auto& params = *core.params;
    // The wheel's default is 0.5, so 0.8 afterwards can only mean that the reset passed it over.
    params.getParameter (juce::String ("pitchwheel"))->setValueNotifyingHost (0.8f);
    params.getParameter (juce::String ("filterlock"))->setValueNotifyingHost (1.0f);
    params.getParameter (juce::String ("midilearnlock"))->setValueNotifyingHost (1.0f);
    // Shapes to 4 * 0.1 * 0.1 = 0.04, well away from the 1.0 expected at the end.
    params.getParameter (juce::String ("volume"))->setValueNotifyingHost (0.1f);
    // Must run after the four changes above, which are what it is meant to undo or keep.
    params.setDefaultValuesNotifyHost();
    EXPECT_FLOAT_EQ (params.getValue ("pitchwheel"), 0.8f);
    // The section locks are reset with the rest, unlike the learn lock on the next line, although
    // they sit next to each other in the table.
    EXPECT_FLOAT_EQ (params.getValue ("filterlock"), 0.0f);
    EXPECT_FLOAT_EQ (params.getValue ("midilearnlock"), 1.0f);
    EXPECT_FLOAT_EQ (params.getValue ("volume"), 0.5f);
    // Proves that the reset also notified the listeners: the helper recomputed its shaped value, 4
    // * 0.5 * 0.5 = 1. Had the parameter changed silently, the old 0.04 would still be here.
    EXPECT_FLOAT_EQ (core.paramHelper->shapedValues[ParamIndex::volume], 1.0f);
}
