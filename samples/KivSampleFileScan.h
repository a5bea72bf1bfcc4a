#pragma once

#include <juce_core/juce_core.h>

// Looks over a sample file's layout before the framework's readers parse it.
// Those readers trust the lengths and counts a file declares: they read
// metadata from past its chunk or the file, size their work by a count, or
// scan a text past its buffer. Each check here refuses the layouts such a
// parser would trust beyond the bytes that are there.
namespace KivSampleFileScan
{
// True when a RIFF or RF64 WAV image or an AIFF/AIFC image holds a chunk whose
// declared layout doesn't fit in its bytes where the framework's reader would
// trust it: a metadata chunk running past the end of the file, a format
// chunk too short for its fields, comments or markers counted beyond their
// chunk, an AIFF tag list whose last entry the reader would scan past its
// end, a cue text of negative length, a RIFF info text that is only a
// byte-order mark. Any other input is not for this check to judge (false).
// Leaves the stream at its start.
bool hasForgedChunk (juce::InputStream& in);

// False when a FLAC stream ends within or right after its metadata blocks:
// the framework's reader reports success for such a file and hands out
// silence for the frames its header claims. True for anything that isn't a
// FLAC stream (the decoder judges that). Leaves the stream at its start.
bool flacHasAudioFrames (juce::InputStream& in);

// False when an Ogg stream's first Vorbis stream doesn't hold its three
// headers, sound, where the framework's reader (libvorbisfile) looks for
// them, in any link of a chained stream, or when a later link has fewer
// channels than the first. That library keeps a few bytes for good each time
// it gives up on a later link's headers, and the framework's reader copies
// the first link's channel count from every link; such streams are refused
// before either sees them. Also gives the most frames the stream's packets
// can decode to (half a long block each): a forged end position makes the
// framework's reader claim far more, and seek back for each block it can't
// fill. Leaves the stream at its start.
bool oggHasVorbisHeaders (juce::InputStream& in, juce::int64* maxFrames = nullptr);
} // namespace KivSampleFileScan
