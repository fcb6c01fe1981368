/*
 * Holds a macro's possible names and picks one by a normalised value. setValue only stores the
 * value; on the message thread it also schedules handleAsyncUpdate, which works out the picked
 * name and announces it if it differs from the last one. A linked assignment of another macro can
 * drive the value, and unlinking freezes the name shown. Two spin locks guard the list and the
 * shown name separately, and listeners are called with neither held.
 */
#include "macros/NameParameter.h"

#include "platform/MessageThread.h"

namespace Quorvex::FxRack
{

juce::String NameParameter::makeParameterId (const juce::String& macroId) { return macroId + "_name"; }

juce::String NameParameter::makeParameterName (const juce::String& macroId)
{
    // An id ending in 4 gives "Macro 05 Name", as ids count from 0 and the names from 1.
    const auto number = macroId.getTrailingIntValue();
    return "Macro " + juce::String (number + 1).paddedLeft ('0', 2) + " Name";
}

NameParameter::NameParameter (MacroParameter& owningMacro)
    : juce::RangedAudioParameter (juce::ParameterID (makeParameterId (owningMacro.getParameterID()), 0),
                                  makeParameterName (owningMacro.getParameterID())),
      macro (owningMacro)
{
}

NameParameter::~NameParameter()
{
    // A pending update would otherwise call into the deleted object.
    cancelPendingUpdate();

    if (auto* assignment = link.get())
    {
        // The link is cleared before the other macro drops the assignment, so a call to
        // setLinkedAssignment (nullptr) made during the removal returns at its first test.
        link = nullptr;
        linked = false;
        assignment->getMacro().removeAssignment (this, nullptr);
    }
}

void NameParameter::setValue (float newValue)
{
    value = newValue;

    // Off the message thread (a host automating the linked macro on the audio thread) an
    // asynchronous update would post a message, which locks and writes to the message
    // queue: the linked macro's assignment has the name announced from the message thread.
    if (Platform::isMessageThread())
        triggerAsyncUpdate();
}

void NameParameter::announceShownName() { triggerAsyncUpdate(); }

int NameParameter::getNumSteps() const
{
    const juce::SpinLock::ScopedLockType sl (namesLock);
    return names.size();
}

juce::String NameParameter::getText (float v, int maximumStringLength) const
{
    if (maximumStringLength < 1)
        return {};

    juce::String text;

    {
        const juce::SpinLock::ScopedLockType sl (namesLock);
        const auto n = names.size();
        // The value is spread over the gaps between names: with three names 0.5 gives position 1,
        // the middle one; with two it gives 0.5, which rounds to 0, the first. A NaN or a position
        // outside the list gives an empty text.
        const auto position = n < 2 ? 0.0f : (float) (n - 1) * v;
        // Halves go to the even neighbour.
        const auto i = std::isfinite (position) ? (int) std::nearbyint (position) : -1;

        if (i >= 0 && i < n)
            text = names[i];
    }

    return text.substring (0, maximumStringLength);
}

float NameParameter::getValueForText (const juce::String& text) const
{
    const juce::SpinLock::ScopedLockType sl (namesLock);
    const auto n = names.size();

    if (n < 2)
        return 0.0f;

    return (float) names.indexOf (text) / (float) (n - 1);
}

juce::StringArray NameParameter::getNames() const
{
    const juce::SpinLock::ScopedLockType sl (namesLock);
    return names;
}

juce::String NameParameter::getShownName() const
{
    const juce::SpinLock::ScopedLockType sl (shownNameLock);
    return shownName;
}

void NameParameter::setNames (const juce::StringArray& newNames)
{
    juce::StringArray replaced (newNames);

    {
        const juce::SpinLock::ScopedLockType sl (namesLock);

        if (names == newNames)
            return;

        // Swapping keeps the lock short: the old names leave in the local array and are freed
        // after the lock is released.
        names.swapWith (replaced);
    }

    const auto n = (float) newNames.size();
    // Three names give a range of 0 to 2. One name would give an empty range, which
    // NormalisableRange does not accept, hence the lower limit of 0.1.
    range = juce::NormalisableRange<float> (0.0f, juce::jmax (n - 1.0f, 0.1f), 1.0f, 1.0f, false);

    if (auto* assignment = link.get())
        assignment->getMacro().callTypeListeners (
            [this] (MacroParameter::TypeListener& l) { l.linkedMacroNamesChanged (&macro); });

    macro.callTypeListeners ([this] (MacroParameter::TypeListener& l) { l.macroNamesChanged (&macro); });
}

void NameParameter::setLinkedAssignment (MacroAssignableParameter* assignment)
{
    // The link is weak and can turn null by itself while linked is still true. Comparing both lets
    // an unlink go through in that case, so the names are still cut down.
    if (assignment == link.get() && (assignment != nullptr) == linked)
        return;

    const auto shown = getText (getValue(), 255);
    link = assignment;
    linked = assignment != nullptr;

    const bool nowLinked = linked;
    macro.callTypeListeners ([nowLinked] (MacroParameter::TypeListener& l) { l.macroNameLinkChanged (nowLinked); });

    // After an unlink the list holds just the name that was shown, so the value left by the other
    // macro no longer matters.
    if (! linked)
        setNames (juce::StringArray (shown));
}

void NameParameter::handleAsyncUpdate()
{
    const auto text = getText (getValue(), 255);

    {
        const juce::SpinLock::ScopedLockType sl (shownNameLock);

        // Several values set in a row can end on the same name, and then neither the listeners nor
        // the host hear anything.
        if (text == shownName)
            return;

        shownName = text;
    }

    macro.callTypeListeners ([this] (MacroParameter::TypeListener& l) { l.macroNameChanged (&macro); });
    macro.getOwnerProcessor().updateHostDisplay (juce::AudioProcessor::ChangeDetails().withParameterInfoChanged (true));
}

} // namespace Quorvex::FxRack
