#include "samples/KivSampleFileScan.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <ogg/ogg.h>
#include <vector>
#include <vorbis/codec.h>

namespace KivSampleFileScan
{
namespace
{
// Small reads at given places of the image, through a buffer: the checks
// read a few bytes from many places, mostly near each other.
class Image
{
public:
    explicit Image (juce::InputStream& source) : in (source, 8192), total (source.getTotalLength()) {}

    juce::int64 size() const noexcept { return total; }

    bool read (juce::int64 pos, void* dest, int numBytes)
    {
        return pos >= 0 && pos + numBytes <= total && in.setPosition (pos) && in.read (dest, numBytes) == numBytes;
    }

    // The first position from `from` up to `last` (both included, as far as
    // the image goes) where the three bytes are `pattern`, or -1.
    juce::int64 find (juce::int64 from, juce::int64 last, const juce::uint8 (&pattern)[3])
    {
        last = juce::jmin (last, total - 3);
        juce::uint8 block[8192];

        for (auto pos = from; pos <= last;)
        {
            const auto count = (int) juce::jmin ((juce::int64) sizeof (block), last + 3 - pos);
            if (! read (pos, block, count))
                return -1;
            for (int i = 0; i + 3 <= count; ++i)
                if (std::memcmp (block + i, pattern, 3) == 0)
                    return pos + i;
            pos += count - 2;
        }
        return -1;
    }

private:
    juce::BufferedInputStream in;
    juce::int64 total;
};

bool isId (const char* id, const char* name) { return std::memcmp (id, name, 4) == 0; }

// The first byte of a tag the framework's AIFF tag reader looks at twice more
// (an upper-case letter), and the second (a lower-case one). Bytes past ASCII
// count as either: the reader's classification of them is not ours to guess.
bool mayStartTag (juce::uint8 b) { return (b >= 'A' && b <= 'Z') || b >= 0x80; }
bool mayContinueTag (juce::uint8 b) { return (b >= 'a' && b <= 'z') || b >= 0x80; }

// The framework reads AIFF comments and markers one after another, each
// sized by its own text length, as many as the count says, from past the
// chunk (and the file) if need be: a count of 65535 in a chunk of a few
// bytes takes a minute. Each entry must lie inside the chunk.
bool aiffEntriesFit (Image& image, juce::int64 body, juce::uint32 length, bool markers)
{
    juce::uint8 count[2] {};
    if (length < 2 || ! image.read (body, count, 2))
        return false;

    const int entries = (count[0] << 8) | count[1];
    juce::int64 pos = 2;

    for (int i = 0; i < entries; ++i)
    {
        if (markers)
        {
            // Identifier (2), position (4), a counted text that with its
            // count byte takes an even number of bytes.
            juce::uint8 textLength = 0;
            if (pos + 7 > length || ! image.read (body + pos + 6, &textLength, 1))
                return false;
            pos += 7 + textLength + ((textLength & 1) == 0 ? 1 : 0);
        }
        else
        {
            // Time stamp (4), marker (2), text length (2), the text padded
            // to an even length.
            juce::uint8 textLength[2] {};
            if (pos + 8 > length || ! image.read (body + pos + 6, textLength, 2))
                return false;
            const int n = (textLength[0] << 8) | textLength[1];
            pos += 8 + n + (n & 1);
        }

        if (pos > length)
            return false;
    }

    return true;
}

// Whether an AIFF chunk's declared layout fits in its bytes, for every chunk
// the framework's AIFF reader parses.
bool aiffChunkFits (Image& image, const char* id, juce::int64 body, juce::uint32 length)
{
    if (isId (id, "FVER"))
        return length >= 4;

    // Channels, frames, width and the 10-byte rate; the reader takes a chunk
    // longer than that to hold a 4-byte compression type as well.
    if (isId (id, "COMM"))
        return length == 18 || length >= 22;

    // An offset and a block size, then the audio from that offset on.
    if (isId (id, "SSND"))
    {
        juce::uint8 offset[4] {};
        if (length < 8 || ! image.read (body, offset, 4))
            return false;
        const auto start = (juce::int32) juce::ByteOrder::bigEndianInt (offset);
        return start >= 0 && (juce::int64) start <= (juce::int64) length - 8;
    }

    if (isId (id, "MARK") || isId (id, "COMT"))
        return aiffEntriesFit (image, body, length, isId (id, "MARK"));

    // Notes, velocities, gain and the two loops.
    if (isId (id, "INST"))
        return length >= 20;

    // Apple's loop information: flags, beats, five short fields and 66
    // bytes the reader keeps.
    if (isId (id, "basc"))
        return length >= 84;

    // Apple's tags: four bytes, then tags of 50 or 118 bytes. The reader
    // takes a length under four as "the rest of the file", and it looks at up
    // to three bytes wherever a tag may start, without minding the end of
    // its copy of the chunk: the last two bytes must not begin a tag.
    if (isId (id, "cate"))
    {
        if (length < 4)
            return false;
        const auto tags = (juce::int64) length - 4;
        juce::uint8 tail[2] {};
        if (tags == 0)
            return true;
        if (tags == 1)
            return image.read (body + 4, tail + 1, 1) && ! mayStartTag (tail[1]);
        return image.read (body + length - 2, tail, 2) && ! mayStartTag (tail[1]) &&
               ! (mayStartTag (tail[0]) && mayContinueTag (tail[1]));
    }

    return true;
}

constexpr juce::uint8 utf8ByteOrderMark[3] { 0xef, 0xbb, 0xbf };

// Whether a WAV chunk's declared layout fits in its bytes where the
// framework's WAV reader trusts it. The readers of "smpl", "cue ", "inst",
// "bext", "acid", "axml", "iXML" and "Trkn" copy the chunk whole and stop at
// its size, so those need no more than to fit in the file.
bool wavChunkFits (Image& image, const char* id, juce::int64 body, juce::uint32 length)
{
    // Format tag, channels, rate, byte rate, block size and width. For a
    // width over 64 bits the reader divides the byte rate by the rate taken
    // as a signed number, which stops the process when that is -1 (found by
    // fuzzing); no rate at or above 2^31 Hz is a real one.
    if (isId (id, "fmt "))
    {
        juce::uint8 rate[4] {};
        return length >= 16 && image.read (body + 4, rate, 4) && (rate[3] & 0x80) == 0;
    }

    if (! isId (id, "LIST") || length < 4)
        return true;

    char listType[4] {};
    if (! image.read (body, listType, 4))
        return false;

    const auto chunkEnd = body + length + (length & 1);

    // Info texts are decoded by the framework's String::createStringFromData,
    // which reads one byte past a text that is only a UTF-8 byte-order mark.
    // The reader sizes a text by its length field, by what is left of the
    // chunk, or by the end of the file; where a text starts depends on which
    // ids it knows. So wherever a mark stands, it must not be a whole text of
    // three bytes: after a length field of 3, cut there by the chunk's end
    // (it then starts a byte past it), or by the file's.
    if (isId (listType, "INFO") || isId (listType, "info"))
    {
        for (auto at = image.find (body + 4, chunkEnd + 3, utf8ByteOrderMark); at >= 0;
             at = image.find (at + 1, chunkEnd + 3, utf8ByteOrderMark))
        {
            char field[4] {};
            const bool countedThree = image.read (at - 4, field, 4) && juce::ByteOrder::littleEndianInt (field) == 3;
            if (countedThree || at == chunkEnd + 1 || at + 3 == image.size())
                return false;
        }
        return true;
    }

    // Cue labels, notes and region texts: the reader takes the text's length
    // as the sub-chunk's length less its fixed fields, and a negative one as
    // "the rest of the file", read again for each such sub-chunk.
    if (isId (listType, "adtl"))
    {
        // The reader walks the sub-chunks until it stands at the list's end,
        // pad byte included; one that lies past the file's end it never
        // reaches, and the walk would go on for ever (found by fuzzing).
        if (chunkEnd > image.size())
            return false;

        for (auto pos = body + 4; pos < chunkEnd;)
        {
            char header[8] {};
            if (! image.read (pos, header, 8))
                break;
            const auto subLength = juce::ByteOrder::littleEndianInt (header + 4);

            // A text must also end inside the list: the reader takes a
            // length of 2^31 or more as a negative number (found by fuzzing).
            const bool text = isId (header, "labl") || isId (header, "note");
            const bool region = isId (header, "ltxt");
            if ((text && subLength < 4) || (region && subLength < 20))
                return false;
            if ((text || region) && pos + 8 + (juce::int64) subLength > chunkEnd)
                return false;

            pos += 8 + (juce::int64) subLength + (subLength & 1);
        }
    }

    return true;
}
} // namespace

bool hasForgedChunk (juce::InputStream& source)
{
    Image image (source);
    const auto total = image.size();
    char header[12] {};
    bool forged = false;

    if (image.read (0, header, 12))
    {
        const bool rf64 = isId (header, "RF64") && isId (header + 8, "WAVE");
        const bool riff = rf64 || (isId (header, "RIFF") && isId (header + 8, "WAVE"));
        const bool aiff = isId (header, "FORM") && (isId (header + 8, "AIFF") || isId (header + 8, "AIFC"));
        const char* const audioChunk = aiff ? "SSND" : "data";

        // An RF64 file keeps the audio's 64-bit length in its first chunk.
        juce::int64 rf64DataLength = 0;
        char ds64[24] {};
        if (rf64 && image.read (12, ds64, 24) && isId (ds64, "ds64"))
            rf64DataLength = (juce::int64) juce::ByteOrder::littleEndianInt64 (ds64 + 16);

        for (juce::int64 pos = 12; (riff || aiff) && pos + 8 <= total;)
        {
            char chunk[8];
            if (! image.read (pos, chunk, 8))
                break;

            const auto length = aiff ? juce::ByteOrder::bigEndianInt (chunk + 4) : juce::ByteOrder::littleEndianInt (chunk + 4);
            const bool audio = isId (chunk, audioChunk);
            auto bodyLength = (juce::int64) length;

            if (rf64 && audio && rf64DataLength > 0)
                bodyLength = rf64DataLength;

            const auto body = pos + 8;
            const auto end = body + bodyLength;

            if (end > total || end < body)
            {
                // Audio data cut short is read as far as it goes; nothing
                // after it can be reached anyway. An SSND chunk's header must
                // still fit.
                forged = ! audio || (aiff && ! aiffChunkFits (image, chunk, body, length));
                break;
            }

            if (! (aiff ? aiffChunkFits (image, chunk, body, length) : wavChunkFits (image, chunk, body, length)))
            {
                forged = true;
                break;
            }

            pos = end + (bodyLength & 1);
        }
    }

    source.setPosition (0);
    return forged;
}

bool flacHasAudioFrames (juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    bool frames = false;
    char magic[4] {};

    if (! in.setPosition (0) || in.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0)
    {
        frames = true; // not for this check to judge: the decoder refuses it
    }
    else
    {
        for (;;)
        {
            juce::uint8 blockHeader[4] {};
            if (in.read (blockHeader, 4) != 4)
                break;
            const auto length = ((juce::int64) blockHeader[1] << 16) | ((juce::int64) blockHeader[2] << 8) | blockHeader[3];
            if (in.getPosition() + length > total)
                break;
            in.setPosition (in.getPosition() + length);
            if ((blockHeader[0] & 0x80) != 0)
            {
                // The first frame starts with the sync code 0xFFF8 or 0xFFF9.
                juce::uint8 sync[2] {};
                frames = in.read (sync, 2) == 2 && sync[0] == 0xff && (sync[1] & 0xfe) == 0xf8;
                break;
            }
        }
    }

    in.setPosition (0);
    return frames;
}
namespace
{
// The pages of an Ogg stream the way libvorbisfile finds them while it opens
// a stream: bytes that aren't a page are skipped, and the next page must
// start within 64 KB.
class OggPages
{
public:
    explicit OggPages (juce::InputStream& source) : in (source) { ogg_sync_init (&sync); }
    ~OggPages() { ogg_sync_clear (&sync); }

    bool next (ogg_page& page)
    {
        const auto limit = offset + 65536;

        while (offset < limit)
        {
            const auto more = ogg_sync_pageseek (&sync, &page);

            if (more < 0)
            {
                offset -= more;
            }
            else if (more > 0)
            {
                offset += more;
                return true;
            }
            else
            {
                auto* buffer = ogg_sync_buffer (&sync, 2048);
                const int got = buffer != nullptr ? in.read (buffer, 2048) : 0;
                if (got <= 0)
                    return false;
                ogg_sync_wrote (&sync, got);
            }
        }

        return false;
    }

private:
    juce::InputStream& in;
    ogg_sync_state sync;
    juce::int64 offset = 0;
};

// The largest r with r^dimensions <= entries: the number of values a
// codebook of lookup type 1 keeps.
juce::int64 lookupValues (juce::int64 entries, juce::int64 dimensions)
{
    const auto fits = [&] (juce::int64 r)
    {
        juce::int64 power = 1;
        for (juce::int64 d = 0; d < dimensions; ++d)
            if ((power *= r) > entries)
                return false;
        return true;
    };
    auto r = (juce::int64) std::floor (std::pow ((double) entries, 1.0 / (double) dimensions));
    while (r > 0 && ! fits (r))
        --r;
    while (fits (r + 1))
        ++r;
    return r;
}

// Whether every codebook of a Vorbis setup header has at least one
// dimension. libvorbis accepts a codebook of none, then divides by its
// dimension count when a residue decodes with it: the host would stop on a
// division by zero. The codebooks come first in the header; each is read as
// far as needed to find the next.
bool codebooksHaveDimensions (ogg_packet& packet)
{
    oggpack_buffer bits;
    oggpack_readinit (&bits, packet.packet, (int) packet.bytes);
    if (packet.bytes < 7 || packet.packet[0] != 5)
        return false;
    oggpack_adv (&bits, 7 * 8);

    const auto books = oggpack_read (&bits, 8) + 1;
    for (long book = 0; book < books; ++book)
    {
        const auto sync = oggpack_read (&bits, 24);
        const auto dimensions = oggpack_read (&bits, 16);
        const auto entries = oggpack_read (&bits, 24);
        if (sync != 0x564342 || dimensions <= 0 || entries < 0)
            return false;

        if (oggpack_read (&bits, 1) == 0)
        {
            // Unordered: a 5-bit length per entry, or per used entry when
            // sparse.
            const bool sparse = oggpack_read (&bits, 1) == 1;
            for (long e = 0; e < entries; ++e)
                if ((! sparse || oggpack_read (&bits, 1) == 1) && oggpack_read (&bits, 5) < 0)
                    return false;
        }
        else
        {
            // Ordered: runs of entries per length, each count as wide as the
            // entries left need.
            if (oggpack_read (&bits, 5) < 0)
                return false;
            for (long entry = 0; entry < entries;)
            {
                int width = 0;
                for (auto left = entries - entry; left > 0; left >>= 1)
                    ++width;
                const auto run = oggpack_read (&bits, width);
                if (run < 0 || run > entries - entry)
                    return false;
                entry += run;
            }
        }

        const auto lookup = oggpack_read (&bits, 4);
        if (lookup == 1 || lookup == 2)
        {
            oggpack_adv (&bits, 32 + 32);
            const auto valueBits = oggpack_read (&bits, 4) + 1;
            oggpack_adv (&bits, 1);
            const auto values = lookup == 1 ? lookupValues (entries, dimensions) : (juce::int64) entries * dimensions;
            for (juce::int64 v = 0; v < values; ++v)
                if (oggpack_read (&bits, (int) valueBits) < 0)
                    return false;
        }
        else if (lookup != 0)
        {
            return false;
        }
    }

    return true;
}

// One link of a (possibly chained) stream, read as libvorbisfile reads it:
// the identification header in the first packet of one of the link's
// opening (BOS) pages, then the comment and setup headers from that stream's
// later pages, each checked by libvorbis itself. `page` is the link's first
// page; the serial numbers of its opening pages are added to `serials`.
class OggLink
{
public:
    OggLink()
    {
        ogg_stream_init (&stream, -1);
        vorbis_info_init (&info);
        vorbis_comment_init (&comment);
    }

    ~OggLink()
    {
        vorbis_comment_clear (&comment);
        vorbis_info_clear (&info);
        ogg_stream_clear (&stream);
    }

    bool readHeaders (OggPages& pages, ogg_page& page, std::vector<int>& serials)
    {
        ogg_packet packet;
        bool found = false;

        while (ogg_page_bos (&page))
        {
            const int serial = ogg_page_serialno (&page);
            if (std::find (serials.begin(), serials.end(), serial) != serials.end())
                return false;
            serials.push_back (serial);

            if (! found)
            {
                ogg_stream_reset_serialno (&stream, serial);
                takeIn (page);

                if (ogg_stream_packetout (&stream, &packet) > 0 && vorbis_synthesis_idheader (&packet))
                {
                    found = true;
                    if (vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
                        return false;
                }
            }

            if (! pages.next (page))
                return false;

            if (found && ogg_page_serialno (&page) == stream.serialno)
            {
                takeIn (page);
                break;
            }
        }

        if (! found)
            return false;

        bool otherOpening = false;

        for (int headers = 0; headers < 2;)
        {
            const int result = ogg_stream_packetout (&stream, &packet);

            if (result < 0)
                return false;

            if (result > 0)
            {
                if (vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
                    return false;
                if (++headers == 2 && ! (codebooksHaveDimensions (packet) && decoderStarts()))
                    return false;
                continue;
            }

            for (;;)
            {
                if (! pages.next (page))
                    return false;

                if (ogg_page_serialno (&page) == stream.serialno)
                {
                    takeIn (page);
                    break;
                }

                // The headers must come before the link after this one starts.
                if (ogg_page_bos (&page))
                {
                    if (otherOpening)
                        return false;
                    otherOpening = true;
                }
            }
        }

        return true;
    }

    int getNumChannels() const noexcept { return info.channels; }

    // Counts the packets that end on a later page of this link's stream.
    void count (ogg_page& page)
    {
        if (ogg_page_serialno (&page) == stream.serialno)
            packets += ogg_page_packets (&page);
    }

    // The most frames the link's packets can decode to: each gives at most
    // half a long block.
    juce::int64 getMaxFrames() { return packets * (juce::int64) (vorbis_info_blocksize (&info, 1) / 2); }

private:
    void takeIn (ogg_page& page)
    {
        ogg_stream_pagein (&stream, &page);
        packets += ogg_page_packets (&page);
    }

    // Whether libvorbis can build its decoder from the headers. When it
    // can't (a codebook whose code lengths make no prefix code), it keeps
    // the codebooks it had built and cleared, and libvorbisfile tries again
    // on each read: the next try decodes with a cleared codebook and divides
    // by its dimension count of zero.
    bool decoderStarts()
    {
        vorbis_dsp_state dsp;
        if (vorbis_synthesis_init (&dsp, &info) != 0)
            return false;
        vorbis_dsp_clear (&dsp);
        return true;
    }

    ogg_stream_state stream;
    vorbis_info info;
    vorbis_comment comment;
    juce::int64 packets = 0;

    JUCE_DECLARE_NON_COPYABLE (OggLink)
};
} // namespace

bool oggHasVorbisHeaders (juce::InputStream& in, juce::int64* maxFrames)
{
    in.setPosition (0);
    OggPages pages (in);
    ogg_page page;
    bool sound = pages.next (page);

    // Every link's headers: libvorbisfile reads those of the later links of
    // a chained stream while it opens the file, and gives up on the file
    // (keeping a few bytes) when one of them is broken. The framework's
    // reader takes the first link's channel count for the whole file and
    // copies that many channels from each decoded block: a later link with
    // fewer would be read past its channel list.
    int channels = 0;
    juce::int64 frames = 0;

    while (sound)
    {
        std::vector<int> serials;
        OggLink link;
        sound = link.readHeaders (pages, page, serials) && link.getNumChannels() >= channels;
        if (channels == 0)
            channels = link.getNumChannels();

        // A page of a stream that no opening page of this link began starts
        // the next link for libvorbisfile, which then finds no headers
        // there and gives up on the file, keeping the previous link's
        // decoder state when that link wasn't the first (found by fuzzing).
        bool another = false;
        while (sound && ! another && pages.next (page))
        {
            const bool known = std::find (serials.begin(), serials.end(), ogg_page_serialno (&page)) != serials.end();
            another = ogg_page_bos (&page) && ! known;
            if (! another && ! known)
                sound = false;
            else if (! another)
                link.count (page);
        }

        if (sound)
            frames += link.getMaxFrames();

        if (! another)
            break;
    }

    if (maxFrames != nullptr)
        *maxFrames = frames;

    in.setPosition (0);
    return sound;
}
} // namespace KivSampleFileScan
