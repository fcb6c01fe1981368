#pragma once

#include "canvas/core/Asset.h"
#include "platform/gui-kit/SettableProperty.h"

#include <functional>
#include <memory>

// The property names of the meter items and the helpers that list their settable
// properties, shared by the files of MeterComponents.h.

// clang-format off
namespace Quorvex::TheOrlith::MeterItemProperties
{
    namespace P
    {
        inline const juce::Identifier input                { "Input" };
        inline const juce::Identifier rampTime             { "RampTimeInSeconds" };
        inline const juce::Identifier numbersPlacement     { "Numbers Placement" };
        inline const juce::Identifier mode                 { "Mode" };
        inline const juce::Identifier direction            { "Direction" };
        inline const juce::Identifier numSteps             { "NumSteps" };
        inline const juce::Identifier smoothedPeaks        { "SmoothedPeaks" };
        inline const juce::Identifier smoothedStrength     { "SmoothedPeaksStrength" };
        inline const juce::Identifier displayNumbers       { "DisplayNumbers" };
        inline const juce::Identifier normalFontSize       { "NormalFontSize" };
        inline const juce::Identifier normalSpacing        { "NormalSpacing" };
        inline const juce::Identifier yellowThreshold      { "YellowThreshold" };
        inline const juce::Identifier minimum              { "Minimum" };
        inline const juce::Identifier maximum              { "Maximum" };
        inline const juce::Identifier skew                 { "Skew" };
        inline const juce::Identifier channelConfig        { "MeterChannelConfig" };
        inline const juce::Identifier monoUpmix            { "MonoUpmixMode" };
        inline const juce::Identifier stereoDownmix        { "StereoDownmixMode" };
        inline const juce::Identifier keepStereoLayout     { "MonoMeterKeepStereoLayout" };
        inline const juce::Identifier disableRight         { "MonoMeterDisableRightChannel" };
        inline const juce::Identifier versionAdded         { "version-added" };
        inline const juce::Identifier backgroundColour     { "BackgroundColour" };
        inline const juce::Identifier meterColour          { "MeterColour" };
        inline const juce::Identifier primaryMeter         { "PrimaryReductionMeter" };
        inline const juce::Identifier normalImageA         { "NormalImageA" };
        inline const juce::Identifier disappearing         { "disappearing" };
        inline const juce::Identifier itemGroupIdentifier  { "itemGroupIdentifier" };
        inline const juce::Identifier decimalPlaces        { "DecimalPlaces" };
        inline const juce::Identifier padSingleDigit       { "PadSingleDigit" };
        inline const juce::Identifier zeroText             { "ZeroText" };
        inline const juce::Identifier extraLabel           { "ExtraLabel" };
        inline const juce::Identifier scaleTicks           { "ScaleTicks" };
        inline const juce::Identifier numbersColour        { "NumbersColour" };
    }

    inline std::function<void (juce::ComboBox&)> textMenu (const juce::StringArray& texts)
    {
        return [texts] (juce::ComboBox& combo) { combo.addItemList (texts, 1); };
    }

    inline foleys::SettableProperty property (const juce::ValueTree& node, const juce::Identifier& name,
                                              foleys::SettableProperty::PropertyType type, const juce::var& defaultValue,
                                              const juce::String& caption = {}, const juce::String& group = {},
                                              const juce::String& description = {})
    {
        auto entry = foleys::SettableProperty::make (node, name, type, defaultValue, group, caption);
        entry.description = description;
        return entry;
    }

    /** Scale numbers from a text of tokens or an array of numbers. */
    inline juce::Array<float> readScaleValues (const juce::var& value)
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

    inline std::unique_ptr<juce::Drawable> copyOf (const AssetPtr& asset)
    {
        if (asset != nullptr)
            if (auto* drawable = asset->getDrawable())
                return drawable->createCopy();

        return {};
    }
}
// clang-format on
