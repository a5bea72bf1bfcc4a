#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <cstdlib>

// The processor needs the framework's message machinery; benchmarks also
// get a home folder of their own so no real settings are touched.
int main (int argc, char** argv)
{
    char tmpl[] = "/tmp/kiv-bench-home-XXXXXX";
    if (const char* home = ::mkdtemp (tmpl))
        ::setenv ("HOME", home, 1);
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::benchmark::Initialize (&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
