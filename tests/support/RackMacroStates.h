#pragma once

#include "macros/MacroParameter.h"
#include "shell/TheDrovaneProcessor.h"

/*  The states of the built-in rack that renders are measured and compared in, set through
    its host macros (on the message thread, before preparing). Used by tests and benchmarks.
*/
namespace QeltaTest
{
    /** Sets the host macro of that name to a normalised value; false when there is none. */
    inline bool setMacro (Quorvex::TheDrovaneProcessor& processor, const juce::String& name, float normalised)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* macro = dynamic_cast<Quorvex::MacroParameter*> (parameter))
                if (macro->getName (64) == name)
                {
                    macro->setValueNotifyingHost (normalised);
                    return true;
                }

        return false;
    }

    enum class RackMacroState
    {
        defaults,           // every macro at its initial value
        everythingOn,       // "Verb + Echo + Double", every effect button, Room Control, Tighten, Smooth, Shimmer 50 %
        verbEchoDoubleWithPlateAndThrow,
        crunch              // the initial values but the style: Crunch, the most driven one
    };

    /** Sets the macros of a state; returns the name of a macro that was not found, or an
        empty string. */
    inline juce::String applyRackMacroState (Quorvex::TheDrovaneProcessor& processor, RackMacroState state)
    {
        juce::String missing;
        const auto set = [&] (const char* name, float normalised)
        {
            if (! setMacro (processor, name, normalised))
                missing = name;
        };

        if (state == RackMacroState::defaults)
            return missing;

        if (state == RackMacroState::crunch)
        {
            set ("Style", 6.25f / 7.0f); // the seventh of eight items
            return missing;
        }

        set ("Space", 1.0f);   // "Verb + Echo + Double", the last item

        if (state == RackMacroState::everythingOn)
        {
            for (auto* name : { "Plate", "Throw", "Chorus", "Flanger", "Phaser", "Octave", "Room Control", "Tighten", "Smooth" })
                set (name, 1.0f);

            set ("Shimmer", 0.5f);
        }
        else
        {
            set ("Plate", 1.0f);
            set ("Throw", 1.0f);
        }

        return missing;
    }
}
