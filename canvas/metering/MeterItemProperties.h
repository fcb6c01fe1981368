/*
 * Gives the meter items one vocabulary of property names and a few small helpers, all inline so
 * that several source files can include them without clashing definitions. The names in P are
 * partly references to identifiers declared in Ids and partly identifiers made here from their
 * text. Code that lists a setting and code that reacts to its change must use the same name, or an
 * edit goes unnoticed. The helpers build inspector entries and menus, turn stored scale values
 * into floats and hand out separate copies of drawables; they keep no state between calls.
 */
#pragma once

#include "canvas/core/Asset.h"
#include "core/Identifiers.h"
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
        // Entries declared as references alias an identifier of Ids, so a rename there carries
        // over; entries with a text in braces are defined here, and that text is the key used in
        // the node.
        inline const juce::Identifier& input                = Ids::Item::input;
        inline const juce::Identifier rampTime             { "RampTimeInSeconds" };
        inline const juce::Identifier& numbersPlacement     = Ids::Meter::numbersPlacement;
        inline const juce::Identifier& mode                 = Ids::Meter::mode;
        inline const juce::Identifier& direction            = Ids::Meter::direction;
        inline const juce::Identifier& numSteps             = Ids::Meter::numSteps;
        inline const juce::Identifier& smoothedPeaks        = Ids::Meter::smoothedPeaks;
        inline const juce::Identifier& smoothedStrength     = Ids::Meter::smoothedPeaksStrength;
        inline const juce::Identifier& displayNumbers       = Ids::Meter::displayNumbers;
        inline const juce::Identifier& normalFontSize       = Ids::Meter::normalFontSize;
        inline const juce::Identifier& normalSpacing        = Ids::Meter::normalSpacing;
        inline const juce::Identifier yellowThreshold      { "YellowThreshold" };
        inline const juce::Identifier& minimum              = Ids::Meter::minimum;
        inline const juce::Identifier& maximum              = Ids::Meter::maximum;
        inline const juce::Identifier& skew                 = Ids::Meter::skew;
        inline const juce::Identifier channelConfig        { "MeterChannelConfig" };
        inline const juce::Identifier monoUpmix            { "MonoUpmixMode" };
        inline const juce::Identifier stereoDownmix        { "StereoDownmixMode" };
        inline const juce::Identifier keepStereoLayout     { "MonoMeterKeepStereoLayout" };
        inline const juce::Identifier disableRight         { "MonoMeterDisableRightChannel" };
        inline const juce::Identifier versionAdded         { "version-added" };
        inline const juce::Identifier& backgroundColour     = Ids::Meter::backgroundColour;
        inline const juce::Identifier& meterColour          = Ids::GainReductionMeter::meterColour;
        inline const juce::Identifier& primaryMeter         = Ids::GainReductionMeter::primaryReductionMeter;
        inline const juce::Identifier& normalImageA         = Ids::Assets::normalImageA;
        inline const juce::Identifier disappearing         { "disappearing" };
        inline const juce::Identifier& itemGroupIdentifier  = Ids::Canvas::itemGroupIdentifier;
        inline const juce::Identifier decimalPlaces        { "DecimalPlaces" };
        inline const juce::Identifier padSingleDigit       { "PadSingleDigit" };
        inline const juce::Identifier zeroText             { "ZeroText" };
        inline const juce::Identifier extraLabel           { "ExtraLabel" };
        inline const juce::Identifier scaleTicks           { "ScaleTicks" };
        inline const juce::Identifier& numbersColour        = Ids::Meter::numbersColour;
    }

    // The texts are captured by value, so the returned function may outlive the caller's array.
    // Ids count from 1 because a ComboBox reserves 0 for "nothing selected": three texts get the
    // ids 1, 2 and 3.
    inline std::function<void (juce::ComboBox&)> textMenu (const juce::StringArray& texts)
    {
        return [texts] (juce::ComboBox& combo) { combo.addItemList (texts, 1); };
    }

    inline foleys::SettableProperty property (const juce::ValueTree& node, const juce::Identifier& name,
                                              foleys::SettableProperty::PropertyType type, const juce::var& defaultValue,
                                              const juce::String& caption = {}, const juce::String& group = {},
                                              const juce::String& description = {})
    {
        // make takes the group before the caption, the reverse of this helper's own parameter
        // order.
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

        // A property that was never set gives an empty list, not a single 0.
        if (value.isVoid())
            return values;

        juce::StringArray tokens;
        // Splits at spaces, but keeps quoted stretches together: "-60 -30 0" gives three tokens.
        tokens.addTokens (value.toString(), " ", "\"'");

        // Two spaces in a row produce an empty token, which would otherwise be read as the number
        // 0.
        for (auto& token : tokens)
            if (token.containsNonWhitespaceChars())
                values.add (token.getFloatValue());

        return values;
    }

    // The caller owns the result and may resize or alter it without touching the drawable the
    // asset holds. A missing asset, or one without a drawable, gives null.
    inline std::unique_ptr<juce::Drawable> copyOf (const AssetPtr& asset)
    {
        if (asset != nullptr)
            if (auto* drawable = asset->getDrawable())
                return drawable->createCopy();

        return {};
    }
}
// clang-format on
