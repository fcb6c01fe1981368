#include "modules/dynamics/gain/Gain.h"

#include "data/ModuleDescriptions.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::CppFx::Gain
{

namespace
{
    constexpr char typeId[] = "qx_cppfx_gain";
}

Processor::Processor() noexcept
{
    descriptionJson = BuiltInData::getModuleDescription (typeId, descriptionJsonLength);
}

const char* Processor::getTypeId() const   { return typeId; }
const char* Processor::getName() const     { return "Gain"; }
const char* Processor::getCategory() const { return "Utility"; }

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (index != 0 || info == nullptr)
        return false;

    clearModuleRecord (*info);
    copyModuleText (info->paramId, "gain/gain");
    copyModuleText (info->name, "Gain");
    copyModuleText (info->unit, "dB");
    info->defaultValue = 0.0f;
    info->minimum = (float) minimumGainDb;
    info->maximum = (float) maximumGainDb;
    info->step = (float) gainStepDb;
    info->order = 1;
    copyModuleText (info->style, "slider");
    copyModuleText (info->styleKey, "knobCenterFill");
    info->skewCentre = 0.0f;
    info->hasSkewCentre = 1;
    return true;
}

void Processor::initialise (double newSampleRate) noexcept
{
    sampleRate = sanitiseSampleRate (newSampleRate);
    gainRamp.prepare (sampleRate, gainFactorForDecibels (gainDb));
    initialised = true;
}

void Processor::prepare (double newSampleRate, int)
{
    initialise (newSampleRate);
}

void Processor::reset()
{
    initialised = false;
}

void Processor::setParameter (int index, float value)
{
    if (index != 0)
        return;

    gainDb = clampAndSnapParameter ((double) value, minimumGainDb, maximumGainDb, gainStepDb);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    if (! initialised)
        initialise (sampleRate);

    gainRamp.setTarget (gainFactorForDecibels (gainDb));

    if (gainRamp.isRamping())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto gain = gainRamp.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
                if (auto* channel = channels[ch])
                    channel[i] *= gain;
        }

        return;
    }

    const auto gain = gainRamp.getTargetValue();

    if (gain == 1.0)
        return;

    for (int ch = 0; ch < numChannels; ++ch)
        if (auto* channel = channels[ch])
            juce::FloatVectorOperations::multiply (channel, gain, numSamples);
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::Gain
