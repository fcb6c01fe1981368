#pragma once

#include "modules/api/CppModuleProcessor.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace Quorvex::FxRack
{

struct CppModuleFactory;

/** How the module editor shows one module parameter: its range, choices, control kind,
    visibility groups and flags, taken from the parameter's info record.

    The fields carry the module host's names; in the module editor's terms: `id` is the
    parameter id, `rangeStart`/`rangeEnd` the minimum and maximum, `stepCount` the number of
    steps, `isChoice` whether it is discrete, `visible` whether it is shown and `shown` the
    presentation's copy of that, `widgetKind` the presentation's kind, `skewCentre` its
    mid-point, `styleKey` its element type word, `visibilityGroups` its optional elements,
    `alternativeText` its custom element, `hidden` its hidden flag and `auxiliaryFlag` its
    hold-only flag. Every record has a presentation (there is no flag saying so), and the
    spare flag that is always false is left out. */
struct ModuleUiElementInfo
{
    enum class Kind : juce::uint8
    {
        moduleParameter = 1
    };
    enum class WidgetKind : int
    {
        plain = 0,
        toggle = 1,
        list = 2
    };

    Kind kind = Kind::moduleParameter;
    bool isValid = false; // true in every record built from a parameter; false in a failed lookup's
    int parameterIndex = -1;
    juce::String name;
    juce::String id;
    double rangeStart = 0.0, rangeEnd = 0.0;
    int stepCount = 0;
    double step = 0.0;
    double defaultValue = 0.0;
    bool isChoice = false;
    juce::StringArray choices;
    juce::String label;
    juce::String unit;
    int order = 0;
    bool visible = true;
    WidgetKind widgetKind = WidgetKind::plain;
    bool shown = true;
    double skewCentre = 0.0;
    bool hasSkewCentre = false;
    bool hasStyleKey = false;
    juce::String styleKey;
    bool hasVisibilityGroups = false;
    juce::Array<juce::StringArray> visibilityGroups; // group i: shown while the value is i
    bool hasAlternativeText = false;
    juce::String alternativeText; // a special editor component's name
    bool hidden = false;
    bool auxiliaryFlag = false;

    /** The element of one parameter-info record. */
    static ModuleUiElementInfo fromParameterInfo (int parameterIndex, const CppModuleParameterInfo& info);
};

/** Everything the module editor needs to know about a node's module: names, channel
    layout with channel names, oversampling choices, tool tips and one element per module
    parameter. Built once when the node is made; a plain, copyable value. */
struct ModuleUiInfo
{
    /** One input or output channel as the editor labels it; `meterGroup` is the grid
        position its display takes (its display order, -1 for none) and `secondaryMeter`
        whether it takes one (its display flag). */
    struct Channel
    {
        int index = 0;
        juce::String name;
        int meterGroup = -1;
        bool secondaryMeter = false;
    };

    juce::String typeId;
    juce::String displayName;
    juce::String category;
    juce::String description;
    juce::StringPairArray toolTips { true }; // parameter id -> text, ids compared ignoring case
    juce::StringArray auxiliaryNames;
    int numInputChannels = 0, numOutputChannels = 0;
    juce::Array<ModuleUiElementInfo> elements;
    juce::Array<Channel> inputs, outputs;
    bool supportsOversampling = false;
    juce::Array<int> oversamplingExponents; // 1 for 2x, 2 for 4x, ...

    /** True when the module or one of its parameters asks for the named editor component. */
    bool requestsEditorComponent (const juce::String& componentName) const;

    /** The description of a type from its filled module-information record; parameter
        elements and tool tips are read from a fresh instance the factory creates.
        A zero record (an unknown type) gives an empty description. */
    static ModuleUiInfo build (const CppModuleInfo& info, const CppModuleFactory& factory);

    /** The same, with the elements and tool tips read from the given module of the type
        (none when it is null). Reading changes nothing the records describe. Each
        parameter record read is also shown to alsoVisit, when given, so that a caller
        that needs them too does not read them a second time. */
    static ModuleUiInfo build (const CppModuleInfo& info, CppModuleProcessor* module,
                               const std::function<void (int index, const CppModuleParameterInfo&)>& alsoVisit = {});
};

} // namespace Quorvex::FxRack
