#include "macros/MacroAssignableParameter.h"
#include "macros/MacroParameter.h"
#include "macros/NameParameter.h"

#include "core/Identifiers.h"
#include "module-host/FxModuleProcessor.h"
#include "platform/MessageThread.h"

#include <cmath>

namespace Quorvex
{

namespace MacroIds = Ids::Macro;

namespace
{
    /** Who carries a change of the target into audio processing: a target macro itself
        (it moves its own targets), or the module node whose parameter the target is. */
    juce::AudioProcessorParameter::Listener* findTargetProcessing (juce::RangedAudioParameter* target,
                                                                   juce::AudioProcessor* processor)
    {
        if (auto* targetMacro = dynamic_cast<MacroParameter*> (target))
            return static_cast<juce::AudioProcessorParameter::Listener*> (targetMacro);

        if (auto* node = dynamic_cast<FxRack::FxModuleProcessor*> (processor))
            if (target != nullptr && processor->getParameters().contains (target))
                return node;

        return nullptr;
    }
}

MacroAssignableParameter::MacroAssignableParameter (MacroParameter& owner, juce::RangedAudioParameter* targetToUse,
                                                    juce::AudioProcessor* processor)
    : macro (owner),
      target (targetToUse),
      targetProcessor (processor),
      nameTarget (dynamic_cast<FxRack::NameParameter*> (targetToUse)),
      targetProcessing (findTargetProcessing (targetToUse, processor))
{
    if (target != nullptr)
    {
        setFullRangeFromTarget();
        rangeStart = fullRange.start;
        rangeEnd = juce::jmax (fullRange.end, fullRange.start);
    }
}

MacroAssignableParameter::~MacroAssignableParameter()
{
    if (nameTarget != nullptr && nameTarget->getLinkedAssignment() == this)
        nameTarget->setLinkedAssignment (nullptr);

    masterReference.clear();
}

void MacroAssignableParameter::setFullRangeFromTarget()
{
    if (target != nullptr)
    {
        const auto& r = target->getNormalisableRange();
        fullRange = juce::NormalisableRange<float> (r.start, r.end, r.interval, r.skew, r.symmetricSkew);
    }
}

void MacroAssignableParameter::setMappingCurveType (int newType) noexcept
{
    curveType = (float) juce::jlimit (0, 3, newType);
}

//==============================================================================
namespace
{
    /** The knob curves: a macro value W (0 to 1, mirrored or not) becomes the curve output
        by one of four shapes, which the slope (a whole number from -100 to 100) sets. All
        of it in double precision.
    */
    namespace Curve
    {
        using Type = MacroAssignableParameter::CurveType;

        /** The stored curve type (a float): truncated and limited to the four types; one
            that is not finite gives the bend. */
        Type typeFrom (float stored) noexcept
        {
            return std::isfinite (stored) ? (Type) juce::jlimit (0, 3, (int) stored) : Type::bend;
        }

        /** The stored slope as a whole number from -100 to 100: limited to that range, then
            rounded half up; one that is not finite gives 0. */
        int slopeFrom (float stored) noexcept
        {
            const double limitedSlope = std::isfinite (stored) ? juce::jlimit (-100.0, 100.0, (double) stored) : 0.0;
            return (int) std::floor (limitedSlope + 100.0 + 0.5) - 100;
        }

        /** How far along its range a slope lies: 0 at -100, 0.5 at 0, 1 at 100. */
        double slopeFraction (int slope) noexcept { return (slope + 100) * 0.005; }

        /** The bend at either end of the slope's range; at 1 the bend and S curves would
            turn into steps. */
        constexpr double largestBend = 0.9;

        /** The bend of the bend and S curves for a slope: from -0.9 at slope -100 to 0.9
            at 100 (0.009 x slope). */
        double bendFor (int slope) noexcept { return slopeFraction (slope) * (2.0 * largestBend) - largestBend; }

        /** The mirror: the first half of the macro's travel runs the curve up, the second
            half back down. */
        double mirror (double v) noexcept { return v <= 0.5 ? 2.0 * v : 2.0 * (1.0 - v); }

        /** Bend: W (1 + D) / (1 - D + 2 D W) for a bend D, from (0, 0) to (1, 1), bowed up
            for a bend above 0 and down below it; 0 where the denominator is 0. */
        double bend (double w, double bendAmount) noexcept
        {
            const auto denominator = 1.0 - bendAmount + 2.0 * bendAmount * w;
            return denominator != 0.0 ? w * (1.0 + bendAmount) / denominator : 0.0;
        }

        /** S-curve: the bend on either side of the middle, u = 2 W - 1 running from -1 to
            1 and bent by its magnitude, so that the curve is symmetric about (0.5, 0.5)
            (steep in the middle for a bend above 0); 0.5 where the denominator is 0. */
        double sCurve (double w, double bendAmount) noexcept
        {
            const auto u = 2.0 * w - 1.0;
            const auto denominator = 1.0 - bendAmount + 2.0 * bendAmount * std::abs (u);
            return denominator != 0.0 ? 0.5 * (1.0 + (1.0 + bendAmount) * u / denominator) : 0.5;
        }

        /** Step: 1 where W lies above the threshold, which is the slope's fraction (0 at
            slope -100, 1 at 100), else 0. */
        double step (double w, int slope) noexcept { return slopeFraction (slope) < w ? 1.0 : 0.0; }

        /** How far the window of the window curve moves per step of the slope: 0.9 over
            the slope's range from 0 to 100. */
        constexpr double windowShiftPerSlope = 0.009;

        /** Window and square: W held inside a window and its place there (0 to 1)
            squared. The window starts at 0.009 x slope and ends at (about) 1 from slope 0
            up; below slope 0 it is 1 wide, so it starts below 0 and W = 0 gives more than
            0 (slope -100: the window is [-0.9, 0.1], and W = 0 gives 0.81). A place below 0
            would be squared with its sign; one that is not a number gives 0. */
        double windowSquared (double w, int slope) noexcept
        {
            const auto upper = 0.1 + windowShiftPerSlope * (juce::jmin (slope, 0) + 100);
            const auto lower = windowShiftPerSlope * slope;
            const auto held = w > upper ? upper : juce::jmax (lower, w);
            const auto t = upper != lower ? (held - lower) / (upper - lower) : 0.0;
            return t > 0.0 ? t * t : (std::isnan (t) ? 0.0 : -t * t);
        }
    }
}

float MacroAssignableParameter::applyCurve (float value) const noexcept
{
    const double v = juce::jlimit (0.0, 1.0, (double) value);
    const double w = curveMirror.load() > 0.5f ? Curve::mirror (v) : v;
    const auto type = Curve::typeFrom (curveType.load());
    const auto slope = Curve::slopeFrom (curveSlope.load());

    double y = 0.0;

    switch (type)
    {
        case bend: y = Curve::bend (w, Curve::bendFor (slope)); break;
        case sCurve: y = Curve::sCurve (w, Curve::bendFor (slope)); break;
        case step: y = Curve::step (w, slope); break;
        case windowSquared: y = Curve::windowSquared (w, slope); break;
    }

    return (float) juce::jlimit (0.0, 1.0, std::isnan (y) ? 0.0 : y);
}

float MacroAssignableParameter::mapKnobValue (const juce::NormalisableRange<float>& m, float value) const noexcept
{
    const auto& t = target != nullptr ? target->getNormalisableRange() : fullRange;
    const auto y = applyCurve (value);

    if (directMapping)
    {
        const auto plain = m.convertFrom0to1 (y);
        const auto span = m.end - m.start;
        const auto p = span != 0.0f ? rangeStart + (plain - m.start) * (rangeEnd - rangeStart) / span : rangeStart;
        return t.convertTo0to1 (p);
    }

    const auto tS = t.convertTo0to1 (rangeStart);
    const auto tE = t.convertTo0to1 (rangeEnd);
    return tS + y * (tE - tS);
}

int macroEntryForValue (float normalisedValue, int numEntries) noexcept
{
    if (numEntries < 2 || ! (normalisedValue > 0.0f))
        return 0;

    const auto x = juce::jmin (1.0, (double) normalisedValue);
    return juce::jlimit (0, numEntries - 1, (int) std::floor (x * (double) (numEntries - 1) + 0.5));
}

float MacroAssignableParameter::mapDiscreteValue (float value) const noexcept
{
    const auto x = juce::jlimit (0.0f, 1.0f, value);
    const auto n = listMap.size();

    if (n < 1)
        return x;

    return listMap.getUnchecked (macroEntryForValue (x, n));
}

void MacroAssignableParameter::applyKnobValue (MacroParameter& macroToUse, const float& value)
{
    if (target == nullptr)
        return;

    const auto out = mapKnobValue (macroToUse.getNormalisableRange(), value);

    if (std::isfinite (out))
        setTargetValue (out);
}

void MacroAssignableParameter::applyDiscreteValue (const float& value)
{
    if (target == nullptr)
        return;

    const auto out = mapDiscreteValue (value);

    if (std::isfinite (out))
        setTargetValue (out);
}

void MacroAssignableParameter::setTargetValue (float normalised)
{
    if (Platform::isMessageThread())
    {
        target->setValueNotifyingHost (normalised);
        return;
    }

    target->setValue (normalised);

    if (targetProcessing != nullptr)
        targetProcessing->parameterValueChanged (target->getParameterIndex(), normalised);

    targetNotificationPending = true;
    macro.requestTargetNotifications();
}

void MacroAssignableParameter::deliverPendingTargetNotification()
{
    if (! targetNotificationPending.exchange (false) || target == nullptr)
        return;

    // A name parameter announces the name its new value picks only when asked here.
    if (nameTarget != nullptr)
        nameTarget->announceShownName();

    target->sendValueChangedMessageToListeners (target->getValue());
}

void MacroAssignableParameter::fillDefaultListMap()
{
    const auto n = listMap.size();

    if (target == nullptr || n < 1)
        return;

    const auto& t = target->getNormalisableRange();

    for (int i = 0; i < n; ++i)
    {
        const auto r = n > 1 ? juce::jmin (1.0f, (float) i / (float) (n - 1)) : 0.0f;
        listMap.set (i, t.convertTo0to1 (t.snapToLegalValue (t.convertFrom0to1 (r))));
    }
}

//==============================================================================
void MacroAssignableParameter::readFromValueTree (const juce::ValueTree& node)
{
    setMappingCurveType ((int) node.getProperty (MacroIds::curveType, 0));
    curveSlope = (float) (double) node.getProperty (MacroIds::curveSlope, 0.0);

    bool fullRangeRead = false;

    if (node.hasProperty (MacroIds::fullRangeStart) && node.hasProperty (MacroIds::fullRangeEnd))
    {
        const auto start = (float) (double) node.getProperty (MacroIds::fullRangeStart);
        const auto end = (float) (double) node.getProperty (MacroIds::fullRangeEnd);
        const auto defaultInterval = target != nullptr ? target->getNormalisableRange().interval : fullRange.interval;
        const auto interval = (float) (double) node.getProperty (MacroIds::fullRangeInterval, defaultInterval);

        if (std::isfinite (start) && std::isfinite (end) && std::isfinite (interval) && start < end && interval >= 0.0f)
        {
            fullRange = juce::NormalisableRange<float> (start, end, interval, 1.0f, false);
            fullRangeRead = true;
        }
    }

    if (! fullRangeRead)
        setFullRangeFromTarget();

    // Stored values that are not numbers would reach the target as they are: a range end
    // that is not finite reads as its default, and list-map entries are normalised values,
    // so each is held in [0, 1] (one that is not a number reads as 0).
    const auto readPlain = [&node] (const juce::Identifier& key, float fallback) {
        const auto v = (float) (double) node.getProperty (key, fallback);
        return std::isfinite (v) ? v : fallback;
    };

    rangeStart = readPlain (MacroIds::rangeStart, fullRange.start);
    rangeEnd = readPlain (MacroIds::rangeEnd, juce::jmax (fullRange.end, fullRange.start));
    setMappingCurveMirror ((bool) node.getProperty (MacroIds::curveMirror, false));

    {
        const MacroParameter::ScopedAssignmentsEdit edit (macro);
        listMap.clearQuick();

        if (auto* entries = node.getProperty (MacroIds::listMap).getArray())
        {
            listMap.ensureStorageAllocated (entries->size());

            for (const auto& entry : *entries)
            {
                const auto v = (float) (double) entry;
                listMap.add (std::isnan (v) ? 0.0f : juce::jlimit (0.0f, 1.0f, v));
            }
        }

        const auto macroType = macro.getType();

        if (listMap.isEmpty() && (macroType == MacroParameter::list || macroType == MacroParameter::button))
        {
            listMap.resize (macroType == MacroParameter::list ? macro.getListItems().size() : 2);
            fillDefaultListMap();
        }
    }

    if (node.hasProperty (MacroIds::directMapping))
    {
        directMapping = (bool) node.getProperty (MacroIds::directMapping);
    }
    else
    {
        const auto& m = macro.getNormalisableRange();
        const auto near = [] (float a, float b) {
            return std::isfinite (a) && std::isfinite (b) ? std::abs (a - b) <= 0.01f : a == b;
        };
        directMapping = near (rangeStart, m.start) && near (rangeEnd, m.end);
    }
}

void MacroAssignableParameter::writeToValueTree (juce::ValueTree& node) const
{
    if (! node.isValid())
        return;

    const auto& r = target != nullptr ? target->getNormalisableRange() : fullRange;

    node.setProperty (MacroIds::curveType, getMappingCurveType(), nullptr);
    node.setProperty (MacroIds::curveSlope, (double) curveSlope.load(), nullptr);
    node.setProperty (MacroIds::curveMirror, getMappingCurveMirror(), nullptr);
    node.setProperty (MacroIds::fullRangeStart, (double) r.start, nullptr);
    node.setProperty (MacroIds::fullRangeEnd, (double) juce::jmax (r.end, r.start), nullptr);
    node.setProperty (MacroIds::fullRangeInterval, (double) r.interval, nullptr);
    node.setProperty (MacroIds::rangeStart, (double) rangeStart, nullptr);
    node.setProperty (MacroIds::rangeEnd, (double) rangeEnd, nullptr);
    node.setProperty (MacroIds::rangeInterval, (double) r.interval, nullptr);
    node.setProperty (MacroIds::directMapping, directMapping, nullptr);

    if (listMap.isEmpty())
    {
        node.setProperty (MacroIds::listMap, juce::var(), nullptr);
    }
    else
    {
        juce::Array<juce::var> entries;

        for (auto v : listMap)
            entries.add ((double) v);

        node.setProperty (MacroIds::listMap, entries, nullptr);
    }
}

} // namespace Quorvex
