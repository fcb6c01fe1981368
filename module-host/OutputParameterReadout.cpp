/*
 * Turns the gain reductions a module reports after each block into linear gains and hands them to
 * the meters, displays and parameter attached to them. readAfterBlock fetches a value in decibels
 * per output, publish converts it when it has changed, and the gain goes either to the main meter
 * and parameter or to one band of BandGainReductionSet. The constructor settles which output is
 * the main one and which band each other output feeds, so the work per block needs no search.
 */
#include "module-host/OutputParameterReadout.h"

#include <cmath>

namespace Quorvex::FxRack
{

double gainForReductionDecibels (double reductionDecibels) noexcept
{
    // Written as a negation so that NaN, which fails every comparison, also ends here with 0.
    // Exactly -60 dB is silence too.
    if (! (reductionDecibels > -60.0))
        return 0.0;

    // No reduction, the common case, is 10^0 without the power.
    if (reductionDecibels == 0.0)
        return 1.0;

    // Reductions are zero or negative decibels: -6 gives 10^-0.3, about 0.501. A positive value
    // would be a boost and is held at 1.
    return juce::jmin (1.0, std::pow (10.0, reductionDecibels * 0.05));
}

int findMainGainReductionOutput (const CppModuleOutputParameterInfo* outputs, int numOutputs) noexcept
{
    if (outputs == nullptr)
        return -1;

    // The first output not marked as secondary is the main one. When all are secondary the result
    // is -1, and publish then treats each output as a band.
    for (int i = 0; i < juce::jmin (numOutputs, cppModuleMaxOutputParameters); ++i)
        if (outputs[i].isSecondaryMeter == 0)
            return i;

    return -1;
}

bool readOutputParameterValue (const CppModuleProcessor& module, int index, int channel, const double* const* channels,
                               int numChannels, int numSamples, double& value) noexcept
{
    if (index < 0 || index >= cppModuleMaxOutputParameters)
        return false;

    // A channel outside the block means the module keeps the value itself. The index is checked
    // against the module's own count as well, since the caller's may be larger.
    if (channel < 0 || channel >= numChannels)
    {
        if (index >= module.getNumOutputParameters())
            return false;

        value = module.outputParameterValues[index];
        return true;
    }

    if (channels == nullptr || channels[channel] == nullptr || numSamples < 1)
        return false;

    // The lowest decibel value is the deepest reduction: a block of -3, -9 and -1 reports -9, so a
    // short dip between two reads still shows.
    value = juce::FloatVectorOperations::findMinimum (channels[channel], numSamples);
    return true;
}

//==============================================================================
BandGainReductionSet::BandGainReductionSet() noexcept : BandGainReductionSet (nullptr, 0) {}

BandGainReductionSet::BandGainReductionSet (const int* keys, int numKeys) noexcept
{
    // A gain of 1 is no reduction, which is what readers get until a first value arrives.
    for (auto& gain : latestGains)
        gain.store (1.0f);

    if (keys == nullptr)
        return;

    // Negative and repeated keys take no band: -1, 3, 3, 5 makes band 0 with key 3 and band 1 with
    // key 5. A band's index can therefore differ from its key's place in the list.
    for (int i = 0; i < numKeys && numBands < maxBands; ++i)
        if (keys[i] >= 0 && findBand (keys[i]) == nullptr)
            bands[(size_t) numBands++].key = keys[i];
}

int BandGainReductionSet::getBandKey (int bandIndex) const noexcept
{
    return juce::isPositiveAndBelow (bandIndex, numBands) ? bands[(size_t) bandIndex].key : -1;
}

BandGainReductionSet::Band* BandGainReductionSet::findBand (int key) noexcept
{
    for (int i = 0; i < numBands; ++i)
        if (bands[(size_t) i].key == key)
            return &bands[(size_t) i];

    return nullptr;
}

const BandGainReductionSet::Band* BandGainReductionSet::findBand (int key) const noexcept
{
    // The cast only shares the search: the other overload changes nothing, and the result is const
    // again.
    return const_cast<BandGainReductionSet*> (this)->findBand (key);
}

bool BandGainReductionSet::attachMeter (int key, GainReductionSink* meter)
{
    auto* band = findBand (key);

    if (band == nullptr)
        return false;

    band->meter.set (meter);

    // Called after the sink is set, so a callback that asks hasSinks already gets true. Detaching
    // with null does not call it.
    if (meter != nullptr && onSinkAttached)
        onSinkAttached();

    return true;
}

bool BandGainReductionSet::attachDisplay (int key, GainReductionSink* display)
{
    auto* band = findBand (key);

    if (band == nullptr)
        return false;

    band->display.set (display);

    if (display != nullptr && onSinkAttached)
        onSinkAttached();

    return true;
}

bool BandGainReductionSet::hasSinks() const noexcept
{
    for (int i = 0; i < numBands; ++i)
        if (bands[(size_t) i].meter.get() != nullptr || bands[(size_t) i].display.get() != nullptr)
            return true;

    return false;
}

int BandGainReductionSet::indexOfBand (int key) const noexcept
{
    const auto* band = findBand (key);
    // The band lies within the array, so the pointer difference is its index. The key -1 finds
    // nothing, as bands hold keys of 0 or more.
    return band != nullptr ? (int) (band - bands.data()) : -1;
}

bool BandGainReductionSet::setBandGainReduction (int key, double gain) noexcept
{
    auto* band = findBand (key);

    if (band == nullptr)
        return false;

    deliver (*band, gain);
    return true;
}

// Takes a band's position, as indexOfBand returned it, and so avoids the search by key. The -1 of
// a key without a band is refused here.
bool BandGainReductionSet::setBandGainReductionAt (int bandIndex, double gain) noexcept
{
    if (! juce::isPositiveAndBelow (bandIndex, numBands))
        return false;

    deliver (bands[(size_t) bandIndex], gain);
    return true;
}

void BandGainReductionSet::deliver (Band& band, double gain) noexcept
{
    const auto g = (float) juce::jlimit (0.0, 1.0, gain);

    // Only keys below numLatestGains are remembered; a higher one still reaches its sinks, but
    // getLatestGain answers 1 for it. No test for a negative key is needed, since the constructor
    // admits none.
    if (band.key < numLatestGains)
        latestGains[(size_t) band.key].store (g, std::memory_order_relaxed);

    band.meter.use ([g] (GainReductionSink& sink) { sink.gainReductionArrived (g); });
    band.display.use ([g] (GainReductionSink& sink) { sink.gainReductionArrived (g); });
}

float BandGainReductionSet::getLatestGain (int key) const noexcept
{
    return juce::isPositiveAndBelow (key, numLatestGains) ? latestGains[(size_t) key].load() : 1.0f;
}

//==============================================================================
namespace
{
    /** The gain of a reduction as far as anyone reads it: every reader takes it in single
        precision, as it is or as 1 - gain. Over the range the power is taken in,
        e^(dB / 20 * ln 10) lies within a few parts in 10^15 of 10^(dB / 20). Where every
        value within 1e-13 of it gives the same single-precision gain and 1 - gain, the
        power gives them too, and the exponential (a fraction of the power's cost) stands
        in for it; elsewhere the power is taken. */
    double gainAsRead (double reductionDecibels) noexcept
    {
        // Both ends are excluded: gainForReductionDecibels settles -60 and below, 0 and above, and
        // NaN without a close estimate being needed.
        if (reductionDecibels > -60.0 && reductionDecibels < 0.0)
        {
            constexpr double ln10 = 2.302585092994045684;
            const auto estimate = std::exp (reductionDecibels * 0.05 * ln10);
            const auto low = estimate * (1.0 - 1.0e-13);
            const auto high = estimate * (1.0 + 1.0e-13);

            // Rounding to single precision keeps order, so when both ends of the interval round to
            // the same number, everything between them does too. The test is made for the gain and
            // for 1 - gain, because the main parameter is given the latter.
            if (high < 1.0 && (float) low == (float) high && (float) (1.0 - low) == (float) (1.0 - high))
                return estimate;
        }

        return gainForReductionDecibels (reductionDecibels);
    }

    using OutputArray = std::array<int, cppModuleMaxOutputParameters>;

    OutputArray channelsOf (const CppModuleOutputParameterInfo* outputs, int numOutputs) noexcept
    {
        OutputArray result;
        result.fill (-1);

        // The count must already be limited to the array's size, and be 0 for null outputs, as the
        // constructor ensures.
        for (int i = 0; i < numOutputs; ++i)
            result[(size_t) i] = outputs[i].channel;

        return result;
    }

    OutputArray bandKeysOf (const CppModuleOutputParameterInfo* outputs, int numOutputs, int mainOutput) noexcept
    {
        OutputArray result;
        result.fill (-1);

        // The main output keeps -1 and so gets no band. With channels -1, 4, -1 and output 0 as
        // the main one, the keys are -1, 4, 2: the channel where there is one, otherwise the
        // output's own index.
        for (int i = 0; i < numOutputs; ++i)
            if (i != mainOutput)
                result[(size_t) i] = outputs[i].channel >= 0 ? outputs[i].channel : i;

        return result;
    }
}

OutputParameterReadout::OutputParameterReadout() noexcept : OutputParameterReadout (nullptr, 0) {}

OutputParameterReadout::OutputParameterReadout (const CppModuleInfo& info) noexcept
    : OutputParameterReadout (info.outputParameters, info.numOutputParameters)
{
}

// Each member is worked out from those before it, from numOutputs through mainOutput and bandKeys
// to bands. Members are initialised in the order of their declaration, so the class must declare
// them in this order.
OutputParameterReadout::OutputParameterReadout (const CppModuleOutputParameterInfo* outputs, int count) noexcept
    : numOutputs (outputs != nullptr ? juce::jlimit (0, cppModuleMaxOutputParameters, count) : 0),
      mainOutput (findMainGainReductionOutput (outputs, numOutputs)),
      channels (channelsOf (outputs, numOutputs)),
      bandKeys (bandKeysOf (outputs, numOutputs, mainOutput)),
      bands (bandKeys.data(), numOutputs)
{
    // Fixed with the keys: found here once, not searched for on every block.
    for (int i = 0; i < cppModuleMaxOutputParameters; ++i)
        bandIndexes[(size_t) i] = bands.indexOfBand (bandKeys[(size_t) i]);

    // 0 dB is a gain of exactly 1.
    lastDecibels.fill (0.0);
    // Matches the 0 dB in lastDecibels: the two arrays must agree, because publish uses the stored
    // gain unconverted while the decibels stay the same.
    lastGains.fill (1.0);
}

int OutputParameterReadout::getBandKey (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numOutputs) ? bandKeys[(size_t) index] : -1;
}

void OutputParameterReadout::readAfterBlock (const CppModuleProcessor* module, const double* const* blockChannels,
                                             int numChannels, int numSamples) noexcept
{
    if (module == nullptr || numOutputs == 0 || module->getNumOutputParameters() <= 0)
        return;

    for (int i = 0; i < numOutputs; ++i)
    {
        double value = 0.0;

        // An output that cannot be read is skipped for this block, and its last gain stays as it
        // was.
        if (readOutputParameterValue (*module, i, channels[(size_t) i], blockChannels, numChannels, numSamples, value))
            publish (i, value);
    }
}

void OutputParameterReadout::publish (int index, double reductionDecibels) noexcept
{
    // NaN must not reach lastDecibels: it differs from everything, itself included, and would
    // count as a change.
    if (! juce::isPositiveAndBelow (index, numOutputs) || std::isnan (reductionDecibels))
        return;

    auto& lastDb = lastDecibels[(size_t) index];
    auto& gain = lastGains[(size_t) index];

    // Only the conversion is saved for an unchanged value; the gain is still delivered on every
    // call.
    if (reductionDecibels != lastDb)
    {
        lastDb = reductionDecibels;
        gain = gainAsRead (reductionDecibels);
    }

    if (index == mainOutput)
    {
        publishMain (gain);
        return;
    }

    bands.setBandGainReductionAt (bandIndexes[(size_t) index], gain);
}

void OutputParameterReadout::publishMain (double gain) noexcept
{
    // Nothing attached: nothing shared to touch, as with a RealtimeAttachment.
    if (mainMeter.load (std::memory_order_relaxed) == nullptr
        && mainParameter.load (std::memory_order_relaxed) == nullptr)
        return;

    // The count is raised before the pointers are read again and lowered after their last use. A
    // thread that clears a pointer and then sees a count of zero thus knows that no call here
    // still uses the old one. The relaxed reads above only decide whether to go on; their values
    // are not used.
    mainUsers.fetch_add (1);

    if (auto* meter = mainMeter.load())
        meter->gainReductionArrived ((float) gain);

    // The parameter takes the amount of reduction, not the gain: a gain of 0.25 is published as
    // 0.75, and no reduction as 0.
    if (auto* parameter = mainParameter.load())
        parameter->publish ((float) (1.0 - gain));

    mainUsers.fetch_sub (1);
}

} // namespace Quorvex::FxRack
