#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>
#include <dlfcn.h>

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

    // The framework opens the X libraries at run time and closes them when
    // its window system goes; what they keep for the display is then
    // reported by the leak checker from a module it can no longer name.
    // Held open for the whole process, the frames keep their library's name
    // and the sanitizer runs can tell these apart (fuzz/lsan.supp).
    for (const char* library :
         { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1", "libXrandr.so.2" })
        ::dlopen (library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);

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
