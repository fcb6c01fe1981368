#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace Quorvex
{

class MacroParameter;
namespace FxRack
{
    class NameParameter;
}

/** The one rule by which the normalised value of a list or button macro picks one of
    `numEntries` entries (its list items, the entries of an assignment's list map, its
    values in a host's list): the nearest, entry k lying at k / (numEntries - 1), halves
    going up. The host's text, the value played and the LV2 scale points all follow it,
    and a value a host computes for an entry (in float, or written with a few digits)
    still picks that entry. A value that is not a number picks the first entry; fewer
    than two entries give 0. */
int macroEntryForValue (float normalisedValue, int numEntries) noexcept;

/** One link from a macro to one target parameter.

    A knob macro's value runs through a curve (mirror, type, slope) and is then placed
    inside [rangeStart, rangeEnd] of the target, in the target's normalised space or, with
    direct mapping, through the macro's plain values. A list or button macro's value picks
    an entry of the list map (macroEntryForValue), or is passed on when the map is empty.

    applyKnobValue and applyDiscreteValue may run on the audio thread; everything else
    runs on the message thread. Off the message thread a target is set without JUCE's
    listener lock (setTargetValue): its own processing hears the change at once, its other
    listeners (editors, the host) from the message thread.
*/
class MacroAssignableParameter
{
public:
    MacroAssignableParameter (MacroParameter& macro, juce::RangedAudioParameter* target,
                              juce::AudioProcessor* targetProcessor);
    virtual ~MacroAssignableParameter();

    virtual void applyKnobValue (MacroParameter& macro, const float& value);
    virtual void applyDiscreteValue (const float& value);
    virtual void readFromValueTree (const juce::ValueTree& node);
    virtual void writeToValueTree (juce::ValueTree& node) const;

    /** Spreads the list map's entries evenly over the target's legal values. */
    void fillDefaultListMap();

    /** Message thread: tells the target's listeners of the value it was given on another
        thread, if that has not been done yet. */
    void deliverPendingTargetNotification();

    /** The knob curves, as setMappingCurveType takes them: the assignment stores the type
        as a float. The slope (-100 to 100) shapes each. */
    enum CurveType : int
    {
        bend = 0,         // bowed up (slope above 0) or down (below 0)
        sCurve = 1,       // bent the same way on either side of the middle
        step = 2,         // 0, then 1 above a threshold that the slope moves
        windowSquared = 3 // the value's place in a window that the slope moves, squared
    };

    /** The curve output (0 to 1) for a normalised macro value, before the range is applied:
        the value, mirrored when the mirror is on, through the curve of the type and slope. */
    float applyCurve (float value) const noexcept;

    /** The normalised target value for a knob macro value. */
    float mapKnobValue (const juce::NormalisableRange<float>& macroRange, float value) const noexcept;

    /** The normalised target value for a list or button macro value. */
    float mapDiscreteValue (float value) const noexcept;

    //==============================================================================
    void setMappingCurveType (int newType) noexcept;
    int getMappingCurveType() const noexcept { return (int) curveType.load(); }
    void setMappingCurveSlope (float newSlope) noexcept { curveSlope = newSlope; }
    float getMappingCurveSlope() const noexcept { return curveSlope.load(); }
    void setMappingCurveMirror (bool shouldMirror) noexcept { curveMirror = shouldMirror ? 1.0f : 0.0f; }
    bool getMappingCurveMirror() const noexcept { return curveMirror.load() > 0.5f; }

    MacroParameter& getMacro() const noexcept { return macro; }
    juce::RangedAudioParameter* getTarget() const noexcept { return target; }
    juce::AudioProcessor* getTargetProcessor() const noexcept { return targetProcessor; }

    /** Normalised target values, one per list item or button state. Change it only
        through the macro's edit scope (MacroParameter::ScopedAssignmentsEdit). */
    juce::Array<float> listMap;

    juce::NormalisableRange<float> fullRange;
    float rangeStart = 0.0f, rangeEnd = 1.0f;
    bool directMapping = false;

protected:
    /** Gives the target a normalised value. On the message thread this is JUCE's
        setValueNotifyingHost. On any other thread (the audio thread, under automation) no
        lock is taken: the target's own processing (its module node, or a target macro's
        own assignments) hears it at once, and its other listeners from the message
        thread, with the value of the moment. */
    void setTargetValue (float normalised);

    MacroParameter& macro;
    juce::RangedAudioParameter* const target;
    juce::AudioProcessor* const targetProcessor;
    FxRack::NameParameter* const nameTarget;

    // The curve settings, floats the audio thread reads: a CurveType, the slope (used
    // limited to [-100, 100] and rounded) and the mirror (on above 0.5).
    std::atomic<float> curveType { 0.0f }, curveSlope { 0.0f }, curveMirror { 0.0f };

private:
    void setFullRangeFromTarget();

    /** Hears the target's changes first hand (see setTargetValue), or null. */
    juce::AudioProcessorParameter::Listener* const targetProcessing;
    std::atomic<bool> targetNotificationPending { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MacroAssignableParameter)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MacroAssignableParameter)
};

/** The listener every assigned target gets while it is assigned; it does nothing. */
struct MacroAssignableParameterListener : public juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool) override {}
};

} // namespace Quorvex
