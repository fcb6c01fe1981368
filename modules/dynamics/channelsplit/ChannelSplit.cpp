/*
 * Replaces a stereo pair in place by one of five signals derived from it. process reads the mode
 * once per block through getMode, which turns the stored value into a Mode with modeForValue.
 * Nothing is carried over from one block to the next.
 */
#include "modules/dynamics/channelsplit/ChannelSplit.h"

#include "modules/api/ParameterRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quorvex::CppFx::ChannelSplit
{

const CppModuleParameterRow channelParameter =
    list ("channelSplit/channel", "Channel", { "Stereo", "Left", "Right", "Mids", "Sides" })
        .order (0)
        .styleKey ("buttonListVertical");

Mode modeForValue (double channelValue) noexcept
{
    // The clamp follows the rounding, so the cast sees a whole number from 0 to 4: 2.5 becomes 3
    // (mids) and 7 becomes 4 (sides).
    return (Mode) (int) std::clamp (std::round (channelValue), 0.0, 4.0);
}

Processor::Processor() noexcept : StoredValueModule (ModuleType::channelSplit, channelParameter) {}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 2 || numSamples <= 0 || channels[0] == nullptr || channels[1] == nullptr)
        return;

    auto* left = channels[0];
    auto* right = channels[1];
    const auto bytes = (size_t) numSamples * sizeof (double);

    switch (getMode())
    {
        case Mode::stereo: break;

        case Mode::left: std::memmove (right, left, bytes); break;

        case Mode::right: std::memmove (left, right, bytes); break;

        case Mode::mids:
            for (int i = 0; i < numSamples; ++i)
                left[i] = right[i] = (left[i] + right[i]) * 0.5;
            break;

        case Mode::sides:
            for (int i = 0; i < numSamples; ++i)
            {
                // Computed before left[i] is overwritten, since both sides need it: 0.75 and 0.25
                // give 0.25 and -0.25.
                const auto side = (left[i] - right[i]) * 0.5;
                left[i] = side;
                right[i] = -side;
            }
            break;
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::ChannelSplit
