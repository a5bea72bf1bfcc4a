/*
 * Checks how KivMicrotuning reads .tun text files into its table of 128 pitches, one per MIDI
 * note. Files give pitches in cents and the table holds semitones, so 6050 becomes 60.5, and an
 * untouched entry equals its own note number. The fixture writes small files to a temporary
 * folder, loads them through one shared tuning object and records the folder handed to the store
 * callback. Tests then compare the table, the name and that record. The last tests need no files
 * and cover the displayed name and the pitch lookup.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <juce_data_structures/juce_data_structures.h>
#include "core/KivMicrotuning.h"

namespace
{
// No MTS-ESP library at this path: the tuning-file tests never depend on
// what is installed on the machine.
const juce::String noLibrary { "/nonexistent/kiv-tests/libMTS.so" };

// GoogleTest builds a new fixture for each test, so table, name and call count start fresh. Within
// one test they carry over from load to load, which the tests on replacing and keeping values rely
// on.
class TuningFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Picks a name not yet in use, so TearDown deletes nothing but what this test created.
        folder =
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-tuning-test", "", false);
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    // The two false arguments and the "\n" give UTF-8 without a byte order mark and with single
    // line feeds, where JUCE's default line end is "\r\n".
    juce::File writeFile (const juce::String& name, const juce::String& text)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithText (text, false, false, "\n"));
        return file;
    }

    // For content that does not survive as a juce::String, such as embedded zero bytes or bytes
    // that are not valid UTF-8.
    juce::File writeBytes (const juce::String& name, const void* data, size_t size)
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (data, size));
        return file;
    }

    // Loads a file and checks that every entry is usable afterwards.
    void load (const juce::File& file)
    {
        // The ASSERTs in this helper return only from the helper, so the calling test goes on to
        // its own checks after a failure here.
        ASSERT_TRUE (tuning.loadTuningFile (file, storeFolder));
        for (int n = 0; n < 128; ++n)
        {
            // Infinity and NaN would pass some comparisons or spread through later pitch sums, so
            // finiteness is checked apart from the sign.
            ASSERT_TRUE (std::isfinite (tuning.tuningTable[n])) << "note " << n;
            ASSERT_GE (tuning.tuningTable[n], 0.0f) << "note " << n;
        }
    }

    // Expects equal temperament, entry n equal to n, everywhere but at one note. With note -1 no
    // index matches, so the whole table must be unchanged and pitch is ignored.
    void expectIdentityExcept (int note, float pitch)
    {
        for (int n = 0; n < 128; ++n)
            EXPECT_FLOAT_EQ (tuning.tuningTable[n], n == note ? pitch : (float) n) << "note " << n;
    }

    juce::File folder;
    KivMicrotuning tuning { noLibrary };
    juce::String storedFolder;
    // Tells a callback that was not called from one that was called with the same folder again.
    int storeCalls = 0;
    // Captures this, so it writes into the fixture it belongs to and must not be used after it.
    std::function<void (const juce::String&)> storeFolder = [this] (const juce::String& f)
    {
        storedFolder = f;
        ++storeCalls;
    };
};
} // namespace

// Nineteen steps per octave are 1200 / 19, about 63.16 cents each, counted from note 60 at 6000.
// Note 61 lands at about 6063.16 cents, note 0 at about 2210.5 and note 127 at about 10231.6.
TEST_F (TuningFile, NineteenToneFileRetunesEveryNoteToItsExactCents)
{
    const auto file = juce::File (KIV_TEST_SOURCE_DIR).getChildFile ("unit/tuning/nineteen-tone.tun");
    ASSERT_TRUE (file.existsAsFile());
    load (file);

    // The file's [Tuning] section is 7 cents off, so a reader taking the
    // wrong section fails here by far more than 0.1 cent.
    for (int n = 0; n < 128; ++n)
    {
        const double cents = 6000.0 + (n - 60) * 1200.0 / 19.0;
        // The table entry is scaled from semitones back to cents, so the tolerance of 0.1 is a
        // tenth of a cent.
        EXPECT_NEAR (tuning.tuningTable[n] * 100.0, cents, 0.1) << "note " << n;
    }
    EXPECT_EQ (tuning.tuningName, "nineteen-tone.tun");
    EXPECT_EQ (tuning.getMicrotuningName(), "nineteen-tone.tun");
}

// Each case puts one line into an [Exact Tuning] section and checks all 128 entries, so a line
// that lands on the wrong note fails as well. The keyword is case-sensitive, unlike the section
// markers.
TEST_F (TuningFile, NoteLines)
{
    struct Case
    {
        const char* line;
        int note; // -1: the line must change nothing
        // In semitones, the file's cents divided by 100. It has no meaning when note is -1.
        float pitch;
    };
    // Traces of the less plain rows: "8.1e2" is 810 cents, so 8.1. "950e" has no exponent digits,
    // so 950 is kept and gives 9.5. "6050=7000" stops at the second "=", giving 60.5. A pitch of
    // 25600 cents is the highest accepted here, 25601 is skipped rather than limited, and -0
    // passes although -100 does not.
    const Case cases[] = {
        { "note 60=6050", 60, 60.5f },
        { "Note 60=6050", -1, 0 },
        { "   note   61   =   6100.0   ", 61, 61.0f },
        { "note 62=6200.5\r", 62, 62.005f },
        { "note 128=6000", -1, 0 },
        { "note -1=100", -1, 0 },
        { "note 5=-100", -1, 0 },
        { "; note 60=6050", -1, 0 },
        { "note 60 6050", -1, 0 },
        { "note 60=", -1, 0 },
        { "note=6050", -1, 0 },
        // Text that is not a number is skipped, not read as 0.
        { "note 5 = abc", -1, 0 },
        { "note abc = 6050", -1, 0 },
        { "note 5 = .", -1, 0 },
        { "note 5 = -", -1, 0 },
        // Reading stops at the first character that is not part of the number.
        { "note 7abc = 750 cents", 7, 7.5f },
        { "note 8 = 8.1e2", 8, 8.1f },
        { "note 9 = 950e", 9, 9.5f },
        { "note 10 = +1000", 10, 10.0f },
        { "note 11 = 0", 11, 0.0f },
        { "note 12 = -0", 12, 0.0f },
        // Pitches that are not finite or far beyond hearing are skipped.
        { "note 5 = 1e400", -1, 0 },
        { "note 5 = 1e38", -1, 0 },
        { "note 5 = 99999999999999999999999999999999999999999999999999", -1, 0 },
        { "note 5 = 25601", -1, 0 },
        { "note 5 = 25600", 5, 256.0f },
        { "note 99999999999999999999 = 100", -1, 0 },
        { "note 60=6050=7000", 60, 60.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        // Starts each case from equal temperament, so a skipped line cannot be confused with a
        // value left by the case before.
        tuning.resetTable();
        load (writeFile ("case.tun", juce::String ("[Exact Tuning]\n") + c.line + "\n"));
        expectIdentityExcept (c.note, c.pitch);
    }
}

// The candidate sections give the same note different pitches, 6010 and 6020 cents, so the result
// of 60.1 or 60.2 tells which section was read.
TEST_F (TuningFile, SectionChoice)
{
    struct Case
    {
        const char* text;
        int note;
        float pitch;
    };
    // In the [Info] row, reading past the section's end would put 61.5 at note 61. The identity
    // check on the other 127 notes catches that.
    const Case cases[] = {
        // [Exact Tuning] wins wherever it stands.
        { "[Tuning]\nnote 60=6010\n[Exact Tuning]\nnote 60=6020\n", 60, 60.2f },
        { "[Exact Tuning]\nnote 60=6020\n[Tuning]\nnote 60=6010\n", 60, 60.2f },
        // Markers are found without regard to case.
        { "[exact tuning]\nnote 60=6020\n", 60, 60.2f },
        { "[TUNING]\nnote 60=6010\n", 60, 60.1f },
        // The section ends at the next "[".
        { "[Tuning]\nnote 60=6010\n[Info]\nnote 61=6150\n", 60, 60.1f },
        // No section: equal temperament.
        { "note 60=6010\n", -1, 0 },
        { "", -1, 0 },
        // Lines such as basefreq are ignored.
        { "[Tuning]\nbasefreq=440\nnote 60=6010\n", 60, 60.1f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        tuning.resetTable();
        load (writeFile ("section.tun", c.text));
        expectIdentityExcept (c.note, c.pitch);
    }
}

TEST_F (TuningFile, LoadingReplacesTheWholeTableNamesTheTuningAndStoresTheFolder)
{
    load (writeFile ("first.tun", "[Tuning]\nnote 1=150\nnote 2=250\n"));
    // Set by hand so that the check below can see the second load clear it.
    tuning.lockTuning = true;
    load (writeFile ("second.tun", "[Tuning]\nnote 2=260\n"));

    // Notes the second file does not name are back to equal temperament.
    EXPECT_FLOAT_EQ (tuning.tuningTable[1], 1.0f);
    // 260 cents from the second file, not the 250 of the first.
    EXPECT_FLOAT_EQ (tuning.tuningTable[2], 2.6f);
    EXPECT_FALSE (tuning.lockTuning);
    EXPECT_EQ (tuning.tuningName, "second.tun");
    // The stored folder ends with a slash, which getFullPathName does not supply.
    EXPECT_EQ (storedFolder, folder.getFullPathName() + "/");
    EXPECT_EQ (storeCalls, 2);
}

TEST_F (TuningFile, NameStaysWhenTheNameIsKept)
{
    load (writeFile ("kept.tun", "[Tuning]\nnote 1=150\n"));
    // The flag protects only the name: the table goes back to equal temperament either way. Once
    // it is off, the next reset drops the name too.
    tuning.keepTuningName = true;
    tuning.resetTable();
    EXPECT_FLOAT_EQ (tuning.tuningTable[1], 1.0f);
    EXPECT_EQ (tuning.tuningName, "kept.tun");

    tuning.keepTuningName = false;
    tuning.resetTable();
    EXPECT_EQ (tuning.getMicrotuningName(), "No Microtuning");
}

TEST_F (TuningFile, CancelledChooserChangesNothing)
{
    load (writeFile ("a.tun", "[Tuning]\nnote 1=150\n"));
    tuning.lockTuning = true;
    // The load above has already called the callback once, so the count is cleared to isolate the
    // cancelled call.
    storeCalls = 0;

    // An empty juce::File stands for a cancelled choice. It is turned down before the table, the
    // lock, the name or the folder is touched.
    EXPECT_FALSE (tuning.loadTuningFile (juce::File(), storeFolder));
    EXPECT_FLOAT_EQ (tuning.tuningTable[1], 1.5f);
    EXPECT_TRUE (tuning.lockTuning);
    EXPECT_EQ (tuning.tuningName, "a.tun");
    EXPECT_EQ (storeCalls, 0);
}

TEST_F (TuningFile, BrokenFilesLeaveAFiniteTable)
{
    // Every case starts from a retuned table and must end at equal
    // temperament except where a readable line says otherwise.
    juce::MemoryBlock binary;
    // A fixed seed gives the same 64 KiB on each run, so a failure can be repeated.
    juce::Random random (1234);
    for (int i = 0; i < 64 * 1024; ++i)
    {
        const auto byte = (char) random.nextInt (256);
        binary.append (&byte, 1);
    }

    // The size comes from sizeof, less the terminator, because the text contains zero bytes and
    // strlen would stop right after "[Tuning]\n". The note line behind them must still be read.
    static const char nulText[] = "[Tuning]\n\0\0note 3=350\n";
    juce::MemoryBlock withNul (nulText, sizeof (nulText) - 1);

    // A lone 0xe9 is not valid UTF-8. It stands in a comment line and must not cost the reader the
    // note line that follows.
    static const char latin1Text[] = "[Tuning]\n; caf\xe9\nnote 3=350\n";
    juce::MemoryBlock latin1 (latin1Text, sizeof (latin1Text) - 1);

    juce::MemoryBlock utf16;
    {
        const juce::String text ("[Tuning]\nnote 3=350\n");
        // The byte order mark of little-endian UTF-16. Each character follows low byte first, so
        // "[" becomes 0x5b, 0x00; the fixed zero high byte is enough because the text is pure
        // ASCII.
        const uint8_t bom[] = { 0xff, 0xfe };
        utf16.append (bom, 2);
        for (auto c : text)
        {
            const uint8_t pair[] = { (uint8_t) c, 0 };
            utf16.append (pair, 2);
        }
    }

    struct Case
    {
        const char* name;
        const juce::MemoryBlock* data;
        // The expected table entry for note 3: 3.0 where no line could be read, 3.5 where "note
        // 3=350" was.
        float note3;
    };
    juce::MemoryBlock empty;
    const Case cases[] = {
        { "binary", &binary, 3.0f },  { "empty", &empty, 3.0f },  { "nul bytes", &withNul, 3.5f },
        { "latin-1", &latin1, 3.5f }, { "utf-16", &utf16, 3.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A marker that no case expects, so a load that left the table alone would show as 77.
        tuning.tuningTable[3] = 77.0f;
        load (writeBytes (juce::String (c.name) + ".tun", c.data->getData(), c.data->getSize()));
        EXPECT_FLOAT_EQ (tuning.tuningTable[3], c.note3);
        EXPECT_EQ (tuning.tuningName, juce::String (c.name) + ".tun");
    }
}

// Every value overflows a double, the last one by 5000 written zeros instead of an exponent. The
// lines must be skipped, neither stored as infinity nor limited to a maximum.
TEST_F (TuningFile, HugeNumbersEverywhereLeaveAFiniteTable)
{
    juce::String text ("[Exact Tuning]\n");
    for (int n = 0; n < 128; ++n)
        text << "note " << n << " = " << (n % 2 == 0 ? "1e400" : "-1e400") << "\n";
    text << "note 70 = 1" << juce::String::repeatedString ("0", 5000) << "\n";
    load (writeFile ("huge.tun", text));
    expectIdentityExcept (-1, 0);
}

TEST_F (TuningFile, MissingFileReadsAsEmptyButStillNamesAndStoresTheFolder)
{
    tuning.tuningTable[3] = 77.0f;
    // Unlike an empty juce::File, a path that names a missing file counts as a successful load:
    // load asserts the true result, and the marker at note 3 is replaced by equal temperament.
    load (folder.getChildFile ("gone.tun"));
    EXPECT_FLOAT_EQ (tuning.tuningTable[3], 3.0f);
    EXPECT_EQ (tuning.tuningName, "gone.tun");
    EXPECT_EQ (storeCalls, 1);
}

TEST_F (TuningFile, FolderGoesIntoTheSettings)
{
    juce::PropertySet settings;
    const auto file = writeFile ("set.tun", "[Tuning]\nnote 1=150\n");
    // This overload takes a property set in place of the callback and writes the folder to it
    // under "tuningDirectory".
    ASSERT_TRUE (tuning.loadTuningFile (file, &settings));
    EXPECT_EQ (settings.getValue ("tuningDirectory"), folder.getFullPathName() + "/");

    // Without settings the file still loads.
    ASSERT_TRUE (tuning.loadTuningFile (file, static_cast<juce::PropertySet*> (nullptr)));
    // The null pointer passed above means only that the folder is not stored; 150 cents still
    // arrive as 1.5.
    EXPECT_FLOAT_EQ (tuning.tuningTable[1], 1.5f);
}

TEST_F (TuningFile, FolderIsSavedToAPropertiesFile)
{
    juce::PropertiesFile::Options options;
    options.applicationName = "kiv-tuning-test";
    options.filenameSuffix = ".settings";
    options.folderName = folder.getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    auto settingsFile = folder.getChildFile ("kiv.settings");
    // The file is given explicitly, so the options do not decide where the settings are kept.
    juce::PropertiesFile settings (settingsFile, options);
    ASSERT_TRUE (tuning.loadTuningFile (writeFile ("saved.tun", "[Tuning]\n"), &settings));
    // Nothing is pending although this test did not save, so loading a tuning writes the settings
    // to disk at once.
    EXPECT_FALSE (settings.needsToBeSaved());
    // A second object has to read the file itself, which proves the value is on disk and not just
    // in the first object's memory.
    juce::PropertiesFile reread (settingsFile, options);
    EXPECT_EQ (reread.getValue ("tuningDirectory"), folder.getFullPathName() + "/");
}

// Walks through the order of precedence: the switch for a master beats a file name, even with no
// master connected, and a file name beats the default text.
TEST (MicrotuningName, Texts)
{
    KivMicrotuning tuning { noLibrary };
    EXPECT_EQ (tuning.getMicrotuningName(), "No Microtuning");

    tuning.tuningName = "just.tun";
    EXPECT_EQ (tuning.getMicrotuningName(), "just.tun");

    tuning.mtsEnabled = true;
    EXPECT_EQ (tuning.getMicrotuningName(), "MTS server not connected!");
}

TEST (MicrotuningPitch, NotePitchFollowsTheSwitchAndTheTable)
{
    KivMicrotuning tuning { noLibrary };
    // Differs from the plain note number, so a value from the table can be told from a fallback.
    tuning.tuningTable[60] = 60.5f;
    EXPECT_FLOAT_EQ (tuning.getNotePitch (60), 60.5f);
    // Notes outside 0 to 127 answer a plain 60. They do not read entry 60, which holds 60.5 here.
    EXPECT_FLOAT_EQ (tuning.getNotePitch (-1), 60.0f);
    EXPECT_FLOAT_EQ (tuning.getNotePitch (128), 60.0f);

    tuning.mtsEnabled = true;
    // With the switch on, the file's table is left out of the pitch. No master is connected, so
    // the offset is 0 and the note keeps its own number.
    EXPECT_FLOAT_EQ (tuning.getNotePitch (60), 60.0f);
    EXPECT_FLOAT_EQ (tuning.retuningInSemitones (60), 0.0f);
}
