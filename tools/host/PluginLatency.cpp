#include "tools/host/HostSupport.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>

#include <optional>

namespace QeltaHost::support
{

namespace
{
    /** A VST3's latency, from the plug-in's own audio processor. */
    struct Vst3LatencyReader final : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override
        {
            auto* component = client.getIComponentPtr();

            if (component == nullptr)
                return;

            Steinberg::Vst::IAudioProcessor* processor = nullptr;

            if (component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor))
                    != Steinberg::kResultOk
                || processor == nullptr)
                return;

            latency = (int) juce::jmin ((Steinberg::uint32) std::numeric_limits<int>::max(), processor->getLatencySamples());
            processor->release();
        }

        std::optional<int> latency;
    };
}

int readLatency (juce::AudioPluginInstance& plugin)
{
    // JUCE's VST3 hosting reads the latency before the plug-in prepares, and learns the
    // prepared one only when the plug-in's notice has passed through both message threads:
    // asked directly, the plug-in tells it the moment its preparation has returned.
    Vst3LatencyReader reader;
    plugin.getExtensions (reader);
    return juce::jmax (0, reader.latency.value_or (plugin.getLatencySamples()));
}

} // namespace QeltaHost::support
