#include "core/KivFileWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
juce::String reasonFor (int error) { return juce::String (std::strerror (error)); }

// The process's file-creation mask, read without changing it (umask() can
// only be read by setting it, which other threads would see meanwhile);
// the usual one where the kernel doesn't say.
mode_t creationMask()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("Umask:", 0) == 0)
            return (mode_t) std::strtol (line.c_str() + 6, nullptr, 8) & 0777;
    return 022;
}

// A buffered stream onto the temporary file whose first failure sticks: once
// a write is refused nothing more is written and the file is not kept.
class CheckedOutputStream final : public juce::OutputStream
{
public:
    explicit CheckedOutputStream (int descriptor) : fd (descriptor) { buffer.ensureSize (bufferBytes); }

    void flush() override { drain(); }

    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return written + (juce::int64) buffered; }

    bool write (const void* data, size_t numBytes) override
    {
        if (error != 0)
            return false;

        if (buffered + numBytes > bufferBytes)
        {
            if (! drain())
                return false;
            if (numBytes > bufferBytes)
                return writeOut (data, numBytes);
        }

        std::memcpy (static_cast<char*> (buffer.getData()) + buffered, data, numBytes);
        buffered += numBytes;
        return true;
    }

    bool drain()
    {
        if (error != 0)
            return false;
        const auto bytes = buffered;
        buffered = 0;
        return writeOut (buffer.getData(), bytes);
    }

    int error = 0;

private:
    bool writeOut (const void* data, size_t numBytes)
    {
        auto* bytes = static_cast<const char*> (data);
        while (numBytes > 0)
        {
            const auto done = ::write (fd, bytes, numBytes);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
            {
                // A write that takes nothing without an error is a full disk too.
                error = done < 0 ? errno : ENOSPC;
                return false;
            }
            bytes += done;
            numBytes -= (size_t) done;
            written += done;
        }
        return true;
    }

    static constexpr size_t bufferBytes = 1 << 16;
    const int fd;
    juce::MemoryBlock buffer;
    size_t buffered = 0;
    juce::int64 written = 0;
};

// Where a link points, so that saving over a linked preset replaces the file
// it names rather than the link.
juce::File resolvedTarget (const juce::File& target)
{
    auto file = target;
    for (int hops = 0; hops < 16 && file.isSymbolicLink(); ++hops)
        file = file.getLinkedTarget();
    return file;
}

void syncFolder (const juce::File& folder)
{
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        // The rename has happened; a folder that can't be synced leaves it in
        // place all the same.
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace

juce::Result KivFileWriter::replace (const juce::File& requested, const std::function<bool (juce::OutputStream&)>& write)
{
    if (requested.getFullPathName().isEmpty())
        return juce::Result::fail ("No file name");

    const auto target = resolvedTarget (requested);
    const auto folder = target.getParentDirectory();

    // Only a regular file is replaced: a link to a device, a FIFO or a
    // socket would otherwise have that node swapped for our file (for a
    // link to /dev/zero, wherever the folder can be written).
    struct stat existing;
    if (::stat (target.getFullPathName().toRawUTF8(), &existing) == 0 && ! S_ISREG (existing.st_mode))
        return juce::Result::fail (reasonFor (S_ISDIR (existing.st_mode) ? EISDIR : EINVAL));

    // Hidden, so that a listing made meanwhile doesn't show it.
    auto pattern = folder.getChildFile ("." + target.getFileName() + ".XXXXXX").getFullPathName();
    std::vector<char> name ((size_t) pattern.getNumBytesAsUTF8() + 1);
    std::memcpy (name.data(), pattern.toRawUTF8(), name.size());

    const int fd = ::mkostemp (name.data(), O_CLOEXEC);
    if (fd < 0)
        return juce::Result::fail (reasonFor (errno));

    const juce::String temporary = juce::String::fromUTF8 (name.data());
    auto fail = [&] (int error)
    {
        ::unlink (name.data());
        return juce::Result::fail (reasonFor (error));
    };

    // The new file keeps the old one's permissions; a new one gets what the
    // user's mask leaves of read and write for all, as an ordinary open would.
    struct stat old;
    const mode_t mode = ::stat (target.getFullPathName().toRawUTF8(), &old) == 0 ? (old.st_mode & 07777)
                                                                                 : (0666 & ~creationMask());
    ::fchmod (fd, mode);

    int error = 0;
    {
        CheckedOutputStream out (fd);
        const bool wrote = write (out);
        const bool drained = out.drain();
        if (out.error != 0)
            error = out.error;
        else if (! wrote || ! drained)
            error = EIO;
    }

    if (error == 0 && ::fsync (fd) != 0)
        error = errno;

    if (::close (fd) != 0 && error == 0)
        error = errno;

    if (error != 0)
        return fail (error);

    if (::rename (temporary.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return fail (errno);

    syncFolder (folder);
    return juce::Result::ok();
}

juce::Result KivFileWriter::replace (const juce::File& target, const void* data, size_t numBytes)
{
    return replace (target, [data, numBytes] (juce::OutputStream& out) { return numBytes == 0 || out.write (data, numBytes); });
}

juce::Result KivFileWriter::replace (const juce::File& target, const juce::MemoryBlock& data)
{
    return replace (target, data.getData(), data.getSize());
}

juce::Result KivFileWriter::replaceWithText (const juce::File& target, const juce::String& text)
{
    return replace (target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}
