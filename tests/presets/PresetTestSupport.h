#pragma once

// What the preset tests share: a processor whose state is a small tree, a listener and a
// GUI stand-in that record what the preset manager tells them, and the failures a test
// can put in the way of a write.

#include "presets/Presets.h"
#include "support/ProcessorDefaults.h"
#include "macros/AggregateGainReductionParameter.h"
#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <linux/capability.h>

namespace QeltaTest::PresetTests
{
    using NubPresetMenu::Presets;
    using Category = juce::AudioProcessorParameter::Category;

    inline const juce::Identifier stateType { "TestState" };

    inline juce::AudioParameterFloat* makeParameter (const juce::String& id, Category category, float minimum, float maximum,
                                                     float defaultValue)
    {
        return new juce::AudioParameterFloat (juce::ParameterID (id, 1), id, juce::NormalisableRange<float> (minimum, maximum),
                                              defaultValue, juce::AudioParameterFloatAttributes().withCategory (category));
    }

    /** A processor whose state is a tree of type "TestState"; it records the states it is
        handed and whether a preset was being applied meanwhile. */
    struct StateProcessor : Quorvex::ProcessorDefaults
    {
        StateProcessor()
            : Quorvex::ProcessorDefaults (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
        {
            addParameter (gain = makeParameter ("gain", juce::AudioProcessorParameter::genericParameter, -24.0f, 24.0f, 6.0f));
            addParameter (compressorReduction = makeParameter ("grComp", juce::AudioProcessorParameter::compressorLimiterGainReductionMeter, 0.0f, 1.0f, 0.0f));
            addParameter (gateReduction = makeParameter ("grGate", juce::AudioProcessorParameter::expanderGateGainReductionMeter, 0.0f, 1.0f, 0.0f));
            addParameter (inputMeter = makeParameter ("inMeter", juce::AudioProcessorParameter::inputMeter, -60.0f, 0.0f, -60.0f));
            addParameter (new Quorvex::FxRack::AggregateGainReductionParameter());  // not ranged
            addParameter (makeParameter ("", juce::AudioProcessorParameter::genericParameter, 0.0f, 1.0f, 0.5f)); // no id
            addParameter (mix = makeParameter ("mix", juce::AudioProcessorParameter::genericParameter, 0.0f, 100.0f, 25.0f));

            state.setProperty ("setting", "initial", nullptr);
        }

        void setStateInformation (const void* data, int size) override
        {
            ++setStateCalls;
            received = juce::ValueTree::readFromData (data, (size_t) size);
            applyingDuringCall = presets != nullptr && presets->isApplyingPresetNow();

            if (received.hasType (stateType))
                state = received.createCopy();
        }

        void getStateInformation (juce::MemoryBlock& block) override
        {
            juce::MemoryOutputStream out (block, true);
            state.writeToStream (out);
        }

        void setSetting (const juce::String& value) { state.setProperty ("setting", value, nullptr); }
        juce::String getSetting() const { return state["setting"].toString(); }

        const juce::String getName() const override { return "StateProcessor"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

        juce::AudioParameterFloat *gain, *compressorReduction, *gateReduction, *inputMeter, *mix;
        juce::ValueTree state { stateType };
        Presets* presets = nullptr;
        int setStateCalls = 0;
        juce::ValueTree received;
        bool applyingDuringCall = false;
    };

    /** Records every listener call as text; may veto loads and the browser. */
    struct RecordingListener : Presets::Listener
    {
        void currentPresetWasModifiedChanged (bool modified) override
        {
            calls.add ("modified:" + juce::String ((int) modified));
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        bool shouldLoadPreset (const juce::File& file, bool immediately, Presets::CompletionCallback) override
        {
            calls.add ("should:" + file.getFileName() + (immediately ? ":now" : ":later"));
            return allowLoads;
        }

        void presetLoaded (const juce::File& file) override             { calls.add ("loaded:" + file.getFileName()); }
        bool canShowPresetBrowser (bool show) override                  { calls.add ("browser?" + juce::String ((int) show)); return allowBrowser; }
        void presetChosenInBrowser (const juce::File& file) override    { calls.add ("chosen:" + file.getFullPathName()); }

        void currentPresetNameChanged (const juce::String& name) override
        {
            calls.add ("name:" + name);
            onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        }

        void onBeforePresetSave (const juce::File& file, juce::ValueTree& state) override
        {
            calls.add ("beforeSave:" + file.getFileName());

            if (editOnSave)
                state.setProperty ("filtered", true, nullptr);
        }

        juce::StringArray calls;
        bool allowLoads = true, allowBrowser = true, editOnSave = false;
        bool onMessageThread = true;
    };

    /** Stands in for the preset GUI: answers questions and choosers from queues (or keeps
        the last request unanswered), and records what it was asked and shown. */
    struct ScriptedUi : Presets::Ui
    {
        void askQuestion (const Question& question, std::function<void (int)> onAnswer) override
        {
            log.add ("ask:" + question.title);
            lastQuestion = question;

            if (answers.empty() && takeDefaults)
            {
                onAnswer (1); // the first button, the highlighted one
                return;
            }

            if (answers.empty())
            {
                pendingAnswer = std::move (onAnswer);
                return;
            }

            const auto answer = answers.front();
            answers.pop_front();
            onAnswer (answer);
        }

        void chooseFile (const FileRequest& request, std::function<void (const juce::File&)> onChosen) override
        {
            log.add ("choose:" + request.title);
            lastRequest = request;

            if (choices.empty() && takeDefaults)
            {
                onChosen (request.startLocation); // what the chooser proposes
                return;
            }

            if (choices.empty())
            {
                pendingChoice = std::move (onChosen);
                return;
            }

            const auto choice = choices.front();
            choices.pop_front();
            onChosen (choice);
        }

        void showFailure (const juce::String& title, const juce::String& message) override
        {
            log.add ("failure:" + title);
            failures.add (message);
        }

        void showBrowser (bool show) override { log.add ("showBrowser:" + juce::String ((int) show)); browserOpen = show; }
        bool isBrowserOpen() const override   { return browserOpen; }
        void presetListRefreshed() override   { ++refreshes; }
        void presetShown (const juce::File& file) override { log.add ("shown:" + file.getFileName()); }

        std::deque<int> answers;
        std::deque<juce::File> choices;
        std::function<void (int)> pendingAnswer;
        std::function<void (const juce::File&)> pendingChoice;
        FileRequest lastRequest;
        Question lastQuestion;
        juce::StringArray log, failures;
        bool browserOpen = false;

        /** With nothing queued, take what a user who only confirms would: the first button of
            every question and the file every chooser proposes. */
        bool takeDefaults = false;
        int refreshes = 0;
    };

    /** Collects the outcomes a completion callback reports. */
    struct Outcomes
    {
        Presets::CompletionCallback callback()
        {
            return [this] (bool success, juce::File file) { results.add ((success ? "ok:" : "failed:") + file.getFileName()); };
        }

        juce::StringArray results;
    };

    /** A file stream that fails once it has taken `limit` bytes. */
    struct FailingStream : juce::FileOutputStream
    {
        FailingStream (const juce::File& file, size_t limitToUse) : juce::FileOutputStream (file), limit (limitToUse) {}

        bool write (const void* data, size_t numBytes) override
        {
            if (written + numBytes > limit)
            {
                const auto part = limit - written;
                written = limit;
                juce::FileOutputStream::write (data, part);
                return false;
            }

            written += numBytes;
            return juce::FileOutputStream::write (data, numBytes);
        }

        size_t limit, written = 0;
    };

    /** A preset manager whose preset files may be written through a failing stream. */
    struct TestPresets : Presets
    {
        using Presets::Presets;

        std::unique_ptr<juce::OutputStream> createPresetOutputStream (const juce::File& file) override
        {
            if (failWritesAfter.has_value())
                return std::make_unique<FailingStream> (file, *failWritesAfter);

            return Presets::createPresetOutputStream (file);
        }

        std::optional<size_t> failWritesAfter;
    };

    /** A preset manager on a StateProcessor, its folder below a temporary folder. */
    struct PresetsSetup
    {
        explicit PresetsSetup (NubPresetMenu::Config configToUse = {}, bool useUi = true)
            : config (std::move (configToUse))
        {
            if (config.presetFolderOverride.isEmpty())
                config.presetFolderOverride = folder.folder.getChildFile ("Presets").getFullPathName();

            presets = std::make_unique<TestPresets> (processor, "Maker", "The Velmora", config, juce::String());
            processor.presets = presets.get();
            presets->setAcceptedStateType (stateType);

            if (useUi)
                presets->setUi (&ui);
        }

        ~PresetsSetup()
        {
            processor.presets = nullptr;
        }

        juce::File presetFile (const juce::String& name) const
        {
            return presets->getPresetFolder().getChildFile (name + presets->getFileExtension());
        }

        /** A preset file holding a TestState with the given setting. */
        juce::File writePreset (const juce::String& name, const juce::String& setting) const
        {
            juce::ValueTree tree (stateType);
            tree.setProperty ("setting", setting, nullptr);
            const auto file = presetFile (name);
            file.getParentDirectory().createDirectory();
            juce::FileOutputStream out (file);
            out.truncate();
            tree.writeToStream (out);
            return file;
        }

        /** Writes a preset and makes it the current one, with the marker given. */
        juce::File makeCurrent (const juce::String& name, bool modified)
        {
            const auto file = writePreset (name, name.toLowerCase());
            presets->setCurrentPresetFile (file);
            presets->updateCurrentPresetName();
            presets->setCurrentPresetWasModified (modified);
            return file;
        }

        /** Files in the preset folder that are not preset files (left-over temporaries). */
        juce::StringArray strayFiles() const
        {
            juce::StringArray names;

            for (const auto& entry : juce::RangedDirectoryIterator (presets->getPresetFolder(), true, "*", juce::File::findFiles))
                if (! entry.getFile().getFileName().endsWith (presets->getFileExtension()))
                    names.add (entry.getFile().getFileName());

            return names;
        }

        TemporaryFolder folder;
        StateProcessor processor;
        NubPresetMenu::Config config;
        ScriptedUi ui;
        std::unique_ptr<TestPresets> presets;
    };

    //==============================================================================
    /** Points the home folder somewhere else while it lives. */
    struct ScopedHome
    {
        explicit ScopedHome (const juce::File& home)
        {
            if (const char* old = std::getenv ("HOME"))
                previous = old;

            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        }

        ~ScopedHome() { setenv ("HOME", previous.toRawUTF8(), 1); }

        juce::String previous;
    };

    /** Makes a folder read-only while it lives, for this thread even when it runs with
        root's privileges: those would write anyway, so the thread gives up the right to
        override file permissions (a per-thread capability) until the end. */
    struct ScopedReadOnlyFolder
    {
        explicit ScopedReadOnlyFolder (const juce::File& folderToUse) : folder (folderToUse)
        {
            folder.setReadOnly (true, false);

            if (getCapabilities (saved))
            {
                auto lowered = saved;
                lowered.data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
                lowered.changed = setCapabilities (lowered);
            }
        }

        ~ScopedReadOnlyFolder()
        {
            if (saved.changed)
                setCapabilities (saved);

            folder.setReadOnly (false, false);
        }

        /** Whether the folder really refuses a new file now. */
        bool holds() const
        {
            const auto probe = folder.getChildFile (".probe");
            const bool refused = ! probe.create().wasOk();
            probe.deleteFile();
            return refused;
        }

    private:
        struct Capabilities
        {
            __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
            __user_cap_data_struct data[2] {};
            bool changed = false;
        };

        static bool getCapabilities (Capabilities& c)
        {
            return syscall (SYS_capget, &c.header, c.data) == 0;
        }

        static bool setCapabilities (Capabilities& c)
        {
            return syscall (SYS_capset, &c.header, c.data) == 0;
        }

        juce::File folder;
        Capabilities saved;
    };

    /** Lets this process write files of at most `bytes` while it lives: a write beyond
        fails as it does on a full disk (the signal it would raise is ignored meanwhile). */
    struct ScopedFileSizeLimit
    {
        explicit ScopedFileSizeLimit (rlim_t bytes)
        {
            getrlimit (RLIMIT_FSIZE, &previous);
            previousHandler = signal (SIGXFSZ, SIG_IGN);

            rlimit limited = previous;
            limited.rlim_cur = bytes;
            active = setrlimit (RLIMIT_FSIZE, &limited) == 0;
        }

        ~ScopedFileSizeLimit()
        {
            setrlimit (RLIMIT_FSIZE, &previous);
            signal (SIGXFSZ, previousHandler);
        }

        bool active = false;

    private:
        rlimit previous {};
        sighandler_t previousHandler {};
    };

    /** Reads a file's bytes. */
    inline juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }
}
