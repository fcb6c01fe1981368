/*
 * Moves a macro's settings, value and id between the object and a ValueTree node. Reading restores
 * the name link and the names first, then hands the node to the reader for its stored type, and
 * only then switches the type, sets the value and takes the id. Writing stores the common
 * properties and those of the current type. The readers compare what the node holds with what the
 * macro holds and call the type listeners where the two differ; an absent property reads as its
 * default.
 */
#include "macros/MacroParameter.h"
#include "macros/NameParameter.h"

#include "core/Identifiers.h"
#include "macros/ParameterManager.h"
#include "macros/RackContext.h"
#include "presets/Presets.h"

#include <cmath>

namespace Quorvex
{

namespace MacroIds = Ids::Macro;

namespace
{
    const juce::Identifier nameParameterType { "NameParameter" };
    const juce::Identifier mappedToMacroParameterId { "MappedToMacroParameterId" };

    double readDouble (const juce::ValueTree& node, const juce::Identifier& key, double fallback)
    {
        // The fallback covers only an absent property. A text that is present but holds no number
        // goes through var's conversion and reads as 0.0.
        return node.hasProperty (key) ? (double) node.getProperty (key) : fallback;
    }

    bool isUsableKnobRange (double min, double max, double step)
    {
        // A step of 0 passes, since NormalisableRange takes it to mean no snapping. Requiring max
        // > min also keeps the division in skewForMidPoint away from zero.
        return std::isfinite (min) && std::isfinite (max) && std::isfinite (step) && max > min && step >= 0.0;
    }

    /** The skew that puts the given plain value at the knob's centre; linear when that
        has no finite positive answer (a mid point at either end of the range). */
    double skewForMidPoint (double min, double max, double midPoint)
    {
        // NormalisableRange turns a proportion p into p to the power of skew, so the skew that
        // sends p to 0.5 is log 0.5 / log p. For 0 to 100 with 10 at the centre, p is 0.1 and the
        // skew about 0.301.
        const auto skew = std::log (0.5) / std::log ((midPoint - min) / (max - min));
        return std::isfinite (skew) && skew > 0.0 ? skew : 1.0;
    }
}

//==============================================================================
void MacroParameter::readKnobSettings (const juce::ValueTree& node)
{
    auto min = readDouble (node, MacroIds::min, 0.0);
    auto max = readDouble (node, MacroIds::max, 100.0);
    auto step = readDouble (node, MacroIds::step, 0.01);

    // A stored range that is not a range (reversed, empty, not finite, a negative step)
    // would leave the knob without values: the default range is read instead.
    if (! isUsableKnobRange (min, max, step))
    {
        min = 0.0;
        max = 100.0;
        step = 0.01;
    }

    const bool linearRead = (bool) node.getProperty (MacroIds::knobIsLinear, true);
    auto midPointRead = readDouble (node, MacroIds::knobValueAtMidPoint, (max - min) * 0.5 + min);

    if (! std::isfinite (midPointRead))
        midPointRead = (max - min) * 0.5 + min;

    // The mid point is kept one step away from both ends, where the logarithm gives no usable
    // skew. With 0 to 100 and a step of 0.01, a stored 0 becomes 0.01 and a stored 250 becomes
    // 99.99.
    const auto midPoint = midPointRead < min + step ? min + step : juce::jmin (midPointRead, max - step);

    double skew = 1.0;

    if (usesMidPointSkew())
    {
        skew = linearRead ? 1.0 : skewForMidPoint (min, max, midPoint);
    }
    else
    {
        // Without the mid point rule the stored skew is used as it is, held above zero because the
        // range needs a positive one.
        skew = juce::jmax (2.220446049250313e-16, readDouble (node, MacroIds::knobSkew, 1.0));

        if (! std::isfinite (skew))
            skew = 1.0;
    }

    if (knobRange.start != min || knobRange.end != max || knobRange.interval != step || knobRange.skew != skew)
    {
        // The new range is in place before updateRange and the listeners run, so both find it when
        // they look at the macro.
        knobRange = juce::NormalisableRange<double> (min, max, step, skew, false);
        knobIsLinear = (skew == 1.0);
        updateRange();
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    // The block above calls the knob linear whenever the skew is 1.0, which can disagree with the
    // stored flag, and the flag wins. With the flag false and a stored skew of 1.0, the skew is
    // worked out from the mid point: 25 in a range of 0 to 100 gives 0.5.
    if (knobIsLinear != linearRead)
    {
        knobIsLinear = linearRead;
        knobRange.skew = linearRead ? 1.0 : skewForMidPoint (min, max, midPoint);
        updateRange();
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    if (knobValueAtMidPoint != midPoint)
    {
        knobValueAtMidPoint = midPoint;
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    const auto unitRead = node.getProperty (MacroIds::unit, defaultUnit).toString();

    if (unitRead != unit.get())
    {
        unit.set (unitRead);
        updateRange();
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    const auto sidesRead = node.getProperty (MacroIds::knobSides).toString();

    if (sidesRead != knobSides.get())
    {
        knobSides.set (sidesRead);
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    // More decimals than a float can show only make texts longer.
    const auto decimalsRead = juce::jlimit (0, 15, (int) node.getProperty (MacroIds::numDecimals, 2));

    if (decimalsRead != numDecimals)
    {
        numDecimals = decimalsRead;
        updateRange();
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    auto initialRead = readDouble (node, MacroIds::initialKnobValue, 0.0);
    // jlimit cannot place a NaN, so 0 is used instead and brought into the range: for 20 to 80 the
    // initial value becomes 20.
    initialRead = std::isnan (initialRead) ? juce::jlimit (min, max, 0.0) : juce::jlimit (min, max, initialRead);

    if (initialRead != initialKnobValue)
    {
        initialKnobValue = initialRead;
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }
}

void MacroParameter::readListSettings (const juce::ValueTree& node)
{
    const auto text = node.getProperty (MacroIds::listItems, "").toString();
    juce::StringArray items;

    if (text.isNotEmpty())
        items.addTokens (text, ",", {});

    if (items != listItems)
    {
        // The list is held with at least two items: "A" becomes "A" and an empty item, and an
        // empty text gives two empty ones.
        while (items.size() < 2)
            items.add ({});

        // Items that differ only by the empty ones the list always holds ("A" read where
        // "A" and "" are held) change nothing, and nothing is announced.
        if (items != listItems)
        {
            listItems = items;
            updateRange();
            typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
            updateListMapSizes();
        }
    }

    const auto initialIndex = (int) node.getProperty (MacroIds::initialListItemIndex, 0);

    if (initialIndex != initialListItemIndex)
    {
        initialListItemIndex = initialIndex;
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }
}

void MacroParameter::readButtonSettings (const juce::ValueTree& node)
{
    juce::StringArray texts;
    texts.addTokens (node.getProperty (MacroIds::buttonTexts, "").toString(), ",", {});

    // Only a text that splits into exactly two parts is taken. "Open,Shut" sets both texts, while
    // "Open" or "a,b,c" brings back the default pair.
    const auto newOn = texts.size() == 2 ? texts[0] : MacroIds::buttonOnText;
    const auto newOff = texts.size() == 2 ? texts[1] : MacroIds::buttonOffText;

    if (newOn != onText.get() || newOff != offText.get())
    {
        onText.set (newOn);
        offText.set (newOff);
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    const auto initialRead = (bool) node.getProperty (MacroIds::initialButtonValue, false);

    if (initialRead != initialButtonValue)
    {
        initialButtonValue = initialRead;
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }

    const auto holdRead = (bool) node.getProperty (MacroIds::buttonHoldOnly, false);

    if (holdRead != buttonHoldOnly)
    {
        buttonHoldOnly = holdRead;
        typeListeners.call ([this] (TypeListener& l) { l.macroSettingsChanged (this); });
    }
}

//==============================================================================
void MacroParameter::readFromValueTree (const juce::ValueTree& node)
{
    // The link is settled before the names are read, because unlinking a name parameter cuts its
    // list down to the one name shown and would undo a list set earlier.
    const auto nameChild = node.getChildWithName (nameParameterType);

    if (nameChild.isValid() && nameParameter != nullptr)
    {
        const auto controllerId = nameChild.getProperty (mappedToMacroParameterId, "").toString();

        if (controllerId.isEmpty())
        {
            nameParameter->setLinkedAssignment (nullptr);
        }
        else
        {
            for (auto* controller : rack.getParameterManager().macros)
            {
                if (controller != nullptr && controller->getParameterID() == controllerId)
                {
                    if (auto* link = controller->addAssignment (nameParameter.get(), nullptr))
                    {
                        // The assignment is linked before it reads its own settings, so whatever
                        // that read sends to the name parameter finds it linked. Its settings sit
                        // in the same child as the controlling macro's id.
                        nameParameter->setLinkedAssignment (link);
                        link->readFromValueTree (nameChild);
                    }

                    break;
                }
            }
        }
    }

    {
        juce::StringArray names;
        names.addTokens (node.getProperty (MacroIds::name, defaultName).toString(), ";", {});

        // addTokens adds nothing for an empty text, so one empty entry is put in and setName gets
        // at least one name. "A;B" gives two.
        if (names.isEmpty())
            names.add ({});

        setName (names);
    }

    // -1 stands for an invalid node, which has no type of its own. All three readers then run on
    // it and find no properties, so the knob, list and button settings go back to their defaults
    // together.
    const auto typeRead = node.isValid() ? (int) node.getProperty (MacroIds::type, 0) : -1;

    switch (typeRead)
    {
        case knob: readKnobSettings (node); break;
        case list: readListSettings (node); break;
        case button: readButtonSettings (node); break;
        case -1:
            readListSettings (node);
            readButtonSettings (node);
            readKnobSettings (node);
            break;
        default: break;
    }

    // The type changes after its settings have been read, so listeners to macroTypeChanged find
    // those settings in place. An invalid node gives type 0 here.
    const auto newType = (int) node.getProperty (MacroIds::type, 0);

    if (newType != type)
    {
        type = newType;
        updateRange();
        typeListeners.call ([this, newType] (TypeListener& l) { l.macroTypeChanged (this, newType); });
        updateListMapSizes();
    }

    // The value is left alone while a preset is being applied. Otherwise it is a normalised one: a
    // stored 1.7 is clamped to 1.0 and a NaN gives the default.
    if (! rack.getPresets().isApplyingPresetNow())
    {
        const auto v = (float) (double) node.getProperty (MacroIds::value, (double) getDefaultValue());
        setValueNotifyingHost (std::isnan (v) ? getDefaultValue() : juce::jlimit (0.0f, 1.0f, v));
    }

    const auto uuidText = node.getProperty (MacroIds::uuid).toString();
    // A default-built juce::Uuid is a random one, so a node without an id gives the macro a fresh
    // id.
    uuid = uuidText.isNotEmpty() ? juce::Uuid (uuidText) : juce::Uuid();

    updateListMapSizes();
}

void MacroParameter::writeToValueTree (juce::ValueTree& node) const
{
    if (! node.isValid())
        return;

    node.setProperty (MacroIds::name,
                      nameParameter != nullptr ? nameParameter->getNames().joinIntoString (";") : juce::String(),
                      nullptr);
    node.setProperty (MacroIds::type, type, nullptr);

    // The value stays out of a node written while a preset is being saved, as readFromValueTree
    // leaves it out while one is applied.
    if (! rack.getPresets().isSavingPresetNow())
        node.setProperty (MacroIds::value, (double) getValue(), nullptr);

    auto nameChild = node.getOrCreateChildWithName (nameParameterType, nullptr);

    if (nameParameter != nullptr && nameParameter->isLinked())
    {
        if (auto* link = nameParameter->getLinkedAssignment())
        {
            nameChild.setProperty (mappedToMacroParameterId, link->getMacro().getParameterID(), nullptr);
            link->writeToValueTree (nameChild);
        }
    }
    else
    {
        // The child stays but is emptied, since a child without a macro id is what makes
        // readFromValueTree unlink the name. Without this, a node written before would bring the
        // old link back.
        nameChild.removeAllProperties (nullptr);
    }

    // Only the current type's settings are written; properties of the other types that the node
    // already holds are left as they are.
    switch (type)
    {
        case button:
            node.setProperty (MacroIds::buttonTexts, onText.get() + "," + offText.get(), nullptr);
            node.setProperty (MacroIds::initialButtonValue, initialButtonValue, nullptr);
            node.setProperty (MacroIds::buttonHoldOnly, buttonHoldOnly, nullptr);
            break;

        case list:
            node.setProperty (MacroIds::listItems, listItems.joinIntoString (","), nullptr);
            node.setProperty (MacroIds::initialListItemIndex, initialListItemIndex, nullptr);
            break;

        case knob:
            node.setProperty (MacroIds::min, knobRange.start, nullptr);
            node.setProperty (MacroIds::max, knobRange.end, nullptr);
            node.setProperty (MacroIds::step, knobRange.interval, nullptr);
            node.setProperty (MacroIds::unit, unit.get(), nullptr);
            node.setProperty (MacroIds::numDecimals, numDecimals, nullptr);

            if (knobSides.get().isNotEmpty())
                node.setProperty (MacroIds::knobSides, knobSides.get(), nullptr);

            node.setProperty (MacroIds::initialKnobValue, initialKnobValue, nullptr);
            node.setProperty (MacroIds::knobIsLinear, knobIsLinear, nullptr);
            // Both the mid point and the skew are stored, because usesMidPointSkew decides which
            // of them readKnobSettings builds the range from.
            node.setProperty (MacroIds::knobValueAtMidPoint, knobValueAtMidPoint, nullptr);
            node.setProperty (MacroIds::knobSkew, knobRange.skew, nullptr);
            break;

        default: break;
    }

    node.setProperty (MacroIds::uuid, uuid.toString(), nullptr);
}

} // namespace Quorvex
