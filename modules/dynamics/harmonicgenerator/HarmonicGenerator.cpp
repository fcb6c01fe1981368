/*
 * Adds 2nd to 5th harmonics to a stereo signal and glides every control in internal units.
 * parameterChanged turns a setting into a glide target, nextAmounts reads all glides once per
 * sample, and processSample turns one input sample and those amounts into output. Each channel
 * owns its filter state, while both share the quadrature design and the DC blocker's pole, which
 * initialise derives from the sample rate. prepare must set the glides before it calls the base
 * class, because initialise re-times only glides that are already moving.
 */
#include "modules/dynamics/harmonicgenerator/HarmonicGenerator.h"

#include "modules/api/ParameterRows.h"
#include "modules/dsp/Decibels.h"
#include "modules/dsp/ReferenceRate.h"
#include "modules/dsp/SaturationCurves.h"

namespace Quorvex::CppFx::HarmonicGenerator
{

// The rows stand in the order of ParameterIndex, since values[i], internalValue and
// glideOfParameter all use that index. The order() numbers are separate, so a row may get a new
// order() but must not change its place here.
const CppModuleParameterRow parameterRows[numParameters] {
    slider ("harmonicGenerator/fundamental", "Fundamental", "%")
        .range (0.0, 100.0, 1.0)
        .defaultValue (100.0)
        .order (10),
    slider ("harmonicGenerator/h2", "Harmonic 2", "%").range (0.0, 100.0, 1.0).order (0).styleKey ("sliderVertical"),
    toggle ("harmonicGenerator/softclip", "Softclip").defaultValue (1.0).order (11),
    slider ("harmonicGenerator/h3", "Harmonic 3", "%").range (0.0, 100.0, 1.0).order (2).styleKey ("sliderVertical"),
    slider ("harmonicGenerator/h4", "Harmonic 4", "%").range (0.0, 100.0, 1.0).order (4).styleKey ("sliderVertical"),
    slider ("harmonicGenerator/mix", "Mix", "%").range (0.0, 100.0, 0.01).defaultValue (100.0).order (12),
    slider ("harmonicGenerator/h5", "Harmonic 5", "%").range (0.0, 100.0, 1.0).order (6).styleKey ("sliderVertical"),
    slider ("harmonicGenerator/output/output", "Output", "dB")
        .range (-24.0, 24.0, 0.01)
        .order (13)
        .styleKey ("knobCenterFill"),
    slider ("harmonicGenerator/intensity", "Intensity", "%")
        .range (0.0, 100.0, 0.1)
        .defaultValue (100.0)
        .order (8)
        .styleKey ("sliderVertical")
        .skewCentre (25.0),
};

// Parameters and glides are numbered differently, so each access by parameter index has to pass
// through here. The mapping is one to one: a loop over all parameters, as in the constructor and
// prepare, therefore reaches every glide exactly once. An unknown index falls back to the
// fundamental's glide.
GlideIndex glideOfParameter (int parameterIndex) noexcept
{
    switch (parameterIndex)
    {
        case h2Index: return h2Glide;
        case softclipIndex: return softclipGlide;
        case h3Index: return h3Glide;
        case h4Index: return h4Glide;
        case mixIndex: return mixGlide;
        case h5Index: return h5Glide;
        case outputIndex: return outputGlide;
        case intensityIndex: return intensityGlide;
        case fundamentalIndex:
        default: return fundamentalGlide;
    }
}

// Glides run in these units, so the output moves linearly in gain rather than in dB. Harmonic 3 at
// 50 % becomes 10, and nextAmounts with Intensity at 50 % (0.5) then makes it 5.
double internalValue (int parameterIndex, double value) noexcept
{
    switch (parameterIndex)
    {
        case h2Index: return value * 0.05;
        case h3Index: return value * 0.2;
        case h4Index: return value * 2.0;
        case h5Index: return value * 5.0;
        case softclipIndex: return value;
        case outputIndex: return Dsp::decibelsToGain (value);
        case fundamentalIndex:
        case intensityIndex:
        case mixIndex:
        default: return value * 0.01;
    }
}

AllPassCoefficients allPassForRate (AllPassCoefficients at44k, double sampleRate) noexcept
{
    namespace ReferenceRate = Dsp::ReferenceRate;

    // At 44.1 kHz the designed numbers come back exactly, without rounding from the trip through
    // the poles. The negated comparison also sends a NaN rate down this path.
    if (sampleRate == ReferenceRate::hz || ! (sampleRate > 0.0))
        return at44k;

    // The poles, the roots of z^2 + b z + a (real for every section of the network).
    const auto root = std::sqrt (std::max (at44k.b * at44k.b - 4.0 * at44k.a, 0.0));
    const double poles[2] { 0.5 * (-at44k.b + root), 0.5 * (-at44k.b - root) };
    double moved[2];

    for (int k = 0; k < 2; ++k)
    {
        // Each pole moves on its own, by scaling its w. A pole at 0.9 has w = 0.1 / 1.9 = 0.0526;
        // at 88.2 kHz that halves to 0.0263, which puts the pole at about 0.949, nearer to 1 as
        // the higher rate needs.
        const auto w = (1.0 - poles[k]) / (1.0 + poles[k]) * (ReferenceRate::hz / sampleRate);
        moved[k] = (1.0 - w) / (1.0 + w);
    }

    // Back from poles to coefficients: their product is a, their negated sum is b.
    return { moved[0] * moved[1], -(moved[0] + moved[1]) };
}

QuadratureDesign QuadratureDesign::forRate (double sampleRate) noexcept
{
    QuadratureDesign design;

    for (int s = 0; s < 3; ++s)
    {
        design.chainI[s] = allPassForRate (chainICoefficients[s], sampleRate);
        design.chainQ[s] = allPassForRate (chainQCoefficients[s], sampleRate);
    }

    return design;
}

namespace
{
    // Everything starts at 0 and glides to its setting: the first samples come out dry.
    constexpr double startLength = 441.0;
}

Processor::Processor() noexcept
    : StoredValueModule (ModuleType::harmonicGenerator, parameterRows, {}, standardOversampling)
{
    for (int i = 0; i < numParameters; ++i)
        glides[glideOfParameter (i)].start (internalValue (i, values[i]), startLength);
}

void Processor::prepare (double newSampleRate, int newMaximumBlockSize)
{
    // A module prepared again starts where a new one starts, whatever it played: its
    // glides from 0 (initialise re-times them to the rate).
    for (int i = 0; i < numParameters; ++i)
    {
        // The 441 steps are provisional: they only leave the glide moving, so that initialise can
        // stretch it to 10 ms at the new rate, for example 960 samples at 96 kHz.
        auto& glide = glides[glideOfParameter (i)];
        glide.jumpTo (0.0);
        glide.start (internalValue (i, values[i]), startLength);
    }

    StoredValueModule::prepare (newSampleRate, newMaximumBlockSize);
}

void Processor::initialise()
{
    // A running glide goes on from where it is, over a length for the new rate.
    for (auto& glide : glides)
        if (glide.isMoving())
            glide.start (glide.target, glideLength (sampleRate));

    // Filter histories belong to the old rate and the old signal, so both channels restart from
    // silence along with the new design.
    left = {};
    right = {};
    quadrature = QuadratureDesign::forRate (sampleRate);
    dcPole = Dsp::ReferenceRate::pole (Dsp::DcBlocker::defaultPole, sampleRate);
}

void Processor::parameterChanged (int index, double value, double previous)
{
    // Setting a parameter to the value it already has must not restart its glide, which would
    // stretch a movement still under way.
    if (value != previous)
        glides[glideOfParameter (index)].start (internalValue (index, value), glideLength (sampleRate));
}

// Takes each glide exactly once, since a read also advances it; a second call within one sample
// would make the glides run too fast. Intensity multiplies the harmonic amounts after both have
// been read, so an h2 amount of 5 at intensity 0.25 gives 1.25, and either control may glide by
// itself.
Processor::Amounts Processor::nextAmounts() noexcept
{
    const auto fundamental = glides[fundamentalGlide].take();
    const auto intensity = glides[intensityGlide].take();
    const auto h2 = glides[h2Glide].take();
    const auto h3 = glides[h3Glide].take();
    const auto h4 = glides[h4Glide].take();
    const auto h5 = glides[h5Glide].take();
    const auto softclip = glides[softclipGlide].take();
    const auto mix = glides[mixGlide].take();
    const auto output = glides[outputGlide].take();

    return { fundamental, h2 * intensity, h3 * intensity, h4 * intensity, h5 * intensity, softclip, mix, output };
}

double Processor::Channel::processSample (double x, const Amounts& amounts, const QuadratureDesign& design,
                                          double dcPole) noexcept
{
    // Both networks run even when every harmonic amount is 0. Their filter states then already
    // follow the signal when an amount starts to rise.
    const auto [i, q] = first.process (x, design);
    const auto harmonic2 = secondHarmonic (i, q);
    const auto [i2, q2] = second.process (harmonic2, design);

    double harmonics = 0.0;

    if (amounts.h2 != 0.0)
        harmonics += harmonic2 * amounts.h2;
    if (amounts.h3 != 0.0)
        harmonics += thirdHarmonic (i, q) * amounts.h3;
    if (amounts.h4 != 0.0)
        harmonics += secondHarmonic (i2, q2) * amounts.h4;
    if (amounts.h5 != 0.0)
        harmonics += fifthHarmonic (i, q) * amounts.h5;

    // The DC blocker sees the harmonics only, so it takes out the offset their products create but
    // leaves the fundamental's path unfiltered. It runs on a zero sum too, which lets its state
    // decay normally.
    const auto withHarmonics = amounts.fundamental * x + dcBlocker.process (harmonics, dcPole);

    double y;

    // The exact comparisons with 1 and 0 work because a glide lands exactly on its target. Only
    // while the switch glides are the straight and the clipped signal blended: at 0.25 the result
    // has moved a quarter of the way to the clipped one.
    if (amounts.softclip == 1.0)
    {
        y = Dsp::Saturation::warmth (withHarmonics) * amounts.output;
    }
    else
    {
        const auto clipped =
            amounts.softclip == 0.0
                ? withHarmonics
                : withHarmonics + amounts.softclip * (Dsp::Saturation::warmth (withHarmonics) - withHarmonics);
        y = std::clamp (clipped * amounts.output, -1000.0, 1000.0);
    }

    return x + amounts.mix * (y - x);
}

void Processor::process (double** channels, int numChannels, int numSamples)
{
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0)
        return;

    // Whatever rate prepare gave, a module re-initialised here runs its glides at 44.1 kHz
    // lengths until the next prepare.
    if (! initialised)
    {
        sampleRate = defaultModuleSampleRate;
        initialiseIfNeeded();
    }

    auto* leftData = channels[0];

    if (leftData == nullptr)
        return;

    // With one channel the right side is skipped altogether and its filter state stays as it was.
    auto* rightData = numChannels >= 2 ? channels[1] : nullptr;

    bool gliding = false;

    for (const auto& glide : glides)
        gliding = gliding || glide.isMoving();

    // The two channels run side by side, sample by sample: their filter recursions are
    // independent, so the processor overlaps them. The design in locals, which the
    // channels' writes cannot alias.
    const auto design = quadrature;
    const auto pole = dcPole;
    // The first sample's amounts are taken here, which is why the loop reads the glides only from
    // n = 1 on. When nothing glides, this one set serves the whole block.
    auto amounts = nextAmounts();

    for (int n = 0; n < numSamples; ++n)
    {
        if (gliding && n > 0)
            amounts = nextAmounts();

        leftData[n] = left.processSample (leftData[n], amounts, design, pole);

        if (rightData != nullptr)
            rightData[n] = right.processSample (rightData[n], amounts, design, pole);
    }
}

bool Processor::hasOutputCeiling() const { return true; }

void Processor::applyOutputCeiling (double** channels, int numChannels, int numSamples, double)
{
    // The ceiling holds only for a fully clipped, fully wet signal: with less mix the unclipped
    // input is part of the output and may rightly exceed it. The settings are tested, not the
    // gliding amounts.
    if (channels == nullptr || numChannels <= 0 || numSamples <= 0 || values[softclipIndex] < 0.5
        || values[mixIndex] < 99.999999999 || channels[0] == nullptr)
        return;

    // The clip level follows the output gain: at -6 dB samples are held within about ±0.501. The
    // lower bound keeps the ceiling above zero.
    const auto ceiling = std::max (Dsp::decibelsToGain (values[outputIndex]), 1.0e-10);

    for (int ch = 0; ch < std::min (numChannels, 2); ++ch)
        if (auto* channel = channels[ch])
            for (int n = 0; n < numSamples; ++n)
                channel[n] = std::clamp (channel[n], -ceiling, ceiling);
}

std::unique_ptr<CppModuleProcessor> createProcessor() { return std::make_unique<Processor>(); }

} // namespace Quorvex::CppFx::HarmonicGenerator
