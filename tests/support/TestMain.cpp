#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>

// Every test run gets its own home folder, so no test ever reads or writes
// the user's real settings.
int main (int argc, char** argv)
{
    char tmpl[] = "/tmp/kiv-test-home-XXXXXX";
    if (const char* home = ::mkdtemp (tmpl))
        ::setenv ("HOME", home, 1);

    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
