#include "shell/TheDrovaneProcessor.h"
#include "macros/MacroParameter.h"
#include "rack/Processor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

// One macro change fanned out to its targets, as a host automating a macro costs it on
// its own thread: the macro's value, its curve and range per assignment, and each
// target's setValueNotifyingHost.

namespace
{
    void MacroFanOut (benchmark::State& state)
    {
        Quorvex::TheDrovaneProcessor processor;
        auto& macros = processor.getRack()->getParameterManager().macros;

        if (macros.isEmpty())
        {
            state.SkipWithError ("the built-in rack has no macro");
            return;
        }

        auto& macro = *macros.getFirst();
        const auto numTargets = (int) state.range (0);
        const auto curveType = (int) state.range (1);

        std::vector<std::unique_ptr<juce::AudioParameterFloat>> targets;

        for (int i = 0; i < numTargets; ++i)
        {
            const auto id = "t" + juce::String (i);
            targets.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (id, 1), id,
                                                                            juce::NormalisableRange<float> (-70.0f, 24.0f, 0.0f, 0.5f), 0.0f));
            if (auto* assignment = macro.addAssignment (targets.back().get(), &processor))
            {
                assignment->setMappingCurveType (curveType);
                assignment->setMappingCurveSlope (0.4f);
            }
        }

        float value = 0.0f;

        for (auto _ : state)
        {
            value = value >= 0.99f ? 0.0f : value + 0.01f;
            macro.setValueNotifyingHost (value);
        }

        state.SetItemsProcessed ((int64_t) state.iterations() * numTargets);
        state.counters["targets"] = numTargets;

        macro.removeAllAssignments();
    }
}

// Arguments: number of targets, curve type (0 linear .. 3).
BENCHMARK (MacroFanOut)->Args ({ 1, 0 })->Args ({ 32, 0 })->Args ({ 32, 3 });
