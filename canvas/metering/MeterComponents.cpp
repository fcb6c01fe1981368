#include "canvas/metering/MeterComponents.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasState.h"
#include "canvas/widgets/SpecialButtons.h"
#include "macros/GainReductionPlotSource.h"
#include "platform/gui-kit/KitIds.h"
#include "modules/host/CppFxModuleProcessor.h"
#include "modules/host/GainReductionParameter.h"

#include <algorithm>
#include <climits>

#include <cmath>

namespace Quorvex::TheOrlith
{

namespace
{
    namespace P
    {
        const juce::Identifier input                { "Input" };
        const juce::Identifier rampTime             { "RampTimeInSeconds" };
        const juce::Identifier numbersPlacement     { "Numbers Placement" };
        const juce::Identifier mode                 { "Mode" };
        const juce::Identifier direction            { "Direction" };
        const juce::Identifier numSteps             { "NumSteps" };
        const juce::Identifier smoothedPeaks        { "SmoothedPeaks" };
        const juce::Identifier smoothedStrength     { "SmoothedPeaksStrength" };
        const juce::Identifier displayNumbers       { "DisplayNumbers" };
        const juce::Identifier normalFontSize       { "NormalFontSize" };
        const juce::Identifier normalSpacing        { "NormalSpacing" };
        const juce::Identifier yellowThreshold      { "YellowThreshold" };
        const juce::Identifier minimum              { "Minimum" };
        const juce::Identifier maximum              { "Maximum" };
        const juce::Identifier skew                 { "Skew" };
        const juce::Identifier channelConfig        { "MeterChannelConfig" };
        const juce::Identifier monoUpmix            { "MonoUpmixMode" };
        const juce::Identifier stereoDownmix        { "StereoDownmixMode" };
        const juce::Identifier keepStereoLayout     { "MonoMeterKeepStereoLayout" };
        const juce::Identifier disableRight         { "MonoMeterDisableRightChannel" };
        const juce::Identifier versionAdded         { "version-added" };
        const juce::Identifier backgroundColour     { "BackgroundColour" };
        const juce::Identifier meterColour          { "MeterColour" };
        const juce::Identifier primaryMeter         { "PrimaryReductionMeter" };
        const juce::Identifier normalImageA         { "NormalImageA" };
        const juce::Identifier disappearing         { "disappearing" };
        const juce::Identifier itemGroupIdentifier  { "itemGroupIdentifier" };
        const juce::Identifier decimalPlaces        { "DecimalPlaces" };
        const juce::Identifier padSingleDigit       { "PadSingleDigit" };
        const juce::Identifier zeroText             { "ZeroText" };
        const juce::Identifier extraLabel           { "ExtraLabel" };
    }

    const juce::StringArray modeNames      { "Magnitude", "RMS" };
    const juce::StringArray directionNames { "Horizontal", "Vertical" };

    const std::vector<std::pair<juce::String, int>>& placementNames()
    {
        static const std::vector<std::pair<juce::String, int>> names {
            { "xLeft", 1 }, { "xRight", 2 }, { "xMid", 4 }, { "yTop", 8 }, { "yBottom", 16 }, { "yMid", 32 },
            { "stretchToFit", 64 }, { "fillDestination", 128 }, { "onlyReduceInSize", 256 },
            { "onlyIncreaseInSize", 512 }, { "doNotResize", 768 }, { "centred", 36 } };
        return names;
    }

    std::function<void (juce::ComboBox&)> textMenu (const juce::StringArray& texts)
    {
        return [texts] (juce::ComboBox& combo) { combo.addItemList (texts, 1); };
    }

    std::function<void (juce::ComboBox&)> idMenu (const std::vector<std::pair<juce::String, int>>& items)
    {
        return [items] (juce::ComboBox& combo)
        {
            for (auto& [text, id] : items)
                combo.addItem (text, id);
        };
    }

    foleys::SettableProperty property (const juce::ValueTree& node, const juce::Identifier& name,
                                       foleys::SettableProperty::PropertyType type, const juce::var& defaultValue,
                                       const juce::String& caption = {}, const juce::String& group = {},
                                       const juce::String& description = {})
    {
        auto entry = foleys::SettableProperty::make (node, name, type, defaultValue, group, caption);
        entry.description = description;
        return entry;
    }

    /** Scale numbers from a text of tokens or an array of numbers. */
    juce::Array<float> readScaleValues (const juce::var& value)
    {
        juce::Array<float> values;

        if (auto* array = value.getArray())
        {
            for (auto& element : *array)
                values.add ((float) element);

            return values;
        }

        if (value.isVoid())
            return values;

        juce::StringArray tokens;
        tokens.addTokens (value.toString(), " ", "\"'");

        for (auto& token : tokens)
            if (token.containsNonWhitespaceChars())
                values.add (token.getFloatValue());

        return values;
    }

    std::unique_ptr<juce::Drawable> copyOf (const AssetPtr& asset)
    {
        if (asset != nullptr)
            if (auto* drawable = asset->getDrawable())
                return drawable->createCopy();

        return {};
    }

    const char* const stereoHelp = "Set the channel configuration for the meter. Auto will adapt to the incoming signal.";
}

//==============================================================================
void MeterComponentBase::AutoDisplay::resized()
{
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
    assets->roleCaptions = { "Background", "Background Over", "Background Down", "Background Disabled",
                             "Foreground", "Foreground Over", "Foreground Down", "Foreground Disabled", "Mask" };
    addAndMakeVisible (display);
    readChannelSettings();
}

MeterComponentBase::~MeterComponentBase()
{
    releaseAllSources();
    masterReference.clear();
}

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
            n = block.getNumChannels();
            break;
        }
    }

    const auto config = channelConfig.load();
    const auto d = juce::jmin (2, config == 2 ? 1 : config == 3 ? 2 : n);

    if (n <= 0 || d <= 0)
        return;

    const juce::SpinLock::ScopedTryLockType tryLock (blockLock);

    if (! tryLock.isLocked())
        return;

    // What does not fit the prepared copy is left unmetered rather than allocated for.
    const auto numSamples = juce::jmin (block.getNumSamples(), copyCapacity.load());

    if (numSamples <= 0)
        return;

    if (copy.getNumSamples() != numSamples)
        copy.setSize (2, numSamples, false, false, true);

    copy.copyFrom (0, 0, block, 0, 0, numSamples);

    if (n >= 2)
        copy.copyFrom (1, 0, block, 1, 0, numSamples);

    double* const* channels = copy.getArrayOfWritePointers();
    int passOn = d;

    if (n >= 2 && d == 1)
    {
        if (stereoDownmixMode.load() == 1)
            for (int s = 0; s < numSamples; ++s)
                channels[0][s] = juce::jmax (channels[0][s], channels[1][s]);
        else
            for (int s = 0; s < numSamples; ++s)
                channels[0][s] = 0.5 * channels[0][s] + 0.5 * channels[1][s];
    }
    else if (n == 1 && d == 2)
    {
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

    const juce::AudioBuffer<double> view (channels, passOn, numSamples);
    processor.tryCallListeners (view);
}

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

        if (role == "NormalImageA")
            display.backgroundDrawable = copyOf (asset);
        else if (role == "NormalImageB")
            display.overlayDrawable = copyOf (asset);
        else if (role == "Mask")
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

    PlotComponentBase::update (property);
}

std::vector<foleys::SettableProperty> MeterComponentBase::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();
    fontInfo.addSettableProperties (properties, "Text");

    const auto filmstripsInUse = isFilmstripEnabled() && configNode.getParent().isValid() && ! isApplyingAllProperties();

    if (! filmstripsInUse)
        for (auto& role : assets->roles)
            properties.push_back (property (configNode, assets->getPropertyFor (role), foleys::SettableProperty::AssetFile, {}));

    properties.push_back (property (configNode, P::rampTime, foleys::SettableProperty::Number, getDefaultRampTime(), "Easing (sec)"));

    juce::StringArray placements;

    for (auto& [name, flag] : placementNames())
        placements.add (name);

    auto placement = property (configNode, P::numbersPlacement, foleys::SettableProperty::Choice, "centred");
    placement.menuCreator = textMenu (placements);
    properties.push_back (placement);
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

    display.setFilmstrip ({}, 0, false);
}

std::function<juce::ValueTree()> MeterComponentBase::createTemplateNodeLambda (const juce::String& type) const
{
    return [type]
    {
        juce::ValueTree node { juce::Identifier (type) };
        return createItemGroupTemplateNode (node, 0, 2);
    };
}

//==============================================================================
MeterComponent::MeterComponent (CanvasBuilder& builderToUse, juce::ValueTree node)
    : MeterComponentBase (builderToUse, std::move (node))
{
    registerMeterColours();
}

MeterComponent::~MeterComponent()
{
    releaseAllSources();
}

void MeterComponent::registerMeterColours()
{
    registerColour ("GreenColour", KT::Meters::Display::lowLevelColourId, "Green Colour", juce::Colour (0xff008000), "Meter Colours");
    registerColour ("YellowColour", KT::Meters::Display::midLevelColourId, "Yellow Colour", juce::Colour (0xffffff00), "Meter Colours");
    registerColour ("RedColour", KT::Meters::Display::highLevelColourId, "Red Colour", juce::Colour (0xffff0000), "Meter Colours");
    registerColour ("NumbersColour", KT::Meters::Display::numbersColourId, "Numbers Colour", juce::Colour (0xb2ffffff), "Meter Colours");
    registerColour ("BackgroundColour", KT::Meters::Display::barBackgroundColourId, "Background Colour", juce::Colour (0xff808080), "Meter Colours");
}

void MeterComponent::migrateOldNode (juce::ValueTree node)
{
    const auto version = node.getProperty (P::versionAdded);

    if (! version.isVoid() && (int) version > 6938)
        return;

    const auto isOn = [&node] (const juce::Identifier& key)
    {
        return ! node.hasProperty (key) || (bool) node.getProperty (key);
    };

    if (! node.hasProperty (P::channelConfig))
        node.setProperty (P::channelConfig, isOn (P::keepStereoLayout) ? 3 : 1, nullptr);

    if (! node.hasProperty (P::monoUpmix))
        node.setProperty (P::monoUpmix, isOn (P::disableRight) ? 1 : 2, nullptr);
}

std::vector<foleys::SettableProperty> MeterComponent::getSettableProperties() const
{
    using SP = foleys::SettableProperty;
    auto properties = MeterComponentBase::getSettableProperties();
    const auto& range = display.getRange();

    auto input = createInputSourceProperty (P::input, "RackOutputSource");
    properties.push_back (input);

    auto mode = property (configNode, P::mode, SP::Choice, "Magnitude");
    mode.menuCreator = textMenu (modeNames);
    properties.push_back (mode);

    auto direction = property (configNode, P::direction, SP::Choice, "Horizontal");
    direction.menuCreator = textMenu (directionNames);
    properties.push_back (direction);

    properties.push_back (property (configNode, P::numSteps, SP::Number, 0, "Num Steps"));

    auto smoothed = property (configNode, P::smoothedPeaks, SP::Toggle, false, "Smoothed Peaks");
    smoothed.flags = 11;
    properties.push_back (smoothed);

    if (! configNode.getParent().isValid() || isApplyingAllProperties() || (bool) configNode.getProperty (P::smoothedPeaks))
        properties.push_back (property (configNode, P::smoothedStrength, SP::Number, 25.0, "Smoothed Peaks Strength", {},
                                        "Sets the strength of the smoothed peaks effect in percent. 0% means no smoothing, 100% means maximum smoothing."));

    properties.push_back (property (configNode, P::displayNumbers, SP::Text, {}, "Display Numbers"));
    properties.push_back (property (configNode, P::normalFontSize, SP::Number, 0.8, "Font Size"));
    properties.push_back (property (configNode, P::normalSpacing, SP::Number, 0.1, "Spacing"));
    properties.push_back (property (configNode, P::yellowThreshold, SP::Number, -6.0, "Yellow Threshold (dB)"));
    properties.push_back (property (configNode, P::minimum, SP::Number, range.start));
    properties.push_back (property (configNode, P::maximum, SP::Number, juce::jmax (range.start, range.end)));
    properties.push_back (property (configNode, P::skew, SP::Number, range.skew));

    auto config = property (configNode, P::channelConfig, SP::Choice, 1, "Config", "Channel Config", stereoHelp);
    config.menuCreator = idMenu ({ { "Auto", 1 }, { "Mono only", 2 }, { "Stereo only", 3 } });
    config.flags = 11;
    properties.push_back (config);

    const auto configValue = (int) configNode.getProperty (P::channelConfig);

    if (configValue == 3)
    {
        auto upmix = property (configNode, P::monoUpmix, SP::Choice, 1, "Mono Upmix Mode", "Channel Config",
                               "Set how mono signals are upmixed to stereo for the meter.");
        upmix.menuCreator = idMenu ({ { "Off", 1 }, { "Copy Left", 2 }, { "Attenuate", 3 } });
        properties.push_back (upmix);
    }

    if (configValue == 2)
    {
        auto downmix = property (configNode, P::stereoDownmix, SP::Choice, 1, "Stereo Mix Down Mode", "Channel Config",
                                 "Set how stereo signals are mixed down to mono for the meter.");
        downmix.menuCreator = idMenu ({ { "Max", 1 }, { "Sum", 2 } });
        properties.push_back (downmix);
    }

    return properties;
}

void MeterComponent::update (const juce::Identifier& property)
{
    const auto value = [this, &property] { return getStyleProperty (property); };

    if (property == P::direction)
    {
        display.direction = (KT::Meters::Display::Direction) directionNames.indexOf (value().toString());
        display.resized();
    }
    else if (property == P::yellowThreshold)
    {
        const auto v = value();
        display.lowThresholdDb = v.isVoid() ? -6.0f : (float) v;
        display.repaint();
    }
    else if (property == P::mode)
    {
        const auto mode = (KT::Meters::Display::Mode) modeNames.indexOf (value().toString());

        if (mode != display.mode)
        {
            display.mode = mode;
            display.notifySettingsChanged();
        }
    }
    else if (property == P::numSteps)
    {
        display.numSteps = juce::jmax (0, (int) value());
        display.resized();
    }
    else if (property == P::smoothedPeaks)
    {
        display.setSmoothedPeaks ((bool) value());
    }
    else if (property == P::smoothedStrength)
    {
        const auto v = value();
        display.setSmoothedPeaksStrength (v.isVoid() ? 25.0 : (double) v);
    }
    else if (property == P::channelConfig || property == P::stereoDownmix || property == P::monoUpmix
             || property == P::keepStereoLayout || property == P::disableRight)
    {
        readChannelSettings();
    }
    else if (property == P::displayNumbers)
    {
        const auto v = value();

        if (! v.isVoid())
            display.setScaleValues (readScaleValues (v));
    }
    else if (property == P::normalFontSize)
    {
        const auto v = value();
        const auto size = v.isVoid() ? 0.8f : (float) v;

        if (size != display.numbersSize)
        {
            display.numbersSize = size;
            display.resized();
        }
    }
    else if (property == P::normalSpacing)
    {
        const auto v = value();
        display.barSpacing = v.isVoid() ? 0.1f : (float) v;

        if (display.isShowing())
            display.resized();
    }
    else if (property == P::minimum || property == P::maximum || property == P::skew)
    {
        const auto read = [this] (const juce::Identifier& key, float fallback)
        {
            const auto v = getStyleProperty (key);
            return v.isVoid() ? fallback : (float) v;
        };

        display.setRange (read (P::minimum, -64.0f), read (P::maximum, 12.0f), read (P::skew, 1.5f));
    }
    else
    {
        MeterComponentBase::update (property);
    }
}

//==============================================================================
GainReductionMeterComponent::GainReductionMeterComponent (CanvasBuilder& builderToUse, juce::ValueTree node)
    : MeterComponentBase (builderToUse, std::move (node))
{
    registerColour ("NumbersColour", KT::Meters::Display::numbersColourId, "Numbers Colour", juce::Colour (0xb2ffffff), "Meter Colours");
    processor.setNumChannels (1);
    display.setGainReductionMode (true);
    display.setRange (-60.0f, 0.0f, 1.5f);
    display.setScaleValues ({});
}

GainReductionMeterComponent::~GainReductionMeterComponent()
{
    releaseAllSources();
}

std::vector<foleys::SettableProperty> GainReductionMeterComponent::getSettableProperties() const
{
    using SP = foleys::SettableProperty;
    auto properties = MeterComponentBase::getSettableProperties();
    auto input = property (configNode, P::input, SP::Choice, {});
    juce::StringArray excluded;   // the meter has no other source property
    input.menuCreator = [state = &getCanvasState(), excluded] (juce::ComboBox& combo) { fillSourceMenu (*state, excluded, combo); };
    properties.push_back (input);
    properties.push_back (property (configNode, P::smoothedPeaks, SP::Toggle, false, "Smoothed Peaks"));

    if (! (configNode.getParent().isValid() && ! isApplyingAllProperties() && ! (bool) configNode.getProperty (P::smoothedPeaks)))
        properties.push_back (property (configNode, P::smoothedStrength, SP::Number, 25.0, "Smoothed Peaks Strength", {},
                                        "Sets the strength of the smoothed peaks effect in percent. 0% means no smoothing, 100% means maximum smoothing."));

    properties.push_back (property (configNode, P::backgroundColour, SP::Colour, "Black", {}, "Colours"));
    properties.push_back (property (configNode, P::meterColour, SP::Colour, "Orange", {}, "Colours"));
    properties.push_back (property (configNode, P::displayNumbers, SP::Text, {}, "Display Numbers"));
    properties.push_back (property (configNode, P::normalFontSize, SP::Number, 0.8, "Font Size"));
    properties.push_back (property (configNode, P::minimum, SP::Number, -65.0));
    properties.push_back (property (configNode, P::maximum, SP::Number, 0.0));
    properties.push_back (property (configNode, P::skew, SP::Number, 1.0));

    if (getCanvasState().findNodeWithType (configNode.getType()).isValid())
    {
        auto primary = property (configNode, P::primaryMeter, SP::Toggle, false);
        primary.onChange = [item = juce::Component::SafePointer<GainReductionMeterComponent> (const_cast<GainReductionMeterComponent*> (this))] (const juce::var& newValue)
        {
            if (item != nullptr && (bool) newValue)
                makeOnlyPrimary (item->getCanvasBuilder());
        };
        properties.push_back (primary);
    }

    return properties;
}

void GainReductionMeterComponent::makeOnlyPrimary (CanvasBuilder& builder)
{
    auto& state = builder.getCanvasState();
    const auto findMarked = [&state]
    {
        juce::ValueTree found;
        std::function<bool (const juce::ValueTree&)> search = [&] (const juce::ValueTree& node)
        {
            if (node.hasProperty (P::primaryMeter) && (bool) node.getProperty (P::primaryMeter))
            {
                found = node;
                return true;
            }

            for (const auto& child : node)
                if (search (child))
                    return true;

            return false;
        };

        search (state.getGuiTree().getChildWithName (foleys::IDs::view));
        return found;
    };

    for (auto node = findMarked(); node.isValid(); node = findMarked())
    {
        builder.getUndoManager().beginNewTransaction();
        node.setProperty (P::primaryMeter, false, &builder.getUndoManager());
    }
}

void GainReductionMeterComponent::fillSourceMenu (CanvasState& state, const juce::StringArray& excluded, juce::ComboBox& combo)
{
    struct Entry { juce::String key, name; int row, slot, band; bool aggregate; };
    std::vector<Entry> entries;

    state.forEachPlotSource ([&] (const juce::String& key, TheVelmoraPlotSource& source)
    {
        if (auto* reduction = dynamic_cast<FxRack::GainReductionPlotSource*> (&source))
            if (! excluded.contains (key))
                entries.push_back ({ key, source.getName(), reduction->rowKey, reduction->slotKey, reduction->bandKey,
                                     key == Quorvex::Ids::PlotSources::aggregateGainReduction.toString() });
    });

    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b)
    {
        if (a.aggregate != b.aggregate)
            return a.aggregate;

        if (std::tie (a.row, a.slot, a.band) != std::tie (b.row, b.slot, b.band))
            return std::tie (a.row, a.slot, a.band) < std::tie (b.row, b.slot, b.band);

        return a.name < b.name;
    });

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto id = (int) i + 1;
        combo.getProperties().set ("ID_" + juce::String (id), entries[i].key);
        combo.addItem (entries[i].name, id);
    }
}

KT::GainReductionParameter* GainReductionMeterComponent::getModuleReadout() const
{
    if (auto* source = dynamic_cast<FxRack::GainReductionPlotSource*> (getBoundSource (P::input)))
        if (auto* node = dynamic_cast<FxRack::CppFxModuleProcessor*> (source->module))
            return node->getGainReductionParameter();

    return nullptr;
}

void GainReductionMeterComponent::sourceAboutToChange (const juce::Identifier&)
{
    if (auto* readout = getModuleReadout())
        readout->setPrimary (false);
}

void GainReductionMeterComponent::updateSourceChannels (const juce::Identifier& key)
{
    MeterComponentBase::updateSourceChannels (key);

    if (auto* readout = getModuleReadout())
        readout->setPrimary ((bool) getStyleProperty (P::primaryMeter));
}

void GainReductionMeterComponent::update (const juce::Identifier& property)
{
    if (property == P::backgroundColour || property == P::meterColour)
    {
        const auto colourOf = [this] (const juce::Identifier& key, juce::Colour fallback)
        {
            const auto text = getStyleProperty (key).toString();
            return text.isEmpty() ? fallback : juce::Colours::findColourForName (text, juce::Colour::fromString (text));
        };

        display.setColour (KT::Meters::Display::lowLevelColourId, colourOf (P::meterColour, juce::Colour (0xffffa500)));
        display.setColour (KT::Meters::Display::barBackgroundColourId, colourOf (P::backgroundColour, juce::Colour (0xff000000)));

        for (auto id : { KT::Meters::Display::midLevelColourId, KT::Meters::Display::highLevelColourId, KT::Meters::Display::numbersColourId })
            display.setColour (id, juce::Colours::transparentBlack);
    }
    else if (property == P::smoothedPeaks)
    {
        display.setSmoothedPeaks ((bool) getStyleProperty (property));
    }
    else if (property == P::smoothedStrength)
    {
        display.setSmoothedPeaksStrength ((double) getStyleProperty (property));
    }
    else if (property == P::primaryMeter)
    {
        updateSourceChannels (property);
    }
    else
    {
        MeterComponentBase::update (property);
    }
}

//==============================================================================
MeterValueBoxDisplayComponent::MeterValueBoxDisplayComponent (CanvasBuilder& builderToUse, juce::ValueTree node)
    : GuiItem (builderToUse, std::move (node))
{
    registerColour ("TextColour", KT::Meters::ValueBoxDisplay::textColourId, "Colour", juce::Colours::white, "Text");
}

MeterValueBoxDisplayComponent::~MeterValueBoxDisplayComponent()
{
    if (auto* followed = meter.get())
        followed->getDisplay().removeListener (this);

    meter = nullptr;
    readOut.reset();
}

std::vector<foleys::SettableProperty> MeterValueBoxDisplayComponent::getSettableProperties() const
{
    using SP = foleys::SettableProperty;
    std::vector<foleys::SettableProperty> properties;
    fontInfo.addSettableProperties (properties, "Text");
    properties.push_back (property (configNode, P::disappearing, SP::Toggle, false, {}, "Text"));
    properties.push_back (property (configNode, P::normalImageA, SP::AssetFile, {}, "Background", "Assets",
                                    "The background of the value box display."));
    properties.push_back (property (configNode, P::rampTime, SP::Number, "-", "Easing (sec)", "Meter"));
    properties.push_back (property (configNode, P::decimalPlaces, SP::Number, 2, "Decimal Places", "Text"));
    properties.push_back (property (configNode, P::padSingleDigit, SP::Toggle, true, "Leading Zero", "Text",
                                    "Writes levels between -10 and 10 with a leading zero (-05.25)."));
    properties.push_back (property (configNode, P::zeroText, SP::Text, "00.00", "Zero Text", "Text",
                                    "Shown in place of a level that reads 0.0."));
    properties.push_back (property (configNode, P::extraLabel, SP::Text, {}, "Silence Text", "Text",
                                    "Shown in place of a level at or below the bottom of the meter's range (-inf, say)."));
    return properties;
}

void MeterValueBoxDisplayComponent::update (const juce::Identifier& property)
{
    if (fontInfo.update (property))
        return;

    if (property == P::decimalPlaces || property == P::padSingleDigit || property == P::zeroText || property == P::extraLabel)
    {
        applyTextSettings();
        return;
    }

    if (property == P::normalImageA)
    {
        const auto name = getStyleProperty (property).toString();
        background = name.isNotEmpty() ? getCanvasState().getAsset (name, false) : nullptr;
        assetsUpdated();
    }
    else if (property == P::rampTime)
    {
        followMeter();
    }
}

bool MeterValueBoxDisplayComponent::belongsToSameGroup (const foleys::GuiItem& other) const
{
    return other.getNode().getProperty (P::itemGroupIdentifier).toString()
        == configNode.getProperty (P::itemGroupIdentifier).toString();
}

void MeterValueBoxDisplayComponent::assetsUpdated()
{
    if (readOut == nullptr)
        return;

    readOut->backgroundDrawable = copyOf (background);
    readOut->repaint();
}

bool MeterValueBoxDisplayComponent::canConnectTo (juce::Component* other) const
{
    return dynamic_cast<MeterComponentBase*> (other) != nullptr;
}

void MeterValueBoxDisplayComponent::connectTo (GuiItem& other)
{
    auto* target = dynamic_cast<MeterComponentBase*> (&other);

    if (target == nullptr)
        return;

    if (auto* previous = meter.get())
        previous->getDisplay().removeListener (this);

    meter = target;
    readOut = std::make_unique<ReadOut> (KT::Meters::ValueBoxDisplay::Current, target->getMeterProcessor(),
                                         KT::Meters::Display::Magnitude);
    target->getDisplay().addListener (this);
    followMeter();
    applyTextSettings();

    readOut->fontSizeFactor = 0.0f;
    readOut->setTooltip (getStyleProperty (foleys::IDs::tooltip).toString());

    // Out of edit mode the read-out takes the mouse, as every item's component does, so the
    // tool-tip bar finds it.
    const auto editing = getCanvasBuilder().isEditModeOn();
    readOut->setInterceptsMouseClicks (! editing, ! editing);
    readOut->setColour (KT::Meters::ValueBoxDisplay::backgroundColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (readOut.get());
    readOut->toFront (false);
    assetsUpdated();
    resized();
    readOut->repaint();

    if (configNode.getParent().isValid() && ! isApplyingAllProperties())
    {
        applyAllProperties();
        configureWrappedComponent();
    }
}

void MeterValueBoxDisplayComponent::disconnectFrom (GuiItem& other)
{
    if (meter.get() != &other)
        return;

    meter->getDisplay().removeListener (this);
    meter = nullptr;
    readOut.reset();
}

void MeterValueBoxDisplayComponent::followMeter()
{
    auto* followed = meter.get();

    if (followed == nullptr || readOut == nullptr)
        return;

    auto& meterDisplay = followed->getDisplay();

    if (meterDisplay.mode != readOut->mode)
    {
        readOut->mode = meterDisplay.mode;
        readOut->notifySettingsChanged();
    }

    readOut->setGainReductionMode (meterDisplay.isGainReductionMode());

    const auto own = configNode.getProperty (P::rampTime).toString();
    readOut->setRampTime (own.isEmpty() || own == "-" ? meterDisplay.getRampTime() : own.getDoubleValue());
}

void MeterValueBoxDisplayComponent::applyTextSettings()
{
    if (readOut == nullptr)
        return;

    // Each setting the node leaves out keeps the read-out's own.
    const auto read = [this] (const juce::Identifier& key) { return getStyleProperty (key, false); };

    if (const auto places = read (P::decimalPlaces); ! places.isVoid())
        readOut->decimalPlaces = juce::jlimit (0, 6, (int) places);

    if (const auto pad = read (P::padSingleDigit); ! pad.isVoid())
        readOut->padSingleDigit = (bool) pad;

    if (const auto zero = read (P::zeroText); ! zero.isVoid())
        readOut->zeroText = zero.toString();

    if (const auto label = read (P::extraLabel); ! label.isVoid())
        readOut->extraLabel = label.toString();

    readOut->refreshText();
}

void MeterValueBoxDisplayComponent::applyFont()
{
    if (readOut == nullptr)
        return;

    auto height = fontInfo.fontSize;

    if (height <= 1.0f && readOut->getWidth() >= 1 && readOut->getHeight() >= 1)
        height *= (float) readOut->getHeight();

    readOut->valueFont = fontInfo.getFont (1.0f).withHeight (juce::jmax (1.0f, height));
    readOut->repaint();
}

void MeterValueBoxDisplayComponent::fontInfoChanged (FontInfo& info)
{
    if (&info == &fontInfo)
        applyFont();
}

void MeterValueBoxDisplayComponent::resized()
{
    GuiItem::resized();

    if (readOut != nullptr)
    {
        const auto client = getClientBounds();
        readOut->setBounds (client);
        readOut->setVisible (client.getWidth() >= 3 && client.getHeight() >= 3);
    }

    if (fontInfo.fontSize <= 1.0f)
        applyFont();
}

} // namespace Quorvex::TheOrlith
