#include "ChecksumRepair.h"
#include <cstring>
#include <vector>

namespace kivfuzz
{
namespace
{
// Most-significant-bit-first CRCs with an initial value of 0 and no final
// inversion, as Ogg and FLAC use them.
template <typename Value, int bits>
Value crc (const std::uint8_t* data, size_t size, Value polynomial)
{
    constexpr Value top = (Value) 1 << (bits - 1);
    Value value = 0;
    for (size_t i = 0; i < size; ++i)
    {
        value ^= (Value) ((Value) data[i] << (bits - 8));
        for (int b = 0; b < 8; ++b)
            value = (value & top) != 0 ? (Value) ((value << 1) ^ polynomial) : (Value) (value << 1);
    }
    if constexpr (bits < (int) (sizeof (Value) * 8))
        value &= (Value) (((Value) 1 << bits) - 1);
    return value;
}

// The length of the FLAC frame header at `pos` up to and including its
// CRC-8, or 0 when what is there doesn't read as one.
size_t flacHeaderLength (const std::uint8_t* data, size_t size, size_t pos)
{
    if (pos + 6 > size || data[pos] != 0xff || (data[pos + 1] & 0xfe) != 0xf8)
        return 0;

    const int blockSizeCode = data[pos + 2] >> 4, rateCode = data[pos + 2] & 0x0f;
    const int channels = data[pos + 3] >> 4;
    if (blockSizeCode == 0 || rateCode == 15 || channels > 10 || (data[pos + 3] & 1) != 0)
        return 0;

    // The frame or sample number, coded like UTF-8 in one to seven bytes.
    size_t n = pos + 4;
    const std::uint8_t lead = data[n];
    int extra = 0;
    if (lead >= 0x80)
    {
        if ((lead & 0xc0) == 0x80 || lead == 0xff)
            return 0;
        for (std::uint8_t mask = 0x40; (lead & mask) != 0; mask >>= 1)
            ++extra;
    }
    if (n + 1 + (size_t) extra > size)
        return 0;
    for (int i = 1; i <= extra; ++i)
        if ((data[n + (size_t) i] & 0xc0) != 0x80)
            return 0;
    n += 1 + (size_t) extra;

    n += blockSizeCode == 6 ? 1 : blockSizeCode == 7 ? 2 : 0;
    n += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    return n + 1 <= size ? n + 1 - pos : 0;
}
} // namespace

void repairOggChecksums (std::uint8_t* data, size_t size)
{
    for (size_t pos = 0; pos + 27 <= size;)
    {
        if (std::memcmp (data + pos, "OggS", 4) != 0)
        {
            ++pos;
            continue;
        }

        const size_t segments = data[pos + 26];
        size_t length = 27 + segments;
        if (pos + length > size)
            break;
        for (size_t i = 0; i < segments; ++i)
            length += data[pos + 27 + i];
        if (pos + length > size)
        {
            ++pos;
            continue;
        }

        std::memset (data + pos + 22, 0, 4);
        const auto sum = crc<std::uint32_t, 32> (data + pos, length, 0x04c11db7u);
        for (int i = 0; i < 4; ++i)
            data[pos + 22 + (size_t) i] = (std::uint8_t) (sum >> (8 * i));
        pos += length;
    }
}

void repairFlacChecksums (std::uint8_t* data, size_t size)
{
    // Past the metadata blocks, where they can be followed.
    size_t pos = 0;
    if (size >= 4 && std::memcmp (data, "fLaC", 4) == 0)
    {
        pos = 4;
        while (pos + 4 <= size)
        {
            const bool last = (data[pos] & 0x80) != 0;
            pos += 4 + (((size_t) data[pos + 1] << 16) | ((size_t) data[pos + 2] << 8) | data[pos + 3]);
            if (last)
                break;
        }
    }

    std::vector<size_t> frames;
    for (; pos + 6 <= size; ++pos)
        if (flacHeaderLength (data, size, pos) > 0)
            frames.push_back (pos);

    for (size_t f = 0; f < frames.size(); ++f)
    {
        const auto start = frames[f];
        const auto header = flacHeaderLength (data, size, start);
        if (header == 0)
            continue; // an earlier frame's checksum rewrote this one's header
        data[start + header - 1] = crc<std::uint8_t, 8> (data + start, header - 1, 0x07);

        // The frame runs to the next header that still reads as one.
        size_t end = size;
        for (size_t g = f + 1; g < frames.size(); ++g)
            if (frames[g] >= start + header + 2 && flacHeaderLength (data, size, frames[g]) > 0)
            {
                end = frames[g];
                f = g - 1;
                break;
            }
        if (end < start + header + 3)
            continue;
        const auto sum = crc<std::uint16_t, 16> (data + start, end - 2 - start, 0x8005);
        data[end - 2] = (std::uint8_t) (sum >> 8);
        data[end - 1] = (std::uint8_t) sum;
        if (end == size)
            break;
    }
}
} // namespace kivfuzz
