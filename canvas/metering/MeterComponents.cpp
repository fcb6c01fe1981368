// What the level meter and the gain-reduction meter share: the display that turns with its
// shape, the channel settings, the blocks fed to the meter hub, fonts, filmstrips and the
// toolbox's template.

#include "canvas/metering/MeterComponents.h"
#include "canvas/metering/MeterItemProperties.h"
#include "core/Identifiers.h"

#include "canvas/widgets/SpecialButtons.h"

#include <cmath>

namespace Quorvex::TheOrlith
{

using namespace MeterItemProperties;

namespace
{
    // The values are those of juce::RectanglePlacement's flags, and some are sums: centred is xMid
    // + yMid, 4 + 32 = 36, and doNotResize is 256 + 512 = 768.
    const std::vector<std::pair<juce::String, int>>& placementNames()
    {
        static const std::vector<std::pair<juce::String, int>> names { { "xLeft", 1 },
                                                                       { "xRight", 2 },
                                                                       { "xMid", 4 },
                                                                       { "yTop", 8 },
                                                                       { "yBottom", 16 },
                                                                       { "yMid", 32 },
                                                                       { "stretchToFit", 64 },
                                                                       { "fillDestination", 128 },
                                                                       { "onlyReduceInSize", 256 },
                                                                       { "onlyIncreaseInSize", 512 },
                                                                       { "doNotResize", 768 },
                                                                       { "centred", 36 } };
        return names;
    }
}

//==============================================================================
void MeterComponentBase::AutoDisplay::resized()
{
    // Square or taller counts as Vertical: 20 x 300 gives 0.07, while 300 x 20 gives 15 and
    // Horizontal. An empty display divides 0 by 0, and the NaN counts as Vertical too. The
    // direction is set before the base call so that its layout starts from the new one.
    const auto ratio = (double) getWidth() / (double) getHeight();
    const auto shape = (std::isnan (ratio) || ratio <= 1.0) ? Vertical : Horizontal;

    if (shape != direction)
        direction = shape;

    Display::resized();
}

//==============================================================================
MeterComponentBase::MeterComponentBase (CanvasBuilder& builderToUse, juce::ValueTree node)
    : PlotComponentBase (builderToUse, std::move (node))
{
    processor.setNumChannels (2);
    assets = createAssetSet (AssetSet::roleA | AssetSet::roleB | AssetSet::roleMask);
    assets->roleCaptions = { "Background",          "Background Over",     "Background Down",
                             "Background Disabled", "Foreground",          "Foreground Over",
                             "Foreground Down",     "Foreground Disabled", "Mask" };
    addAndMakeVisible (display);
    // During this constructor virtual calls stop at this class, so a subclass's
    // updateSourceChannels override does not run yet.
    readChannelSettings();
}

// Clears the weak-reference master while the members still exist, so that weak references read
// null before destruction goes further.
MeterComponentBase::~MeterComponentBase()
{
    releaseAllSources();
    masterReference.clear();
}

// Auto (1) follows the bound source, or assumes 2 without one. Mono only (2) gives 1, and any
// other value gives 2.
int MeterComponentBase::getNumMeterChannels()
{
    const auto config = (int) getStyleProperty (P::channelConfig, true);

    if (config == 1)
    {
        auto* source = getBoundSource (P::input);
        return source != nullptr ? source->numChannels.load() : 2;
    }

    return config == 2 ? 1 : 2;
}

// Grows the copy but never shrinks it: after 512, a call with 256 does nothing. Buffer and
// capacity change under the lock newBlock also takes, so a block never meets a half-resized copy.
void MeterComponentBase::sizeCopy (int numSamples)
{
    const juce::SpinLock::ScopedLockType sl (blockLock);

    if (numSamples > copyCapacity.load())
    {
        copy.setSize (2, numSamples, false, false, true);
        copyCapacity = numSamples;
    }
}

void MeterComponentBase::prepare (TheVelmoraPlotSource&, int blockSize, double)
{
    // Sized here, off the audio thread, so that newBlock never allocates.
    sizeCopy (blockSize);
}

// Copies up to two channels, mixes them to the number wanted and hands the result to processor.
// Here n counts the usable input channels and d those passed on. The settings come from atomics,
// so no node property is read.
void MeterComponentBase::newBlock (TheVelmoraPlotSource& source, const juce::AudioBuffer<double>& block)
{
    auto n = juce::jmin (block.getNumChannels(), source.numChannels.load());

    for (int ch = 0; ch < block.getNumChannels(); ++ch)
    {
        const auto* samples = block.getReadPointer (ch);
        bool hasNaN = false;

        for (int s = 0; s < block.getNumSamples() && ! hasNaN; ++s)
            hasNaN = std::isnan (samples[s]);

        if (hasNaN)
        {
            // A NaN does not discard the block. It only replaces n with the block's own channel
            // count and ends the scan.
            n = block.getNumChannels();
            break;
        }
    }

    const auto config = channelConfig.load();
    // Mono only asks for 1 and Stereo only for 2; anything else follows the input up to 2, so six
    // channels in Auto give n = 6 and d = 2.
    const auto d = juce::jmin (2, config == 2 ? 1 : config == 3 ? 2 : n);

    if (n <= 0 || d <= 0)
        return;

    // A try-lock, so the audio thread does not wait while sizeCopy allocates; the block is dropped
    // instead.
    const juce::SpinLock::ScopedTryLockType tryLock (blockLock);

    if (! tryLock.isLocked())
        return;

    // What does not fit the prepared copy is left unmetered rather than allocated for.
    const auto numSamples = juce::jmin (block.getNumSamples(), copyCapacity.load());

    if (numSamples <= 0)
        return;

    // With avoidReallocating set and the length limited to the capacity, this stays inside memory
    // already held: going from 512 to 128 and back allocates nothing.
    if (copy.getNumSamples() != numSamples)
        copy.setSize (2, numSamples, false, false, true);

    copy.copyFrom (0, 0, block, 0, 0, numSamples);

    // With n = 1 the second channel still holds older samples; the upmix below overwrites them, or
    // the channel is not passed on.
    if (n >= 2)
        copy.copyFrom (1, 0, block, 1, 0, numSamples);

    double* const* channels = copy.getArrayOfWritePointers();
    int passOn = d;

    if (n >= 2 && d == 1)
    {
        // Mode 1 takes the larger sample of each pair. Any other value averages, so 0.8 and 0.4
        // give 0.6.
        if (stereoDownmixMode.load() == 1)
            for (int s = 0; s < numSamples; ++s)
                channels[0][s] = juce::jmax (channels[0][s], channels[1][s]);
        else
            for (int s = 0; s < numSamples; ++s)
                channels[0][s] = 0.5 * channels[0][s] + 0.5 * channels[1][s];
    }
    else if (n == 1 && d == 2)
    {
        // Off (1) silences the second channel and Copy Left (2) repeats the first. Any other value
        // repeats it and halves both, so 0.8 becomes 0.4 on each side, about 6 dB less.
        const auto upmix = monoUpmixMode.load();

        if (upmix == 1)
            juce::FloatVectorOperations::clear (channels[1], numSamples);
        else
            juce::FloatVectorOperations::copy (channels[1], channels[0], numSamples);

        if (upmix != 1 && upmix != 2)
        {
            juce::FloatVectorOperations::multiply (channels[0], 0.5, numSamples);
            juce::FloatVectorOperations::multiply (channels[1], 0.5, numSamples);
        }
    }

    // The view only points into copy, so it is valid for this call alone. Listeners run with
    // blockLock held; one that led back to sizeCopy would spin forever, since JUCE's SpinLock is
    // not re-entrant.
    const juce::AudioBuffer<double> view (channels, passOn, numSamples);
    processor.tryCallListeners (view);
}

// Stores the settings where newBlock can load them, then refreshes what depends on the channel
// count.
void MeterComponentBase::readChannelSettings()
{
    channelConfig = (int) getStyleProperty (P::channelConfig, true);
    monoUpmixMode = (int) getStyleProperty (P::monoUpmix, true);
    stereoDownmixMode = (int) getStyleProperty (P::stereoDownmix, true);
    updateSourceChannels (P::input);
}

void MeterComponentBase::updateSourceChannels (const juce::Identifier&)
{
    auto* source = getBoundSource (P::input);

    // Makes room for the source's present block size, so metering does not depend on a later
    // prepare call.
    if (source != nullptr)
        sizeCopy (source->getBlockSize());

    processor.setNumChannels (getNumMeterChannels());

    const auto alpha = source != nullptr ? 1.0f : 0.2f;

    if (display.getAlpha() != alpha)
        display.setAlpha (alpha);
}

void MeterComponentBase::update (const juce::Identifier& property)
{
    if (fontInfo.update (property))
        return;

    if (assets->isAssetProperty (property))
    {
        const auto role = assets->getAssetForProperty (*this, property).toString();
        const auto asset = assets->getRoleAsset (role);

        // Roles other than these three change nothing but still repaint. With no asset, the mask
        // is set with the same flag as a default one.
        if (role == Ids::Assets::normalImageA.toString())
            display.backgroundDrawable = copyOf (asset);
        else if (role == Ids::Assets::normalImageB.toString())
            display.overlayDrawable = copyOf (asset);
        else if (role == Ids::Assets::mask.toString())
            display.setImage (copyOf (asset), asset != nullptr ? asset->isDefaultAsset() : true);

        display.repaint();
        return;
    }

    if (property == P::rampTime)
    {
        const auto value = getStyleProperty (P::rampTime);
        display.setRampTime (value.isVoid() ? getDefaultRampTime() : (double) value);
        return;
    }

    if (property == P::numbersPlacement)
    {
        const auto text = getStyleProperty (property).toString();
        int placement = 0;

        for (auto& [name, flag] : placementNames())
            if (name == text)
                placement = flag;

        if (placement != display.numbersPlacement)
        {
            display.numbersPlacement = placement;
            display.resized();
        }

        return;
    }

    if (property == P::scaleTicks)
    {
        const auto ticks = (bool) getStyleProperty (property);

        if (ticks != display.scaleTicks)
        {
            display.scaleTicks = ticks;
            display.resized();
        }

        return;
    }

    PlotComponentBase::update (property);
}

std::vector<foleys::SettableProperty> MeterComponentBase::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();
    fontInfo.addSettableProperties (properties, "Text");

    // An active filmstrip hides the image entries, but a detached node or an apply-all pass still
    // lists them.
    const auto filmstripsInUse =
        isFilmstripEnabled() && configNode.getParent().isValid() && ! isApplyingAllProperties();

    if (! filmstripsInUse)
        for (auto& role : assets->roles)
            properties.push_back (
                property (configNode, assets->getPropertyFor (role), foleys::SettableProperty::AssetFile, {}));

    properties.push_back (
        property (configNode, P::rampTime, foleys::SettableProperty::Number, getDefaultRampTime(), "Easing (sec)"));

    juce::StringArray placements;

    for (auto& [name, flag] : placementNames())
        placements.add (name);

    auto placement = property (configNode, P::numbersPlacement, foleys::SettableProperty::Choice, "centred");
    placement.menuCreator = textMenu (placements);
    properties.push_back (placement);
    properties.push_back (
        property (configNode, P::scaleTicks, foleys::SettableProperty::Toggle, false, "Scale Ticks", {},
                  "Numbers left or right of vertical bars: a tick at each number, and the bars' ends labelled too."));
    return properties;
}

void MeterComponentBase::fontInfoChanged (FontInfo& info)
{
    if (&info != &fontInfo)
        return;

    const auto font = info.getFont ((float) display.getHeight());

    if (font != display.numbersFont)
    {
        display.numbersFont = font;
        display.resized();
    }
}

void MeterComponentBase::updateFilmstrip()
{
    if (isFilmstripEnabled())
        if (auto asset = getFilmstripAsset(); asset != nullptr && asset->getImage().isValid())
        {
            display.setFilmstrip (asset->getImage(), getNumFilmstripImages(), isFilmstripFlipped());
            return;
        }

    // Reached when filmstrips are off, no asset is set or its image is invalid; removes a strip
    // set earlier.
    display.setFilmstrip ({}, 0, false);
}

std::function<juce::ValueTree()> MeterComponentBase::createTemplateNodeLambda (const juce::String& type) const
{
    // Captures the type by value and not this, so the function can run after the component is
    // gone.
    return [type] {
        juce::ValueTree node { juce::Identifier (type) };
        return createItemGroupTemplateNode (node, 0, 2);
    };
}

} // namespace Quorvex::TheOrlith
