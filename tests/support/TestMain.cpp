#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>

// Every test process gets a home folder and a temporary folder of its own:
// no test reads or writes the user's real settings, and test processes that
// ctest runs side by side never meet in each other's fixture files.
int main (int argc, char** argv)
{
    char tmpl[] = "/tmp/kiv-test-XXXXXX";
    const char* root = ::mkdtemp (tmpl);
    if (root != nullptr)
    {
        const juce::File base (root);
        const auto home = base.getChildFile ("home");
        const auto tmp = base.getChildFile ("tmp");
        home.createDirectory();
        tmp.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);
    }

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    if (root != nullptr && std::getenv ("KIV_KEEP_TEST_FILES") == nullptr)
        juce::File (root).deleteRecursively();
    return result;
}
