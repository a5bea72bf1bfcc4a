// kivhost: a headless VST 2.4 host for tests and for looking into plug-ins.
//
// It is a JUCE application rather than a plain main(): JUCE then sets up
// Xlib's threading and its X error handler, without which the first harmless
// X error (plug-ins raise them under Xvfb) ends the process. The work is done
// straight from initialise(), on the message thread; done from a callAsync
// callback instead, the process hangs when it quits.

#include "HostOptions.h"
#include "HostSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdio>

class KivHostApplication final : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "kivhost"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // A write to a pipe whose reader has gone (the framework's message
        // socket closing at shut-down, a caller that stopped reading) fails
        // with an error instead of ending the host, as desktop hosts have it.
        std::signal (SIGPIPE, SIG_IGN);

        // Open our own connection to the display first, when there is one:
        // that installs JUCE's X error handler for the whole process. A
        // plug-in that opens a window of its own (a message box, say) would
        // otherwise meet Xlib's default handler, which ends the process on
        // the first harmless error.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
            juce::ignoreUnused (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay());

        const auto code = runHost (getCommandLineParameterArray());

        // The last line tells a calling test that kivhost ended by itself:
        // a child killed by a signal reads as exit code 0 to some callers.
        std::printf ("exit\t%d\n", code);
        std::fflush (stdout);

        setApplicationReturnValue (code);
        quit();
    }

    void shutdown() override {}
    void anotherInstanceStarted (const juce::String&) override {}
    void systemRequestedQuit() override { quit(); }
    void suspended() override {}
    void resumed() override {}

    void unhandledException (const std::exception* e, const juce::String&, int) override
    {
        fail (juce::String ("unexpected error: ") + (e != nullptr ? e->what() : "unknown"));
        std::printf ("exit\t1\n");
        std::fflush (stdout);
        setApplicationReturnValue (1);
        quit();
    }

private:
    struct QuietLogger final : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    };

    static void fail (const juce::String& message)
    {
        std::fflush (stdout);
        std::fputs (("kivhost: error: " + message + "\n").toRawUTF8(), stderr);
        std::fflush (stderr);
    }

    static int runHost (const juce::StringArray& args)
    {
        HostOptions options;

        if (auto parsed = parseHostOptions (args, options); parsed.failed())
        {
            fail (parsed.getErrorMessage());
            return 2;
        }

        if (options.showHelp)
        {
            std::fputs (hostUsage().toRawUTF8(), stdout);
            return 0;
        }

        // JUCE logs every step of loading a plug-in; kept out of the way
        // unless asked for, so that stderr holds only what went wrong.
        QuietLogger quietLogger;

        if (! options.verbose)
            juce::Logger::setCurrentLogger (&quietLogger);

        const juce::ScopeGuard restoreLogger { []
                                               {
                                                   juce::Logger::setCurrentLogger (nullptr);
                                               } };

        try
        {
            HostSession session (options);

            if (auto result = session.run(); result.failed())
            {
                fail (result.getErrorMessage());
                return 1;
            }
        }
        catch (const std::exception& e)
        {
            fail (juce::String ("unexpected error: ") + e.what());
            return 1;
        }

        std::fflush (stdout);
        return 0;
    }
};

START_JUCE_APPLICATION (KivHostApplication)
