/*
 * Plays notes through a ManualVoiceController in a small engine rig and checks which voice takes
 * each note and when it starts. A note-on or note-off changes a voice's target note, gate and
 * pending state at once, while the sound follows only as frames are rendered, so the tests
 * alternate events with render calls. A stolen voice fades for 160 frames before its new note
 * starts; many of the render lengths are chosen to fall inside or beyond that fade. One voice adds
 * a list of held keys, to which a released key can return.
 */
#include <gtest/gtest.h>
#include "VoiceTestSupport.h"

namespace PI = ParamIndex;
using voicetest::EngineRig;

namespace
{
// Each test gets its own rig with one zone on the first layer, so no voice, held key or parameter
// carries over from another test.
struct Allocator : ::testing::Test
{
    Allocator()
    {
        rig.addSineZone (0);
        // A long release, so that released voices keep playing.
        rig.set (PI::adsramprelease, 0.8f);
    }

    // The parameter counts from zero: 3 means four voices. The one frame rendered here uses up the
    // stop that the change causes; otherwise it would cut the notes a test starts next.
    void voicesInUse (int n)
    {
        if (n == 1)
            rig.set (PI::numvoices, 0.0f);
        else
            rig.set (PI::numvoices, (float) (n - 1));
        rig.render (1); // the change stops every voice at the next frame
    }

    void on (int note, float velocity = 1.0f) { vc().setNoteOn (1, note, velocity); }
    void off (int note) { vc().setNoteOff (note); }
    ManualVoiceController& vc() { return rig.voices(); }
    SynthVoice& voice (int i) { return vc().getVoice (i); }

    EngineRig rig;
};
} // namespace

TEST_F (Allocator, DefaultPolyphonyIsFiveAndTheMaximumTwelve)
{
    EXPECT_EQ (vc().getVoicesInUse(), 5);
    EXPECT_FALSE (vc().isMono());
    rig.set (PI::numvoices, 11.0f);
    EXPECT_EQ (vc().getVoicesInUse(), 12);
    // One voice can come from either the poly switch or a count of one. The switch leaves the
    // chosen count alone, and the results are visible without rendering.
    rig.set (PI::polymode, 0.0f);
    EXPECT_TRUE (vc().isMono());
    rig.set (PI::polymode, 1.0f);
    EXPECT_EQ (vc().getVoicesInUse(), 12) << "poly again restores the chosen count";
    rig.set (PI::numvoices, 0.0f);
    EXPECT_TRUE (vc().isMono());
}

TEST_F (Allocator, TwelveVoicesPlayTwelveNotes)
{
    voicesInUse (12);
    for (int n = 0; n < 12; ++n)
        on (48 + n);
    rig.render (10);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_TRUE (voice (i).isPlaying()) << i;
        EXPECT_EQ (voice (i).note, 48 + i);
    }
    // This is the number of voices that played in the rendering, not the number of keys held.
    EXPECT_EQ (vc().playedVoiceCount, 12);
}

TEST_F (Allocator, StealsTheOldestWhenNoVoiceIsReleased)
{
    voicesInUse (4);
    for (int n = 0; n < 4; ++n)
        on (60 + n);
    rig.render (10);
    on (70);
    EXPECT_TRUE (voice (0).pendingRetrigger) << "voice 0 held the oldest note";
    // The note field already names the new key while the old note is still fading; startedNote
    // tells which one is heard.
    EXPECT_EQ (voice (0).note, 70);
    EXPECT_EQ (vc().getActiveVoice (0), &voice (0));
}

TEST_F (Allocator, StealsAReleasedVoiceBeforeTheOldest)
{
    voicesInUse (4);
    for (int n = 0; n < 4; ++n)
        on (60 + n);
    rig.render (10);
    off (61);
    rig.render (100);
    EXPECT_TRUE (voice (1).isPlaying()) << "a releasing voice is not free";
    // Voice 1 is taken although voice 0 has played longer, because its key is already up.
    on (70);
    EXPECT_EQ (voice (1).note, 70);
    EXPECT_EQ (voice (0).note, 60);
}

TEST_F (Allocator, AFreeVoiceIsTakenBeforeStealing)
{
    voicesInUse (4);
    on (60);
    on (61);
    rig.render (10);
    EXPECT_EQ (voice (1).note, 61);
    on (62);
    EXPECT_EQ (voice (2).note, 62);
    EXPECT_FALSE (voice (2).pendingRetrigger) << "a silent voice starts at once";
}

TEST_F (Allocator, StolenVoiceFadesForOneHundredSixtySamplesThenStarts)
{
    for (int n = 0; n < 5; ++n)
        on (60 + n);
    rig.render (100);
    on (72);
    // Rendering frame by frame pins the change to an exact place: 160 frames still belong to the
    // old note, and the 161st starts the new one.
    for (int i = 0; i < 160; ++i)
    {
        rig.render (1);
        ASSERT_EQ (voice (0).startedNote, 60) << i;
    }
    rig.render (1);
    EXPECT_EQ (voice (0).startedNote, 72);
    EXPECT_FALSE (voice (0).pendingRetrigger);
}

TEST_F (Allocator, NoteOffReleasesEveryVoiceOfThatNote)
{
    on (60);
    rig.render (10);
    // Repeating a held key takes a second voice instead of restarting the first, so one note-off
    // has to find both.
    on (60);
    rig.render (10);
    EXPECT_TRUE (voice (0).gate);
    EXPECT_TRUE (voice (1).gate);
    off (60);
    EXPECT_FALSE (voice (0).gate);
    EXPECT_FALSE (voice (1).gate);
}

TEST_F (Allocator, MonoLegatoReturnPlaysTheHeldKeyAtItsOwnVelocity)
{
    voicesInUse (1);
    on (60, 0.3f);
    on (64, 0.6f);
    on (67, 0.9f);
    // 400 frames outlast a fade, so the newest key has started before it is released.
    rig.render (400);
    EXPECT_EQ (voice (0).startedNote, 67);

    off (67);
    EXPECT_EQ (voice (0).note, 64);
    // The returning note goes through a fade as well, so its velocity waits in the pending field
    // until the note starts.
    EXPECT_FLOAT_EQ (voice (0).pendingVelocity, 0.6f);
    rig.render (400);
    EXPECT_EQ (voice (0).startedNote, 64);
    EXPECT_FLOAT_EQ (voice (0).velocity, 0.6f) << "linear velocity curve";

    off (60); // not the newest: nothing changes
    EXPECT_EQ (voice (0).note, 64);
    EXPECT_TRUE (voice (0).gate);

    // Key 60 left the held list above, so nothing remains to return to and the gate closes.
    off (64);
    EXPECT_FALSE (voice (0).gate);
    EXPECT_EQ (vc().getNumHeldNotes(), 0);
}

TEST_F (Allocator, MonoSameKeyTwiceNeedsTwoNoteOffs)
{
    // The held list keeps both presses of the key, and each note-off removes one of them.
    voicesInUse (1);
    on (60);
    on (60);
    rig.render (400);
    off (60);
    EXPECT_TRUE (voice (0).gate);
    off (60);
    EXPECT_FALSE (voice (0).gate);
}

TEST_F (Allocator, MonoWithPortamentoGlidesWhileHeld)
{
    // Legato needs the poly switch off (one voice from "numvoices" alone
    // still retriggers).
    rig.set (PI::polymode, 0.0f);
    // Lets the stop caused by the switch happen before the first key.
    rig.render (1);
    rig.set (PI::portamentomode, 1.0f);
    on (60);
    rig.render (400);
    on (72);
    EXPECT_FALSE (voice (0).pendingRetrigger) << "legato: nothing restarts";
    // After ten frames the glide is under way but not finished, so the pitch lies strictly between
    // the two keys.
    rig.render (10);
    EXPECT_GT (voice (0).glideState.glidePitch, 60.0f);
    EXPECT_LT (voice (0).glideState.glidePitch, 72.0f);
    rig.render (2000);
    EXPECT_FLOAT_EQ (voice (0).glideState.glidePitch, 72.0f);

    // Released, a new key starts at its own pitch.
    off (72);
    // The first release returned to key 60, which was still held. Only this one leaves no key
    // down, so the next note has nothing to glide from.
    off (60);
    rig.render (20000);
    on (48); // the voice is still releasing: it fades, then starts
    rig.render (200);
    EXPECT_FLOAT_EQ (voice (0).glideState.glidePitch, 48.0f);
}

TEST_F (Allocator, AllNotesOffReleasesEveryVoiceAlsoInMono)
{
    on (60);
    on (64);
    rig.render (10);
    vc().allNotesOff();
    EXPECT_FALSE (voice (0).gate);
    EXPECT_FALSE (voice (1).gate);

    // Going to one voice also cuts the two voices still releasing, so the second half starts from
    // silence.
    voicesInUse (1);
    on (60);
    on (64);
    rig.render (400);
    // Releasing 64 by itself would return to the held 60, so the held list has to be emptied as
    // well. The 400 frames leave time for such a return to show.
    vc().allNotesOff();
    rig.render (400);
    EXPECT_FALSE (voice (0).gate) << "no return to the older held key";
    EXPECT_FALSE (voice (0).pendingRetrigger);
    EXPECT_EQ (vc().getNumHeldNotes(), 0);
}

TEST_F (Allocator, SustainPedalHoldsReleasedNotes)
{
    // Replaces the fixture's long release, so that the voice can fall silent within the 4000
    // frames after the pedal is lifted.
    rig.set (PI::adsramprelease, 0.0f);
    vc().setSustainPedal (true);
    on (60);
    rig.render (10);
    off (60);
    rig.render (4000);
    EXPECT_TRUE (voice (0).isPlaying());
    vc().setSustainPedal (false);
    rig.render (4000);
    EXPECT_FALSE (voice (0).isPlaying());
}

TEST_F (Allocator, ChangingPolyModeVoiceCountOrPanicStopsEveryVoiceAtTheNextFrame)
{
    // Each pass leaves every voice silent, which gives the next parameter a clean start. The voice
    // count is set to 4, meaning five voices, which is already the default, so here too it is the
    // act of setting that stops the voices.
    for (int parameter : { PI::polymode, PI::numvoices, PI::panic })
    {
        on (60);
        on (64);
        rig.render (10);
        ASSERT_TRUE (voice (0).isPlaying());
        if (parameter == PI::polymode)
            rig.set (PI::polymode, 1.0f); // unchanged still cuts
        else if (parameter == PI::numvoices)
            rig.set (PI::numvoices, 4.0f);
        else
            rig.set (PI::panic, 1.0f);
        rig.render (1);
        for (int i = 0; i < ManualVoiceController::numVoices; ++i)
            EXPECT_FALSE (voice (i).isPlaying()) << parameter << " voice " << i;
        EXPECT_EQ (vc().getNumActiveVoices(), 0);
        EXPECT_EQ (vc().playedVoiceCount, 0);
    }
}

TEST_F (Allocator, MuteGroupFadesOtherVoicesOfThatGroup)
{
    auto& store = rig.store();
    // Layer A: keys up to 59 in group 3, the rest in no group.
    auto& low = *store.getMapping (0, 0);
    low.highkey = 59;
    low.mutegroup = 3;
    auto& high = rig.addSineZone (0);
    high.lowkey = 60;
    // Layer B: keys from 70 in group 3.
    auto& b = rig.addSineZone (1);
    b.lowkey = 70;
    b.mutegroup = 3;
    // Layer B has to be switched on for its zone to take part in a note.
    rig.set (PI::sampleenabledb, 1.0f);

    on (50); // voice 0, group 3 on layer A
    on (64); // voice 1, no group
    rig.render (10);
    EXPECT_FALSE (voice (0).pendingRetrigger);

    // Key 80 matches the ungrouped zone on layer A and the group 3 zone on layer B. The group
    // number alone decides, so voice 0 is faded although its zone is on the other layer.
    on (80); // voice 2, group 3 on layer B
    EXPECT_TRUE (voice (0).pendingRetrigger);
    // A pending note of -1 means that no note follows the fade.
    EXPECT_EQ (voice (0).pendingNote, -1);
    EXPECT_FALSE (voice (1).pendingRetrigger);
    rig.render (162);
    EXPECT_FALSE (voice (0).isPlaying()) << "faded out, nothing started";
    EXPECT_TRUE (voice (1).isPlaying());
    EXPECT_TRUE (voice (2).isPlaying());
}

TEST_F (Allocator, NoteOffDuringTheFadeDropsTheWaitingNote)
{
    for (int n = 0; n < 5; ++n)
        on (60 + n);
    rig.render (10);
    on (72); // steals voice 0
    // Stops inside the fade, 50 frames into 160, while 72 is still waiting.
    rig.render (50);
    off (72);
    EXPECT_FALSE (voice (0).pendingRetrigger);
    // Longer than a whole fade, so a waiting note that had survived would have started by now.
    rig.render (200);
    EXPECT_EQ (voice (0).startedNote, 60) << "the old note goes on releasing";
    EXPECT_FALSE (voice (0).gate);
}

TEST_F (Allocator, ExpressionReachesOnlyTheVoiceOfItsNote)
{
    on (60);
    on (64);
    vc().setMpePressure (64, 0.7f);
    vc().setMpeTimbre (60, -0.5f);
    vc().setMpePressure (50, 0.9f); // nobody plays 50
    EXPECT_FLOAT_EQ (voice (1).pressure, 0.7f);
    EXPECT_FLOAT_EQ (voice (0).pressure, 0.0f);
    EXPECT_FLOAT_EQ (voice (0).timbre, -0.5f);

    // The master bend goes to the shared pitch wheel parameter instead of a voice; no bend is the
    // middle of its range, 0.5.
    vc().setMpeMasterPitchbend (60, 0.0f);
    EXPECT_FLOAT_EQ (rig.params.getParameter (PI::pitchwheel)->getValue(), 0.5f);
}

TEST_F (Allocator, ExpressionDuringAFadeWaitsForTheNewNote)
{
    for (int n = 0; n < 5; ++n)
        on (60 + n);
    rig.render (10);
    on (72); // voice 0 fades before 72
    // Key 72 already owns voice 0, but the old note is still sounding there. Holding the bend back
    // keeps that note at its pitch until 72 starts.
    vc().setMpeNotePitchbend (72, 2.0f);
    EXPECT_FLOAT_EQ (voice (0).noteBend, 0.0f);
    EXPECT_FLOAT_EQ (voice (0).pendingNoteBend, 2.0f);
    rig.render (200);
    EXPECT_FLOAT_EQ (voice (0).noteBend, 2.0f);
}
