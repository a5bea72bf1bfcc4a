#include "samples/SfzImporter.h"
#include "core/LeadingInteger.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include "core/IPresetSelectorInterface.h"
#include "core/KivFileReader.h"
#include <limits>
#include "core/KivText.h"
#include "core/KivConstants.h"
#include "core/Params.h"
#include "samples/KivAudioDataLoader.h"
#include "samples/ZoneLayout.h"
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const juce::String invalidFilePrefix { "Invalid SFZ file: " };

// Leading decimal integer of a text, 0 when there is none; saturates at the
// int range.
int leadingInt (const juce::String& text) { return readLeadingInt (text).value_or (0); }

// Leading decimal number, 0 when there is none or it is not finite.
float leadingFloat (const juce::String& text)
{
    const double v = text.getDoubleValue();
    return std::isfinite (v) ? (float) v : 0.0f;
}

// A key opcode: a note name or a decimal number, clamped to the MIDI range.
int readKey (const juce::String& text)
{
    const int note = SfzImporter::convertNoteToNumber (text);
    return juce::jlimit (0, 127, note >= 0 ? note : leadingInt (text));
}

// The opcodes of one section, in file order; the first of a repeated opcode
// is the one that counts. Works on the UTF-8 bytes: every character that
// matters here is ASCII, and byte offsets keep the walk linear.
class Opcodes
{
public:
    Opcodes() = default;

    explicit Opcodes (std::string_view body)
    {
        // An opcode name starts at the beginning of the section or after a
        // blank, and runs up to its "="; a value runs up to the blank before
        // the next opcode name, so it may hold blanks itself (sample paths).
        // An "=" with no blank between it and the previous one belongs to the
        // previous value.
        size_t previousEq = std::string_view::npos, previousValueStart = 0;
        std::string_view previousName;

        for (size_t eq = body.find ('='); eq != std::string_view::npos; eq = body.find ('=', eq + 1))
        {
            const size_t lower = previousEq == std::string_view::npos ? 0 : previousEq + 1;
            size_t nameStart = eq;
            while (nameStart > lower && body[nameStart - 1] != ' ')
                --nameStart;

            const bool afterBlank = nameStart > lower || (nameStart > 0 && body[nameStart - 1] == ' ');
            if (nameStart == eq || (previousEq != std::string_view::npos && ! afterBlank))
                continue; // part of the previous value

            if (previousEq != std::string_view::npos)
                add (previousName, body.substr (previousValueStart, nameStart - previousValueStart));

            previousName = body.substr (nameStart, eq - nameStart);
            previousValueStart = eq + 1;
            previousEq = eq;
        }

        if (previousEq != std::string_view::npos)
            add (previousName, body.substr (previousValueStart));
    }

    // Present with a non-empty value.
    std::optional<juce::String> get (const juce::String& lowerCaseName) const
    {
        const auto it = values.find (lowerCaseName);
        if (it == values.end() || it->second.isEmpty())
            return std::nullopt;
        return it->second;
    }

    void set (const juce::String& lowerCaseName, const juce::String& value) { values[lowerCaseName] = value; }
    bool has (const juce::String& lowerCaseName) const { return get (lowerCaseName).has_value(); }

    // "key" stands for pitch_keycenter, lokey and hikey at its own level;
    // at the same level it wins for the root, the range opcodes win for the
    // range.
    void expandKey()
    {
        if (auto key = get ("key"))
        {
            set ("pitch_keycenter", *key);
            if (! has ("lokey"))
                set ("lokey", *key);
            if (! has ("hikey"))
                set ("hikey", *key);
        }
    }

private:
    void add (std::string_view name, std::string_view value)
    {
        auto key = KivText::fromBytes (name.data(), name.size()).trim().toLowerCase();

        // Earlier spellings of the loop opcodes that files still use.
        if (key == "loopstart")
            key = "loop_start";
        else if (key == "loopend")
            key = "loop_end";
        else if (key == "loopmode")
            key = "loop_mode";

        if (key.isNotEmpty() && values.find (key) == values.end())
            values[key] = KivText::fromBytes (value.data(), value.size()).trim();
    }

    std::map<juce::String, juce::String> values;
};

// Comments removed ("//" up to the line feed, "/* ... */"), and tabs, line
// feeds, carriage returns, vertical tabs and form feeds made blanks, on the
// UTF-8 bytes.
std::string cleanBytes (const char* p, size_t size)
{
    std::string out;
    out.reserve (size);
    const char* const end = p + size;

    while (p < end)
    {
        const char c = *p;

        if (c == '/' && p + 1 < end && p[1] == '/')
        {
            while (p < end && *p != '\n')
                ++p;
            continue;
        }

        if (c == '/' && p + 1 < end && p[1] == '*')
        {
            p += 2;
            while (p < end && ! (*p == '*' && p + 1 < end && p[1] == '/'))
                ++p;
            p = juce::jmin (end, p + 2);
            out += ' ';
            continue;
        }

        out += (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') ? ' ' : c;
        ++p;
    }

    return out;
}

// The file's directives applied, in one pass from the start as the format
// reads them: "#define $NAME value" is removed, and every later "$NAME" (the
// longest defined name that matches) becomes its value, a value taking the
// definitions before it; '#include "path"' is replaced by that file's text,
// read at that point, so definitions flow into it and out of it again. Paths
// are relative to the folder of the file the import started from, as in the
// format's players.
class Preprocessor
{
public:
    Preprocessor (const SfzImporter::IncludeReader* r, const juce::File& f, size_t l, juce::StringArray& notRead)
        : reader (r), folder (f), limit (l), unread (notRead)
    {}

    // False when the expansion would grow past the limit.
    bool run (std::string& text)
    {
        if (text.find ('#') == std::string::npos)
            return true;

        out.reserve (text.size());
        if (! expand (text, 0))
            return false;
        text = std::move (out);
        return true;
    }

private:
    // Nested deeper than any instrument's own layout needs: a file that
    // includes itself through others stops here.
    static constexpr int maxDepth = 16;
    // Include directives followed in all: enough for instruments built of
    // many small files, few enough that a file can't keep the import busy.
    static constexpr int maxIncludes = 16384;

    static size_t skipBlanks (const std::string& text, size_t from)
    {
        while (from < text.size() && text[from] == ' ')
            ++from;
        return from;
    }

    static size_t tokenEnd (const std::string& text, size_t from)
    {
        while (from < text.size() && text[from] != ' ')
            ++from;
        return from;
    }

    // The defined name that starts at `at` (the longest), or none.
    const std::pair<const std::string, std::string>* definedAt (const std::string& text, size_t at) const
    {
        for (auto& entry : defines)
            if (text.compare (at, entry.first.size(), entry.first) == 0)
                return &entry;
        return nullptr;
    }

    std::string substitute (const std::string& in) const
    {
        std::string result;
        for (size_t i = 0; i < in.size();)
        {
            if (in[i] == '$')
                if (const auto* d = definedAt (in, i))
                {
                    result += d->second;
                    i += d->first.size();
                    continue;
                }
            result += in[i++];
        }
        return result;
    }

    // Said once per file, however often it is included.
    void refuse (const juce::String& path, const juce::String& why)
    {
        if (reported.insert (path).second)
            unread.add (path + " (" + why + ")");
    }

    bool include (const std::string& rawPath, int depth)
    {
        const auto name = SfzImporter::convertSamplePath (KivText::fromBytes (rawPath.data(), rawPath.size()).trim());
        if (name.isEmpty())
            return true;

        const auto file = folder.getChildFile (name);
        const auto path = file.getFullPathName();

        const char* why = nullptr;
        if (reader == nullptr)
            why = "not read";
        else if (depth >= maxDepth || std::find (stack.begin(), stack.end(), path) != stack.end())
            why = "includes itself";
        else if (++includes > maxIncludes)
            why = "too many included files";
        if (why != nullptr)
        {
            refuse (path, why);
            return true;
        }

        // Each file is read once, however often it is included.
        auto cached = files.find (path);
        if (cached == files.end())
        {
            IncludedFile read;
            if (auto text = (*reader) (file, read.why))
            {
                const char* utf8 = text->toRawUTF8();
                read.text = cleanBytes (utf8, std::strlen (utf8));
            }
            cached = files.emplace (path, std::move (read)).first;
        }

        if (! cached->second.text.has_value())
        {
            refuse (path, cached->second.why);
            return true;
        }

        stack.push_back (path);
        out += ' ';
        const bool fits = expand (*cached->second.text, depth + 1);
        out += ' ';
        stack.pop_back();
        return fits;
    }

    bool expand (const std::string& text, int depth)
    {
        const size_t n = text.size();

        for (size_t i = 0; i < n;)
        {
            const bool atTokenStart = i == 0 || text[i - 1] == ' ';
            if (atTokenStart && text.compare (i, 8, "#define ") == 0)
            {
                const size_t nameStart = skipBlanks (text, i + 8), nameEnd = tokenEnd (text, nameStart);
                const size_t valueStart = skipBlanks (text, nameEnd), valueEnd = tokenEnd (text, valueStart);
                if (nameEnd > nameStart + 1 && text[nameStart] == '$')
                    defines[text.substr (nameStart, nameEnd - nameStart)] = substitute (
                        text.substr (valueStart, valueEnd - valueStart));
                out += ' ';
                i = valueEnd;
                continue;
            }

            if (atTokenStart && text.compare (i, 8, "#include") == 0 && (i + 8 == n || text[i + 8] == ' ' || text[i + 8] == '"'))
            {
                // The path in double quotes (it may hold blanks), or else up
                // to the next blank.
                size_t pathStart = skipBlanks (text, i + 8), pathEnd;
                if (pathStart < n && text[pathStart] == '"')
                {
                    ++pathStart;
                    pathEnd = text.find ('"', pathStart);
                    if (pathEnd == std::string::npos)
                        pathEnd = n;
                    i = juce::jmin (n, pathEnd + 1);
                }
                else
                {
                    pathEnd = tokenEnd (text, pathStart);
                    i = pathEnd;
                }

                if (! include (substitute (text.substr (pathStart, pathEnd - pathStart)), depth))
                    return false;
                continue;
            }

            if (text[i] == '$')
                if (const auto* d = definedAt (text, i))
                {
                    out += d->second;
                    i += d->first.size();
                    if (out.size() > limit)
                        return false;
                    continue;
                }

            out += text[i++];
        }

        return out.size() <= limit;
    }

    const SfzImporter::IncludeReader* reader;
    const juce::File folder;
    const size_t limit;
    juce::StringArray& unread;

    std::map<std::string, std::string, std::greater<>> defines; // longest first among shared prefixes
    std::string out;
    std::vector<juce::String> stack;
    // An included file's cleaned text, or why it couldn't be read.
    struct IncludedFile
    {
        std::optional<std::string> text;
        juce::String why;
    };
    std::map<juce::String, IncludedFile> files;
    std::set<juce::String> reported;
    int includes = 0;
};

// Region opcodes fall back to the group's, the master section's, then the
// global section's, as in the SFZ format.
struct Levels
{
    const Opcodes* region;
    const Opcodes* group;
    const Opcodes* master;
    const Opcodes* global;

    std::optional<juce::String> get (const juce::String& name) const
    {
        for (auto* level : { region, group, master, global })
            if (auto v = level->get (name))
                return v;
        return std::nullopt;
    }
};

// True when the region plays only under a condition that a zone can't hold:
// a later round-robin turn, a random range, a key switch or a trigger other
// than the note's start.
bool isConditional (const Levels& ops)
{
    if (auto seq = ops.get ("seq_position"); seq && leadingInt (*seq) > 1)
        return true;
    if (auto lo = ops.get ("lorand"); lo && leadingFloat (*lo) > 0.0f)
        return true;
    if (auto hi = ops.get ("hirand"); hi && leadingFloat (*hi) < 1.0f)
        return true;
    if (auto trigger = ops.get ("trigger"); trigger && ! trigger->equalsIgnoreCase ("attack"))
        return true;
    if (auto last = ops.get ("sw_last"))
    {
        const auto fallback = ops.get ("sw_default");
        if (! fallback || readKey (*fallback) != readKey (*last))
            return true;
    }
    for (auto* name : { "sw_down", "sw_up", "sw_previous" })
        if (ops.get (name))
            return true;
    return false;
}

// The root key of a region whose player offsets incoming notes: note N plays
// as N + offset would, so the root moves down by the offset; what lies past
// the keyboard's ends goes to the transpose, so the pitch stays right.
void offsetRoot (SfzRegion& r)
{
    const int shifted = r.rootkey - r.keyOffset;
    r.rootkey = juce::jlimit (0, 127, shifted);
    r.transpose -= shifted - r.rootkey;
}

SfzRegion makeRegion (const Opcodes& own, const Opcodes& group, const Opcodes& master, const Opcodes& global,
                      const juce::String& defaultPath, const juce::File& folder, int groupIndex, int keyOffset)
{
    const Levels ops { &own, &group, &master, &global };

    SfzRegion r;
    r.keyOffset = keyOffset;
    r.group = groupIndex;
    r.layer = groupIndex;
    r.conditional = isConditional (ops);

    if (auto root = ops.get ("pitch_keycenter"))
    {
        if (root->equalsIgnoreCase ("sample"))
            r.rootFromFile = true;
        else
            r.rootkey = readKey (*root);
    }

    // Without lokey and hikey a region answers every key.
    if (auto lo = ops.get ("lokey"))
        r.lowkey = readKey (*lo);
    if (auto hi = ops.get ("hikey"))
        r.highkey = readKey (*hi);

    if (auto transpose = ops.get ("transpose"))
        r.transpose = juce::jlimit (-127, 127, leadingInt (*transpose));

    if (keyOffset != 0)
    {
        // The keys that reach the region move the other way; a region moved
        // off the keyboard answers no key and is left out.
        const int lo = r.lowkey - keyOffset, hi = r.highkey - keyOffset;
        if (hi < 0 || lo > 127)
            r.lowkey = 1, r.highkey = 0;
        else
            r.lowkey = juce::jmax (0, lo), r.highkey = juce::jmin (127, hi);
        if (! r.rootFromFile)
            offsetRoot (r);
    }

    if (auto tune = ops.get ("tune"))
        r.detune = (leadingFloat (*tune) / 100.0f + 1.0f) * 0.5f;

    if (auto keytrack = ops.get ("pitch_keytrack"))
        r.pitchKeytrack = juce::jlimit (-1200, 1200, leadingInt (*keytrack));

    if (auto pan = ops.get ("pan"))
        r.pan = juce::jlimit (-100.0f, 100.0f, leadingFloat (*pan));

    // Decibels; the zone's gain never goes above unity.
    const float db = leadingFloat (ops.get ("volume").value_or ("0"));
    r.volume = db > 0.0f ? 1.0f : (float) std::pow (10.0, (double) db / 20.0);

    const auto name = SfzImporter::convertSamplePath (ops.get ("sample").value_or (juce::String()));
    // The default path is a prefix of the sample's path, joined as written.
    r.url = folder.getChildFile (defaultPath + name).getFullPathName();

    if (auto mode = ops.get ("loop_mode"))
    {
        if (*mode == "no_loop" || *mode == "one_shot")
            r.loopMode = SfzRegion::LoopMode::off;
        else if (*mode == "loop_continuous" || *mode == "loop_sustain")
            r.loopMode = SfzRegion::LoopMode::on;
    }

    if (auto s = ops.get ("loop_start"); s && leadingInt (*s) >= 0)
        r.loopStart = leadingInt (*s);
    if (auto e = ops.get ("loop_end"); e && leadingInt (*e) > 0)
        r.loopEnd = leadingInt (*e);

    if (auto offset = ops.get ("offset"))
        r.startsample = juce::jmax (0, leadingInt (*offset));
    if (auto end = ops.get ("end"))
        r.endsample = juce::jmax (0, leadingInt (*end));

    // Velocity as the file gives it; placing the regions widens narrow
    // ranges towards the editor's ten steps where no other region is.
    r.velocitystart = juce::jlimit (0, 127, leadingInt (ops.get ("lovel").value_or ("0")));
    r.velocityend = juce::jlimit (0, 127, leadingInt (ops.get ("hivel").value_or ("127")));

    return r;
}
} // namespace

SfzImporter::SfzImporter() : headers { "<global>", "<control>", "<group>", "<region>", "<master>" } {}

int SfzImporter::convertNoteToNumber (const juce::String& noteName)
{
    // A letter, an optional "#" or "b", and an octave from -1 to 9.
    const auto text = noteName.trim().toLowerCase();
    static const int classes[7] { 9, 11, 0, 2, 4, 5, 7 }; // a b c d e f g

    if (text.length() < 2 || text[0] < 'a' || text[0] > 'g')
        return -1;

    int note = classes[text[0] - 'a'];
    int pos = 1;

    if (text[pos] == '#')
        ++note, ++pos;
    else if (text[pos] == 'b' && text.length() > pos + 1)
        --note, ++pos;

    const bool negative = text[pos] == '-';
    const auto digits = text.substring (pos + (negative ? 1 : 0));

    if (digits.isEmpty() || digits.length() > 2 || ! digits.containsOnly ("0123456789"))
        return -1;

    const int octave = negative ? -digits.getIntValue() : digits.getIntValue();
    const int midi = (octave + 1) * 12 + note;
    return midi >= 0 && midi <= 127 ? midi : -1;
}

juce::String SfzImporter::convertSamplePath (const juce::String& path) { return path.replaceCharacter ('\\', '/'); }

juce::String SfzImporter::cleanText (const juce::String& text)
{
    const char* utf8 = text.toRawUTF8();
    const auto cleaned = cleanBytes (utf8, std::strlen (utf8));
    return KivText::fromBytes (cleaned.data(), cleaned.size());
}

juce::String SfzImporter::readProperty (const juce::String& sectionText, const juce::String& opcodeName)
{
    const auto cleaned = cleanText (sectionText);
    return Opcodes (std::string_view (cleaned.toRawUTF8())).get (opcodeName.toLowerCase()).value_or (juce::String());
}

juce::Result SfzImporter::parseText (const juce::String& rawText, const juce::File& folder, int firstLayer,
                                     SfzParseResult& result, const IncludeReader* includes) const
{
    result = {};
    const char* utf8 = rawText.toRawUTF8();
    auto cleaned = cleanBytes (utf8, std::strlen (utf8));
    juce::StringArray includesNotRead;
    if (! Preprocessor (includes, folder, (size_t) maxFileBytes, includesNotRead).run (cleaned))
        return juce::Result::fail (invalidFilePrefix + "too big");
    const std::string_view text (cleaned);

    Opcodes global, master, group;
    juce::String defaultPath;
    int noteOffset = 0, octaveOffset = 0;
    int groupIndex = -1;
    const int first = juce::jlimit (0, 3, firstLayer);

    for (size_t start = text.find ('<'); start != std::string_view::npos;)
    {
        // A section runs from its "<" up to the next "<"; its header ends at
        // the first ">".
        const size_t next = text.find ('<', start + 1);
        const size_t sectionEnd = next == std::string_view::npos ? text.size() : next;
        const size_t headerEnd = text.find ('>', start);

        if (headerEnd == std::string_view::npos || headerEnd >= sectionEnd)
        {
            start = next;
            continue;
        }

        const auto headerBytes = text.substr (start, headerEnd + 1 - start);
        const int kind = headerBytes.size() > 16 ? -1
                                                 : headers.indexOf (KivText::fromBytes (headerBytes.data(), headerBytes.size()));
        const auto body = text.substr (headerEnd + 1, sectionEnd - headerEnd - 1);
        start = next;

        // Exact headers only: other spellings and other section kinds are
        // skipped with everything in them.
        if (kind < 0)
            continue;

        if (kind == 0)
        {
            global = Opcodes (body);
            global.expandKey();
        }
        else if (kind == 1)
        {
            const Opcodes control (body);
            defaultPath = convertSamplePath (control.get ("default_path").value_or (juce::String()));
            // The note offsets hold until another control section sets them.
            if (auto offset = control.get ("note_offset"))
                noteOffset = juce::jlimit (-127, 127, leadingInt (*offset));
            if (auto octaves = control.get ("octave_offset"))
                octaveOffset = juce::jlimit (-10, 10, leadingInt (*octaves));
        }
        else if (kind == 2)
        {
            group = Opcodes (body);
            group.expandKey();
            ++groupIndex;
        }
        else if (kind == 4)
        {
            // A master section starts a new set of groups.
            master = Opcodes (body);
            master.expandKey();
            group = Opcodes();
        }
        else
        {
            if (result.regions.size() >= maxRegions)
            {
                result = {};
                return juce::Result::fail (invalidFilePrefix + "too many regions (more than " + juce::String (maxRegions) + ")");
            }

            Opcodes own (body);
            own.expandKey();
            // A region whose lokey lies above its hikey answers no key; a
            // zone can't hold such a range, so it is left out.
            const auto region = makeRegion (own, group, master, global, defaultPath, folder, juce::jmax (0, groupIndex),
                                            noteOffset + 12 * octaveOffset);
            if (region.lowkey <= region.highkey)
                result.regions.add (region);
        }

        // The layer switch of every layer that a section reached by the
        // group rule (placement may change it below).
        if (const int l = first + juce::jmax (0, groupIndex); l <= 3)
            result.layerUsed[l] = true;
    }

    result.includesNotRead = includesNotRead;

    if (result.regions.isEmpty())
    {
        result = {};
        result.includesNotRead = includesNotRead;
        const auto unread = result.warningText();
        return juce::Result::fail (invalidFilePrefix + "no region found" + (unread.isEmpty() ? "" : "\n" + unread));
    }

    placeRegions (result, first);
    return juce::Result::ok();
}

void SfzImporter::placeRegions (SfzParseResult& result, int firstLayer)
{
    firstLayer = juce::jlimit (0, 3, firstLayer);
    auto& regions = result.regions;

    std::vector<ZoneLayout::Range> ranges;
    ranges.reserve ((size_t) regions.size());
    for (auto& r : regions)
        ranges.push_back ({ r.lowkey, r.highkey, r.velocitystart, r.velocityend });
    ZoneLayout::widenVelocities (ranges);
    for (int i = 0; i < regions.size(); ++i)
    {
        regions.getReference (i).velocitystart = ranges[(size_t) i].velocitystart;
        regions.getReference (i).velocityend = ranges[(size_t) i].velocityend;
    }

    // Conditional regions come last: they may sound only where nothing else
    // does, so they must not keep an ordinary region from its layer.
    std::vector<int> order;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < regions.size(); ++i)
            if (regions.getReference (i).conditional == (pass == 1))
                order.push_back (i);

    std::vector<int> layers ((size_t) regions.size(), -1);

    // The group rule first: each group its own layer, as long as no region
    // lands behind another that answers its keys and velocities.
    bool groupRuleHolds = true;
    {
        ZoneLayout layout;
        for (int i : order)
        {
            const auto& r = regions.getReference (i);
            const int l = firstLayer + r.group;
            const auto& range = ranges[(size_t) i];

            if (l > 3)
            {
                groupRuleHolds = false;
                break;
            }

            if (r.conditional)
            {
                if (! layout.overlapsAnyLayer (range))
                {
                    layout.occupy (l, range);
                    layers[(size_t) i] = l;
                }
                continue;
            }

            if (layout.overlapsAnything (l, range))
            {
                groupRuleHolds = false;
                break;
            }
            layout.occupy (l, range);
            layers[(size_t) i] = l;
        }
    }

    if (! groupRuleHolds)
    {
        // By overlap: the first layer, from the group's own upward, that
        // holds nothing the region overlaps, else one where part of it still
        // sounds.
        std::fill (layers.begin(), layers.end(), -1);
        for (auto& used : result.layerUsed)
            used = false;
        result.layerUsed[firstLayer] = true;

        ZoneLayout layout;
        for (int i : order)
        {
            const auto& r = regions.getReference (i);
            const auto& range = ranges[(size_t) i];
            const int preferred = juce::jmin (3, firstLayer + r.group);

            if (r.conditional)
            {
                if (! layout.overlapsAnyLayer (range))
                    layers[(size_t) i] = layout.place (range, preferred, firstLayer);
                continue;
            }
            layers[(size_t) i] = layout.place (range, preferred, firstLayer);
        }
    }

    juce::Array<SfzRegion> placed;
    for (int i = 0; i < regions.size(); ++i)
    {
        auto r = regions.getReference (i);
        if (layers[(size_t) i] < 0)
        {
            ++result.regionsLeftOut;
            result.conditionalLeftOut += r.conditional ? 1 : 0;
            continue;
        }
        r.layer = layers[(size_t) i];
        result.layerUsed[r.layer] = true;
        placed.add (r);
    }
    regions.swapWith (placed);
}

juce::String SfzParseResult::warningText() const
{
    juce::StringArray lines;

    if (regionsLeftOut > 0)
    {
        auto text = "SFZ file: " + juce::String (regionsLeftOut) + (regionsLeftOut == 1 ? " region" : " regions") + " left out (";
        const int deep = regionsLeftOut - conditionalLeftOut;
        if (deep > 0)
            text << juce::String (deep) << " hidden by other regions in every layer";
        if (deep > 0 && conditionalLeftOut > 0)
            text << ", ";
        if (conditionalLeftOut > 0)
            text << juce::String (conditionalLeftOut)
                 << " that play only as a round-robin, random, key-switch or release alternative";
        lines.add (text + ")");
    }

    // What an included file held is unknown, so it is named instead of
    // counted; a few names are enough to find the fault.
    constexpr int shown = 4;
    for (int i = 0; i < juce::jmin (shown, includesNotRead.size()); ++i)
        lines.add ("SFZ file: included file not read: " + includesNotRead[i]);
    if (includesNotRead.size() > shown)
        lines.add ("SFZ file: ... and " + juce::String (includesNotRead.size() - shown) + " more included files not read");

    return lines.joinIntoString ("\n");
}

namespace
{
enum class TextRead
{
    ok,
    notFound,
    unreadable, // a FIFO, device, folder, socket, or a read that failed
    tooBig,
    notText
};

// An SFZ file's text. Only a regular file is read: a FIFO in its place would
// block the host.
TextRead readSfzText (const juce::File& file, juce::String& text)
{
    juce::MemoryBlock data;
    const auto read = KivFileReader::readAll (file, SfzImporter::maxFileBytes, data);

    if (read == KivFileReader::Outcome::tooBig)
        return TextRead::tooBig;
    if (read == KivFileReader::Outcome::notFound)
        return TextRead::notFound;
    if (read != KivFileReader::Outcome::ok)
        return TextRead::unreadable;

    const auto* bytes = static_cast<const juce::uint8*> (data.getData());
    const size_t size = data.getSize();
    const bool utf16 = size >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff));

    // A NUL byte never occurs in an 8-bit text file: this is binary data.
    if (! utf16 && size > 0 && std::memchr (bytes, 0, size) != nullptr)
        return TextRead::notText;

    text = KivText::fromBytes (data);
    return TextRead::ok;
}
} // namespace

juce::Result SfzImporter::parseFile (const juce::File& sfzFile, int firstLayer, SfzParseResult& result) const
{
    result = {};

    juce::String text;
    switch (readSfzText (sfzFile, text))
    {
        case TextRead::ok: break;
        case TextRead::tooBig: return juce::Result::fail (invalidFilePrefix + "too big");
        case TextRead::notText: return juce::Result::fail (invalidFilePrefix + "not a text file");
        case TextRead::notFound:
        case TextRead::unreadable: return juce::Result::fail ("Cannot open SFZ file: " + sfzFile.getFullPathName());
    }

    const IncludeReader includes = [&sfzFile] (const juce::File& file, juce::String& why) -> std::optional<juce::String>
    {
        // The instrument file itself is read already: naming it again is a loop.
        if (file == sfzFile)
        {
            why = "includes itself";
            return std::nullopt;
        }

        juce::String included;
        switch (readSfzText (file, included))
        {
            case TextRead::ok: return included;
            case TextRead::notFound: why = "File not found"; break;
            case TextRead::unreadable: why = "can't be read"; break;
            case TextRead::tooBig: why = "too big"; break;
            case TextRead::notText: why = "not a text file"; break;
        }
        return std::nullopt;
    };

    const auto parsed = parseText (text, sfzFile.getParentDirectory(), firstLayer, result, &includes);

    if (parsed.failed())
        return parsed;

    for (auto& r : result.regions)
    {
        if (! r.rootFromFile)
            continue;

        const int unity = readUnityNote (juce::File (r.url));
        r.rootkey = unity >= 0 ? unity : 60;
        offsetRoot (r);
    }

    return juce::Result::ok();
}

int SfzImporter::readUnityNote (const juce::File& sampleFile)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    // Opened through the outside-file reader, so a FIFO or a device named
    // like a sample is passed over instead of blocking the import.
    std::unique_ptr<juce::AudioFormatReader> reader;
    for (auto* format : formats)
    {
        if (! format->canHandleFile (sampleFile))
            continue;
        KivFileReader::Outcome outcome;
        auto in = KivFileReader::open (sampleFile, std::numeric_limits<juce::int64>::max(), outcome);
        if (in == nullptr)
            return -1;
        reader.reset (format->createReaderFor (in.release(), true));
        break;
    }
    if (reader == nullptr)
        return -1;

    const auto text = reader->metadataValues.getValue ("MidiUnityNote", {}).trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789"))
        return -1;

    const int note = text.getIntValue();
    return note >= 0 && note <= 127 ? note : -1;
}

void SfzImporter::applyRegion (const SfzRegion& r, MappedSample& m)
{
    // Key tracking is either full or none on a zone: pitch_keytrack takes the
    // nearer, made right at the centre of the region's keys (every key of a
    // one-key region, and every key with pitch_keytrack=0).
    const auto tracking = ZoneKeyTracking::fromScale (r.pitchKeytrack, r.rootkey, r.lowkey, r.highkey);
    const double tuneCents = r.detune ? ((double) *r.detune * 2.0 - 1.0) * 100.0 : 0.0;
    const auto pitch = ZonePitch::split (r.rootkey, r.transpose, tuneCents + tracking.correctionCents);
    m.rootkey = pitch.rootkey;
    m.transpose = pitch.transpose;
    m.detune = pitch.detune;
    m.track = tracking.track;
    m.lowkey = r.lowkey;
    m.highkey = r.highkey;
    if (r.pan)
        m.setPan ((*r.pan + 100.0f) / 200.0f);
    m.volume = r.volume;
    m.url = r.url;
    m.velocitystart = r.velocitystart;
    m.velocityend = r.velocityend;
    m.startsample = r.startsample;
    m.endsample = r.endsample;
    m.viewEnd = r.endsample;

    m.loopenabled = r.loopMode != SfzRegion::LoopMode::off && r.hasLoopPoints();
    if (r.hasLoopPoints())
    {
        m.loopstartsample = *r.loopStart;
        m.loopendsample = *r.loopEnd;
    }
}

void SfzImporter::applyLoop (const SfzRegion& r, MappedSample& m)
{
    if (m.sampleData == nullptr || m.length <= 0)
        return;

    const auto& record = *m.sampleData;
    m.loopstartsample = r.loopStart.value_or (record.loopstart);
    m.loopendsample = r.loopEnd.value_or (record.loopend);

    switch (r.loopMode)
    {
        case SfzRegion::LoopMode::off: m.loopenabled = false; break;
        case SfzRegion::LoopMode::on: m.loopenabled = true; break;
        case SfzRegion::LoopMode::fromFile: m.loopenabled = r.hasLoopPoints() || record.loopenabled; break;
    }

    // The region plays up to its end: a loop the file carries beyond it is
    // cut there, or dropped when it starts there or later.
    if (r.endsample > 0 && ! r.hasLoopPoints())
    {
        if (m.loopstartsample >= r.endsample)
            m.loopenabled = false;
        else
            m.loopendsample = juce::jmin (m.loopendsample, r.endsample);
    }

    m.startsample = r.startsample;
    m.endsample = r.endsample;
    m.validate();
}

juce::Result SfzImporter::import (IPresetSelectorInterface& processor, juce::File sfzFile, KivAudioDataLoader& loader, int layer)
{
    const int firstLayer = layer < 0 ? 0 : juce::jlimit (0, 3, layer);

    // Everything is read and checked before the loaded instrument is touched.
    SfzParseResult parsed;
    const auto result = parseFile (sfzFile, firstLayer, parsed);
    if (result.failed())
        return result;
    warning = parsed.warningText();

    if (! loader.removeAllPendingJobs())
        return juce::Result::fail ("Samples are still loading. Please try again.");

    auto* params = processor.getParams();

    // The host receives silence for the whole exchange of zones.
    const KivSuspension suspension (loader);

    if (layer < 0)
    {
        if (params != nullptr)
            params->setDefaultValuesNotifyHost();

        {
            const KivSuspension clearing (loader);
            const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
            loader.sampleDataContainer->clear();
        }
    }
    else
    {
        {
            const KivSuspension clearing (loader);
            const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
            loader.sampleDataContainer->clear (firstLayer);
            // The zones keep their own points on load, so the loads won't drop
            // the audio of the zones removed here: do it now.
            loader.sampleDataContainer->removeUnusedSamples();
        }
    }

    for (const auto& region : parsed.regions)
    {
        auto* mapping = loader.addMapping (region.layer);
        applyRegion (region, *mapping);

        // The zone keeps its own points (newSample false); the loop is then
        // completed from the file where the region left it open. Both steps
        // run in one job, so removing pending jobs never separates them.
        loader.threadPool->addJob (
            [&loader, region, mapping]
            {
                loader.loadSampleOrRomAsync (region.url, mapping, false, false);

                const KivSuspension suspension (loader, false);
                if (loader.sampleLoader->mappedSampleExists (region.layer, mapping))
                {
                    const KivRecursiveMutex::ScopedLockType sl (loader.sampleLoader->lock);
                    applyLoop (region, *mapping);
                }
            });
    }

    if (params != nullptr)
        for (int l = 0; l < 4; ++l)
            if (parsed.layerUsed[l])
                params->setLayerSwitch (l, 1.0f);

    return juce::Result::ok();
}

juce::Result SfzImporter::importAll (juce::File sfzFile, IPresetSelectorInterface& processor, int layer)
{
    auto* loader = processor.getAudioDataLoader();
    if (loader == nullptr)
        return juce::Result::fail ("Cannot open SFZ file: " + sfzFile.getFullPathName());

    const auto result = import (processor, sfzFile, *loader, layer);
    if (result.failed())
        return result;

    if (auto* params = processor.getParams())
    {
        params->programName = juce::File::createLegalFileName (sfzFile.getFileNameWithoutExtension());
        params->programPath = sfzFile.getFullPathName();
    }

    return juce::Result::ok();
}
