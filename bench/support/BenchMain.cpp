#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

// JUCE's parameter and processor code expects a MessageManager owned by the main
// thread, as in a host: set one up for the whole run.
int main (int argc, char** argv)
{
    // Benchmarks that open an editor on an X server without window manager need JUCE's
    // forgiving X error handler, which it installs only for what it takes for an application.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
