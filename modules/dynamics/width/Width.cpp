/*
 * Widens or narrows a stereo pair in place by scaling its side signal while the mid stays as it
 * was. The stored width is read once per block, so one factor holds for the whole block.
 */
#include "modules/dynamics/width/Width.h"

#include "modules/api/ParameterRows.h"

namespace Quorvex::CppFx::Width
{

const CppModuleParameterRow widthParameter = slider ("width/width", "Width", "%")
                                                 .range (0.0, 200.0, 1.0)
                                                 .defaultValue (100.0)
                                                 .order (0)
                                                 .styleKey ("knobCenterFill")
                                                 .unskewedCentre (100.0);

Processor::Processor() noexcept : StoredValueModule (ModuleType::width, widthParameter) {}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels < 2 || numSamples <= 0 || channels[0] == nullptr || channels[1] == nullptr)
        return;

    const auto widthPercent = getWidthPercent();

    // With factor 0.5 the loop would rebuild the same signal, though possibly with rounding
    // differences; returning here keeps the samples bit for bit.
    if (widthPercent == 100.0)
        return;

    auto* left = channels[0];
    auto* right = channels[1];
    const auto sideFactor = sideFactorForWidth (widthPercent);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto mid = (left[i] + right[i]) * 0.5;
        // At 200 % the factor is 2, so left 1 and right 0 give mid 0.5 and side -2, and leave as
        // 2.5 and -1.5.
        const auto side = (right[i] - left[i]) * sideFactor;
        left[i] = mid - side;
        right[i] = mid + side;
    }
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::Width
