#include "tools/host/Commands.h"
#include "tools/host/HostSupport.h"
#include "tools/host/GuiCheck.h"
#include "tools/host/ScreenTools.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <cmath>

namespace QeltaHost
{

namespace
{
    using namespace support;

    /** The plug-in's output for the probe, rendered on from where the plug-in is (preparing it
        afresh costs seconds in an LV2 host). */
    juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& probe, int blockSize)
    {
        const auto channels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, blockSize), output (2, probe.getNumSamples());
        juce::MidiBuffer midi;

        for (int start = 0; start < probe.getNumSamples(); start += blockSize)
        {
            const auto n = juce::jmin (blockSize, probe.getNumSamples() - start);
            block.setSize (channels, n, false, false, true);
            block.clear();

            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, probe, c, start, n);

            midi.clear();
            plugin.processBlock (block, midi);

            for (int c = 0; c < 2; ++c)
                output.copyFrom (c, start, block, c, 0, n);
        }

        return output;
    }

    /** How far apart two renders are: the energy of their difference against the first's
        (dB); -400 when they are equal to the sample. */
    double differenceDb (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double difference = 0.0, level = 0.0;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
            {
                difference += juce::square ((double) a.getSample (c, i) - (double) b.getSample (c, i));
                level += juce::square ((double) a.getSample (c, i));
            }

        return level <= 0.0 ? (difference <= 0.0 ? -400.0 : 400.0)
                            : difference <= 0.0 ? -400.0 : 10.0 * std::log10 (difference / level);
    }

    bool allFinite (const juce::AudioBuffer<float>& audio)
    {
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (! std::isfinite (audio.getSample (c, i)))
                    return false;

        return true;
    }

    /** A move the mouse made: the bound parameter's index and where the control left it. */
    struct Move
    {
        size_t index;
        float to;
    };

    /** Renders of fresh instances of the plug-in, prepared offline: two of one setting agree
        to the sample (an instance that has played keeps some of it, tails and modulation,
        through a new prepare). Each has the bound parameters at their original settings but
        for a few. */
    struct SoundCheck
    {
        /** Settings that differ from the originals: a drop-down list's choice, say. */
        struct Context
        {
            std::vector<std::pair<size_t, float>> settings;
            juce::String name;

            juce::String describe() const { return name.isEmpty() ? juce::String ("as it was") : "with " + name; }
        };

        /** Where the control's move is heard: as everything was, then with each choice of
            each other drop-down list, the lists whose own moves changed the sound most first. */
        std::vector<Context> contexts (size_t moved) const
        {
            std::vector<Context> result { Context {} };
            std::vector<size_t> lists;

            for (size_t i = 0; i < bound.size(); ++i)
                lists.push_back (i);

            auto weightOf = [this] (size_t i) { const auto found = changes.find (i); return found != changes.end() ? found->second : -1000.0; };
            std::stable_sort (lists.begin(), lists.end(), [&] (size_t a, size_t b) { return weightOf (a) > weightOf (b); });

            for (auto i : lists)
            {
                const auto& parameter = *bound[i].parameter;
                const auto steps = parameter.getNumSteps();

                if (i == moved || isTwoState (parameter) || steps < 3 || steps > 16)
                    continue;

                for (int step = 0; step < steps; ++step)
                {
                    const auto value = (float) step / (float) (steps - 1);

                    if (std::abs (value - originals[i]) > 1.0e-4f)
                        result.push_back ({ { { i, value } }, bound[i].id + "=" + parameter.getText (value, 64) });
                }
            }

            return result;
        }

        /** The probe through a fresh instance with the bound parameters at their originals,
            the context's settings and the move; an empty buffer when it does not load. */
        juce::AudioBuffer<float> renderWith (const Context& context, const Move* move)
        {
            Plugin fresh;
            fresh.description = description;

            if (! load (loader, options, guiSampleRate, fresh))
                return {};

            auto& instance = *fresh.instance;
            useStereoMainBuses (instance);
            instance.setNonRealtime (true);
            instance.prepareToPlay (guiSampleRate, options.blockSize);

            auto set = [&] (size_t index, float value)
            {
                if (auto* parameter = findBound (instance, bound[index].id))
                    parameter->setValueNotifyingHost (value);
            };

            for (size_t i = 0; i < bound.size(); ++i)
                set (i, originals[i]);

            for (const auto& [index, value] : context.settings)
                set (index, value);

            if (move != nullptr)
                set (move->index, move->to);

            processSilence (instance, 2, options.blockSize);
            auto output = render (instance, probe, options.blockSize);
            release (fresh);
            return output;
        }

        /** How far the move takes the sound from the context's own (dB of the difference). */
        double changeOf (const Context& context, const Move& move)
        {
            auto& without = references[context.name];

            if (without.getNumSamples() == 0)
                without = renderWith (context, nullptr);

            const auto with = renderWith (context, &move);

            if (without.getNumSamples() == 0 || with.getNumSamples() == 0 || ! allFinite (with))
                return 400.0;

            return differenceDb (without, with);
        }

        PluginLoader& loader;
        const Options& options;
        const juce::PluginDescription& description;
        const juce::AudioBuffer<float>& probe;
        const std::vector<Bound>& bound;
        const std::vector<float>& originals;
        std::map<juce::String, juce::AudioBuffer<float>> references;
        std::map<size_t, double> changes; // what each control's move did to the sound (dB)
    };
}

int runGui (const Options& options)
{
    CanvasFacts canvas;
    PluginLoader loader;
    Plugin plugin;

    if (const auto failed = startGuiCommand ("gui", options, canvas, loader, plugin))
        return *failed;

    auto& instance = *plugin.instance;
    const bool lv2 = plugin.description.pluginFormatName == "LV2";

    std::vector<Bound> bound;

    for (const auto& id : canvas.boundIds)
    {
        auto* parameter = findBound (instance, id);
        printLine ("binds " + quoted (id) + (parameter != nullptr ? " name=" + quoted (parameter->getName (1024)) : " (not a host parameter)"));

        if (parameter == nullptr)
        {
            printError ("the canvas binds " + id + ", which hosts do not see");
            return exitCheckFailed;
        }

        bound.push_back ({ id, parameter, {} });
    }

    printLine ("canvas " + juce::String (canvas.width) + "x" + juce::String (canvas.height) + ", "
               + juce::String ((int) bound.size()) + " bound parameters");

    // Renders from a fresh start, offline, repeat to the sample; the gentlest control changes
    // the sound by tens of dB more than two renders of one setting differ.
    const auto probe = makeProbe();
    std::vector<float> originals;

    for (auto& b : bound)
        originals.push_back (b.parameter->getValue());

    SoundCheck sound { loader, options, plugin.description, probe, bound, originals, {} };
    const auto reference = sound.renderWith ({}, nullptr);
    const auto natural = differenceDb (reference, sound.renderWith ({}, nullptr));
    const auto threshold = juce::jmax (-80.0, natural + 30.0);
    printLine ("render of one setting twice: " + number (natural) + " dB apart; a change is over " + number (threshold) + " dB"
               + elapsed());

    // JUCE 7's LV2 host tells a plug-in it runs offline only through its free-wheeling port,
    // read while it plays, after it was prepared for real time: there what a render holds
    // depends on how far the plug-in's background work got, and the sound of each move is
    // left to the VST3's run. Two renders may still agree by chance (on a busy machine both
    // may end before that work does), which says nothing of the renders after them.
    const bool soundRepeats = ! lv2 && allFinite (reference) && natural <= -100.0;

    if (! soundRepeats && ! lv2)
    {
        printError ("the plug-in's sound varies too much from one render to the next to tell a change");
        return exitCheckFailed;
    }

    if (! soundRepeats)
        printLine ("sound: not checked in the LV2 host (it prepares the plug-in for real time: its renders need not repeat)");

    if (! instance.hasEditor())
    {
        printError (options.plugin + " has no editor");
        return exitCheckFailed;
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

    if (editor == nullptr)
    {
        printError ("the plug-in made no editor");
        return exitCheckFailed;
    }

    const auto folder = options.output;
    folder.createDirectory();
    int failures = 0;
    juce::MemoryBlock savedState;
    std::vector<ParameterSnapshot> savedParameters;
    std::vector<Move> moves;
    SoundCheck::Context saved { {}, "the state saved" };

    {
        EditorWindow window (*editor);

        GuiCheck check (options, instance, *editor, window);

        if (! waitUntilDrawn (*editor, lv2, {}))
        {
            printError ("the editor stayed blank");
            return exitCheckFailed;
        }

        writePng (check.steadyShot(), folder.getChildFile ("editor-open.png"));
        printLine ("editor " + juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()) + " open" + elapsed());

        check.findControls (bound, folder);
        printLine ("controls found" + elapsed());

        for (size_t i = 0; i < bound.size(); ++i)
            check.setValue (*bound[i].parameter, originals[i]);

        check.steadyShot();

        // Each control moved by the mouse; then its parameter goes back to where it was, so
        // that one control's setting (the bypass, say) hides nothing of the next one's. What
        // each move does to the sound is heard once the editor is closed.
        for (size_t i = 0; i < bound.size(); ++i)
        {
            auto& [id, parameter, grip] = bound[i];

            if (grip.isEmpty())
            {
                check.fail ("no control of " + id + " shows on the editor");
                continue;
            }

            // The LV2's bypass is the host's lv2:enabled port, which the editor's switch cannot
            // move (LV2 gives a plug-in no way to): the switch is clicked in jalv-bypass.sh.
            if (lv2 && parameter == instance.getBypassParameter())
            {
                printLine ("control " + quoted (id) + " at " + grip.toString() + " shows the host's bypass (not moved: the host's port is the host's)");
                continue;
            }

            const auto from = parameter->getValue();
            const auto how = check.moveWithMouse (*parameter, grip);
            const auto to = parameter->getValue();

            printLine ("control " + quoted (id) + " name=" + quoted (parameter->getName (1024)) + " at " + grip.toString()
                       + " moved-by=" + (how.isEmpty() ? juce::String ("nothing") : how) + " from=" + number (from)
                       + " to=" + number (to) + elapsed());

            if (how.isEmpty())
            {
                // What the editor shows now, beside controls-low.png, for the report.
                const auto shot = folder.getChildFile ("mouse-failed-" + id + ".png");
                writePng (check.steadyShot(), shot);
                check.fail ("the mouse did not move " + id + " through its control at " + grip.toString() + " (the editor: "
                            + shot.getFullPathName() + ")");
            }
            else
                moves.push_back ({ i, to });

            check.setValue (*parameter, originals[i]);
        }

        // JUCE 7's LV2 host resizes its own window but not the plug-in's view inside it: the
        // scales are checked through the VST3 (and the Standalone shows the open size).
        if (lv2)
            printLine ("scales: not checked in the LV2 host (it cannot resize a plug-in's view)");
        else
            for (int percent : { 50, 100 })
                check.checkScale (percent, canvas, folder, bound);

        for (size_t i = 0; i < bound.size(); ++i)
            check.setValue (*bound[i].parameter, originals[i]);

        // The state a host saves while the editor is open, with a control moved away from its
        // default.
        if (! bound.empty() && ! (lv2 && bound.back().parameter == instance.getBypassParameter()))
        {
            const auto value = highEnd (*bound.back().parameter);
            check.setValue (*bound.back().parameter, value);
            saved.settings.push_back ({ bound.size() - 1, value });
        }

        check.settle();
        savedParameters = snapshot (instance);
        instance.getStateInformation (savedState);

        if (const auto others = otherWindows (window); ! others.isEmpty())
            check.fail ("other windows opened with the editor: " + others.joinIntoString (", "));

        failures = check.failures;
        window.clearContentComponent();
    }

    deleteEditorWhenSettled (editor);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    // Each move the mouse made changes the sound, heard against a render with every other
    // control where it was. A control that only acts with a certain choice on a drop-down
    // list (an effect the list switches on) is heard with each of the lists' choices in turn.
    {
        for (const auto& move : (soundRepeats ? moves : std::vector<Move>()))
        {
            const auto& b = bound[move.index];
            double change = -400.0;
            juce::String context = "as it was";

            for (const auto& choice : sound.contexts (move.index))
            {
                change = sound.changeOf (choice, move);

                if (change > threshold)
                {
                    context = choice.describe();
                    break;
                }
            }

            sound.changes[move.index] = change;
            printLine ("sound of " + quoted (b.id) + " at " + number (move.to) + ": " + number (change) + " dB from the render "
                       + context + elapsed());

            if (change <= threshold)
                ++failures, printError ("moving " + b.id + " through the editor did not change the sound");
        }
    }

    instance.releaseResources();

    // A plug-in may finish applying a state on its own message thread after
    // setStateInformation returns (a VST3 without an editor runs JUCE's message thread of
    // its own, which this host cannot wait for). A host plays a restored song some time
    // later: when the sound differs, a new instance is restored again and given longer to
    // settle, up to a few seconds, before the difference counts.
    const int settleMs[] = { 50, 500, 2000 };
    double outputChange = 0.0;
    int attempts = 0;

    for (const auto settle : settleMs)
    {
        ++attempts;
        Plugin restored;
        restored.description = plugin.description;

        if (! load (loader, options, guiSampleRate, restored))
            return exitLoadFailed;

        useStereoMainBuses (*restored.instance);
        restored.instance->setNonRealtime (true);
        restored.instance->prepareToPlay (guiSampleRate, options.blockSize);
        restored.instance->setStateInformation (savedState.getData(), (int) savedState.getSize());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (settle);

        // An LV2 host saves its free-wheeling port with the state, and sets it as the plug-in
        // plays: the state is read before the first (offline) block.
        juce::MemoryBlock restoredState;
        restored.instance->getStateInformation (restoredState);
        processSilence (*restored.instance, 2, options.blockSize);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        const auto differences = countDifferences (savedParameters, snapshot (*restored.instance), options.tolerance);
        outputChange = differenceDb (sound.renderWith (saved, nullptr), render (*restored.instance, probe, options.blockSize));
        release (restored);

        const bool soundDiffers = soundRepeats && outputChange > threshold;

        if (soundDiffers && settle != settleMs[std::size (settleMs) - 1])
        {
            printLine ("restored after " + juce::String (settle) + " ms: sound " + number (outputChange)
                       + " dB apart; restoring again with longer to settle");
            continue;
        }

        printLine ("state " + juce::String ((juce::int64) savedState.getSize()) + " bytes, restored "
                   + juce::String ((juce::int64) restoredState.getSize()) + " bytes, parameter differences "
                   + juce::String (differences) + ", sound " + number (outputChange) + " dB apart"
                   + (attempts > 1 ? " (restore " + juce::String (attempts) + ")" : juce::String()) + elapsed());

        if (savedState.isEmpty())
            ++failures, printError ("the plug-in saved an empty state with the editor open");

        if (differences != 0)
            ++failures, printError ("a new instance restored from the state has other settings");

        if (restoredState != savedState)
            ++failures, printError ("a new instance restored from the state saves another state");

        if (soundDiffers)
            ++failures, printError ("a new instance restored from the state sounds different");

        break;
    }

    release (plugin);
    printLine (failures == 0 ? "gui: OK" : "gui: FAILED");
    return failures == 0 ? exitOk : exitCheckFailed;
}

} // namespace QeltaHost
