#pragma once

#include "modules/api/CppModuleRecords.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

namespace Quorvex::CppFx
{

//==============================================================================
/**
    One row of a module's parameter table, written by named fields so that a table reads
    at a glance:

        slider ("compressor/release", "Release", "ms").range (1.0, 3000.0, 0.01).defaultValue (30.0)
            .order (5).skewCentre (500.0),
        list ("compressor/mode", "Mode", { "Peak", "Rms" }).order (8),
        toggle ("eqPeakV2/linearPhase", "Linear Phase").order (3),

    A slider gives its range. A list runs over its choices (0 to the number of choices - 1,
    step 1); a toggle from 0 to 1 with the choices "Off" and "On" unless it names its own.
    A field left out is zero, empty or off: default value 0, order 0, no style key, no
    skew, no latency role, shown.

    Every step is constexpr and returns a new builder, so a table of rows is filled at
    compile time, before any code that reads it runs.
*/
class ParameterRowBuilder
{
    // Defined before the steps that use it: clang evaluates a step at compile time only
    // once the template it calls has been defined.
    template <typename Field>
    constexpr ParameterRowBuilder with (Field CppModuleParameterRow::*field, Field value) const noexcept
    {
        auto b = *this;
        b.row.*field = value;
        return b;
    }

public:
    constexpr ParameterRowBuilder (const char* style, const char* paramId, const char* name, const char* unit) noexcept
    {
        row.paramId = paramId;
        row.name = name;
        row.unit = unit;
        row.style = style;
        row.styleKey = "";
    }

    constexpr ParameterRowBuilder range (double minimum, double maximum, double step) const noexcept
    {
        return with (&CppModuleParameterRow::minimum, minimum)
            .with (&CppModuleParameterRow::maximum, maximum)
            .with (&CppModuleParameterRow::step, step);
    }

    constexpr ParameterRowBuilder defaultValue (double value) const noexcept
    {
        return with (&CppModuleParameterRow::defaultValue, value);
    }

    /** The widget's place in the editor's layout (-1: placed by no order). */
    constexpr ParameterRowBuilder order (int32_t position) const noexcept
    {
        return with (&CppModuleParameterRow::order, position);
    }

    /** The widget's look within its style ("knobCenterFill", "valueBox", ...). */
    constexpr ParameterRowBuilder styleKey (const char* key) const noexcept
    {
        return with (&CppModuleParameterRow::styleKey, key);
    }

    /** Skews the control so that this value sits at its middle. */
    constexpr ParameterRowBuilder skewCentre (double centre) const noexcept
    {
        return unskewedCentre (centre).with (&CppModuleParameterRow::hasSkewCentre, true);
    }

    /** Records a centre value without skewing the control. */
    constexpr ParameterRowBuilder unskewedCentre (double centre) const noexcept
    {
        return with (&CppModuleParameterRow::skewCentre, centre);
    }

    /** What the value means for the node's latency (a `CppModuleLatencyRole`). */
    constexpr ParameterRowBuilder latencyRole (int32_t role) const noexcept
    {
        return with (&CppModuleParameterRow::latencyRole, role);
    }

    /** Kept out of the editor and the host's parameter list. */
    constexpr ParameterRowBuilder hidden() const noexcept { return with (&CppModuleParameterRow::isHidden, true); }

    /** The choices' texts, in value order; at most `cppModuleMaxChoices`. */
    constexpr ParameterRowBuilder choices (std::initializer_list<const char*> texts) const noexcept
    {
        return choices (texts.begin(), texts.size());
    }

    /** The same, `numTexts` of them from `texts`. */
    constexpr ParameterRowBuilder choices (const char* const* texts, size_t numTexts) const noexcept
    {
        auto b = *this;
        int i = 0;

        for (size_t k = 0; k < numTexts; ++k)
            if (i < cppModuleMaxChoices)
                b.row.choices[i++] = texts[k];

        for (; i < cppModuleMaxChoices; ++i)
            b.row.choices[i] = nullptr;

        return b;
    }

    constexpr operator CppModuleParameterRow() const noexcept { return row; }

private:
    CppModuleParameterRow row {};
};

/** A continuous control; give its range. */
constexpr ParameterRowBuilder slider (const char* paramId, const char* name, const char* unit = "") noexcept
{
    return ParameterRowBuilder ("slider", paramId, name, unit);
}

/** A choice among named items, valued 0 to the number of items - 1. */
constexpr ParameterRowBuilder list (const char* paramId, const char* name,
                                    std::initializer_list<const char*> items) noexcept
{
    return ParameterRowBuilder ("list", paramId, name, "")
        .choices (items)
        .range (0.0, (double) items.size() - 1.0, 1.0);
}

/** The same, its items an array that several tables share. */
template <size_t numItems> constexpr ParameterRowBuilder list (const char* paramId, const char* name,
                                                               const char* const (&items)[numItems]) noexcept
{
    return ParameterRowBuilder ("list", paramId, name, "")
        .choices (items, numItems)
        .range (0.0, (double) numItems - 1.0, 1.0);
}

/** A switch valued 0 (off) or 1 (on). */
constexpr ParameterRowBuilder toggle (const char* paramId, const char* name,
                                      std::initializer_list<const char*> states = { "Off", "On" }) noexcept
{
    return ParameterRowBuilder ("toggle", paramId, name, "").choices (states).range (0.0, 1.0, 1.0);
}

} // namespace Quorvex::CppFx
