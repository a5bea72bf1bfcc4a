/*
 * Checks that a row's open action hands a path to xdg-open as one argument and that nothing
 * written in a file name gets run. The fixture puts its own xdg-open script first on PATH; the
 * script logs what it was given, and open() triggers the action and reads that log back. A file at
 * $KIV_RAN is the sign that a command did run. open() stops waiting as soon as a log exists, so
 * tests that call it in a loop delete the log before each round.
 */
#include "BrowserTestSupport.h"
#include "ui/browser/KivFileListEntryComponent.h"

using namespace browsertest;

namespace
{
struct NoCallback : IKivSelectedCallback
{
    void fileSelected (juce::File) override {}
    void fileDoubleClicked (juce::File) override {}
    void setAsFavorite (juce::File) override {}
};

// A stand-in for the desktop's opener, first on the search path: it writes
// its arguments, one a line, after a line with their count. Every command
// a file name could smuggle in touches the file named by $KIV_RAN.
struct FakeOpener : ::testing::Test
{
    // Declared first, because the paths below are built from it in their initialisers.
    TempFolder temp;
    juce::File bin = temp.file ("bin");
    juce::File samples = temp.file ("samples");
    juce::File log = temp.file ("opener.log");
    juce::File ran = temp.file ("ran");
    // Made in SetUp() and released with the fixture, which puts the old environment back after
    // each test.
    std::unique_ptr<ScopedEnvironmentVariable> path, mark;
    NoCallback callback;
    juce::StringArray reported;

    void SetUp() override
    {
        bin.createDirectory();
        samples.createDirectory();
        const auto opener = bin.getChildFile ("xdg-open");
        // The script writes to a .tmp file and renames it, so a log that exists is complete;
        // open() polls for its existence and could otherwise read half of it. The "\n" line ends
        // matter too, as a carriage return would become part of the interpreter's name.
        opener.replaceWithText ("#!/bin/sh\n"
                                "out=\"" +
                                    log.getFullPathName() +
                                    "\"\n"
                                    "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                                    "mv \"$out.tmp\" \"$out\"\n",
                                false, false, "\n");
        opener.setExecutePermission (true);
        // The folder goes in front of the old PATH, so this opener is found before an installed
        // one, while mv and touch can still be found.
        path = std::make_unique<ScopedEnvironmentVariable> (
            "PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", "/usr/bin:/bin"));
        mark = std::make_unique<ScopedEnvironmentVariable> ("KIV_RAN", ran.getFullPathName());
    }

    // Opens the file through a row's context-menu action and returns what the
    // opener was given (empty when it did not run). Without `expectOpener`
    // it doesn't wait for the opener's output.
    juce::StringArray open (const juce::File& file, bool expectOpener = true)
    {
        KivFileListEntryComponent row (file, callback, 0);
        row.errorReporter.presenter = [this] (const juce::String& m)
        {
            reported.add (m);
        };
        row.openInDefaultApplication();
        // Waits in steps of 10 ms for 10 seconds at most; with expectOpener false the loop ends at
        // once.
        for (int waited = 0; expectOpener && waited < 10000 && ! log.existsAsFile(); waited += 10)
            juce::Thread::sleep (10);
        // Give anything the name might have started a moment to show.
        juce::Thread::sleep (100);
        juce::StringArray lines;
        // A log that does not exist loads as an empty string, so the result is then an empty
        // array.
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
};
} // namespace

TEST_F (FakeOpener, NamesReachTheOpenerAsOneArgumentAndRunNothing)
{
    // The names try command substitution, backquotes, a semicolon, a closing quote and a leading
    // dash.
    const juce::StringArray names {
        "-x $(touch \"$KIV_RAN\").wav",
        "`touch \"$KIV_RAN\"`.wav",
        "kick; touch \"$KIV_RAN\"; .wav",
        "a\" || touch \"$KIV_RAN\" || \".wav",
        "--help",
    };

    for (auto& name : names)
    {
        SCOPED_TRACE (name.toStdString());
        log.deleteFile();
        const auto file = samples.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("RIFF"));

        const auto args = open (file);
        // One line for the count and one for the path; a name split at its blanks would give a
        // higher count and more lines.
        ASSERT_EQ (args.size(), 2);
        EXPECT_EQ (args[0], "1");
        EXPECT_EQ (args[1], file.getFullPathName());
        EXPECT_FALSE (ran.exists());
        EXPECT_TRUE (reported.isEmpty());
    }
}

TEST_F (FakeOpener, FoldersAndExecutablesAreHandedToTheOpener)
{
    // Started as a program, this script would create the marker file; handed over as a path, it
    // leaves only its name in the log.
    const auto script = samples.getChildFile ("run me.sh");
    script.replaceWithText ("#!/bin/sh\ntouch \"$KIV_RAN\"\n", false, false, "\n");
    script.setExecutePermission (true);
    const auto folder = samples.getChildFile ("$(touch \"$KIV_RAN\")");
    folder.createDirectory();

    for (auto& file : { script, folder })
    {
        log.deleteFile();
        const auto args = open (file);
        ASSERT_EQ (args.size(), 2);
        EXPECT_EQ (args[1], file.getFullPathName());
        EXPECT_FALSE (ran.exists());
    }
}

TEST_F (FakeOpener, MissingOpenerIsReportedAndNothingRuns)
{
    // Hides the fixture's PATH until the test body ends, then puts that value back, before the
    // fixture restores the original one.
    const ScopedEnvironmentVariable noOpener ("PATH", temp.file ("empty").getFullPathName());
    const auto script = samples.getChildFile ("run me.sh");
    script.replaceWithText ("#!/bin/sh\ntouch \"$KIV_RAN\"\n", false, false, "\n");
    script.setExecutePermission (true);

    // No log can appear here, so passing false saves the full ten second wait.
    EXPECT_TRUE (open (script, false).isEmpty());
    EXPECT_FALSE (ran.exists());
    ASSERT_EQ (reported.size(), 1);
    EXPECT_TRUE (reported[0].contains ("run me.sh")) << reported[0];
    EXPECT_TRUE (reported[0].contains ("xdg-open")) << reported[0];
}

TEST_F (FakeOpener, DeletedEntryOpensNothing)
{
    // The file is never created. Unlike a missing opener, a missing entry is passed over without a
    // message.
    const auto file = samples.getChildFile ("gone.wav");
    EXPECT_TRUE (open (file, false).isEmpty());
    EXPECT_TRUE (reported.isEmpty());
}
