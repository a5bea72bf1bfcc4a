/*
 * Gives juce::AudioProcessor the least it needs to be instantiated: the overrides have empty
 * bodies or return fixed values, so parameters can be attached to an object with nothing running
 * behind it.
 */
#include "tests/support/KivTestFixtures.h"

namespace kivtest
{
const juce::String ShellProcessor::getName() const { return "shell"; }
void ShellProcessor::prepareToPlay (double, int) {}
void ShellProcessor::releaseResources() {}
// Leaves the buffer as it came, neither cleared nor filled.
void ShellProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
double ShellProcessor::getTailLengthSeconds() const { return 0.0; }
bool ShellProcessor::acceptsMidi() const { return true; }
bool ShellProcessor::producesMidi() const { return false; }
juce::AudioProcessorEditor* ShellProcessor::createEditor() { return nullptr; }
bool ShellProcessor::hasEditor() const { return false; }
// One program rather than none, since some hosts cope badly with a count of zero.
int ShellProcessor::getNumPrograms() { return 1; }
int ShellProcessor::getCurrentProgram() { return 0; }
void ShellProcessor::setCurrentProgram (int) {}
const juce::String ShellProcessor::getProgramName (int) { return {}; }
void ShellProcessor::changeProgramName (int, const juce::String&) {}
void ShellProcessor::getStateInformation (juce::MemoryBlock&) {}
void ShellProcessor::setStateInformation (const void*, int) {}
} // namespace kivtest
