// The state document as the writer builds it, and round trips through the
// reader.
#include "unit/state/StateTestSupport.h"

using namespace statetest;
namespace PI = ParamIndex;

TEST (StateWriter, FreshInstanceDocument)
{
    KivCore core;
    auto doc = core.getStateInformationAsXml();
    ASSERT_NE (doc, nullptr);

    EXPECT_EQ (doc->getTagName(), "kiv");
    EXPECT_EQ (doc->getStringAttribute ("curprogram"), "0");
    EXPECT_DOUBLE_EQ (doc->getDoubleAttribute ("version"), 9.0);
    ASSERT_EQ (doc->getNumChildElements(), 2);
    EXPECT_EQ (doc->getChildElement (0)->getTagName(), "programs");
    EXPECT_EQ (doc->getChildElement (1)->getTagName(), "midimap");

    auto* program = programOf (*doc);
    ASSERT_NE (program, nullptr);
    EXPECT_EQ (program->getAttributeName (0), "path");
    EXPECT_EQ (program->getAttributeName (1), "programname");
    EXPECT_EQ (program->getAttributeName (2), "category");
    EXPECT_EQ (program->getAttributeName (program->getNumAttributes() - 1), "microtuningFileName");
    EXPECT_EQ (program->getStringAttribute ("programname"), "Startup");
    EXPECT_EQ (program->getStringAttribute ("path"), "");
    // 230 stored parameters plus path, programname, category and microtuningFileName. A new stored
    // parameter changes the first number.
    EXPECT_EQ (program->getNumAttributes(), 230 + 4);

    // One attribute per stored parameter, in creation order, with its normalised value.
    int attribute = 3;
    // The count starts at 3, behind path, programname and category, and moves on only for stored
    // parameters. A parameter that is missing, added or out of order therefore fails at its own
    // place.
    for (int index = 0; index < core.params->parameterCount; ++index)
    {
        auto* p = core.params->getParameter (index);
        const auto& id = p->paramID;
        // These parameters have no attribute of their own. The matrix amounts are saved as
        // modmatrixamount in the modmatrix section instead, and the midimap section stands outside
        // the program.
        if (id.startsWith ("mod_amount_index_start") || id == "midilearn" || id == "midilearndelete" || id == "midilearnlock" ||
            id == "panic" || id == "presetup" || id == "presetdown")
        {
            EXPECT_FALSE (program->hasAttribute (id)) << id;
            continue;
        }
        EXPECT_EQ (program->getAttributeName (attribute++), id);
        EXPECT_FLOAT_EQ ((float) program->getDoubleAttribute (id), p->getValue()) << id;
    }

    // Without embedding there is no sample data.
    EXPECT_EQ (child (program, "sampledata"), nullptr);
    // The order of the sections is part of the format checked here. With embedding switched on,
    // sampledata comes in front of them.
    const char* const order[] { "samplelayer0", "samplelayer1", "samplelayer2", "samplelayer3",
                                "voicetunings", "modmatrix",    "tuningtable" };
    ASSERT_EQ (program->getNumChildElements(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (program->getChildElement (i)->getTagName(), order[i]);

    // A fresh instance plays the built-in saw from its first layer, so that layer has one mapping
    // whose url is a plain name and not a path.
    auto* layerA = child (child (program, "samplelayer0"), "multisamples");
    ASSERT_EQ (layerA->getNumChildElements(), 1);
    auto* saw = layerA->getChildElement (0);
    EXPECT_EQ (saw->getStringAttribute ("url"), "Saw");
    EXPECT_EQ (saw->getStringAttribute ("isromsample"), "1");
    EXPECT_EQ (saw->getStringAttribute ("urlRelativeToPresetDirectory"), "");
    EXPECT_EQ (saw->getAttributeName (0), "url");
    EXPECT_EQ (saw->getAttributeName (saw->getNumAttributes() - 1), "grainrandomoctave");
    EXPECT_EQ (saw->getNumAttributes(), 41);
    EXPECT_EQ (saw->getStringAttribute ("loopenabled"), "1");

    // The other three layers are not empty: each has one mapping without a sample.
    for (int layer = 1; layer < 4; ++layer)
    {
        auto* ms = child (child (program, "samplelayer" + juce::String (layer)), "multisamples");
        ASSERT_EQ (ms->getNumChildElements(), 1) << layer;
        EXPECT_EQ (ms->getChildElement (0)->getStringAttribute ("url"), "");
    }

    auto* voicetunings = child (program, "voicetunings");
    ASSERT_EQ (voicetunings->getNumChildElements(), 12);
    EXPECT_EQ (voicetunings->getChildElement (3)->getStringAttribute ("release"), "0.5");

    auto* modmatrix = child (program, "modmatrix");
    ASSERT_EQ (modmatrix->getNumChildElements(), 10);
    EXPECT_EQ (modmatrix->getChildElement (0)->getStringAttribute ("parameterid"), "-1");
    EXPECT_EQ (modmatrix->getChildElement (0)->getStringAttribute ("modmatrixsourceid"), "0");
    // 0.5 is the neutral amount. The value runs from 0 to 1 and stands for a depth from -1 to 1,
    // so the middle means no modulation. A destination of -1 marks a row that isn't connected.
    EXPECT_EQ (modmatrix->getChildElement (0)->getStringAttribute ("modmatrixamount"), "0.5");

    auto* tuningtable = child (program, "tuningtable");
    ASSERT_EQ (tuningtable->getNumChildElements(), 128);
    // An untuned table holds the note number itself, so entry 69 is 69.0.
    EXPECT_EQ (tuningtable->getChildElement (69)->getStringAttribute ("tuning"), "69.0");

    auto* midimap = doc->getChildElement (1);
    // There is one entry for each controller slot from 0 to 255, including those that point to 0.
    ASSERT_EQ (midimap->getNumChildElements(), 256);
    EXPECT_EQ (midimap->getChildElement (255)->getStringAttribute ("controllernumber"), "255");
    EXPECT_EQ (midimap->getChildElement (255)->getStringAttribute ("param"), "0");
}

TEST (StateWriter, BankAndProgramChunksCarryTheSameDocument)
{
    KivCore core;
    juce::MemoryBlock bank, programChunk;
    core.getStateInformation (bank);
    core.getCurrentProgramStateInformation (programChunk);
    EXPECT_EQ (bank, programChunk);
    auto xml = juce::AudioProcessor::getXmlFromBinary (bank.getData(), (int) bank.getSize());
    ASSERT_NE (xml, nullptr);
    // With false as the second argument the order of attributes has to match too.
    EXPECT_TRUE (xml->isEquivalentTo (core.getStateInformationAsXml().get(), false));
}

TEST (StateWriter, NameRenamesTheProgramBeforeWriting)
{
    KivCore core;
    // The name given here is put into the live instance first and then written, so saving under a
    // new name also renames the program that is playing.
    auto doc = core.getCurrentProgramStateInformationAsXml ("Bright Pad", {});
    EXPECT_EQ (core.params->programName, "Bright Pad");
    EXPECT_EQ (programOf (*doc)->getStringAttribute ("programname"), "Bright Pad");
}

TEST (StateWriter, NegativeControllerSlotsAreLeftOut)
{
    KivCore core;
    // A negative target drops the slot from the document and 255 of 256 entries remain. The entry
    // at position 7 is then the one for controller 8, so an entry has to be matched by its
    // controllernumber and not by its position.
    core.params->midiControllerMap[7] = -3;
    core.params->midiControllerMap[8] = 12;
    auto doc = core.getStateInformationAsXml();
    auto* midimap = child (doc.get(), "midimap");
    EXPECT_EQ (midimap->getNumChildElements(), 255);
    EXPECT_EQ (midimap->getChildElement (7)->getStringAttribute ("controllernumber"), "8");
    EXPECT_EQ (midimap->getChildElement (7)->getStringAttribute ("param"), "12");
}

TEST (StateRoundTrip, SaveRestoreSaveGivesTheSameDocument)
{
    KivCore a;
    setParam (a, "filtercutoff", 0.3f);
    setParam (a, "numvoices", 0.7f);
    a.params->microtuning.tuningTable[60] = 60.25f;
    a.params->microtuning.tuningName = "Quarter.tun";
    a.params->midiControllerMap[74] = PI::filtercutoff;
    a.getVoiceTunings().tunings[2].setKnob (VoiceTuning::pitchKnob, 0.8f);
    // These arrays are written directly, so matrixConfigurationChanged has to be called afterwards
    // for the change to take effect. The amount is a parameter and is set on its own.
    a.paramHelper->modMatrixDestinations[1] = (int16_t) PI::filtercutoff;
    a.paramHelper->modMatrixSources[1] = 3;
    a.paramHelper->matrixConfigurationChanged();
    setParam (a, "mod_amount_index_start_1", 0.9f);

    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);
    auto first = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());

    KivCore b;
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    // Asked for straight after the restore, without waiting for the samples to load.
    auto second = b.getStateInformationAsXml();

    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->toString(), second->toString());

    EXPECT_FLOAT_EQ (param (b, "filtercutoff"), 0.3f);
    EXPECT_EQ (b.params->microtuning.tuningTable[60], 60.25f);
    EXPECT_EQ (b.params->microtuning.tuningName, "Quarter.tun");
    EXPECT_EQ (b.params->midiControllerMap[74], PI::filtercutoff);
    EXPECT_FLOAT_EQ (b.getVoiceTunings().tunings[2].knobs[VoiceTuning::pitchKnob], 0.8f);
    // The offset isn't stored in the document. It has to be worked out again from the restored
    // knob, or the voice would show the new knob position and play the old pitch.
    EXPECT_FLOAT_EQ (b.getVoiceTunings().tunings[2].pitchOffset, VoiceTuning::offsetFromKnob (0.8f));
    EXPECT_EQ (b.paramHelper->modMatrixDestinations[1], PI::filtercutoff);
    EXPECT_EQ (b.paramHelper->modMatrixSources[1], 3);
    EXPECT_FLOAT_EQ (param (b, "mod_amount_index_start_1"), 0.9f);
    // The amount 0.9 maps to 2 * 0.9 - 1 = 0.8, and the curve cubes it to 0.512.
    EXPECT_FLOAT_EQ (b.paramHelper->modMatrixCurvedAmounts[1], 0.8f * 0.8f * 0.8f);
    // The save above answered with the document being restored; the layers
    // are complete once the restore's job has run.
    waitForLoads (b);
    ASSERT_EQ (numMappings (b, 0), 1);
    EXPECT_EQ (mapping (b, 0, 0)->url, "Saw");
    EXPECT_GT (mapping (b, 0, 0)->length, 0);
}

TEST (StateRoundTrip, EmbeddedAudioIsKeptBitForBit)
{
    TempFolder temp;
    const auto wav = temp.file ("samples/ramp.wav");
    ASSERT_TRUE (writeWav (wav, 1001, 0.000731f, 48000.0));

    KivCore a;
    setParam (a, "includewaveinpreset", 1.0f);
    // Adds a mapping behind the one the layer already has, which is why the file turns up at index
    // 1 of two after the restore.
    auto* m = a.audioDataLoader->addDefaultMapping (1);
    a.audioDataLoader->loadSampleOrRomAsync (wav.getFullPathName(), m, false, true);
    // The length is right as soon as the call returns, so with these arguments the load is
    // finished before the state is saved.
    ASSERT_EQ (m->length, 1001);

    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);
    auto first = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    auto* sampledata = child (programOf (*first), "sampledata");
    ASSERT_NE (sampledata, nullptr);
    // The audio comes before the layers that refer to it by url.
    EXPECT_EQ (programOf (*first)->getChildElement (0), sampledata);

    // The saw and the file: 2 records; the file's text is 1001 frames of
    // 8 bytes, without the overlap tail.
    ASSERT_EQ (sampledata->getNumChildElements(), 2);
    auto* ramp = sampledata->getChildElement (1);
    EXPECT_EQ (ramp->getStringAttribute ("url"), wav.getFullPathName());
    EXPECT_EQ (ramp->getStringAttribute ("samplerate"), "48000.0");
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, ramp->getAllSubText()));
    // A frame is two 32-bit floats, so 1001 frames take 8008 bytes.
    EXPECT_EQ (decoded.getDataSize(), 1001u * 8u);

    // The file is gone: the audio comes from the document alone.
    ASSERT_TRUE (wav.deleteFile());

    KivCore b;
    b.setStateInformation (chunk.getData(), (int) chunk.getSize());
    auto second = b.getStateInformationAsXml();
    EXPECT_EQ (first->toString(), second->toString());

    waitForLoads (b);
    ASSERT_EQ (numMappings (b, 1), 2);
    auto* restored = mapping (b, 1, 1);
    ASSERT_EQ (restored->length, 1001);
    // The first instance is still alive and still owns this data, so the pointer stays usable for
    // the comparison.
    const auto* original = m->sampleData;
    ASSERT_NE (restored->sampleData, nullptr);
    // Compares the whole buffer including the overlap tail. The tail isn't in the document, so the
    // reader has to build it again exactly as the file loader did.
    EXPECT_EQ (restored->sampleData->audio, original->audio);
    EXPECT_EQ (restored->sampleData->samplerate, 48000.0f);
}

TEST (StateRoundTrip, EmbeddingSwitchAtTheThreshold)
{
    KivCore core;
    // Embedding needs a value above 0.5; exactly 0.5 still counts as off.
    setParam (core, "includewaveinpreset", 0.5f);
    EXPECT_EQ (child (programOf (*core.getStateInformationAsXml()), "sampledata"), nullptr);
    setParam (core, "includewaveinpreset", 0.51f);
    EXPECT_NE (child (programOf (*core.getStateInformationAsXml()), "sampledata"), nullptr);
}

TEST (StateRoundTrip, SavingRightAfterARestoreIsNeverEmpty)
{
    TempFolder temp;
    KivCore a;
    // Enough files that the restore job is still running when the state is asked for.
    for (int i = 0; i < 40; ++i)
    {
        const auto f = temp.file ("s" + juce::String (i) + ".wav");
        ASSERT_TRUE (writeWav (f, 20000));
        auto* m = a.audioDataLoader->addDefaultMapping (2);
        // Gives each of the 40 mappings its own key, from 20 to 59, so that their order in the
        // layer is fixed and the documents can be compared as text.
        m->lowkey = m->highkey = 20 + i;
        a.audioDataLoader->loadSampleOrRomAsync (f.getFullPathName(), m, false, true);
    }
    juce::MemoryBlock chunk;
    a.getStateInformation (chunk);
    auto first = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());

    // Whether the job is still running at the save depends on timing, so the check is repeated.
    // The instance also goes out of scope without a wait, so it may be destroyed while its job is
    // running.
    for (int round = 0; round < 3; ++round)
    {
        KivCore b;
        b.setStateInformation (chunk.getData(), (int) chunk.getSize());
        juce::MemoryBlock again;
        b.getStateInformation (again);
        auto second = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
        ASSERT_NE (second, nullptr);
        EXPECT_EQ (first->toString(), second->toString()) << "round " << round;
    }
}

TEST (StateRoundTrip, WriterOnAnotherThreadWaitsForAPresetLoad)
{
    KivCore core;
    std::unique_ptr<juce::XmlElement> seen;
    // This thread holds the suspension while another one asks for the state. The writer on the
    // other thread has to wait for it to end.
    KivSuspension suspension (*core.audioDataLoader);
    std::thread host ([&] { seen = core.getStateInformationAsXml(); });
    // Gives the other thread time to reach the writer before the suspension is closed. If it gets
    // there later, the test still passes but no longer covers the wait.
    juce::Thread::sleep (50);
    suspension.close();
    host.join();
    // The result is written by the other thread and read only after the join, so it needs no lock.
    ASSERT_NE (seen, nullptr);
    EXPECT_EQ (seen->getNumChildElements(), 2);
}

TEST (StateRoundTrip, AHeldSuspensionGivesTheLastCompleteDocument)
{
    KivCore core;
    // Saves once while nothing is suspended, so that there is a complete document to compare with
    // and to fall back on.
    const auto complete = core.getStateInformationAsXml();
    core.suspendProcessingAndStopAllVoices (true, false);
    // The suspension was started on this thread and is ended by it below, so waiting for it here
    // would never return. The writer answers with the last complete document instead.
    const auto during = core.getStateInformationAsXml();
    core.suspendProcessingAndStopAllVoices (false, false);
    EXPECT_EQ (during->toString(), complete->toString());
}
