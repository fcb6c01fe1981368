// The "Meter" item: the level meter's properties, their migration from older nodes, its
// colours and how it applies each property.

#include "canvas/metering/MeterComponents.h"
#include "canvas/metering/MeterItemProperties.h"

namespace Quorvex::TheOrlith
{

using namespace MeterItemProperties;

namespace
{
    // update casts a name's position in these lists straight to the display's Mode and Direction,
    // so the order of the names has to match those enums.
    const juce::StringArray& modeNames = Ids::Meter::modes;
    const juce::StringArray& directionNames = Ids::Meter::directions;

    // The returned function holds its own copy of the items, so it can run after the caller's
    // temporary list is gone.
    std::function<void (juce::ComboBox&)> idMenu (const std::vector<std::pair<juce::String, int>>& items)
    {
        return [items] (juce::ComboBox& combo) {
            for (auto& [text, id] : items)
                combo.addItem (text, id);
        };
    }

    const char* const stereoHelp =
        "Set the channel configuration for the meter. Auto will adapt to the incoming signal.";
}

//==============================================================================
MeterComponent::MeterComponent (CanvasBuilder& builderToUse, juce::ValueTree node)
    : MeterComponentBase (builderToUse, std::move (node))
{
    registerMeterColours();
}

MeterComponent::~MeterComponent() { releaseAllSources(); }

// Ties each colour property to a display colour id and a default. update has no branch for these
// keys, so a change to one goes on to the base class. Defaults are ARGB: 0xb2ffffff is white at
// 178/255, about 70% opacity.
void MeterComponent::registerMeterColours()
{
    registerColour (Ids::Meter::greenColour, KT::Meters::Display::lowLevelColourId, "Green Colour",
                    juce::Colour (0xff008000), "Meter Colours");
    registerColour (Ids::Meter::yellowColour, KT::Meters::Display::midLevelColourId, "Yellow Colour",
                    juce::Colour (0xffffff00), "Meter Colours");
    registerColour (Ids::Meter::redColour, KT::Meters::Display::highLevelColourId, "Red Colour",
                    juce::Colour (0xffff0000), "Meter Colours");
    registerColour (Ids::Meter::numbersColour, KT::Meters::Display::numbersColourId, "Numbers Colour",
                    juce::Colour (0xb2ffffff), "Meter Colours");
    registerColour (Ids::Meter::backgroundColour, KT::Meters::Display::barBackgroundColourId, "Background Colour",
                    juce::Colour (0xff808080), "Meter Colours");
}

// Fills in channel settings for a node without versionAdded or with one up to 6938; 6939 is left
// alone. Settings already present are kept, so a second run changes nothing. The tree is passed by
// value but shares its data, so the caller's node is the one changed.
void MeterComponent::migrateOldNode (juce::ValueTree node)
{
    const auto version = node.getProperty (P::versionAdded);

    if (! version.isVoid() && (int) version > 6938)
        return;

    // A missing flag counts as on, so a node with neither flag gets channelConfig 3 (Stereo only)
    // and monoUpmix 1 (Off).
    const auto isOn = [&node] (const juce::Identifier& key) {
        return ! node.hasProperty (key) || (bool) node.getProperty (key);
    };

    // Written without an undo manager, so the migration is not an undoable step.
    if (! node.hasProperty (P::channelConfig))
        node.setProperty (P::channelConfig, isOn (P::keepStereoLayout) ? 3 : 1, nullptr);

    if (! node.hasProperty (P::monoUpmix))
        node.setProperty (P::monoUpmix, isOn (P::disableRight) ? 1 : 2, nullptr);
}

std::vector<foleys::SettableProperty> MeterComponent::getSettableProperties() const
{
    using SP = foleys::SettableProperty;
    auto properties = MeterComponentBase::getSettableProperties();
    // The inspector defaults for minimum, maximum and skew come from the display's current range,
    // so they shift when update sets a new one.
    const auto& range = display.getRange();

    auto input = createInputSourceProperty (P::input, Ids::PlotSources::rackOutput.toString());
    properties.push_back (input);

    auto mode = property (configNode, P::mode, SP::Choice, modeNames[0]);
    mode.menuCreator = textMenu (modeNames);
    properties.push_back (mode);

    auto direction = property (configNode, P::direction, SP::Choice, directionNames[0]);
    direction.menuCreator = textMenu (directionNames);
    properties.push_back (direction);

    properties.push_back (property (configNode, P::numSteps, SP::Number, 0, "Num Steps"));

    auto smoothed = property (configNode, P::smoothedPeaks, SP::Toggle, false, "Smoothed Peaks");
    smoothed.flags = 11;
    properties.push_back (smoothed);

    // A detached node or an apply-all pass lists the strength whatever the toggle says; otherwise
    // smoothed peaks must be on.
    if (! configNode.getParent().isValid() || isApplyingAllProperties()
        || (bool) configNode.getProperty (P::smoothedPeaks))
        properties.push_back (property (configNode, P::smoothedStrength, SP::Number, 25.0, "Smoothed Peaks Strength",
                                        {},
                                        "Sets the strength of the smoothed peaks effect in percent. 0% means no "
                                        "smoothing, 100% means maximum smoothing."));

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

    // newBlock upmixes only when one channel has to fill two, which needs config 3, and mixes down
    // only when two become one, which needs config 2. Auto needs neither. An unset value reads as
    // 0 and shows neither entry.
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

// Reads the property through getStyleProperty and applies it to the display. Several branches test
// for void first, because an unset value would otherwise cast to 0. Keys without a branch go to
// the base class.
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

        // Setting the same mode again sends no notification.
        if (mode != display.mode)
        {
            display.mode = mode;
            display.notifySettingsChanged();
        }
    }
    else if (property == P::numSteps)
    {
        // Negative counts become 0, and an unset value casts to 0 as well.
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
        // Without the fallback an unset strength would cast to 0%, meaning no smoothing, instead
        // of the 25% the inspector gives as default.
        display.setSmoothedPeaksStrength (v.isVoid() ? 25.0 : (double) v);
    }
    else if (property == P::channelConfig || property == P::stereoDownmix || property == P::monoUpmix
             || property == P::keepStereoLayout || property == P::disableRight)
    {
        // Only the three current settings are read there. The older flags keepStereoLayout and
        // disableRight trigger the reread, but their values are converted in migrateOldNode.
        readChannelSettings();
    }
    else if (property == P::displayNumbers)
    {
        // A node without numbers shows none.
        display.setScaleValues (readScaleValues (value()));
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

        // While hidden, the display only stores the spacing and is not laid out again here.
        if (display.isShowing())
            display.resized();
    }
    else if (property == P::minimum || property == P::maximum || property == P::skew)
    {
        // Each of the three keys sets the whole range, because setRange takes them together. With
        // only the minimum set to -48, maximum and skew come from the default decibel range.
        const auto read = [this] (const juce::Identifier& key, float fallback) {
            const auto v = getStyleProperty (key);
            return v.isVoid() ? fallback : (float) v;
        };

        const auto& defaults = KT::Meters::defaultDecibelRange;
        display.setRange (read (P::minimum, defaults.start),
                          read (P::maximum, juce::jmax (defaults.start, defaults.end)), read (P::skew, defaults.skew));
    }
    else
    {
        MeterComponentBase::update (property);
    }
}

} // namespace Quorvex::TheOrlith
