/*
 * Translates the fixed-size records a module type gives of itself into the strings, arrays and
 * flags the module editor works with. The type's information record supplies names, channels and
 * oversampling choices, and a module instance, when there is one, supplies the parameter elements
 * and tool tips. Counts taken from the records are limited to their arrays' capacities before they
 * are used as loop bounds, and empty texts are mostly dropped or replaced. The results own copies
 * of the texts, so they do not depend on the module or the record afterwards.
 */
#include "module-host/ModuleUiInfo.h"

#include "module-host/CppModuleFactory.h"

#include <cmath>

namespace Quorvex::FxRack
{

namespace
{
    juce::String textOf (const char (&field)[cppModuleTextSize]) { return juce::String::fromUTF8 (field); }

    bool isPowerOfTwoFactor (int factor)
    {
        // Rounds the logarithm and shifts back: 8 gives 3 and 8 again, so it passes; 6 gives 2.58,
        // rounded to 3, and 8 is not 6. The test for more than 1 comes first, so the logarithm is
        // not taken of zero or a negative factor.
        return factor > 1 && factor == (1 << (int) std::lround (std::log2 ((double) factor)));
    }
}

//==============================================================================
ModuleUiElementInfo ModuleUiElementInfo::fromParameterInfo (int index, const CppModuleParameterInfo& info)
{
    ModuleUiElementInfo element;
    element.isValid = true;
    element.parameterIndex = index;
    element.name = textOf (info.name);
    element.id = textOf (info.paramId);
    element.label = element.name;
    element.unit = textOf (info.unit);
    element.order = info.order;

    element.rangeStart = info.minimum;
    // A maximum below the minimum gives a range of zero length at the minimum instead of a
    // reversed one.
    element.rangeEnd = juce::jmax (info.minimum, info.maximum);
    element.defaultValue = info.defaultValue;
    element.step = info.step;
    // Counts the values including both ends, hence the + 1. Rounding absorbs the error of a
    // single-precision step: 0 to 1 in steps of 0.1f gives about 10.9999999, which must become 11
    // and not be cut to 10. A step of zero or less means no steps and also avoids the division by
    // zero.
    element.stepCount =
        info.step > 0.0f
            ? (int) std::nearbyint (((double) info.maximum - (double) info.minimum) / (double) info.step + 1.0)
            : 0;

    for (int i = 0; i < juce::jmin ((int) info.numChoices, cppModuleMaxChoices); ++i)
        if (const auto choice = textOf (info.choices[i]); choice.isNotEmpty())
            element.choices.add (choice);

    const auto style = textOf (info.style);
    const auto isSwitchStyle = style == "toggle" || style == "button" || style.isEmpty();

    // A parameter is discrete when it names choices, or when it is a plain switch: 0 to 1 in steps
    // of 1, with a toggle, button or empty style and no alternative text. With another style the
    // same range is no choice unless it names some.
    element.isChoice = ! element.choices.isEmpty()
                    || (info.hasAlternativeText == 0 && info.minimum == 0.0f && info.step == 1.0f
                        && info.maximum == 1.0f && isSwitchStyle);

    // Only a switch gets here without choices; its two texts match the values 0 and 1.
    if (element.isChoice && element.choices.isEmpty())
        element.choices = { "Off", "On" };

    // A button style or an unknown one falls through to plain.
    element.widgetKind = style == "toggle" ? WidgetKind::toggle
                       : style == "list"   ? WidgetKind::list
                                           : WidgetKind::plain;

    element.visible = element.shown = (info.isHidden == 0);
    element.hidden = ! element.visible;
    element.auxiliaryFlag = info.auxiliaryFlag != 0;

    if (const auto key = textOf (info.styleKey); key.isNotEmpty())
    {
        element.hasStyleKey = true;
        element.styleKey = key;
    }

    if (info.hasSkewCentre != 0)
    {
        element.hasSkewCentre = true;
        element.skewCentre = info.skewCentre;
    }

    // The flag alone is not enough: without a name there is no component for
    // requestsEditorComponent to compare with.
    if (const auto alternative = textOf (info.alternativeText);
        info.hasAlternativeText != 0 && alternative.isNotEmpty())
    {
        element.hasAlternativeText = true;
        element.alternativeText = alternative;
    }

    if (info.numVisibilityEntries > 0)
    {
        element.hasVisibilityGroups = true;

        for (int e = 0; e < juce::jmin ((int) info.numVisibilityEntries, cppModuleMaxVisibilityEntries); ++e)
        {
            const auto& entry = info.visibilityEntries[e];
            juce::StringArray ids;

            for (int i = 0; i < juce::jlimit (0, cppModuleMaxIdsPerVisibilityEntry, (int) entry.count); ++i)
                if (const auto id = textOf (entry.paramIds[i]); id.isNotEmpty())
                    ids.add (id);

            // An entry without ids still adds its empty group. Skipping it would move the later
            // groups down and break the rule that group i belongs to value i.
            element.visibilityGroups.add (ids);
        }
    }

    return element;
}

//==============================================================================
bool ModuleUiInfo::requestsEditorComponent (const juce::String& componentName) const
{
    // Either source suffices: the type's own list of names, or a single parameter's alternative
    // text.
    if (auxiliaryNames.contains (componentName))
        return true;

    for (const auto& element : elements)
        if (element.hasAlternativeText && element.alternativeText == componentName)
            return true;

    return false;
}

ModuleUiInfo ModuleUiInfo::build (const CppModuleInfo& info, const CppModuleFactory& factory)
{
    // The records come from a fresh instance: the description is that of the type, never
    // of a particular module's state.
    const auto temporary = factory.create (textOf (info.typeId));
    // The temporary must outlive this call, which reads the records from it; the result keeps
    // nothing that points to it.
    return build (info, temporary.get());
}

ModuleUiInfo ModuleUiInfo::build (const CppModuleInfo& info, CppModuleProcessor* module,
                                  const std::function<void (int index, const CppModuleParameterInfo&)>& alsoVisit)
{
    ModuleUiInfo ui;
    ui.typeId = textOf (info.typeId);
    ui.displayName = textOf (info.name);
    ui.category = textOf (info.category);
    ui.description = textOf (info.description);
    ui.numInputChannels = juce::jmax (0, (int) info.numInputChannels);
    ui.numOutputChannels = juce::jmax (0, (int) info.numOutputChannels);

    ui.supportsOversampling = info.supportsOversampling != 0;

    // Factors that are no power of two, and repeated ones, are left out: 2, 3, 4, 4 gives the
    // exponents 1 and 2.
    for (int i = 0; i < juce::jlimit (0, cppModuleMaxOversamplingFactors, (int) info.numOversamplingFactors); ++i)
        if (const auto factor = info.oversamplingFactors[i]; isPowerOfTwoFactor (factor))
            ui.oversamplingExponents.addIfNotAlreadyThere ((int) std::lround (std::log2 ((double) factor)));

    for (int i = 0; i < ui.numInputChannels; ++i)
    {
        // The sidechain channel numbers count only when the type has a sidechain input. With four
        // inputs and the sidechain on channels 2 and 3, the names are in1, in2, sidechainL and
        // sidechainR: indexes start at 0, the numbers in names at 1.
        const auto sidechain = info.hasSidechainInput != 0;
        const auto name = sidechain && i == info.sidechainLeftChannel  ? juce::String ("sidechainL")
                        : sidechain && i == info.sidechainRightChannel ? juce::String ("sidechainR")
                                                                       : "in" + juce::String (i + 1);
        ui.inputs.add ({ i, name, -1, false });
    }

    // Audio outputs come first, so that an output parameter below can take over the entry of the
    // channel it is carried on.
    for (int i = 0; i < ui.numOutputChannels; ++i)
        ui.outputs.add ({ i, "out" + juce::String (i + 1), -1, false });

    for (int j = 0; j < juce::jlimit (0, cppModuleMaxOutputParameters, (int) info.numOutputParameters); ++j)
    {
        const auto& output = info.outputParameters[j];
        auto name = textOf (output.paramId);

        if (name.isEmpty())
            name = "gainReduction";

        // An output parameter without a channel takes its own position j as index. That index can
        // equal an audio output's, as such an entry is added beside the existing ones.
        const Channel entry { output.channel >= 0 ? (int) output.channel : j, name, output.meterGroup,
                              output.isSecondaryMeter != 0 };

        if (output.channel >= 0)
        {
            auto replaced = false;

            // With two audio outputs, a parameter on channel 1 replaces out2, while one on channel
            // 2 finds no entry and is appended. A later parameter on the same channel replaces the
            // earlier one.
            for (auto& existing : ui.outputs)
            {
                if (existing.index == output.channel)
                {
                    existing = entry;
                    replaced = true;
                    break;
                }
            }

            if (! replaced)
                ui.outputs.add (entry);
        }
        else
        {
            ui.outputs.add (entry);
        }
    }

    for (int i = 0; i < juce::jlimit (0, cppModuleMaxAuxiliaryNames, (int) info.numAuxiliaryNames); ++i)
        if (const auto name = textOf (info.auxiliaryNames[i]); name.isNotEmpty())
            ui.auxiliaryNames.addIfNotAlreadyThere (name);

    if (module != nullptr)
    {
        // One visit serves both the element and the caller's callback, which sees the record just
        // after its element was added. The record is passed by reference, so the callback should
        // copy what it wants to keep.
        forEachParameterInfo (*module, [&ui, &alsoVisit] (int index, const CppModuleParameterInfo& record) {
            ui.elements.add (ModuleUiElementInfo::fromParameterInfo (index, record));

            if (alsoVisit != nullptr)
                alsoVisit (index, record);
        });

        forEachParameterDescription (*module, [&ui] (int, const CppModuleParameterDescription& description) {
            const auto id = textOf (description.paramId);
            const auto text = textOf (description.description);

            // A description needs both parts to be of use; a second text for the same id, ignoring
            // case, replaces the first.
            if (id.isNotEmpty() && text.isNotEmpty())
                ui.toolTips.set (id, text);
        });
    }

    return ui;
}

} // namespace Quorvex::FxRack
