#include "modules/dynamics/channelsplit/ChannelSplit.h"

#include "data/ModuleDescriptions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvex::CppFx::ChannelSplit
{

namespace
{
    constexpr char typeId[] = "qx_cppfx_channelSplit";
}

const CppModuleParameterRow channelParameter
{
    "channelSplit/channel", "Channel", "", 0.0, 0.0, 4.0, 1.0, 0, "list", "buttonListVertical", 0.0, false,
    CppModuleLatencyRole::none, { "Stereo", "Left", "Right", "Mids", "Sides" }
};

Mode modeForValue (double channelValue) noexcept
{
    return (Mode) (int) std::clamp (std::round (channelValue), 0.0, 4.0);
}

Processor::Processor() noexcept
{
    descriptionJson = BuiltInData::getModuleDescription (typeId, descriptionJsonLength);
}

const char* Processor::getTypeId() const   { return typeId; }
const char* Processor::getName() const     { return "Channel Split"; }
const char* Processor::getCategory() const { return "Utility"; }

bool Processor::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    if (index != 0 || info == nullptr)
        return false;

    copyParameterInfo (info, &channelParameter);
    return true;
}

void Processor::prepare (double, int)
{
    initialised = true;
}

void Processor::reset()
{
    initialised = false;
}

void Processor::setParameter (int index, float value)
{
    if (index != 0)
        return;

    channelValue = clampAndSnapParameter (value, channelParameter);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 2 || numSamples <= 0
         || channels[0] == nullptr || channels[1] == nullptr)
        return;

    auto* left = channels[0];
    auto* right = channels[1];
    const auto bytes = (size_t) numSamples * sizeof (double);

    switch (getMode())
    {
        case Mode::stereo:
            break;

        case Mode::left:
            std::memmove (right, left, bytes);
            break;

        case Mode::right:
            std::memmove (left, right, bytes);
            break;

        case Mode::mids:
            for (int i = 0; i < numSamples; ++i)
                left[i] = right[i] = (left[i] + right[i]) * 0.5;
            break;

        case Mode::sides:
            for (int i = 0; i < numSamples; ++i)
            {
                const auto side = (left[i] - right[i]) * 0.5;
                left[i] = side;
                right[i] = -side;
            }
            break;
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::ChannelSplit
