#pragma once

// Rewrites the checksums of Ogg pages and FLAC frames in a fuzz input, so
// that a mutation of their contents reaches the decoders instead of being
// dropped by the checksum test in front of them. The lengths and layouts the
// input declares are kept as they are; a page or frame whose extent can't be
// told is left alone.

#include <cstddef>
#include <cstdint>

namespace kivfuzz
{
// Every complete Ogg page ("OggS" ... its segment table and data): the CRC-32
// of the page with its checksum field zeroed.
void repairOggChecksums (std::uint8_t* data, size_t size);

// Every FLAC frame after the metadata blocks, told apart by its sync code and
// a plausible header: the header's CRC-8, and the CRC-16 in the last two
// bytes before the next frame (or the end). The STREAMINFO block's MD5 of the
// audio is left: the framework's reader doesn't ask the decoder to check it.
void repairFlacChecksums (std::uint8_t* data, size_t size);
} // namespace kivfuzz
