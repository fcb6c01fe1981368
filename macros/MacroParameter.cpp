/*
 * Drives a set of linked target parameters from one host parameter, and turns that parameter's
 * value into text and back as a knob, a list or a button. The macro listens to itself, so a
 * notified change reaches parameterValueChanged and from there applyToAssignments, which hands the
 * value to each link. The links live in an owned array, with a map from target to link beside it
 * for lookup. Value changes may come on other threads while the message thread edits the array, so
 * edits go through ScopedAssignmentsEdit, which works with a reader count and two flags instead of
 * a lock. A change kept out by an edit is caught up when the outermost edit ends.
 */
#include "macros/MacroParameter.h"
#include "macros/NameParameter.h"

#include "macros/MappingMarks.h"
#include "macros/ParameterManager.h"
#include "macros/RackContext.h"
#include "macros/RowParameters.h"

#include <cmath>
#include <limits>
#include <thread>

namespace Quorvex
{

//==============================================================================
MacroAssignment::~MacroAssignment() = default;

MacroParameter* MacroAssignment::getAssignedMacro() const noexcept { return assignedMacro.get(); }

void MacroAssignment::setAssignedMacro (MacroParameter* newMacro)
{
    // Stored before the hook and the listeners run, so getAssignedMacro already gives the new
    // macro when they ask for it.
    assignedMacro = newMacro;
    assignedMacroChanged (newMacro);
    assignmentListeners.call ([this, newMacro] (Listener& l) { l.macroAssignmentChanged (this, newMacro); });
}

//==============================================================================
namespace
{
    // A count rather than a flag: when a target is itself a macro, applying can nest, and the end
    // of the inner scope must not clear the state of the outer one. It is per thread, so a macro
    // applied on the audio thread does not affect the answer on the message thread.
    thread_local int applyingDepth = 0;

    struct ScopedApplying
    {
        ScopedApplying() noexcept { ++applyingDepth; }
        ~ScopedApplying() noexcept { --applyingDepth; }
    };
}

bool MacroParameter::isApplyingValueOnThisThread() noexcept { return applyingDepth > 0; }

//==============================================================================
MacroParameter::ScopedAssignmentsEdit::ScopedAssignmentsEdit (MacroParameter& m) : macro (m)
{
    // Scopes may nest. Only the outermost one waits here and catches up at its end. The depth is a
    // plain int, which is why scopes belong to one thread.
    if (macro.editDepth++ == 0)
    {
        // The flag goes up before the count is read, while a value change raises the count before
        // it reads the flag. Whatever the timing, at least one side sees the other; swapping
        // either pair would let a change walk the array during an edit.
        macro.editing = true;

        // Waits for changes already walking the array. The outermost scope must not be opened from
        // code called by parameterValueChanged or parameterGestureChanged on the same thread,
        // because that caller's own count would keep this loop running forever.
        while (macro.activeReaders.load() > 0)
            std::this_thread::yield();
    }
}

MacroParameter::ScopedAssignmentsEdit::~ScopedAssignmentsEdit()
{
    if (--macro.editDepth == 0)
    {
        macro.editing = false;

        // A change that found the edit under way marks itself missed before it leaves: once
        // no change is under way, every one that was kept out is marked.
        while (macro.activeReaders.load() > 0)
            std::this_thread::yield();

        // The exchange clears the mark, so any number of missed changes leads to one pass, made
        // with the value the macro holds now.
        if (macro.missedValue.exchange (false))
            macro.applyToAssignments (macro.getValue());
    }
}

//==============================================================================
juce::NormalisableRange<float> MacroParameter::getDefaultRange() { return { 0.0f, 100.0f, 0.01f, 1.0f }; }

juce::String MacroParameter::makeDefaultName (int macroIndex)
{
    // Index 0 gives "Macro 01" and index 11 gives "Macro 12".
    return "Macro " + juce::String (macroIndex + 1).paddedLeft ('0', 2);
}

MacroParameter::MacroParameter (juce::AudioProcessor& owner, FxRack::RackContext& rackToUse, int macroIndex,
                                const juce::ParameterID& id)
    : juce::RangedAudioParameter (id, makeDefaultName (macroIndex)),
      ownerProcessor (owner),
      rack (rackToUse),
      index (macroIndex),
      defaultName (makeDefaultName (macroIndex)),
      range (getDefaultRange()),
      knobRange (0.0, 100.0, 0.01, 1.0)
{
    nameParameter = std::make_unique<FxRack::NameParameter> (*this);
    nameParameter->setNames (juce::StringArray (defaultName));
    // Qualified because MacroAssignment has an addListener too. Without this registration no
    // notified value change would reach the targets.
    juce::AudioProcessorParameter::addListener (this);
}

MacroParameter::~MacroParameter()
{
    // Cancelled before the assignments go, because the deferred call walks them.
    targetNotifications.cancel();
    // From here on weak references to this macro give null, which is what a rename posted by
    // setName checks before it touches the macro.
    masterReference.clear();

    {
        const ScopedAssignmentsEdit edit (*this);
        assignmentIndex.clear();

        // Targets may be gone already: their listeners are not touched here.
        while (! assignments.isEmpty())
            assignments.removeLast();
    }

    nameParameter.reset();
}

//==============================================================================
void MacroParameter::setValue (float newValue)
{
    // Stored values stay inside [0, 1]; a value that is not a number gives the default.
    value = std::isnan (newValue) ? getDefaultValue() : juce::jlimit (0.0f, 1.0f, newValue);
}

float MacroParameter::getDefaultValue() const
{
    double plain = 0.0;

    switch (type)
    {
        case knob: plain = initialKnobValue; break;
        case list: plain = initialListItemIndex; break;
        case button: plain = initialButtonValue ? 1.0 : 0.0; break;
        default: break;
    }

    // The stored default may lie outside the current range. With three list items the range is 0
    // to 2, so an initial index of 7 becomes 2 and the default is 1.0.
    plain = juce::jlimit ((double) range.start, (double) range.end, plain);
    return range.convertTo0to1 ((float) plain);
}

juce::String MacroParameter::getName (int maximumStringLength) const
{
    // The name lives in the name parameter, which does not exist yet while the base classes are
    // being constructed.
    if (nameParameter == nullptr)
        return {};

    return nameParameter->getText (nameParameter->getValue(), maximumStringLength);
}

juce::String MacroParameter::getLabel() const
{
    // A knob with sides carries its unit in its value texts ("L20 %", "C").
    return type == knob && knobSides.get().isEmpty() ? unit.get() : juce::String();
}

int MacroParameter::getNumSteps() const
{
    if (type == button)
        return 2;

    if (type == list)
        return listItems.size();

    if (knobRange.interval > 0.0)
    {
        // Both ends count: 0 to 100 in steps of 0.01 gives 10001. The limit is checked in double
        // because converting a number too large for int is undefined. An interval of 0 means a
        // continuous knob and skips this.
        const auto steps = (knobRange.end - knobRange.start) / knobRange.interval + 1.0;
        return steps < (double) std::numeric_limits<int>::max() ? (int) steps : std::numeric_limits<int>::max();
    }

    return std::numeric_limits<int>::max();
}

bool MacroParameter::isDiscrete() const { return type == list || type == button; }

namespace
{
    /** A knob's value as text: the number with the macro's decimals. */
    juce::String knobNumber (double plain, int decimals)
    {
        // juce::String takes 0 decimals to mean as many digits as needed, so whole numbers are
        // rounded first: 12.6 gives "13".
        return decimals > 0 ? juce::String (plain, decimals) : juce::String (juce::roundToInt (plain));
    }

    /** A typed number: an optional sign, digits with one decimal point (or comma), then
        optionally the unit and "k" for thousands before it ("1k", "1.5 kHz", "-6dB"). */
    std::optional<double> readTypedNumber (juce::String text, const juce::String& unit)
    {
        text = text.trim();

        // The unit has to go before the "k" is looked for. With the unit "Hz", "1.5 kHz" becomes
        // "1.5 k", then "1.5" with a factor of 1000, so 1500.
        if (unit.isNotEmpty() && text.endsWithIgnoreCase (unit.trim()))
            text = text.dropLastCharacters (unit.trim().length()).trimEnd();

        double factor = 1.0;

        if (text.endsWithIgnoreCase ("k"))
        {
            factor = 1000.0;
            text = text.dropLastCharacters (1).trimEnd();
        }

        // The sign moves into the factor, so "-1k" is 1 times -1000. What remains must be digits
        // and a point, which means a second sign is refused below.
        if (text.startsWithChar ('+') || text.startsWithChar ('-'))
        {
            if (text.startsWithChar ('-'))
                factor = -factor;

            text = text.substring (1).trimStart();
        }

        // A comma counts as the decimal point only when it is the only one and there is no point:
        // "1,5" is 1.5 and "1,000" is 1. "1,000.5" keeps its comma and is refused by the next
        // check.
        if (! text.contains (".") && text.indexOfChar (',') == text.lastIndexOfChar (','))
            text = text.replaceCharacter (',', '.');

        // Checked in full because getDoubleValue would read the start of a malformed text, or give
        // 0, instead of failing. A lone "." is refused for having no digit.
        if (text.isEmpty() || ! text.containsOnly ("0123456789.") || ! text.containsAnyOf ("0123456789")
            || text.indexOfChar ('.') != text.lastIndexOfChar ('.'))
            return std::nullopt;

        return factor * text.getDoubleValue();
    }

    /** The side a typed text names at its start or its end, with the rest of the text:
        -1 left, 0 centre, 1 right; none when it names no side. */
    std::optional<std::pair<int, juce::String>> readSide (const juce::String& text, const juce::StringArray& sides)
    {
        const auto trimmed = text.trim();

        for (int side = 0; side < sides.size(); ++side)
        {
            const auto name = sides[side].trim();

            // Every text starts with an empty string, so a side without a name would match
            // anything.
            if (name.isEmpty())
                continue;

            // Sides are tried in the order left, centre, right, and the start of the text before
            // its end. With "L,C,R", "L20" gives -1 and "20", while "20 R" gives 1 and "20 ",
            // whose space the caller trims.
            if (trimmed.startsWithIgnoreCase (name))
                return std::pair<int, juce::String> { side - 1, trimmed.substring (name.length()) };

            if (trimmed.endsWithIgnoreCase (name))
                return std::pair<int, juce::String> { side - 1, trimmed.dropLastCharacters (name.length()) };
        }

        return std::nullopt;
    }

    // Splits "L,C,R" into its three texts. Any other number of parts gives an empty array, which
    // callers treat as a knob without sides.
    juce::StringArray sidesOf (const juce::String& text)
    {
        juce::StringArray sides;
        sides.addTokens (text, ",", {});
        return sides.size() == 3 ? sides : juce::StringArray();
    }
}

juce::String MacroParameter::getText (float normalisedValue, int) const
{
    const auto plain = range.convertFrom0to1 (normalisedValue);

    switch (type)
    {
        case list:
            if (listItems.isEmpty())
                return {};
            // A list is handled as having at least two entries, as in updateRange, so with a
            // single item the entry found can be 1 and is limited to item 0.
            return listItems[juce::jmin (listItems.size() - 1,
                                         macroEntryForValue (normalisedValue, juce::jmax (2, listItems.size())))];

        case button: return macroEntryForValue (normalisedValue, 2) == 1 ? onText.get() : offText.get();

        case knob:
        {
            const auto sides = sidesOf (knobSides.get());

            if (sides.isEmpty())
                return knobNumber (plain, numDecimals);

            // The number is rounded first: a value that shows as 0 is the centre.
            const auto magnitude = knobNumber (std::abs (plain), numDecimals);

            // With 2 decimals, -0.004 turns into "0.00" and shows the centre text rather than a
            // left side with a zero.
            if (magnitude.getDoubleValue() == 0.0)
                return sides[1];

            const auto unitText = unit.get();
            // The side text replaces the minus sign: -20 with 1 decimal and the unit "%" shows as
            // "L20.0 %".
            return sides[plain < 0.0f ? 0 : 2] + magnitude + (unitText.isNotEmpty() ? " " + unitText : juce::String());
        }

        default: return juce::String (plain);
    }
}

std::optional<float> MacroParameter::typedValue (const juce::String& text) const
{
    switch (type)
    {
        case knob:
        {
            auto number = text.trim();
            std::optional<double> plain;

            if (const auto sides = sidesOf (knobSides.get()); ! sides.isEmpty())
            {
                if (const auto side = readSide (number, sides))
                {
                    const auto rest = side->second.trim();

                    if (side->first == 0)
                    {
                        // The centre stands alone or with a zero, as in "C" or "C 0". "C5"
                        // contradicts itself and is refused.
                        if (rest.isEmpty())
                            plain = 0.0;
                        else if (const auto n = readTypedNumber (rest, unit.get()); n.has_value() && *n == 0.0)
                            plain = 0.0;
                    }
                    else if (const auto n = readTypedNumber (rest, unit.get()))
                    {
                        // The side alone decides the sign, so "L20" and "L-20" both give -20.
                        plain = side->first * std::abs (*n);
                    }

                    // A text that names a side but has no usable number ends here and is not tried
                    // again as a plain number.
                    if (! plain.has_value())
                        return std::nullopt;
                }
            }

            // Reached for a knob without sides, and also for one with sides when the text names
            // none, so "-20" still works there.
            if (! plain.has_value())
                plain = readTypedNumber (number, unit.get());

            if (! plain.has_value() || ! std::isfinite (*plain))
                return std::nullopt;

            // A number beyond the range is limited, not refused: 150 on a knob from 0 to 100 gives
            // 1.0. The limit is applied in double, before the narrowing to float.
            return range.convertTo0to1 ((float) juce::jlimit ((double) range.start, (double) range.end, *plain));
        }

        case list:
        {
            auto item = listItems.indexOf (text);

            // The exact match comes first so that items differing only in case can still be told
            // apart. Only then are case and outer spaces ignored.
            if (item < 0)
                item = listItems.indexOf (text.trim(), true);

            // Blank text is refused even where it matches an item, as it would with the two empty
            // items a macro starts with.
            if (item < 0 || text.trim().isEmpty())
                return std::nullopt;

            // The item's index is its plain value: item 1 of three gives 0.5.
            return range.convertTo0to1 ((float) item);
        }

        case button:
        {
            // Tested before the off text, so if both texts are the same the result is on.
            if (text.trim().equalsIgnoreCase (onText.get().trim()))
                return 1.0f;

            if (text.trim().equalsIgnoreCase (offText.get().trim()))
                return 0.0f;

            return std::nullopt;
        }

        default: return std::nullopt;
    }
}

float MacroParameter::getValueForText (const juce::String& text) const
{
    if (const auto v = typedValue (text))
        return *v;

    // A button reads anything but its on text as off; the other types keep their value.
    return type == button ? 0.0f : getValue();
}

//==============================================================================
MacroAssignableParameter* MacroParameter::getAssignment (juce::RangedAudioParameter* target) const
{
    // The map must hold the same links as the array, so code that adds or removes one has to
    // update both.
    const auto it = assignmentIndex.find (target);
    return it != assignmentIndex.end() ? it->second : nullptr;
}

// Virtual, so a subclass can supply its own kind of link. addAssignment passes the result on to
// the owned array.
std::unique_ptr<MacroAssignableParameter>
MacroParameter::createAssignableParameter (juce::RangedAudioParameter* target, juce::AudioProcessor* targetProcessor)
{
    return std::make_unique<MacroAssignableParameter> (*this, target, targetProcessor);
}

MacroAssignableParameter* MacroParameter::addAssignment (juce::RangedAudioParameter* target,
                                                         juce::AudioProcessor* targetProcessor)
{
    if (target == nullptr)
        return nullptr;

    // A target has at most one link per macro. Adding it again returns the first one and registers
    // no second listener.
    if (auto* existing = getAssignment (target))
        return existing;

    auto assignment = createAssignableParameter (target, targetProcessor);
    auto* added = assignment.get();

    if (type == list || type == button)
    {
        // The map needs one entry per list item, or two for a button, before the defaults are
        // filled in. The link is not in the array yet, so no value change can read it half filled.
        assignment->listMap.resize (type == list ? listItems.size() : 2);
        assignment->fillDefaultListMap();
    }

    {
        // Growing the list moves it: no value change may read it meanwhile.
        const ScopedAssignmentsEdit edit (*this);
        assignments.add (assignment.release());
        assignmentIndex[target] = added;
    }

    target->addListener (&targetListener);
    // Has to follow the end of the edit scope. Inside it, the value push would only be marked as
    // missed; here the new target gets the macro's value before the type listeners are told.
    sendAssignmentsChanged();

    // Comes last, so listeners of the target find the link already in place. A target that already
    // names this macro is not notified again.
    if (auto* targetAssignment = dynamic_cast<MacroAssignment*> (target))
        if (targetAssignment->getAssignedMacro() != this)
            targetAssignment->setAssignedMacro (this);

    return added;
}

void MacroParameter::detachFromTarget (MacroAssignableParameter& assignment)
{
    auto* target = assignment.getTarget();
    target->removeListener (&targetListener);

    if (auto* targetAssignment = dynamic_cast<MacroAssignment*> (target))
        if (targetAssignment->getAssignedMacro() != nullptr)
            targetAssignment->setAssignedMacro (nullptr);
}

void MacroParameter::removeAssignment (juce::RangedAudioParameter* target, juce::AudioProcessor*, bool notify)
{
    auto* assignment = getAssignment (target);

    if (assignment == nullptr)
        return;

    target->removeListener (&targetListener);

    // Keeps the link alive until the function returns. The map still points to it while the
    // target's listeners run below, and its deletion stays out of the edit scope, where value
    // changes are held off.
    std::unique_ptr<MacroAssignableParameter> removed;

    {
        const ScopedAssignmentsEdit edit (*this);
        removed.reset (assignments.removeAndReturn (assignments.indexOf (assignment)));
    }

    if (auto* targetAssignment = dynamic_cast<MacroAssignment*> (target))
        if (targetAssignment->getAssignedMacro() != nullptr)
            targetAssignment->setAssignedMacro (nullptr);

    assignmentIndex.erase (target);

    if (notify)
        sendAssignmentsChanged();
}

void MacroParameter::removeAllAssignments()
{
    // Cleared before the targets are detached: a listener that reacts by calling removeAssignment
    // then finds no link and returns, leaving the array unchanged under the loop below.
    assignmentIndex.clear();

    for (auto* assignment : assignments)
        detachFromTarget (*assignment);

    // The edit scope covers only a swap, which keeps it short. The links are deleted after the
    // type listeners have been told.
    juce::OwnedArray<MacroAssignableParameter> detached;

    {
        const ScopedAssignmentsEdit edit (*this);
        detached.swapWith (assignments);
    }

    sendAssignmentsChanged();

    while (! detached.isEmpty())
        detached.removeLast();
}

void MacroParameter::sendAssignmentsChanged()
{
    // Called directly so that only the assignments get the value; a real notification would also
    // reach the host and other listeners. The index is not used, hence -1.
    parameterValueChanged (-1, getValue());
    typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    typeListeners.call ([this] (TypeListener& l) { l.macroAssignmentsChanged (this); });
}

bool MacroParameter::isUsedInFinalProduct() const
{
    static const juce::Identifier parameterProperty { "parameter" };
    // Whether a macro counts as used depends on a canvas node whose "parameter" property holds
    // this macro's ID. Its assignments play no part.
    return rack.getParameterManager().getCanvasState().guiTreeHasNodeWithProperty (parameterProperty, getParameterID());
}

void MacroParameter::markTargetAssigned (juce::RangedAudioParameter* target, juce::AudioProcessor* owner)
{
    if (target == nullptr)
        return;

    // Rack parameters hold their macro index themselves, while module parameters are marked
    // through a helper. In both cases the link must exist already, because applyValueToAssignment
    // does nothing without one.
    if (auto* rackParameter = dynamic_cast<FxRack::MappableNonModuleParameterBase*> (target))
    {
        rackParameter->macroIndex = index;
        rackParameter->notifyMappingListeners();
        applyValueToAssignment (target);
        return;
    }

    FxRack::setModuleParameterAssignedToMacro (target, owner, index);
    applyValueToAssignment (target);
    FxRack::syncCppModuleUiParameterValue (target, owner);
}

void MacroParameter::applyValueToAssignment (juce::RangedAudioParameter* target)
{
    auto* assignment = getAssignment (target);

    if (assignment == nullptr)
        return;

    const auto v = juce::jlimit (0.0f, 1.0f, getValue());
    // Listeners that the target calls during this must see isApplyingValueOnThisThread return
    // true.
    const ScopedApplying applying;

    if (type == list || type == button)
        assignment->applyDiscreteValue (v);
    else
        assignment->applyKnobValue (*this, v);
}

//==============================================================================
void MacroParameter::applyToAssignments (float newValue) noexcept
{
    // The caller keeps the array stable: either it has raised activeReaders and found no edit
    // under way, or it is the editing thread itself, as at the end of ScopedAssignmentsEdit.
    const ScopedApplying applying;
    const auto v = juce::jlimit (0.0f, 1.0f, newValue);
    const bool discrete = type == list || type == button;

    for (auto* assignment : assignments)
    {
        if (discrete)
            assignment->applyDiscreteValue (v);
        else
            assignment->applyKnobValue (*this, v);
    }
}

void MacroParameter::parameterValueChanged (int, float newValue)
{
    // A repetition for the listeners of a change this macro already applied.
    if (Platform::ScopedParameterEcho::isActive())
        return;

    // Raised before the flag is read. In the other order an edit could start between the two and
    // find no change to wait for.
    ++activeReaders;

    if (editing.load())
    {
        // Marked before this change stops counting as under way: the edit's end waits for
        // that, then applies the macro's newest value.
        missedValue = true;
        --activeReaders;
        return;
    }

    applyToAssignments (newValue);
    --activeReaders;
}

void MacroParameter::deliverTargetNotifications()
{
    // Message thread, where the assignments are edited: no reader count is needed. The
    // targets' listeners know that a macro drove the change, and that it is applied.
    const ScopedApplying applying;
    // When a target is itself a macro, its parameterValueChanged returns early under this echo and
    // does not apply the same value again.
    const Platform::ScopedParameterEcho echo;

    for (auto* assignment : assignments)
        assignment->deliverPendingTargetNotification();
}

void MacroParameter::parameterGestureChanged (int, bool starting)
{
    // Counted like a value change, so an edit waits until the loop has finished with the array.
    ++activeReaders;

    if (! editing.load())
    {
        for (auto* assignment : assignments)
        {
            // Gestures go only to targets that were assigned together with their processor.
            if (auto* target = assignment->getTarget();
                target != nullptr && assignment->getTargetProcessor() != nullptr)
            {
                if (starting)
                    target->beginChangeGesture();
                else
                    target->endChangeGesture();
            }
        }
    }

    --activeReaders;
}

//==============================================================================
void MacroParameter::updateRange()
{
    switch (type)
    {
        case knob:
            range = juce::NormalisableRange<float> ((float) knobRange.start, (float) knobRange.end,
                                                    (float) knobRange.interval, (float) knobRange.skew, false);
            break;
        case list:
            // Five items give 0 to 4 in steps of 1. At least two entries are assumed because a
            // range from 0 to 0 could not be normalised.
            range = juce::NormalisableRange<float> (0.0f, (float) (juce::jmax (listItems.size(), 2) - 1), 1.0f, 1.0f);
            break;
        case button: range = juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f, 1.0f); break;
        default: range = getDefaultRange(); break;
    }

    // The host is told because steps and texts may differ now. The normalised value stays as it
    // was, so its plain value can move: 0.5 on a linear knob is 50 in a range of 0 to 100, but 5
    // in a range of 0 to 10.
    ownerProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

void MacroParameter::updateListMapSizes()
{
    if (type != list && type != button)
        return;

    const int n = type == list ? listItems.size() : 2;
    bool resized = false;

    {
        const ScopedAssignmentsEdit edit (*this);

        for (auto* assignment : assignments)
        {
            if (assignment->listMap.size() != n)
            {
                const auto oldSize = assignment->listMap.size();
                assignment->listMap.resize (n);

                // Entries that already existed keep their values. Growing from 3 to 5 items sets
                // entries 3 and 4 to 0, whereas a new link gets its map from fillDefaultListMap.
                for (int i = oldSize; i < n; ++i)
                    assignment->listMap.set (i, 0.0f);

                resized = true;
            }
        }
    }

    if (resized)
    {
        // Done after the scope has closed, since inside it the value would only be marked as
        // missed. Maps that already had the right size cause no notification.
        parameterValueChanged (-1, getValue());
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }
}

void MacroParameter::setName (const juce::StringArray& names)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (nameParameter != nullptr)
            nameParameter->setNames (names);

        ownerProcessor.updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
        return;
    }

    // The names are copied into the posted call, which runs this method again on the message
    // thread and so takes the branch above. If the macro is gone by then, the weak reference is
    // null and the rename is dropped.
    juce::WeakReference<MacroParameter> weakThis (this);
    juce::MessageManager::callAsync ([weakThis, names] {
        if (auto* macro = weakThis.get())
            macro->setName (names);
    });
}

} // namespace Quorvex
