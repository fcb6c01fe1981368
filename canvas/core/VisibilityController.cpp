/*
 * Enables or disables a canvas item according to a controlling parameter or another node's state,
 * and also to its group and its own macro mapping. updateAttachment turns the control setting into
 * either a parameter or a value tree node, and updateVisibleSettings caches the list of states
 * that enable the item. Parameter moves, node state changes and edits of the threshold or
 * comparison lead to reevaluate, which hands the result of shouldBeVisible to the item. The last
 * part builds the matching editor properties, whose choices and defaults have to agree with what
 * shouldBeVisible compares.
 */
#include "canvas/core/VisibilityController.h"
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasMessages.h"
#include "canvas/core/FontInfo.h"
#include "canvas/core/GuiItem.h"
#include "canvas/core/ItemGroupHelper.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

namespace
{
    namespace Vis = Ids::Visibility;

    bool isDisabledThroughGroup (const GuiItem& item)
    {
        auto* group = item.getItemGroup();

        // An item that is its own group must not be tested here: once disabled, it would find
        // itself disabled and could never be enabled again.
        if (group == nullptr || static_cast<const void*> (group) == static_cast<const void*> (&item))
            return false;

        for (juce::Component* c = group; c != nullptr; c = c->getParentComponent())
            if (! c->isEnabled())
                return true;

        return false;
    }

    bool isOwnMacroMappedOntoAnother (const GuiItem& item)
    {
        // The cast gives null both for an unknown parameter and for one that is not a macro, so
        // either case counts as not mapped.
        if (auto* macro = dynamic_cast<MacroParameter*> (item.getCanvasState().getParameter (item.getParameterId())))
            return macro->getAssignedMacro() != nullptr;

        return false;
    }
}

VisibilityController::VisibilityController (CanvasBuilder& builderToUse, GuiItem& itemToControl)
    : builder (builderToUse),
      item (itemToControl),
      node (itemToControl.getNode())
{
    node.addListener (this);
    updateVisibleSettings();
    updateAttachment();
    // Registered last, so the assignments to controllingNode inside updateAttachment do not call
    // valueTreeRedirected during construction. Later assignments do, because a ValueTree's
    // listeners belong to the variable and not to the data it refers to.
    controllingNode.addListener (this);
}

VisibilityController::~VisibilityController()
{
    attachment.reset();
    controllingNode = juce::ValueTree();
    node.removeListener (this);
    controllingNode.removeListener (this);
}

void VisibilityController::updateAttachment()
{
    // The attachment goes first so that its callback cannot run while the parameter and node are
    // being replaced. Clearing both means at most one kind of control is set afterwards.
    attachment.reset();
    controllingParameter = nullptr;
    controllingNode = juce::ValueTree();

    const auto element = node.getProperty (Vis::enableCtrlParam).toString();

    if (element.isNotEmpty())
    {
        // A parameter with this ID takes precedence; only when there is none is the same text
        // looked up as a path to a node.
        if (auto* parameter = builder.getCanvasState().getParameter (element))
        {
            // Has to be set before the attachment exists, because the callback ignores the value
            // it receives and reads the parameter through this pointer.
            controllingParameter = parameter;
            attachment = std::make_unique<Quorvex::Platform::ParameterAttachment> (
                *parameter, [this] (float) { reevaluate(); }, &builder.getUndoManager());
            attachment->sendInitialUpdate();
            return;
        }

        controllingNode = CanvasState::findTreeForPath (builder.getCanvasState(), element, false);
    }

    reevaluate();
}

void VisibilityController::updateVisibleSettings()
{
    visibleStates.clear();
    const auto settings = item.getStyleProperty (Vis::visibleSettings, false);

    if (! settings.isString())
        return;

    // Only commas separate entries and no quote characters are recognised, so "Low,High" gives the
    // two states Low and High.
    visibleStates = juce::StringArray::fromTokens (settings.toString(), ",", {});

    if (attachment != nullptr)
        attachment->sendInitialUpdate();
    else
        reevaluate();
}

bool VisibilityController::shouldBeVisible() const
{
    if (isDisabledThroughGroup (item))
        return false;

    // An item without a controlling parameter or node skips both control checks and depends only
    // on its group and macro mapping.
    if (controllingParameter != nullptr)
    {
        if (controllingParameter->isDiscrete())
        {
            // Discrete parameters are matched by display text, case-sensitively, so the stored
            // states must be spelled as getText returns them. With an empty list no value enables
            // the item.
            const auto text = controllingParameter->getText (controllingParameter->getValue(), 100);

            if (! visibleStates.contains (text))
                return false;
        }
        else
        {
            // The comparison uses the parameter's real units, not the normalised 0 to 1 value, so
            // the threshold is entered in those units too.
            const auto value =
                (float) controllingParameter->getNormalisableRange().convertFrom0to1 (controllingParameter->getValue());
            const auto thresholdValue = item.getStyleProperty (Vis::visibilityThreshold, false);
            const auto threshold = thresholdValue.isVoid() ? getDefaultThreshold (*controllingParameter)
                                                           : (float) thresholdValue.toString().getDoubleValue();
            const auto comparison = item.getStyleProperty (Vis::visibilityComparison, false).toString();

            if (comparison == Vis::lessThan)
                return value < threshold;

            if (comparison == Vis::equals)
                return value == threshold;

            // Greater-than is also the fallback for an unset or unknown comparison, and it is
            // strict: a value equal to the threshold disables the item.
            return value > threshold;
        }
    }

    if (controllingNode.isValid())
    {
        const auto state = builder.getStyleProperty (Vis::guiItemState, controllingNode, false).toString();

        // Unlike parameter texts, node states are compared without regard to case.
        if (! visibleStates.contains (state, true))
            return false;
    }

    if (isOwnMacroMappedOntoAnother (item))
        return false;

    return true;
}

void VisibilityController::reevaluate() { item.setEnabled (shouldBeVisible()); }

float VisibilityController::getDefaultThreshold (const juce::RangedAudioParameter& parameter)
{
    // The plain middle of the range (no skew), snapped as the range snaps values.
    const auto& range = parameter.getNormalisableRange();
    // For a range of 0 to 5 in steps of 1, the middle 2.5 snaps up to 3, so the default
    // greater-than condition enables the item from 4.
    return range.snapToLegalValue (range.start + (range.end - range.start) * 0.5f);
}

void VisibilityController::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Listeners also hear about changes in child trees, so this test keeps a child's property of
    // the same name from being handled as the item's own.
    if (tree == node)
    {
        if (property == Vis::enableCtrlParam)
            updateAttachment();
        else if (property == Vis::visibleSettings)
            updateVisibleSettings();
        else if (property == Vis::visibilityThreshold || property == Vis::visibilityComparison)
            reevaluate();
        else if (property == foleys::IDs::alphaWhenDisabled)
            item.refreshItem();

        return;
    }

    if (controllingNode.isValid() && tree == controllingNode && property == Vis::guiItemState)
        reevaluate();
}

void VisibilityController::valueTreeRedirected (juce::ValueTree& tree)
{
    // Compares addresses, not contents, because the callback passes the very variable that was
    // reassigned. The new node may be in a different state, so the result is worked out again.
    if (&tree == &controllingNode)
        reevaluate();
}

void VisibilityController::addSettableProperties (std::vector<foleys::SettableProperty>& properties,
                                                  const juce::String& group) const
{
    auto control = foleys::SettableProperty::make (node, Vis::enableCtrlParam, foleys::SettableProperty::ControlElement,
                                                   {}, group, "Control Element");
    control.extraValue = Vis::setEnableCtrlParamId.toString();
    properties.push_back (control);

    // The control property is offered in any case, as it is the way to choose a control; the rest
    // appear only when something can disable the item.
    if (controllingParameter == nullptr && ! controllingNode.isValid() && ! isOwnMacroMappedOntoAnother (item))
        return;

    VisibilityHelper::addItems (builder, node, properties, controllingParameter, controllingNode, group);
}

void VisibilityHelper::addItems (CanvasBuilder& builder, const juce::ValueTree& node,
                                 std::vector<foleys::SettableProperty>& properties,
                                 juce::RangedAudioParameter* parameter, const juce::ValueTree& controllingNode,
                                 const juce::String& group)
{
    std::vector<foleys::SettableProperty> entries;

    // Returns an index and not a reference, since a later push_back may move the entries in
    // memory.
    auto add = [&] (const juce::Identifier& name, foleys::SettableProperty::PropertyType type,
                    const juce::var& defaultValue, const juce::String& caption) {
        entries.push_back (foleys::SettableProperty::make (node, name, type, defaultValue, group, caption));
        return entries.size() - 1;
    };

    add (foleys::IDs::alphaWhenDisabled, foleys::SettableProperty::Number, ".7f", "Opacity Disabled");

    // Also taken with no parameter at all: a node then supplies the states, and an item with only
    // a macro mapping gets just the opacity.
    if (parameter == nullptr || parameter->isDiscrete())
    {
        juce::StringArray states;
        bool haveStates = false;

        if (parameter != nullptr)
        {
            const auto n = juce::jmax (0, parameter->getNumSteps());

            if (n > 50)
            {
                showCanvasMessage (
                    CanvasIds::warningTitle,
                    "The parameter " + parameter->getName (100)
                        + " has too many steps to control visibility. Please reduce the number of steps.");
            }
            else
            {
                // Spreads the steps evenly over 0 to 1: with 5 steps the divisor is 4, giving 0,
                // 0.25, 0.5, 0.75 and 1. One or two steps use 1, which avoids dividing by zero.
                // The texts read at these positions are the ones shouldBeVisible later looks for.
                const auto d = n >= 3 ? (float) (n - 1) : 1.0f;

                for (int i = 0; i < parameter->getNumSteps(); ++i)
                    states.add (parameter->getText ((float) i / d, 100));

                haveStates = true;
            }
        }
        else if (controllingNode.isValid())
        {
            const auto available = builder.getStyleProperty (Vis::guiItemAvailableStates, controllingNode, false);

            if (! available.isString())
            {
                showCanvasMessage (CanvasIds::warningTitle,
                                   "The controlling element has no available states to control visibility.");
            }
            else
            {
                auto tokens = juce::StringArray::fromTokens (available.toString(), ";", {});

                // A string that is set but empty means zero states: the list is still offered,
                // without entries and without a warning.
                if (available.toString().isEmpty())
                    tokens.clear();

                if (tokens.size() > 50)
                    showCanvasMessage (CanvasIds::warningTitle, "The controlling element has too many steps to control "
                                                                "visibility. Please reduce the number of steps.");
                else
                {
                    states = tokens;
                    haveStates = true;
                }
            }
        }

        if (haveStates)
        {
            const auto index = add (Vis::visibleSettings, foleys::SettableProperty::MultiList, {}, "Enabled Items");
            std::vector<std::pair<juce::String, int>> items;

            // IDs start at 1 because a JUCE pop-up menu reserves 0 for a dismissed menu.
            for (int i = 0; i < states.size(); ++i)
                items.emplace_back (states[i], i + 1);

            entries[index].menuCreator = Menu::createLambda (items, -1);
        }
    }
    else
    {
        // Shows the same default that shouldBeVisible uses while no threshold is stored, so the
        // editor displays the value really in effect.
        add (Vis::visibilityThreshold, foleys::SettableProperty::Number,
             (double) VisibilityController::getDefaultThreshold (*parameter), "Threshold");
        const auto index =
            add (Vis::visibilityComparison, foleys::SettableProperty::Choice, Vis::greaterThan, "Condition");
        entries[index].menuCreator =
            Menu::createLambda ({ { Vis::lessThan, 1 }, { Vis::greaterThan, 2 }, { Vis::equals, 3 } }, -1);
    }

    for (auto& entry : entries)
        properties.push_back (std::move (entry));
}

} // namespace Quorvex::TheOrlith
