/*
 * Turns the canvas's ValueTree into plain facts, matches the parameter ids in it to the hosted
 * plug-in's parameters, and supplies the start, the shutdown and the test signal of a GUI check.
 * The canvas is read before the plug-in is loaded, and the instance comes back prepared; release
 * ends that state again. The View is walked twice, once for the bound ids and once for the
 * positions.
 */
#include "tools/host/GuiCheck.h"

#include <cmath>

namespace QeltaHost::support
{

namespace
{
    // Visits a node before its children, which keeps the ids in item order. A parameter bound by
    // several items is listed once, and a node without the property yields an empty id and is
    // passed over.
    void collectBindings (const juce::ValueTree& node, juce::StringArray& ids)
    {
        const auto id = node.getProperty ("parameter").toString();

        // Paths into the canvas's own state ("gui:", "extern:") are no host parameters.
        if (id.isNotEmpty() && ! id.containsChar (':'))
            ids.addIfNotAlreadyThere (id);

        for (const auto& child : node)
            collectBindings (child, ids);
    }

    /** Where the items with an "id" sit in design pixels; `origin` is where the view holding
        them lays its items out. */
    void collectBounds (const juce::ValueTree& node, juce::Point<int> origin, CanvasFacts& facts)
    {
        for (const auto& child : node)
        {
            const juce::Rectangle<int> bounds (origin.x + (int) child.getProperty ("pos-x", 0), origin.y + (int) child.getProperty ("pos-y", 0),
                                               (int) child.getProperty ("pos-width", 0), (int) child.getProperty ("pos-height", 0));

            if (const auto id = child.getProperty ("id").toString(); id.isNotEmpty())
            {
                // An id used twice keeps the item visited last, in all three maps alike.
                facts.itemBounds[id] = bounds;
                facts.itemParameters[id] = child.getProperty ("parameter").toString();
                facts.itemNodes[id] = child;
            }

            if (child.hasType ("View"))
            {
                // paddingX and paddingY override padding for their own axis. A view at (100, 50)
                // with margin 5, border 1 and padding 10 has an inset of 16, so its children count
                // from (116, 66).
                const auto frame = (double) child.getProperty ("margin", 0) + (double) child.getProperty ("border", 0);
                const auto padding = (double) child.getProperty ("padding", 0);
                const auto inset = juce::Point<int> (juce::roundToInt (frame + (double) child.getProperty ("paddingX", padding)),
                                                     juce::roundToInt (frame + (double) child.getProperty ("paddingY", padding)));
                collectBounds (child, bounds.getPosition() + inset, facts);
            }
            else
            {
                // An item group's members sit in the coordinates of the view around the group.
                collectBounds (child, origin, facts);
            }
        }
    }
}

bool readCanvas (const juce::File& file, CanvasFacts& facts)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
    {
        printError ("cannot read the canvas " + file.getFullPathName());
        return false;
    }

    // Data that is no ValueTree gives an invalid tree, and looking up children in that gives
    // invalid trees again, so the one test below covers each step.
    const auto tree = juce::ValueTree::readFromData (bytes.getData(), bytes.getSize());
    const auto view = tree.getChildWithName ("magic").getChildWithName ("View");

    if (! view.isValid())
    {
        printError (file.getFullPathName() + " holds no canvas with a View");
        return false;
    }

    facts.width = (int) view.getProperty ("width", 800);
    facts.height = (int) view.getProperty ("height", 600);
    collectBindings (view, facts.boundIds);
    collectBounds (view, {}, facts);
    return facts.width > 0 && facts.height > 0;
}

juce::AudioProcessorParameter* findBound (juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // Without a bypass parameter reported by the host, "bypass" goes through the ordinary search
    // below.
    if (id == "bypass" && plugin.getBypassParameter() != nullptr)
        return plugin.getBypassParameter();

    // The mask clears the sign bit, so the id is never negative: a hash of -1 becomes 2147483647.
    const auto vst3Id = juce::String (id.hashCode() & 0x7fffffff);

    for (auto* parameter : plugin.getParameters())
        if (getShortParameterId (plugin, *parameter) == id || getParameterId (*parameter) == vst3Id)
            return parameter;

    return nullptr;
}

// The step count also catches a switch that the hosted parameter does not report as boolean.
bool isTwoState (const juce::AudioProcessorParameter& parameter)
{
    return parameter.isBoolean() || parameter.getNumSteps() == 2;
}

// Normalised values. From 0.2 or 0.8 a continuous control can still move both ways; a two-state
// one needs the full step from 0 to 1 to change.
float lowEnd (const juce::AudioProcessorParameter& parameter)  { return isTwoState (parameter) ? 0.0f : 0.2f; }
float highEnd (const juce::AudioProcessorParameter& parameter) { return isTwoState (parameter) ? 1.0f : 0.8f; }


juce::String elapsed()
{
    // Set by the first call and kept for the whole process, so later calls all count from the same
    // moment.
    static const auto start = juce::Time::getMillisecondCounterHiRes();
    return " (" + juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1) + " s)";
}

std::optional<int> startGuiCommand (const juce::String& command, const Options& options, CanvasFacts& canvas,
                                    PluginLoader& loader, Plugin& plugin)
{
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
    {
        printError ("the " + command + " command needs a display (run it under Xvfb)");
        return exitLoadFailed;
    }

    // The result is dropped on purpose: this call starts the clock before the slow loading.
    elapsed();

    if (! readCanvas (options.canvas, canvas))
        return exitUsage;

    if (! load (loader, options, guiSampleRate, plugin))
        return exitLoadFailed;

    // The bus layout has to be settled before prepareToPlay, which sets the plug-in up for those
    // channels.
    useStereoMainBuses (*plugin.instance);
    plugin.instance->prepareToPlay (guiSampleRate, options.blockSize);
    // An empty optional means success; callers go on only when no exit code came back.
    return {};
}

// Expects a loaded instance and leaves plugin.instance null, so it belongs once after each load,
// when the editor is already gone.
void release (Plugin& plugin)
{
    plugin.instance->releaseResources();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    plugin.instance.reset();
}

// At 48000 Hz the 72000 frames last 1.5 s, which holds nine bursts of the 6 Hz envelope. Four
// tones at 0.08 plus noise at 0.05 keep the peak within 0.37.
juce::AudioBuffer<float> makeProbe()
{
    juce::AudioBuffer<float> probe (2, probeFrames);
    juce::uint32 seed = 12345;

    for (int i = 0; i < probeFrames; ++i)
    {
        const auto t = (double) i / guiSampleRate;
        const auto envelope = 0.5 + 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 6.0 * t);
        // Unsigned arithmetic wraps modulo 2^32, and with the fixed seed the noise is the same in
        // every run, so renders can be compared.
        seed = seed * 1664525u + 1013904223u;
        // The upper 24 bits divided by 2^24 lie in 0 to just under 1, which becomes -1 to just
        // under 1.
        const auto noise = ((double) (seed >> 8) / (double) (1u << 24)) * 2.0 - 1.0;
        double tone = 0.0;

        for (auto frequency : { 110.0, 440.0, 1500.0, 5200.0 })
            tone += std::sin (2.0 * juce::MathConstants<double>::pi * frequency * t);

        const auto sample = (float) (envelope * (0.08 * tone + 0.05 * noise));
        probe.setSample (0, i, sample);
        // The right channel is slightly quieter, so swapped or merged channels change the sound.
        probe.setSample (1, i, sample * 0.9f);
    }

    return probe;
}

} // namespace QeltaHost::support
