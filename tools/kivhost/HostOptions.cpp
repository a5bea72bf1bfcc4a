/*
 * Turns the command line into a HostOptions and supplies the usage text. parseHostOptions walks
 * the arguments once, and the small parsers above it convert single values, each reporting failure
 * with a message that names the offending text. The first failure ends the parse and leaves the
 * options partly filled, so a caller should use them after success only. Checks that involve
 * several options wait until the loop is over, which lets the options come in any order.
 */
#include "HostOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace
{
// Accepts a number only if it fills the whole text apart from surrounding blanks: " 1e3 " gives
// 1000, while "12x" and "" are refused. On failure the result keeps its former value, which
// parseInteger relies on too.
bool parseNumber (const juce::String& text, double& result)
{
    const auto trimmed = text.trim();

    if (trimmed.isEmpty())
        return false;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a stale value from
    // an earlier call would make a good number look bad.
    errno = 0;
    const auto value = std::strtod (utf8.c_str(), &end);

    // In order: out of range for a double, no digits at all, trailing characters, and the words
    // "inf" and "nan", which strtod itself accepts. Ruling out NaN here matters to the callers,
    // since their range tests of the form "below minimum or above maximum" would let it through.
    if (errno != 0 || end == utf8.c_str() || *end != '\0' || ! std::isfinite (value))
        return false;

    result = value;
    return true;
}

// Reads through a double, so "64.0" and "1e2" count as integers while "2.5" differs from its floor
// and is refused. The range is tested before the cast, because converting a double that does not
// fit an int is undefined. The result is written on success only.
bool parseInteger (const juce::String& text, int minValue, int maxValue, int& result)
{
    double value = 0.0;

    if (! parseNumber (text, value) || value != std::floor (value) || value < minValue || value > maxValue)
        return false;

    result = (int) value;
    return true;
}

juce::Result fail (const juce::String& message) { return juce::Result::fail (message); }

// The "ch" prefix is optional in either case, so "ch10", "CH10" and "10" all give 10. Channels
// stay 1-based, as juce::MidiMessage expects them.
juce::Result parseChannel (juce::String text, const juce::String& what, int& channel)
{
    if (text.startsWithIgnoreCase ("ch"))
        text = text.substring (2);

    if (! parseInteger (text, 1, 16, channel))
        return fail (what + ": the channel must be 1 to 16");

    return juce::Result::ok();
}

// A negative time has already been stored in seconds when the failure is returned, so callers must
// test the result before using it.
juce::Result parseTime (const juce::String& text, const juce::String& what, double& seconds)
{
    if (! parseNumber (text, seconds) || seconds < 0.0)
        return fail (what + ": the time must be a number of seconds, 0 or more");

    return juce::Result::ok();
}

/** "param=value", split at the last '=' so that a name may contain one. */
juce::Result parseChange (const juce::String& text, const juce::String& what, ParameterChange& change)
{
    // "a=b=0.5" gives the parameter "a=b" and the value 0.5. An index of -1 means there is no '=',
    // and 0 means nothing stands before it; both are refused below.
    const auto equals = text.lastIndexOfChar ('=');

    if (equals <= 0)
        return fail (what + " \"" + text + "\": expected <parameter>=<value>");

    change.param = text.substring (0, equals).trim();
    double value = 0.0;

    if (! parseNumber (text.substring (equals + 1), value) || value < 0.0 || value > 1.0)
        return fail (what + " \"" + text + "\": the value must be a normalised number from 0 to 1");

    change.value = (float) value;
    return juce::Result::ok();
}

// Turns one note into two events: "60:100:0.5:2:ch3" becomes a note-on for key 60 at 0.5 s and a
// note-off at 2.5 s, both on channel 3. Nothing is appended until every field has been checked.
// The events follow the order of the options, not time, so overlapping notes leave the list
// unsorted.
juce::Result parseNote (const juce::String& text, std::vector<TimedMidiEvent>& events)
{
    const auto what = "--note \"" + text + "\"";
    // Empty fields are kept as empty tokens, so "60::0:1" still has four fields and fails on its
    // velocity instead of shifting the later fields by one.
    auto fields = juce::StringArray::fromTokens (text, ":", "");

    if (fields.size() != 4 && fields.size() != 5)
        return fail (what + ": expected key:velocity:start:duration[:chN]");

    int key = 0, velocity = 0, channel = 1;
    double start = 0.0, duration = 0.0;

    if (! parseInteger (fields[0], 0, 127, key))
        return fail (what + ": the key must be 0 to 127");

    // The range starts at 1 because in MIDI a note-on with velocity 0 means note-off.
    if (! parseInteger (fields[1], 1, 127, velocity))
        return fail (what + ": the velocity must be 1 to 127");

    if (auto r = parseTime (fields[2], what, start); r.failed())
        return r;

    // Zero is refused, unlike for a start time, so that the note-off lies after its note-on.
    if (! parseNumber (fields[3], duration) || duration <= 0.0)
        return fail (what + ": the duration must be a number of seconds above 0");

    if (fields.size() == 5)
        if (auto r = parseChannel (fields[4], what, channel); r.failed())
            return r;

    events.push_back ({ start, juce::MidiMessage::noteOn (channel, key, (juce::uint8) velocity) });
    events.push_back ({ start + duration, juce::MidiMessage::noteOff (channel, key) });
    return juce::Result::ok();
}

// Here the channel comes first and is required, whereas a note has it last and optional:
// "1:7:100:0.5" sends value 100 to controller 7 on channel 1 at 0.5 s. As with notes, the event is
// appended once all fields have passed.
juce::Result parseController (const juce::String& text, std::vector<TimedMidiEvent>& events)
{
    const auto what = "--cc \"" + text + "\"";
    auto fields = juce::StringArray::fromTokens (text, ":", "");

    if (fields.size() != 4)
        return fail (what + ": expected channel:controller:value:time");

    int channel = 1, controller = 0, value = 0;
    double time = 0.0;

    if (auto r = parseChannel (fields[0], what, channel); r.failed())
        return r;

    if (! parseInteger (fields[1], 0, 127, controller))
        return fail (what + ": the controller number must be 0 to 127");

    if (! parseInteger (fields[2], 0, 127, value))
        return fail (what + ": the value must be 0 to 127");

    if (auto r = parseTime (fields[3], what, time); r.failed())
        return r;

    events.push_back ({ time, juce::MidiMessage::controllerEvent (channel, controller, value) });
    return juce::Result::ok();
}

// Takes the raw 14-bit wheel position, not a signed amount, so the top value is 2^14 - 1 = 16383
// and "1:8192:0" puts the wheel of channel 1 at rest at the start.
juce::Result parsePitchBend (const juce::String& text, std::vector<TimedMidiEvent>& events)
{
    const auto what = "--pitchbend \"" + text + "\"";
    auto fields = juce::StringArray::fromTokens (text, ":", "");

    if (fields.size() != 3)
        return fail (what + ": expected channel:value:time (value 0 to 16383, centre 8192)");

    int channel = 1, value = 0;
    double time = 0.0;

    if (auto r = parseChannel (fields[0], what, channel); r.failed())
        return r;

    if (! parseInteger (fields[1], 0, 16383, value))
        return fail (what + ": the value must be 0 to 16383 (centre 8192)");

    if (auto r = parseTime (fields[2], what, time); r.failed())
        return r;

    events.push_back ({ time, juce::MidiMessage::pitchWheel (channel, value) });
    return juce::Result::ok();
}
} // namespace

// Writes into the options as it goes and does not reset them first, so anything not named on the
// command line keeps the caller's value. When an option is repeated, single values are
// overwritten, while notes, controllers, pitch bends, parameter changes and timed actions
// accumulate.
juce::Result parseHostOptions (const juce::StringArray& args, HostOptions& options)
{
    for (int i = 0; i < args.size(); ++i)
    {
        auto arg = args[i];

        // Values given as separate arguments don't arrive here, because nextValue steps over them.
        // An argument with a single dash is taken as a path.
        if (! arg.startsWith ("--"))
        {
            // A default-constructed File stands for "not given yet", here and in the checks after
            // the loop.
            if (options.pluginFile != juce::File())
                return fail ("more than one plug-in given (\"" + options.pluginFile.getFullPathName() + "\" and \"" + arg +
                             "\")");

            // An empty child path would resolve to the working directory itself and pass for a
            // plug-in.
            if (arg.isEmpty())
                return fail ("the plug-in path is empty");

            // getChildFile returns an absolute path unchanged, so relative and absolute paths both
            // work.
            options.pluginFile = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
            continue;
        }

        // Both "--opt value" and "--opt=value" are accepted.
        juce::String value;
        bool hasInlineValue = false;

        // Splits at the first '=', so "--set=gain=0.5" becomes the option "--set" with the value
        // "gain=0.5", whose own '=' is left for parseChange.
        if (const auto equals = arg.indexOfChar ('='); equals > 0)
        {
            value = arg.substring (equals + 1);
            arg = arg.substring (0, equals);
            hasInlineValue = true;
        }

        // Refuses "--list=1" instead of ignoring the value. By now arg has lost its "=value" part,
        // so the message names the bare option.
        auto takesNoValue = [&] (bool& flag) -> juce::Result
        {
            if (hasInlineValue)
                return fail (arg + " takes no value");

            flag = true;
            return juce::Result::ok();
        };

        // Leaves the option's value in the variable value. For the separate form it advances the
        // loop index, so the loop won't read that argument again as an option or a plug-in path.
        // The next argument is taken even if it starts with "--". It must be called at most once
        // per option, or it would swallow a further argument.
        auto nextValue = [&]() -> juce::Result
        {
            if (hasInlineValue)
                return juce::Result::ok();

            if (i + 1 >= args.size())
                return fail (arg + " needs a value");

            value = args[++i];
            return juce::Result::ok();
        };

        auto fileValue = [&] (juce::File& file) -> juce::Result
        {
            if (auto r = nextValue(); r.failed())
                return r;

            // Catches "--out=" and an empty quoted argument, which would otherwise resolve to the
            // working directory.
            if (value.isEmpty())
                return fail (arg + " needs a file name");

            file = juce::File::getCurrentWorkingDirectory().getChildFile (value);
            return juce::Result::ok();
        };

        juce::Result result = juce::Result::ok();

        if (arg == "--help")
            result = takesNoValue (options.showHelp);
        else if (arg == "--list")
            result = takesNoValue (options.list);
        else if (arg == "--verbose")
            result = takesNoValue (options.verbose);
        else if (arg == "--list-after")
            result = takesNoValue (options.listAfter);
        else if (arg == "--offline")
            result = takesNoValue (options.offline);
        else if (arg == "--editor")
            result = takesNoValue (options.editor);
        else if (arg == "--live")
            result = takesNoValue (options.live);
        else if (arg == "--plugin")
            result = fileValue (options.pluginFile);
        else if (arg == "--out")
            result = fileValue (options.outFile);
        else if (arg == "--in")
            result = fileValue (options.inFile);
        else if (arg == "--midi")
            result = fileValue (options.midiFile);
        else if (arg == "--load-state")
            result = fileValue (options.loadStateFile);
        else if (arg == "--save-state")
            result = fileValue (options.saveStateFile);
        else if (arg == "--state-after")
            result = fileValue (options.stateAfterFile);
        else if (arg == "--editor-png")
        {
            // Asking for a picture implies opening the editor, so --editor need not be given as
            // well.
            result = fileValue (options.editorPngFile);
            options.editor = true;
        }
        else
        {
            // Testing the name before taking a value makes a misspelt last option report "unknown
            // option" and not "needs a value". A new option that takes a value needs both an entry
            // here and a branch below: without the entry it is refused, and without the branch its
            // value is consumed and ignored.
            static const juce::StringArray valueOptions { "--rate",           "--block",          "--seconds",    "--tempo",
                                                          "--wait",           "--editor-seconds", "--program",    "--set",
                                                          "--set-at",         "--note",           "--cc",         "--pitchbend",
                                                          "--block-sequence", "--load-state-at",  "--program-at", "--editor-at",
                                                          "--rss-every" };

            if (! valueOptions.contains (arg))
                return fail ("unknown option " + arg + " (see --help)");

            result = nextValue();

            // The branches below would otherwise parse an empty value and hide the "needs a value"
            // message behind a range error.
            if (result.failed())
                return result;

            if (arg == "--rate")
            {
                // Parsed into a local so that a refused rate does not reach the options. The
                // separate flag tells an explicit 44100 apart from the default, which an input
                // file's rate may replace.
                double rate = 0.0;

                if (! parseNumber (value, rate) || rate < 8000.0 || rate > 768000.0)
                    return fail ("--rate \"" + value + "\": the sample rate must be 8000 to 768000");

                options.sampleRate = rate;
                options.sampleRateGiven = true;
            }
            else if (arg == "--block")
            {
                if (! parseInteger (value, 1, 65536, options.blockSize))
                    return fail ("--block \"" + value + "\": the block size must be 1 to 65536");
            }
            else if (arg == "--seconds")
            {
                // The number goes straight into the options before its range is tested, so a
                // refused value stays there; this holds for the tempo, wait, editor time and
                // memory interval too. The failure returned here is what keeps it from being used.
                if (! parseNumber (value, options.seconds) || options.seconds < 0.0 || options.seconds > 3600.0)
                    return fail ("--seconds \"" + value + "\": the length must be 0 to 3600 seconds");
            }
            else if (arg == "--tempo")
            {
                if (! parseNumber (value, options.tempo) || options.tempo < 1.0 || options.tempo > 999.0)
                    return fail ("--tempo \"" + value + "\": the tempo must be 1 to 999 BPM");
            }
            else if (arg == "--wait")
            {
                if (! parseNumber (value, options.waitSeconds) || options.waitSeconds < 0.0 || options.waitSeconds > 600.0)
                    return fail ("--wait \"" + value + "\": the wait must be 0 to 600 seconds");
            }
            else if (arg == "--editor-seconds")
            {
                if (! parseNumber (value, options.editorSeconds) || options.editorSeconds < 0.0 || options.editorSeconds > 600.0)
                    return fail ("--editor-seconds \"" + value + "\": the time must be 0 to 600 seconds");

                // Giving a display time also implies opening the editor.
                options.editor = true;
            }
            else if (arg == "--program")
            {
                // The upper bound is 1048576. The plug-in's own number of programs is not
                // consulted at this point.
                if (! parseInteger (value, 0, 1 << 20, options.program))
                    return fail ("--program \"" + value + "\": the program must be an index, 0 or more");
            }
            else if (arg == "--set")
            {
                ParameterChange change;
                result = parseChange (value, "--set", change);
                // The change is stored even if parsing failed. That does no harm to the outcome,
                // because the shared check at the end of the loop body then returns the failure.
                options.changes.push_back (change);
            }
            else if (arg == "--set-at")
            {
                // The first colon ends the time, so a parameter name may contain colons:
                // "1.5:Osc:Pitch=0.25" sets "Osc:Pitch" to 0.25 at 1.5 s.
                const auto colon = value.indexOfChar (':');
                ParameterChange change;

                if (colon <= 0)
                    return fail ("--set-at \"" + value + "\": expected <seconds>:<parameter>=<value>");

                result = parseTime (value.substring (0, colon), "--set-at \"" + value + "\"", change.seconds);

                if (result.wasOk())
                    result = parseChange (value.substring (colon + 1), "--set-at", change);

                options.timedChanges.push_back (change);
            }
            else if (arg == "--block-sequence")
            {
                // A repeated option replaces the earlier sequence instead of extending it.
                options.blockSequence.clear();

                // Empty entries are kept as tokens, so "256,,512" is refused. An entirely empty
                // value yields no tokens and skips the loop, which is the case the check after it
                // catches.
                for (auto& size : juce::StringArray::fromTokens (value, ",", {}))
                {
                    int n = 0;

                    if (! parseInteger (size, 1, 65536, n))
                        return fail ("--block-sequence \"" + value + "\": every block size must be 1 to 65536");

                    options.blockSequence.push_back (n);
                }

                if (options.blockSequence.empty())
                    return fail ("--block-sequence needs at least one block size");
            }
            else if (arg == "--load-state-at" || arg == "--program-at" || arg == "--editor-at")
            {
                // Splitting at the first colon leaves later ones in the remainder, so
                // "2:/tmp/a:b.fxb" restores "/tmp/a:b.fxb" at 2 s.
                const auto colon = value.indexOfChar (':');
                LiveAction action;

                if (colon <= 0)
                    return fail (arg + " \"" + value + "\": expected <seconds>:<" +
                                 (arg == "--load-state-at" ? "file" : (arg == "--program-at" ? "index" : "seconds open")) + ">");

                result = parseTime (value.substring (0, colon), arg + " \"" + value + "\"", action.seconds);
                const auto rest = value.substring (colon + 1);

                // All three branches require a valid time. If it was bad none of them runs, and
                // the action is stored unfinished, but the check at the end of the loop body ends
                // the parse.
                if (result.wasOk() && arg == "--load-state-at")
                {
                    action.kind = LiveAction::loadState;

                    if (rest.isEmpty())
                        return fail (arg + " \"" + value + "\" needs a file name");

                    action.file = juce::File::getCurrentWorkingDirectory().getChildFile (rest);
                }
                else if (result.wasOk() && arg == "--program-at")
                {
                    action.kind = LiveAction::selectProgram;

                    if (! parseInteger (rest, 0, 1 << 20, action.program))
                        return fail (arg + " \"" + value + "\": the program must be an index, 0 or more");
                }
                else if (result.wasOk())
                {
                    action.kind = LiveAction::openEditor;

                    if (! parseNumber (rest, action.duration) || action.duration < 0.0 || action.duration > 600.0)
                        return fail (arg + " \"" + value + "\": the editor stays open 0 to 600 seconds");
                }

                options.liveActions.push_back (action);
                // These actions happen while audio is running, so any of them switches on live
                // rendering, and the rules for --live after the loop apply to them as well.
                options.live = true;
            }
            else if (arg == "--rss-every")
            {
                // Zero is refused because the check after the loop treats an interval above 0 as
                // "reporting is on".
                if (! parseNumber (value, options.rssEvery) || options.rssEvery <= 0.0 || options.rssEvery > 3600.0)
                    return fail ("--rss-every \"" + value + "\": the interval must be more than 0 and at most 3600 seconds");
            }
            else if (arg == "--note")
                result = parseNote (value, options.events);
            else if (arg == "--cc")
                result = parseController (value, options.events);
            else if (arg == "--pitchbend")
                result = parsePitchBend (value, options.events);
        }

        // Common exit for the branches that only set result; those that build their own message
        // have returned already.
        if (result.failed())
            return result;
    }

    // Help skips the checks below, so "--help" works without a plug-in. A malformed argument
    // anywhere on the line still fails, since the loop has run to its end first.
    if (options.showHelp)
        return juce::Result::ok();

    if (options.pluginFile == juce::File())
        return fail ("no plug-in given (see --help)");

    // live may have been set by a timed action and not by --live itself, which is why the message
    // mentions both.
    if ((options.live || ! options.blockSequence.empty() || options.rssEvery > 0.0) && ! options.wantsRender())
        return fail ("--live, --block-sequence, --rss-every and the --...-at actions need a render: add --out or --seconds");

    // This also refuses "--program-at 1:3 --offline", where live rendering was merely implied.
    if (options.live && options.offline)
        return fail ("--live plays in real time: it can't be combined with --offline");

    // Gathers whatever needs a running render to have an effect. Plain --set changes are left out
    // because they also make sense without one, for example together with --save-state.
    const bool hasInput = ! options.events.empty() || ! options.timedChanges.empty() || options.midiFile != juce::File() ||
                          options.inFile != juce::File();

    if (hasInput && ! options.wantsRender())
        return fail ("notes, events, --set-at, --midi or --in given but nothing is rendered: add --out or --seconds");

    if (options.listAfter && ! options.wantsRender())
        return fail ("--list-after needs a render: add --out or --seconds");

    if (options.stateAfterFile != juce::File() && ! options.wantsRender())
        return fail ("--state-after needs a render: add --out or --seconds");

    // --list-after and --state-after need no mention, because the checks above have already tied
    // them to a render. Options that merely prepare the plug-in, such as --set, --program or
    // --load-state, don't count, so "plugin.so --program 3" falls back to listing.
    const bool doesSomething = options.list || options.wantsRender() || options.editor || options.saveStateFile != juce::File();

    if (! doesSomething)
        options.list = true;

    return juce::Result::ok();
}

// The raw string keeps line breaks and columns exactly as typed. Its ranges and defaults are plain
// text with no link to the checks above, so a changed limit or a new option has to be entered here
// by hand too.
juce::String hostUsage()
{
    return R"(kivhost: a headless VST 2.4 host

usage: kivhost <plugin.so> [options]

  --plugin <file>          the plug-in (instead of the first plain argument)
  --verbose                show JUCE's log of loading the plug-in on stderr
  --list                   print identity, programs and parameters (the default
                           when nothing else is asked for)
  --list-after             print the parameters again after rendering
  --load-state <file>      restore the plug-in's state (chunk or .fxb/.fxp) first
  --program <index>        select a program
  --set <param>=<value>    set a parameter (index, name or id; value 0 to 1)
  --save-state <file>      save the state after the settings and the wait, before rendering
  --editor                 open the editor in a window (needs an X display)
  --editor-png <file>      ... and save a PNG of it
  --editor-seconds <s>     how long to show the editor (default 1)
  --wait <s>               run the message loop this long before rendering
  --out <file.wav>         render to a 32-bit float WAV file
  --seconds <s>            length of the render (default: the input file's length,
                           or the last event plus 1 s, or 1 s)
  --rate <hz>              sample rate (default 44100, or the input file's)
  --block <n>              block size (default 512)
  --tempo <bpm>            host tempo (default 120)
  --offline                render in non-realtime mode
  --in <file>              input audio (WAV, AIFF, FLAC, Ogg)
  --midi <file.mid>        play a Standard MIDI File
  --note key:vel:start:dur[:chN]   play a note (times in seconds, channel 1-16)
  --cc ch:num:val:time     send a controller
  --pitchbend ch:val:time  send pitch bend (0 to 16383, centre 8192)
  --set-at <s>:<param>=<value>     change a parameter while rendering
  --block-sequence <n,n,...>       block sizes to cycle through while rendering;
                           sizes above --block exceed what the plug-in was
                           prepared for
  --live                   render on an audio thread of its own, in real time,
                           while the message thread runs (implied by the -at
                           actions below)
  --load-state-at <s>:<file>       restore a state on the message thread during
                           a live render
  --program-at <s>:<index>         select a program during a live render
  --editor-at <s>:<seconds>        open the editor during a live render and close
                           it after that many seconds (needs an X display)
  --rss-every <s>          print the host's resident memory every s seconds of
                           rendered audio, and its peak at the end
  --state-after <file>     save the state after rendering

exit codes: 0 done, 1 failed, 2 bad command line
)";
}
