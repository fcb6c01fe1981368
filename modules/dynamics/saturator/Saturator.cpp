#include "modules/dynamics/saturator/Saturator.h"

namespace Quorvex::CppFx::Saturator
{

const CppModuleParameterRow parameterRows[numParameters]
{
    { "saturator/autoGain", "Auto Gain", "",   1.0,   0.0,   1.0,   1.0,  3, "toggle", "",                  0.0, false, CppModuleLatencyRole::none, { "off", "on" } },
    { "saturator/drive",    "Drive",     "dB", 0.0,   0.0,   30.0,  0.01, 2, "slider", "",                  6.0, true,  CppModuleLatencyRole::none, {} },
    { "saturator/circuit",  "Circuit",   "",   0.0,   0.0,   5.0,   1.0,  0, "list",   "buttonListVertical", 0.0, false, CppModuleLatencyRole::none,
      { "Console", "Diode", "Drive", "Tube", "Valve", "Tape" } },
    { "saturator/mix",      "Mix",       "%",  100.0, 0.0,   100.0, 0.01, 5, "slider", "",                  0.0, false, CppModuleLatencyRole::none, {} },
    { "saturator/output",   "Output",    "dB", 0.0,   -24.0, 12.0,  0.01, 4, "slider", "knobCenterFill",    0.0, true,  CppModuleLatencyRole::none, {} },
};

Processor::Processor() noexcept
    : StoredValueModule ({ "qx_cppfx_saturator", "Saturator", "Saturation & Crunch" }, parameterRows, {}, standardOversampling)
{
}

Processor::Targets Processor::getTargets() const noexcept
{
    const auto g = driveGainForDecibels (values[driveIndex]);
    return { g,
             compensationForDrive (g, values[autoGainIndex] >= 0.5),
             values[mixIndex] * 0.01,
             std::pow (10.0, values[outputIndex] / 20.0) };
}

void Processor::initialise()
{
    const auto targets = getTargets();
    driveGain.prepare (sampleRate, targets.drive);
    compensationGain.prepare (sampleRate, targets.compensation);
    mixAmount.prepare (sampleRate, targets.mix);
    outputGain.prepare (sampleRate, targets.output);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    initialiseIfNeeded();

    const auto targets = getTargets();
    driveGain.setTarget (targets.drive);
    compensationGain.setTarget (targets.compensation);
    mixAmount.setTarget (targets.mix);
    outputGain.setTarget (targets.output);

    switch (circuitForValue (values[circuitIndex]))
    {
        case Circuit::diode: processWith<Circuit::diode> (channels, numChannels, numSamples); break;
        case Circuit::drive: processWith<Circuit::drive> (channels, numChannels, numSamples); break;
        case Circuit::tube:  processWith<Circuit::tube>  (channels, numChannels, numSamples); break;
        case Circuit::valve: processWith<Circuit::valve> (channels, numChannels, numSamples); break;
        case Circuit::tape:  processWith<Circuit::tape>  (channels, numChannels, numSamples); break;
        case Circuit::console:
        default:             processWith<Circuit::console> (channels, numChannels, numSamples); break;
    }
}

template <Circuit circuit>
void Processor::processWith (double** channels, int numChannels, int numSamples) noexcept
{
    // The output gain and the compensation act on the shaped signal only: a mix of 0
    // returns the input untouched.
    const auto mixSample = [] (double x, double d, double c, double m, double o) noexcept
    {
        const auto y = shape<circuit> (x, d);
        return x + m * (y * c * o - x);
    };

    if (driveGain.isRamping() || compensationGain.isRamping() || mixAmount.isRamping() || outputGain.isRamping())
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto d = driveGain.getNextValue();
            const auto c = compensationGain.getNextValue();
            const auto m = mixAmount.getNextValue();
            const auto o = outputGain.getNextValue();

            for (int ch = 0; ch < numChannels; ++ch)
                if (auto* channel = channels[ch])
                    channel[i] = mixSample (channel[i], d, c, m, o);
        }

        return;
    }

    const auto d = driveGain.getTargetValue();
    const auto c = compensationGain.getTargetValue();
    const auto m = mixAmount.getTargetValue();
    const auto o = outputGain.getTargetValue();

    for (int ch = 0; ch < numChannels; ++ch)
        if (auto* channel = channels[ch])
            for (int i = 0; i < numSamples; ++i)
                channel[i] = mixSample (channel[i], d, c, m, o);
}

std::unique_ptr<CppModuleProcessor> createProcessor()
{
    return std::make_unique<Processor>();
}

} // namespace Quorvex::CppFx::Saturator
