#include "presets/Presets.h"

#include "core/Identifiers.h"

namespace
{
    // A parameter entry that the apply routine adds names its parameter under "id".
    const juce::Identifier parameterEntryId { "id" };
}

namespace NubPresetMenu
{

juce::String makePresetFileExtension (const juce::String& platformName)
{
    return "." + platformName.removeCharacters (" ").removeCharacters ("-").toLowerCase() + "preset";
}

//==============================================================================
Presets::Presets (juce::AudioProcessor& p,
                  const juce::String& makerFolderName,
                  const juce::String& platformName,
                  const Config& config,
                  const juce::String& textToKeep)
    : processor (p)
{
    presetFolder = config.presetFolderOverride.isNotEmpty()
                       ? juce::File (config.presetFolderOverride)
                       : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile (makerFolderName)
                             .getChildFile (platformName)
                             .getChildFile ("Presets");

    fileExtension = config.fileExtensionOverride.isNotEmpty() ? config.fileExtensionOverride
                                                              : makePresetFileExtension (platformName);

    if (! presetFolder.isDirectory())
        presetFolder.createDirectory();

    text = textToKeep.isNotEmpty() ? textToKeep : config.fallbackText;
    keepXmlPresets = config.keepXmlPresets;

    processor.addListener (this);

    updateCurrentPresetName();
}

Presets::~Presets()
{
    processor.removeListener (this);
    listeners.clear();
    masterReference.clear();
}

//==============================================================================
void Presets::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    listeners.add (listener);

    listener->presetLoaded (getCurrentPresetFile());
    listener->currentPresetWasModifiedChanged (currentPresetWasModified.load());
    listener->presetChosenInBrowser (juce::File());
    listener->currentPresetNameChanged (getCurrentPresetName());
}

void Presets::removeListener (Listener* listener)
{
    listeners.remove (listener);
}

//==============================================================================
void Presets::setCurrentPresetWasModified (bool modified)
{
    if (modified == currentPresetWasModified.load())
        return;

    const auto stored = modified && ! isApplyingPreset.load();
    currentPresetWasModified = stored;

    listeners.call ([stored] (Listener& l) { l.currentPresetWasModifiedChanged (stored); });

    juce::MessageManager::callAsync ([weakThis = juce::WeakReference<Presets> (this)]
    {
        if (auto* self = weakThis.get())
            self->updateCurrentPresetName();
    });
}

bool Presets::isUsablePresetFile (const juce::File& file)
{
    return file.getFullPathName().isNotEmpty() && file.existsAsFile();
}

void Presets::updateCurrentPresetName()
{
    const auto file = getCurrentPresetFile();

    juce::String name ("PRESETS");

    if (isUsablePresetFile (file))
        name = file.getFileNameWithoutExtension() + (currentPresetWasModified.load() ? "*" : "");

    {
        const juce::ScopedLock sl (nameLock);

        if (name == currentPresetName)
            return;

        currentPresetName = name;
    }

    listeners.call ([&name] (Listener& l) { l.currentPresetNameChanged (name); });
}

juce::String Presets::getCurrentPresetName() const
{
    const juce::ScopedLock sl (nameLock);
    return currentPresetName;
}

juce::File Presets::getCurrentPresetFile() const
{
    const juce::SpinLock::ScopedLockType sl (currentPresetFileLock);
    return currentPresetFile;
}

void Presets::setCurrentPresetFile (const juce::File& file)
{
    const juce::SpinLock::ScopedLockType sl (currentPresetFileLock);
    currentPresetFile = file;
}

//==============================================================================
void Presets::applyPresetState (juce::ValueTree& state)
{
    isApplyingPreset = true;

    auto params = state.hasType (Quorvex::Ids::State::params) ? state
                                                              : state.getChildWithName (Quorvex::Ids::State::params);

    if (params.isValid())
    {
        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

            if (ranged == nullptr || ranged->getParameterID().isEmpty())
                continue;

            const auto id = ranged->getParameterID();

            if (params.getChildWithProperty (parameterEntryId, id).isValid())
                continue;

            juce::ValueTree entry (Quorvex::Ids::State::param);
            entry.setProperty (parameterEntryId, id, nullptr);
            entry.setProperty (Quorvex::Ids::State::value,
                               (double) ranged->convertFrom0to1 (ranged->getDefaultValue()), nullptr);
            params.appendChild (entry, nullptr);
        }
    }

    juce::MemoryOutputStream stream;
    state.writeToStream (stream);
    setProcessorState (stream.getData(), (int) stream.getDataSize());

    isApplyingPreset = false;
}

void Presets::getProcessorState (juce::MemoryBlock& destination)
{
    processor.getStateInformation (destination);
}

void Presets::setProcessorState (const void* data, int sizeInBytes)
{
    processor.setStateInformation (data, sizeInBytes);
}

//==============================================================================
bool Presets::isGainReductionMeter (int parameterIndex) const
{
    const auto& parameters = processor.getParameters();

    if (! juce::isPositiveAndBelow (parameterIndex, parameters.size()))
        return false;

    const auto category = parameters.getUnchecked (parameterIndex)->getCategory();
    return category == juce::AudioProcessorParameter::compressorLimiterGainReductionMeter
        || category == juce::AudioProcessorParameter::expanderGateGainReductionMeter;
}

void Presets::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (! isGainReductionMeter (parameterIndex))
        ++openGestureCount;
}

void Presets::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (isGainReductionMeter (parameterIndex))
        return;

    auto count = openGestureCount.load();
    while (count > 0 && ! openGestureCount.compare_exchange_weak (count, count - 1)) {}
}

void Presets::audioProcessorParameterChanged (juce::AudioProcessor*, int parameterIndex, float)
{
    if (isApplyingPreset.load() || isSavingPreset.load())
        return;

    if (openGestureCount.load() <= 0 || isGainReductionMeter (parameterIndex))
        return;

    if (! isUsablePresetFile (getCurrentPresetFile()))
        return;

    setCurrentPresetWasModified (true);
}

} // namespace NubPresetMenu
