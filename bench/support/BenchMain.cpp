#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// JUCE's parameter and processor code expects a MessageManager owned by the main
// thread, as in a host: set one up for the whole run.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
