#pragma once

// Runs a program and collects its output and how it ended, safely from
// several threads at once.
//
// juce::ChildProcess is not: its pipe is made without close-on-exec, so a
// child started meanwhile by another thread inherits it, and its reader
// closes the pipe's descriptor twice (fclose, then close), so that the
// second close can hit a descriptor another thread has just opened (the next
// run's pipe, a WAV file being read back). Runs side by side then lose their
// output or their files at random. Here the pipe is close-on-exec from the
// start, each descriptor is closed once, and the exit status comes from
// waitpid, so that a child killed by a signal is told apart from one that
// ended by itself.

#include <juce_core/juce_core.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

/** How one run of a program went. */
struct KivChildRun
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // the program's own exit code; -1 if it did not end by itself
    int signal = 0;    // the signal that ended it, if one did
    juce::String output;
};

/** Runs `command` (an absolute path or a name looked up on PATH, then its
    arguments), with stdout and stderr in one pipe, and waits for it, killing
    it after timeoutMs. `preload`, when given, is the child's LD_PRELOAD. */
inline KivChildRun runChildProcess (const juce::StringArray& command, int timeoutMs, bool keepStdout = true,
                                    bool keepStderr = true, const juce::String& preload = {})
{
    KivChildRun result;

    if (command.isEmpty())
        return result;

    int fds[2] = { -1, -1 };

    if (::pipe2 (fds, O_CLOEXEC) != 0)
        return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    const int devNull = keepStdout && keepStderr ? -1 : ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
    // dup2 clears close-on-exec on the copy only: the child keeps just its
    // stdout and stderr.
    posix_spawn_file_actions_adddup2 (&actions, keepStdout || devNull < 0 ? fds[1] : devNull, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, keepStderr || devNull < 0 ? fds[1] : devNull, STDERR_FILENO);

    std::vector<std::string> args;
    for (auto& a : command)
        args.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    std::vector<std::string> environment;
    for (auto** e = environ; *e != nullptr; ++e)
        if (preload.isEmpty() || ! juce::String (*e).startsWith ("LD_PRELOAD="))
            environment.push_back (*e);
    if (preload.isNotEmpty())
        environment.push_back ("LD_PRELOAD=" + preload.toStdString());
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    ::close (fds[1]);

    if (devNull >= 0)
        ::close (devNull);

    if (spawned != 0)
    {
        ::close (fds[0]);
        return result;
    }

    result.started = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    juce::MemoryOutputStream collected;
    char buffer[4096];

    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();

        if (left <= 0 && ! result.timedOut)
        {
            result.timedOut = true;
            ::kill (pid, SIGKILL);
        }

        pollfd p { fds[0], POLLIN, 0 };
        const int ready = ::poll (&p, 1, result.timedOut ? 1000 : (int) std::min<long long> (left, 1000));

        if (ready < 0 && errno == EINTR)
            continue;

        if (ready == 0)
        {
            // A killed child's pipe closes at once; give up on one that
            // someone else still holds open.
            if (result.timedOut)
                break;
            continue;
        }

        const auto n = ::read (fds[0], buffer, sizeof (buffer));

        if (n < 0 && errno == EINTR)
            continue;

        if (n <= 0)
            break;

        collected.write (buffer, (size_t) n);
    }

    ::close (fds[0]);

    int status = 0;

    while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
    {}

    if (WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    else if (WIFSIGNALED (status))
        result.signal = WTERMSIG (status);

    result.output = collected.toString();
    return result;
}
