#include "core/KivFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr size_t pieceBytes = 1 << 16;

// Opens without waiting (a FIFO's open would block until a writer comes) and
// keeps the descriptor only when it is a regular file within the bound.
int openRegular (const juce::File& file, juce::int64 maxBytes, juce::int64& size, KivFileReader::Outcome& outcome)
{
    using Outcome = KivFileReader::Outcome;
    const auto path = file.getFullPathName();

    if (path.isEmpty())
    {
        outcome = Outcome::notFound;
        return -1;
    }

    // Looked at before the open, so that a device is never opened (opening
    // some does something, a tape's rewinds); the opened file is checked
    // again below, in case the path changed meanwhile.
    struct stat before;
    if (::stat (path.toRawUTF8(), &before) == 0 && ! S_ISREG (before.st_mode))
    {
        outcome = Outcome::notRegular;
        return -1;
    }

    int fd = -1;
    do
        fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
    {
        // A socket can't be opened at all (ENXIO); it is there, just not a file.
        outcome = (errno == ENOENT || errno == ENOTDIR) ? Outcome::notFound : Outcome::notRegular;
        return -1;
    }

    struct stat info;
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        outcome = Outcome::notRegular;
        return -1;
    }

    if ((juce::int64) info.st_size > maxBytes)
    {
        ::close (fd);
        outcome = Outcome::tooBig;
        return -1;
    }

    // Regular files never block; reads go on in the ordinary way.
    const int flags = ::fcntl (fd, F_GETFL);
    if (flags >= 0)
        ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    size = (juce::int64) info.st_size;
    outcome = Outcome::ok;
    return fd;
}

ssize_t readSome (int fd, void* buffer, size_t bytes)
{
    ssize_t got;
    do
        got = ::read (fd, buffer, bytes);
    while (got < 0 && errno == EINTR);
    return got;
}

class DescriptorInputStream final : public juce::InputStream
{
public:
    DescriptorInputStream (int descriptor, juce::int64 totalSize, KivFileReader::StopCheck stop)
        : fd (descriptor), size (totalSize), shouldStop (std::move (stop))
    {}

    ~DescriptorInputStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return size; }
    // Also once a read has stopped or found nothing more: a caller that
    // loops until the stream is exhausted (the framework skips chunks so)
    // would otherwise go on for ever on a file cut short under it or a read
    // that was asked to stop.
    bool isExhausted() override { return ended || position >= size; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        newPosition = juce::jlimit ((juce::int64) 0, size, newPosition);
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;
        position = newPosition;
        ended = stopped;
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        auto* dest = static_cast<char*> (destBuffer);
        int total = 0;

        // Never past the size seen at opening: a file that grows meanwhile
        // can't make a reader go on for ever.
        const auto wanted = (int) juce::jmin ((juce::int64) juce::jmax (0, maxBytesToRead), size - position);

        while (total < wanted)
        {
            if (shouldStop && shouldStop())
            {
                stopped = ended = true;
                break;
            }

            const auto piece = (size_t) juce::jmin ((int) pieceBytes, wanted - total);
            const auto got = readSome (fd, dest + total, piece);
            if (got <= 0)
            {
                ended = true;
                break;
            }
            total += (int) got;
            position += got;
        }

        return total;
    }

private:
    const int fd;
    const juce::int64 size;
    juce::int64 position = 0;
    bool stopped = false, ended = false;
    KivFileReader::StopCheck shouldStop;
};
} // namespace

bool KivFileReader::currentThreadShouldStop()
{
    if (auto* job = juce::ThreadPoolJob::getCurrentThreadPoolJob())
        return job->shouldExit();

    return juce::Thread::currentThreadShouldExit();
}

bool KivFileReader::isRegularFile (const juce::File& file)
{
    struct stat info;
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 &&
           S_ISREG (info.st_mode);
}

bool KivFileReader::isFolder (const juce::File& file)
{
    struct stat info;
    return file.getFullPathName().isNotEmpty() && ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 &&
           S_ISDIR (info.st_mode);
}

KivFileReader::Outcome KivFileReader::readAll (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& data,
                                               const StopCheck& shouldStop)
{
    data.reset();

    Outcome outcome;
    juce::int64 size = 0;
    const int fd = openRegular (file, maxBytes, size, outcome);
    if (fd < 0)
        return outcome;

    try
    {
        data.setSize ((size_t) size);
    }
    catch (const std::bad_alloc&)
    {
        ::close (fd);
        return Outcome::failed;
    }

    size_t total = 0;

    while (total < (size_t) size)
    {
        if (shouldStop && shouldStop())
        {
            outcome = Outcome::stopped;
            break;
        }

        const auto got = readSome (fd, static_cast<char*> (data.getData()) + total,
                                   juce::jmin (pieceBytes, (size_t) size - total));
        if (got < 0)
        {
            outcome = Outcome::failed;
            break;
        }
        if (got == 0) // shrank meanwhile: what is there is the file
            break;
        total += (size_t) got;
    }

    ::close (fd);

    if (outcome != Outcome::ok)
    {
        data.reset();
        return outcome;
    }

    data.setSize (total);
    return Outcome::ok;
}

std::unique_ptr<juce::InputStream> KivFileReader::open (const juce::File& file, juce::int64 maxBytes, Outcome& outcome,
                                                        StopCheck shouldStop)
{
    juce::int64 size = 0;
    const int fd = openRegular (file, maxBytes, size, outcome);
    if (fd < 0)
        return nullptr;

    return std::make_unique<DescriptorInputStream> (fd, size, std::move (shouldStop));
}
