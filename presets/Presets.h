#pragma once

#include "presets/Config.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace NubPresetMenu
{

/** "." + the platform name without blanks and hyphens, lower-cased, + "preset". */
juce::String makePresetFileExtension (const juce::String& platformName);

/** The preset manager of one processor: its preset folder and extension, the current
    preset file with its modified marker and shown name, the apply routine that hands a
    state tree to the processor, and the listeners that follow all of it.

    The bar, browser and file dialogs are built on top of this.
*/
class Presets : private juce::AudioProcessorListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void currentPresetWasModifiedChanged (bool /*modified*/) {}
        virtual bool shouldLoadPreset (const juce::File& /*file*/, bool /*loadImmediately*/,
                                       std::function<void (bool, juce::File)> /*onLoaded*/) { return true; }
        virtual void presetLoaded (const juce::File& /*file*/) {}
        virtual bool canShowPresetBrowser (bool /*show*/) { return true; }
        virtual void presetChosenInBrowser (const juce::File& /*file*/) {}
        virtual void currentPresetNameChanged (const juce::String& /*name*/) {}
        virtual void onBeforePresetSave (const juce::File& /*file*/, juce::ValueTree& /*state*/) {}
    };

    Presets (juce::AudioProcessor& processor,
             const juce::String& makerFolderName,
             const juce::String& platformName,
             const Config& config,
             const juce::String& text);

    ~Presets() override;

    //==============================================================================
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    /** Sets the modified marker of the current preset (it stays false while a preset is
        being applied) and tells the listeners when it changed. Any thread. */
    void setCurrentPresetWasModified (bool modified);
    bool getCurrentPresetWasModified() const noexcept { return currentPresetWasModified.load(); }

    /** Recomputes the name shown for the current preset. */
    void updateCurrentPresetName();
    juce::String getCurrentPresetName() const;

    juce::File getCurrentPresetFile() const;
    void setCurrentPresetFile (const juce::File& file);

    //==============================================================================
    /** Hands a state tree to the processor, first completing its parameter list with
        the default values of the parameters it does not name. */
    void applyPresetState (juce::ValueTree& state);

    virtual void getProcessorState (juce::MemoryBlock& destination);
    virtual void setProcessorState (const void* data, int sizeInBytes);

    //==============================================================================
    juce::File getPresetFolder() const { return presetFolder; }
    juce::String getFileExtension() const { return fileExtension; }
    const juce::String& getText() const noexcept { return text; }

    bool isApplyingPresetNow() const noexcept { return isApplyingPreset.load(); }
    bool isSavingPresetNow() const noexcept { return isSavingPreset.load(); }

    /** True while a preset is being applied; other code that changes parameters as part
        of a preset (e.g. the rack's latency compensation) may hold it too. */
    std::atomic<bool> isApplyingPreset { false };
    std::atomic<bool> isSavingPreset { false };

    /** Whether a saved preset is loaded again at once. */
    bool reloadAfterSave = true;

private:
    //==============================================================================
    void audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float newValue) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    bool isGainReductionMeter (int parameterIndex) const;
    static bool isUsablePresetFile (const juce::File& file);

    //==============================================================================
    juce::AudioProcessor& processor;
    juce::File presetFolder;
    juce::String fileExtension;

    mutable juce::SpinLock currentPresetFileLock;
    juce::File currentPresetFile;

    std::atomic<bool> currentPresetWasModified { false };
    std::atomic<int> openGestureCount { 0 };

    mutable juce::CriticalSection nameLock;
    juce::String currentPresetName;

    juce::String text;
    bool keepXmlPresets = false;

    juce::ListenerList<Listener, juce::Array<Listener*, juce::CriticalSection>> listeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (Presets)
    JUCE_DECLARE_NON_COPYABLE (Presets)
};

} // namespace NubPresetMenu
