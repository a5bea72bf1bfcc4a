// Counting replacements of the allocator and of the blocking calls, for the
// real-time checks. They forward to glibc's own functions; while a thread is
// inside a RtGuard::Scope they count what it does and keep the call stacks of
// the first events. Nothing here may allocate or lock on a counted path.

#include "RtGuard.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

// Defining malloc, operator new, pthread_mutex_lock and the rest in the program itself makes its
// calls resolve here before they reach the C library. Each replacement reports to note(), which
// checks this thread's scope depth and updates counters and stack slots shared by all threads, and
// then the real work is forwarded. Allocator calls go to glibc's __libc_ entry points, blocking
// calls through a table of pointers that dlsym fills before main. A check calls reset(), holds a
// Scope on the thread under test, and reads counts() or firstEvents() after the scope has ended.
extern "C"
{
    // These names reach glibc's allocator directly. Looking malloc up with dlsym could recurse,
    // because dlsym may itself allocate.
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

using StackHash = unsigned long long;

namespace
{
// Per thread, so a scope on one thread leaves the others uncounted. It is a depth and not a flag,
// so an inner scope that ends does not stop the counting of the outer one.
thread_local int scopeDepth = 0;
// Also raised around dlsym in next(). While it is above zero note() returns at once, so whatever
// the recording itself calls cannot recurse into it.
thread_local int inHook = 0; // set while this file records an event

// The values index both counters and kindNames, so a new kind needs an entry at the same position
// in each.
enum Kind
{
    allocation,
    release,
    lockWait,
    lock,
    blockingWait,
    fileOpen
};

// Totals over all threads since the last reset().
std::atomic<long> counters[6];
std::atomic<bool> everCounted { false };

// The distinct call stacks of the counted events (up to maxRecorded), each
// with how often it was seen.
constexpr int maxRecorded = 24, maxFrames = 28;
struct Recorded
{
    // Zero marks a free slot. A thread claims the slot by swapping in its stack's hash, which lets
    // threads share the table without a lock.
    std::atomic<StackHash> hash { 0 };
    std::atomic<long> times { 0 };
    // Points into kindNames, so there is nothing to free.
    const char* what = nullptr;
    int numFrames = 0;
    void* frames[maxFrames] {};
};
Recorded recorded[maxRecorded];
std::atomic<int> numRecorded { 0 };

const char* const kindNames[] { "allocation", "free", "lock wait", "lock", "blocking wait", "file open" };

// Counts one event of this thread if it is inside a scope.
void note (Kind kind)
{
    // Most calls in the process leave here, after two thread-local reads.
    if (scopeDepth <= 0 || inHook > 0)
        return;

    everCounted = true;
    counters[kind].fetch_add (1, std::memory_order_relaxed);

    // A lock that is taken without waiting is only counted. If it does have to wait,
    // pthread_mutex_lock reports a separate lockWait, and that one keeps its stack.
    if (kind == lock)
        return;

    // backtrace() was loaded at start-up, so it neither allocates nor locks.
    ++inHook;
    // A local array, since heap memory would pass through the replaced malloc.
    void* frames[maxFrames];
    const int numFrames = backtrace (frames, maxFrames);
    // The kind is part of the hash, so an allocation and a free reached by the same path get
    // separate slots.
    StackHash h = 1469598103934665603ull ^ (StackHash) kind;
    // Frames 0 and 1 belong to the recording. Only frames 2 to 11 are hashed, so stacks that
    // differ further out share one slot and show the frames of the first one seen.
    for (int f = 2; f < numFrames && f < 12; ++f)
        h = (h ^ (StackHash) (uintptr_t) frames[f]) * 1099511628211ull;
    // Keeps the hash from being 0, which would look like a free slot.
    h |= 1;

    // Slots fill from the front. When all 24 hold other stacks the loop ends without recording,
    // and the event still shows in counters.
    for (int slot = 0; slot < maxRecorded; ++slot)
    {
        auto& r = recorded[slot];
        StackHash expected = 0;

        if (r.hash.load() == h)
        {
            ++r.times;
            break;
        }

        // Succeeds only on a free slot. On failure, expected receives the hash that is there now.
        if (r.hash.compare_exchange_strong (expected, h))
        {
            r.what = kindNames[kind];
            r.numFrames = numFrames;
            std::memcpy (r.frames, frames, sizeof (void*) * (size_t) numFrames);
            r.times = 1;
            numRecorded.fetch_add (1);
            break;
        }

        // Another thread claimed the slot for this same stack between the load above and the
        // exchange, so it counts as a repeat instead of taking a second slot.
        if (expected == h)
        {
            ++r.times;
            break;
        }
    }
    --inHook;
}

// RTLD_NEXT searches the libraries after this object, so it finds the real function and not the
// replacement of the same name.
template <typename Fn>
Fn next (const char* name)
{
    ++inHook;
    auto* f = reinterpret_cast<Fn> (dlsym (RTLD_NEXT, name));
    --inHook;
    if (f == nullptr)
    {
        // Written with plain write(), because stdio might allocate or lock.
        static const char message[] = "kiv_rt_tests: a thread library function is missing\n";
        (void) ::write (2, message, sizeof (message) - 1);
        std::abort();
    }
    return f;
}

// Resolved once, by a static initialiser; plain pointers after that.
struct Real
{
    // The initialiser in real() fills these members by position. Several share a type, so a
    // swapped pair such as mutexLock and mutexTryLock would compile without complaint.
    int (*mutexLock) (pthread_mutex_t*);
    int (*mutexTryLock) (pthread_mutex_t*);
    int (*condWait) (pthread_cond_t*, pthread_mutex_t*);
    int (*condTimedWait) (pthread_cond_t*, pthread_mutex_t*, const timespec*);
    int (*condClockWait) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
    int (*semWait) (sem_t*);
    int (*semTimedWait) (sem_t*, const timespec*);
    int (*nanoSleep) (const timespec*, timespec*);
    int (*clockNanoSleep) (clockid_t, int, const timespec*, timespec*);
    int (*usleepFn) (useconds_t);
    int (*openFn) (const char*, int, ...);
    int (*openatFn) (int, const char*, int, ...);
    FILE* (*fopenFn) (const char*, const char*);
};

// The table is built on the first call, which startUp makes before main. A missing function
// therefore aborts at start-up, not in the middle of a measurement.
Real& real()
{
    static Real r {
        next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock"),
        next<int (*) (pthread_mutex_t*)> ("pthread_mutex_trylock"),
        next<int (*) (pthread_cond_t*, pthread_mutex_t*)> ("pthread_cond_wait"),
        next<int (*) (pthread_cond_t*, pthread_mutex_t*, const timespec*)> ("pthread_cond_timedwait"),
        next<int (*) (pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)> ("pthread_cond_clockwait"),
        next<int (*) (sem_t*)> ("sem_wait"),
        next<int (*) (sem_t*, const timespec*)> ("sem_timedwait"),
        next<int (*) (const timespec*, timespec*)> ("nanosleep"),
        next<int (*) (clockid_t, int, const timespec*, timespec*)> ("clock_nanosleep"),
        next<int (*) (useconds_t)> ("usleep"),
        next<int (*) (const char*, int, ...)> ("open"),
        next<int (*) (int, const char*, int, ...)> ("openat"),
        next<FILE* (*) (const char*, const char*)> ("fopen"),
    };
    return r;
}

// Before main: the real functions are known and backtrace() is loaded.
struct StartUp
{
    StartUp()
    {
        real();
        void* frames[4];
        // The first backtrace() call may load a library, which allocates and locks. The frames are
        // thrown away.
        backtrace (frames, 4);
    }
} startUp;

// The statically initialised "real" table guards against its own first use:
// while it is being built, the thread library may already be called.
std::atomic<bool> realReady { false };
// Objects in one file are constructed in the order of their definition, so this must stay below
// startUp: the flag may turn true only once the table is complete.
struct MarkReady
{
    MarkReady() { realReady = true; }
} markReady;
} // namespace

//==============================================================================
namespace RtGuard
{
// Construct and destroy a Scope on the same thread, since the depth it changes is thread-local.
Scope::Scope() noexcept { ++scopeDepth; }
Scope::~Scope() { --scopeDepth; }

// The counters are read one after another, so the result is a consistent snapshot only while no
// thread is counting. A contended lock appears in both locks and lockWaits.
Counts counts() noexcept
{
    Counts c;
    c.allocations = counters[allocation].load();
    c.frees = counters[release].load();
    c.lockWaits = counters[lockWait].load();
    c.locks = counters[lock].load();
    c.blockingWaits = counters[blockingWait].load();
    c.fileOpens = counters[fileOpen].load();
    return c;
}

// Meant for moments when no scope is active. Clearing the hash is enough to free a slot, because
// the next claim overwrites its name and frames.
void reset() noexcept
{
    for (auto& c : counters)
        c = 0;
    for (auto& r : recorded)
    {
        r.hash = 0;
        r.times = 0;
    }
    numRecorded = 0;
}

// Works in three steps: collect the frames of each slot, name those of this binary with a single
// addr2line run, then join the text in the same order. It allocates and starts a process, so call
// it outside any scope and after the measured threads are done.
std::vector<std::string> firstEvents()
{
    // Frames in this binary are named by addr2line, which reads the full
    // symbol table (local functions too); others by the dynamic symbols.
    struct Frame
    {
        std::string name;
        bool inThisBinary = false;
        uintptr_t offset = 0;
    };

    std::vector<std::string> result;
    std::vector<std::vector<Frame>> events;
    std::string offsets;
    const int n = std::min (numRecorded.load(), maxRecorded);

    for (int i = 0; i < n; ++i)
    {
        std::vector<Frame> frames;
        // The first two frames are note() and the replacement itself.
        for (int f = 2; f < recorded[i].numFrames; ++f)
        {
            Frame frame;
            Dl_info info {};
            // A saved frame is a return address, which lies just after the call. One byte back is
            // inside the call, so a call that ends its function is not credited to the next
            // function.
            const auto address = (uintptr_t) recorded[i].frames[f] - 1;

            if (dladdr ((void*) address, &info) != 0)
            {
                // Both paths are resolved before comparing, as the loader may report a relative or
                // linked path. realpath() allocates its result, hence the frees.
                char* self = realpath ("/proc/self/exe", nullptr);
                char* object = info.dli_fname != nullptr ? realpath (info.dli_fname, nullptr) : nullptr;
                frame.inThisBinary = self != nullptr && object != nullptr && std::strcmp (self, object) == 0;
                std::free (self);
                std::free (object);
                // The distance from the load base, which is the form addr2line takes for a
                // position-independent executable.
                frame.offset = address - (uintptr_t) info.dli_fbase;

                if (info.dli_sname != nullptr)
                {
                    int status = 0;
                    char* demangled = abi::__cxa_demangle (info.dli_sname, nullptr, nullptr, &status);
                    // Demangling fails for plain C names, which are then shown as they are.
                    frame.name = demangled != nullptr ? demangled : info.dli_sname;
                    std::free (demangled);
                }
                else
                {
                    frame.name = info.dli_fname != nullptr ? info.dli_fname : "?";
                }
            }

            if (frame.inThisBinary)
            {
                char hex[32];
                std::snprintf (hex, sizeof (hex), " 0x%lx", (unsigned long) frame.offset);
                // Addresses are appended in frame order, and the names are later handed out in
                // that same order.
                offsets += hex;
            }

            frames.push_back (frame);
        }
        events.push_back (frames);
    }

    std::vector<std::string> names;
    // The command names the binary by process id, because /proc/self in the child would mean
    // addr2line itself.
    if (! offsets.empty())
    {
        // addr2line runs directly with its arguments: no shell in between.
        juce::StringArray command { "addr2line", "-f", "-C", "-e", "/proc/" + juce::String ((int) getpid()) + "/exe" };
        // Each address becomes an argument of its own.
        command.addTokens (juce::String (offsets), " ", {});
        command.removeEmptyStrings();
        juce::ChildProcess process;
        if (process.start (command, juce::ChildProcess::wantStdOut))
        {
            juce::StringArray lines;
            // Read before waiting: a child with a full output pipe would not exit until someone
            // reads it.
            lines.addLines (process.readAllProcessOutput());
            process.waitForProcessToFinish (10000);
            // Each address gives a function line and then a file line.
            for (int line = 0; line < lines.size(); line += 2)
                names.push_back (lines[line].toStdString());
        }
    }

    // Position in names across all events. It stays at 0 if addr2line gave nothing, and the names
    // from dladdr are used.
    size_t next = 0;
    for (int i = 0; i < n; ++i)
    {
        std::string text = std::to_string (recorded[i].times.load()) + " x " + recorded[i].what + ":";
        bool shown = true;
        for (auto& frame : events[(size_t) i])
        {
            auto name = frame.name;
            // Taken even for frames that are not shown. Skipping one would shift the names of
            // every later frame.
            if (frame.inThisBinary && next < names.size())
                name = names[next++];
            if (! shown)
                continue;
            text += "\n    " + name;
            // Frames below the test's own code say nothing more.
            if (name.find ("RealtimeSafety") != std::string::npos)
                shown = false;
        }
        result.push_back (text);
    }

    return result;
}

// Clears all earlier results, so call it before measuring and with no other scope active.
bool active() noexcept
{
    // One counted allocation proves the replacement is the one in use.
    reset();
    {
        Scope s;
        // volatile keeps the compiler from removing a malloc and free pair whose memory is never
        // used.
        void* volatile p = std::malloc (16);
        std::free (p);
    }
    const bool replaced = counters[allocation].load() == 1 && counters[release].load() == 1;
    reset();
    return replaced;
}
} // namespace RtGuard

//==============================================================================
// The allocator.
extern "C"
{
    void* malloc (size_t n)
    {
        note (allocation);
        return __libc_malloc (n);
    }

    void free (void* p)
    {
        // Freeing null does nothing, so it is not counted as a release.
        if (p != nullptr)
            note (release);
        __libc_free (p);
    }

    void* calloc (size_t n, size_t size)
    {
        note (allocation);
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, size_t n)
    {
        // Counts as one allocation whatever the sizes, even if the block could stay in place, and
        // the old block is not counted as a release.
        note (allocation);
        return __libc_realloc (p, n);
    }

    void* memalign (size_t alignment, size_t n)
    {
        note (allocation);
        return __libc_memalign (alignment, n);
    }

    void* aligned_alloc (size_t alignment, size_t n)
    {
        note (allocation);
        return __libc_memalign (alignment, n);
    }

    int posix_memalign (void** result, size_t alignment, size_t n)
    {
        note (allocation);
        // Errors are returned, not put in errno, and *result is left alone. An alignment of 24
        // fails because 24 & 23 is 16; 32 passes because 32 & 31 is 0.
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = __libc_memalign (alignment, n);
        if (p == nullptr)
            return ENOMEM;
        *result = p;
        return 0;
    }

    void* valloc (size_t n)
    {
        note (allocation);
        return __libc_memalign ((size_t) sysconf (_SC_PAGESIZE), n);
    }

    void* pvalloc (size_t n)
    {
        note (allocation);
        const auto page = (size_t) sysconf (_SC_PAGESIZE);
        // Rounds up to whole pages: with 4096-byte pages, 5000 gives 9095 / 4096 = 2 pages, or
        // 8192 bytes.
        return __libc_memalign (page, (n + page - 1) / page * page);
    }
}

namespace
{
// Goes straight to __libc_malloc, because calling malloc would count each new twice. A size of 0
// becomes 1, since operator new must return a non-null pointer.
void* newBlock (size_t n)
{
    note (allocation);
    if (void* p = __libc_malloc (n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}

void* newAligned (size_t n, std::align_val_t a)
{
    note (allocation);
    if (void* p = __libc_memalign ((size_t) a, n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}

// Serves the aligned forms too, because blocks from __libc_memalign are released with the same
// __libc_free.
void deleteBlock (void* p) noexcept
{
    if (p != nullptr)
        note (release);
    __libc_free (p);
}
} // namespace

void* operator new (size_t n) { return newBlock (n); }
void* operator new[] (size_t n) { return newBlock (n); }
// The exception from newBlock() must stop here, as leaving a noexcept function would end the
// program.
void* operator new (size_t n, const std::nothrow_t&) noexcept
{
    try
    {
        return newBlock (n);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (size_t n, const std::nothrow_t&) noexcept
{
    try
    {
        return newBlock (n);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (size_t n, std::align_val_t a) { return newAligned (n, a); }
void* operator new[] (size_t n, std::align_val_t a) { return newAligned (n, a); }
void* operator new (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return newAligned (n, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try
    {
        return newAligned (n, a);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept { deleteBlock (p); }
void operator delete[] (void* p) noexcept { deleteBlock (p); }
void operator delete (void* p, size_t) noexcept { deleteBlock (p); }
void operator delete[] (void* p, size_t) noexcept { deleteBlock (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { deleteBlock (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { deleteBlock (p); }
void operator delete (void* p, std::align_val_t) noexcept { deleteBlock (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { deleteBlock (p); }
void operator delete (void* p, size_t, std::align_val_t) noexcept { deleteBlock (p); }
void operator delete[] (void* p, size_t, std::align_val_t) noexcept { deleteBlock (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteBlock (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { deleteBlock (p); }

//==============================================================================
// Blocking calls. Before the table of real functions is ready (static
// initialisation of this file) they are resolved on the spot.
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* m)
    {
        // Starts as a constant null, so it needs no guarded initialisation, which could itself
        // lock.
        static int (*early) (pthread_mutex_t*) = nullptr;
        // Calling real() while its table is still being built would re-enter the initialisation of
        // the same static object.
        if (! realReady)
        {
            if (early == nullptr)
                early = next<int (*) (pthread_mutex_t*)> ("pthread_mutex_lock");
            return early (m);
        }

        if (scopeDepth > 0 && inHook == 0)
        {
            note (lock);
            // Trying first tells a free mutex from a held one. A free one adds 1 to locks and
            // returns already locked; a held one also adds 1 to lockWaits and then blocks below.
            // Other errors fall through, so the real lock reports them.
            const int r = real().mutexTryLock (m);
            if (r == 0)
                return 0;
            if (r == EBUSY)
                note (lockWait);
        }
        return real().mutexLock (m);
    }

    int pthread_cond_wait (pthread_cond_t* c, pthread_mutex_t* m)
    {
        // Counted on entry, however short the wait turns out to be.
        note (blockingWait);
        return real().condWait (c, m);
    }

    int pthread_cond_timedwait (pthread_cond_t* c, pthread_mutex_t* m, const timespec* t)
    {
        note (blockingWait);
        return real().condTimedWait (c, m, t);
    }

    int pthread_cond_clockwait (pthread_cond_t* c, pthread_mutex_t* m, clockid_t clock, const timespec* t)
    {
        note (blockingWait);
        return real().condClockWait (c, m, clock, t);
    }

    int sem_wait (sem_t* s)
    {
        // Counts even when the semaphore is available and the call returns at once.
        note (blockingWait);
        return real().semWait (s);
    }

    int sem_timedwait (sem_t* s, const timespec* t)
    {
        note (blockingWait);
        return real().semTimedWait (s, t);
    }

    int nanosleep (const timespec* t, timespec* rest)
    {
        note (blockingWait);
        return real().nanoSleep (t, rest);
    }

    int clock_nanosleep (clockid_t clock, int flags, const timespec* t, timespec* rest)
    {
        note (blockingWait);
        return real().clockNanoSleep (clock, flags, t, rest);
    }

    int usleep (useconds_t us)
    {
        note (blockingWait);
        return real().usleepFn (us);
    }

    int open (const char* path, int flags, ...)
    {
        mode_t mode = 0;
        // The caller passes a mode only with these flags, so it is read only then. O_TMPFILE
        // consists of several bits, one shared with O_DIRECTORY, so all of them must match.
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        {
            va_list args;
            va_start (args, flags);
            mode = (mode_t) va_arg (args, int);
            va_end (args);
        }
        note (fileOpen);
        // Without those flags the mode is 0 and is ignored.
        return real().openFn (path, flags, mode);
    }

    int openat (int dir, const char* path, int flags, ...)
    {
        mode_t mode = 0;
        // The same rule as in open(): reading an argument that was not passed would be undefined.
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
        {
            va_list args;
            va_start (args, flags);
            mode = (mode_t) va_arg (args, int);
            va_end (args);
        }
        note (fileOpen);
        return real().openatFn (dir, path, flags, mode);
    }

    FILE* fopen (const char* path, const char* mode)
    {
        // Counted before the call, so a failed attempt to open counts as well.
        note (fileOpen);
        return real().fopenFn (path, mode);
    }
}
