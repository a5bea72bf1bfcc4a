#include <gtest/gtest.h>
#include "support/KivFifoWatchdog.h"
#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <limits>
#include "core/processor/KivCore.h"
#include "core/Params.h"
#include "core/KivMicrotuning.h"
#include "state/settings/KivProperties.h"
#include "platform/mts/KivMtsClient.h"

#ifdef KIV_MTS_STANDIN_PATH

namespace
{
// The tests reach the stand-in master's controls through their own handle
// on the library; the client under test opens the same loaded copy, so both
// see one state.
class StandInMaster : public ::testing::Test
{
protected:
    // Runs before each test body. A failed ASSERT here makes GoogleTest skip the body, so the
    // bodies can call the pointers without checking them.
    void SetUp() override
    {
        ASSERT_TRUE (library.open (KIV_MTS_STANDIN_PATH));
        reset = (void (*)()) library.getFunction ("StandIn_Reset");
        setHasMaster = (void (*) (bool)) library.getFunction ("StandIn_SetHasMaster");
        setNoteFrequency = (void (*) (int, double)) library.getFunction ("StandIn_SetNoteFrequency");
        setChannelNoteFrequency = (void (*) (int, int, double)) library.getFunction ("StandIn_SetChannelNoteFrequency");
        setFiltered = (void (*) (int, bool)) library.getFunction ("StandIn_SetFiltered");
        setScaleName = (void (*) (const char*)) library.getFunction ("StandIn_SetScaleName");
        detuneCents = (double (*) (int)) library.getFunction ("StandIn_GetDetuneCents");
        registeredClients = (int (*)()) library.getFunction ("StandIn_GetRegisteredClients");
        // A symbol that is not found leaves a null pointer, so all eight are checked before the
        // first call through one of them.
        ASSERT_TRUE (reset && setHasMaster && setNoteFrequency && setChannelNoteFrequency && setFiltered && setScaleName &&
                     detuneCents && registeredClients);
        reset();
    }

    // Twelve equal steps per octave with note 69 at 440 Hz. Note 60 gives 440 * 2^(-9/12), about
    // 261.63 Hz.
    static double equalTempered (int note) { return 440.0 * std::pow (2.0, (note - 69) / 12.0); }

    // Keeps the library loaded for the whole test. The pointers below are valid only while it is
    // open, and clients made in a test body are destroyed before it closes.
    juce::DynamicLibrary library;
    void (*reset)() = nullptr;
    void (*setHasMaster) (bool) = nullptr;
    void (*setNoteFrequency) (int, double) = nullptr;
    void (*setChannelNoteFrequency) (int, int, double) = nullptr;
    void (*setFiltered) (int, bool) = nullptr;
    void (*setScaleName) (const char*) = nullptr;
    double (*detuneCents) (int) = nullptr;
    int (*registeredClients)() = nullptr;
};
} // namespace

// Leaves mtsEnabled at its default, so this also shows that retuningInSemitones follows a
// connected master without that switch.
TEST_F (StandInMaster, RetuningFollowsTheMastersTable)
{
    KivMicrotuning tuning { KIV_MTS_STANDIN_PATH };
    ASSERT_TRUE (tuning.getMtsClient()->isLibraryLoaded());
    ASSERT_TRUE (tuning.hasMaster());

    for (int n = 0; n < 128; ++n)
        EXPECT_NEAR (tuning.retuningInSemitones (n), detuneCents (n) / 100.0, 1.0e-4) << "note " << n;

    // A change of the master's table shows at the next query.
    setNoteFrequency (69, 440.0 * std::pow (2.0, 0.5 / 12.0));
    // Half a semitone is a factor of 2^(0.5/12), so A4 moves from 440 to about 452.9 Hz and the
    // offset reads 0.5.
    EXPECT_NEAR (tuning.retuningInSemitones (69), 0.5, 1.0e-4);
    setNoteFrequency (69, 440.0);
    EXPECT_NEAR (tuning.retuningInSemitones (69), 0.0, 1.0e-4);

    // Retuning a note far from its own place: note 60 played at A4.
    setNoteFrequency (60, 440.0);
    // 440 Hz is the place of note 69, and 69 - 60 = 9 semitones. The offset is relative to the
    // queried note's own equal-tempered pitch.
    EXPECT_NEAR (tuning.retuningInSemitones (60), 9.0, 1.0e-4);

    // Notes just outside 0 to 127 have no table entry and get exactly 0, which means no retuning.
    EXPECT_FLOAT_EQ (tuning.retuningInSemitones (-1), 0.0f);
    EXPECT_FLOAT_EQ (tuning.retuningInSemitones (128), 0.0f);
}

TEST_F (StandInMaster, WithoutAConnectedMasterEveryNoteIsUnchanged)
{
    KivMicrotuning tuning { KIV_MTS_STANDIN_PATH };
    tuning.mtsEnabled = true;
    // The connection is dropped after the tuning was built, so the queries below must notice it
    // live and not rely on a state kept from construction.
    setHasMaster (false);

    EXPECT_FALSE (tuning.hasMaster());
    EXPECT_FLOAT_EQ (tuning.retuningInSemitones (61), 0.0f);
    EXPECT_EQ (tuning.getMicrotuningName(), "MTS server not connected!");

    // The same object picks the master up again without being rebuilt.
    setHasMaster (true);
    EXPECT_NEAR (tuning.retuningInSemitones (61), detuneCents (61) / 100.0, 1.0e-4);
}

// The offset is 12 * log2 (hz / 440) for note 69, which has no usable value for zero, negative,
// NaN or infinite input, so those give 0. Finite extremes are limited instead: 1e300 Hz would be
// about 11850 semitones and 1e-300 Hz about -12060, and both end at maxRetuning with their sign
// kept.
TEST_F (StandInMaster, BrokenFrequenciesGiveNoOrBoundedRetuning)
{
    KivMtsClient client { KIV_MTS_STANDIN_PATH };
    const struct
    {
        double hz;
        float expected;
    } cases[] = {
        { 0.0, 0.0f },
        { -440.0, 0.0f },
        { std::numeric_limits<double>::quiet_NaN(), 0.0f },
        { std::numeric_limits<double>::infinity(), 0.0f },
        { 1.0e300, KivMtsClient::maxRetuning },
        { 1.0e-300, -KivMtsClient::maxRetuning },
    };
    for (const auto& c : cases)
    {
        // Names the frequency in a failure message, since every case runs through the same EXPECT.
        SCOPED_TRACE (c.hz);
        setNoteFrequency (69, c.hz);
        EXPECT_FLOAT_EQ (client.retuningInSemitones (69), c.expected);
    }
}

TEST_F (StandInMaster, ScaleNameShowsThroughTheName)
{
    KivMicrotuning tuning { KIV_MTS_STANDIN_PATH };
    // With mtsEnabled off the file's name is shown even though a master is connected.
    tuning.tuningName = "file.tun";
    EXPECT_EQ (tuning.getMicrotuningName(), "file.tun");

    // From here the master's text takes the place of the file name, which stays stored in
    // tuningName but is not displayed.
    tuning.mtsEnabled = true;
    EXPECT_EQ (tuning.getMicrotuningName(), "MTS server connected: Stand-in 19 EDO");

    setScaleName ("Werckmeister III \xc2\xbd");
    EXPECT_EQ (tuning.getMicrotuningName(), juce::String::fromUTF8 ("MTS server connected: Werckmeister III \xc2\xbd"));

    // A null name from the library is read as an empty one, so the prefix stands alone.
    setScaleName (nullptr);
    EXPECT_EQ (tuning.getMicrotuningName(), "MTS server connected: ");

    setScaleName ("");
    EXPECT_EQ (tuning.getMicrotuningName(), "MTS server connected: ");

    // Bytes that are not UTF-8 keep only their ASCII part.
    setScaleName ("Bad \xff\xfe name");
    // The two invalid bytes vanish, but the space on each side of them stays, hence two spaces in
    // a row.
    EXPECT_EQ (tuning.getMicrotuningName(), "MTS server connected: Bad  name");

    // An overlong name is cut rather than read without end.
    const std::string longName (290, 'x');
    setScaleName (longName.c_str());
    // 290 characters go in and 256 come out, the client's limit for a name.
    EXPECT_EQ (tuning.getMtsClient()->getScaleName().length(), 256);
}

// Construction adds one registration and destruction takes it away. The nested scopes show that
// two clients on one library count separately and that the inner one leaves the outer one
// registered.
TEST_F (StandInMaster, OneClientIsRegisteredForTheLifetimeOfTheTuningState)
{
    EXPECT_EQ (registeredClients(), 0);
    {
        KivMicrotuning first { KIV_MTS_STANDIN_PATH };
        EXPECT_EQ (registeredClients(), 1);
        {
            KivMicrotuning second { KIV_MTS_STANDIN_PATH };
            EXPECT_EQ (registeredClients(), 2);
        }
        EXPECT_EQ (registeredClients(), 1);
    }
    EXPECT_EQ (registeredClients(), 0);
}

// The library path is a user setting: a processor started with it set uses
// that library, and registers once there.
TEST_F (StandInMaster, TheProcessorOpensTheLibraryOfTheUsersSetting)
{
    {
        // Saved and closed before the core is constructed, because the core takes the path from
        // the settings when it starts.
        KivProperties settings;
        settings.setProperty (KivProperties::mtsLibraryPathProperty, KIV_MTS_STANDIN_PATH);
        settings.saveIfNeeded();
    }

    {
        KivCore core;
        auto* client = core.params->microtuning.getMtsClient();
        // Fatal, because the pointer is used on the next lines.
        ASSERT_NE (client, nullptr);
        EXPECT_TRUE (client->isLibraryLoaded());
        EXPECT_TRUE (client->hasMaster());
        EXPECT_EQ (registeredClients(), 1);
    }
    // The core has been destroyed at the closing brace, and its registration must have gone with
    // it.
    EXPECT_EQ (registeredClients(), 0);

    KivProperties settings;
    settings.setProperty (KivProperties::mtsLibraryPathProperty, {});
    settings.saveIfNeeded();
}

TEST_F (StandInMaster, ChannelTablesAndFiltering)
{
    KivMtsClient client { KIV_MTS_STANDIN_PATH };
    // One semitone up on channel 3 only: 440 * 2^(1/12) is about 466.16 Hz.
    setChannelNoteFrequency (3, 69, 440.0 * std::pow (2.0, 1.0 / 12.0));
    EXPECT_NEAR (client.retuningInSemitones (69, 3), 1.0, 1.0e-4);
    // No particular channel, and channels without their own table, use the main table.
    EXPECT_NEAR (client.retuningInSemitones (69, -1), detuneCents (69) / 100.0, 1.0e-4);
    EXPECT_NEAR (client.retuningInSemitones (69, 4), detuneCents (69) / 100.0, 1.0e-4);

    EXPECT_FALSE (client.shouldFilterNote (40));
    // The flag is set for the note as a whole, so it shows both without a channel and on channel
    // 2.
    setFiltered (40, true);
    EXPECT_TRUE (client.shouldFilterNote (40));
    EXPECT_TRUE (client.shouldFilterNote (40, 2));
    setHasMaster (false);
    EXPECT_FALSE (client.shouldFilterNote (40));
}

// Calls the static conversion directly, so no table is involved. For note 69, 440 * 2^(0.37/12) is
// about 449.5 Hz and must convert back to 0.37; the other notes show that the result does not
// depend on the register.
TEST_F (StandInMaster, RetuningMatchesTheFormula)
{
    for (int note : { 0, 21, 60, 69, 127 })
    {
        const double hz = equalTempered (note) * std::pow (2.0, 0.37 / 12.0);
        EXPECT_NEAR (KivMtsClient::retuningForFrequency (note, hz), 0.37, 1.0e-5) << "note " << note;
    }
}

#endif

TEST (MtsWithoutLibrary, EveryQueryAnswersNoMaster)
{
    // A folder name not yet in use, so parallel or earlier runs do not share files with this one.
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-mts-test", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto notALibrary = folder.getChildFile ("libMTS.so");
    ASSERT_TRUE (notALibrary.replaceWithText ("not a shared library"));

    // Four ways to have no library: no file, a file that is plain text, an empty path and a
    // directory.
    for (const auto& path : { folder.getChildFile ("missing.so").getFullPathName(), notALibrary.getFullPathName(), juce::String(),
                              folder.getFullPathName() })
    {
        SCOPED_TRACE (path);
        KivMicrotuning tuning { path };
        // The client object exists even when nothing was loaded, so callers can query it without a
        // null check.
        ASSERT_NE (tuning.getMtsClient(), nullptr);
        EXPECT_FALSE (tuning.getMtsClient()->isLibraryLoaded());
        EXPECT_FALSE (tuning.hasMaster());
        EXPECT_FLOAT_EQ (tuning.retuningInSemitones (60), 0.0f);
        EXPECT_FALSE (tuning.getMtsClient()->shouldFilterNote (60));
        EXPECT_TRUE (tuning.getMtsClient()->getScaleName().isEmpty());
        tuning.mtsEnabled = true;
        EXPECT_EQ (tuning.getMicrotuningName(), "MTS server not connected!");
    }
    folder.deleteRecursively();
}

// A library that loads but lacks the needed functions must count as not loaded; otherwise later
// queries would call through null pointers.
TEST (MtsWithoutLibrary, ALibraryWithoutTheEntryPointsIsNotUsed)
{
    // Any shared library that is not an MTS-ESP library will do.
    const juce::File libm ("/lib/x86_64-linux-gnu/libm.so.6");
    // The path is that of one Linux layout, so other systems skip this test instead of failing.
    if (! libm.existsAsFile())
        GTEST_SKIP() << "no libm at the expected path";
    KivMtsClient client { libm.getFullPathName() };
    EXPECT_FALSE (client.isLibraryLoaded());
    EXPECT_FALSE (client.hasMaster());
    EXPECT_FLOAT_EQ (client.retuningInSemitones (60), 0.0f);
}

// A FIFO at the library's path (a path the user sets) is not opened: the
// loader's open would wait for a writer, at the instrument's start.
TEST (MtsWithoutLibrary, AFifoInTheLibrarysPlaceIsNotOpened)
{
    const auto folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kiv-mts-test", "", false);
    ASSERT_TRUE (folder.createDirectory());
    const auto fifo = folder.getChildFile ("libMTS.so");
    // No process opens this FIFO for writing, so a plain blocking open for reading would not
    // return.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // Starts as true so that the EXPECT_FALSE at the end passes only if the lambda ran as far as
    // its assignment.
    bool loaded = true;
    EXPECT_TRUE (kivtest::returnsWithinASecond (fifo,
                                                [&]
                                                {
                                                    KivMtsClient client { fifo.getFullPathName() };
                                                    loaded = client.isLibraryLoaded();
                                                }))
        << "waited on the FIFO";
    EXPECT_FALSE (loaded);
    folder.deleteRecursively();
}
