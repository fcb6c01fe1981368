// The "GainReductionMeter" item: a one-channel meter of a gain-reduction source, the menu
// of those sources and the module marked as the primary one.

#include "canvas/metering/MeterComponents.h"
#include "canvas/metering/MeterItemProperties.h"
#include "core/Identifiers.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasState.h"
#include "macros/GainReductionPlotSource.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/GainReductionParameter.h"
#include "platform/gui-kit/KitIds.h"

#include <algorithm>

namespace Quorvex::TheOrlith
{

using namespace MeterItemProperties;

//==============================================================================
GainReductionMeterComponent::GainReductionMeterComponent (CanvasBuilder& builderToUse, juce::ValueTree node)
    : MeterComponentBase (builderToUse, std::move (node))
{
    registerColour (Ids::Meter::numbersColour, KT::Meters::Display::numbersColourId, "Numbers Colour",
                    juce::Colour (0xb2ffffff), "Meter Colours");
    // Only a starting value: updateSourceChannels sets the count again from getNumMeterChannels
    // each time it runs.
    processor.setNumChannels (1);
    display.setGainReductionMode (true);
    display.setRange (-60.0f, 0.0f, 1.5f);
    display.setScaleValues ({});
}

// The base destructor releases too, but virtual calls made during a release reach this class's
// overrides only while this body runs.
GainReductionMeterComponent::~GainReductionMeterComponent() { releaseAllSources(); }

std::vector<foleys::SettableProperty> GainReductionMeterComponent::getSettableProperties() const
{
    using SP = foleys::SettableProperty;
    auto properties = MeterComponentBase::getSettableProperties();
    auto input = property (configNode, P::input, SP::Choice, {});
    juce::StringArray excluded; // the meter has no other source property
    // Sources are gathered when the menu is built, not when this entry is made. The lambda keeps a
    // plain pointer to the canvas state, which must outlive it.
    input.menuCreator = [state = &getCanvasState(), excluded] (juce::ComboBox& combo) {
        fillSourceMenu (*state, excluded, combo);
    };
    properties.push_back (input);
    properties.push_back (property (configNode, P::smoothedPeaks, SP::Toggle, false, "Smoothed Peaks"));

    // Leaves the strength out only for a node that sits in a tree, is not applying all properties
    // and has smoothed peaks off. A detached node lists it either way.
    if (! (configNode.getParent().isValid() && ! isApplyingAllProperties()
           && ! (bool) configNode.getProperty (P::smoothedPeaks)))
        properties.push_back (property (configNode, P::smoothedStrength, SP::Number, 25.0, "Smoothed Peaks Strength",
                                        {},
                                        "Sets the strength of the smoothed peaks effect in percent. 0% means no "
                                        "smoothing, 100% means maximum smoothing."));

    properties.push_back (property (configNode, P::backgroundColour, SP::Colour, "Black", {}, "Colours"));
    properties.push_back (property (configNode, P::meterColour, SP::Colour, "Orange", {}, "Colours"));
    properties.push_back (property (configNode, P::displayNumbers, SP::Text, {}, "Display Numbers"));
    properties.push_back (property (configNode, P::normalFontSize, SP::Number, 0.8, "Font Size"));
    properties.push_back (property (configNode, P::minimum, SP::Number, -65.0));
    properties.push_back (property (configNode, P::maximum, SP::Number, 0.0));
    properties.push_back (property (configNode, P::skew, SP::Number, 1.0));

    if (getCanvasState().findNodeWithType (configNode.getType()).isValid())
    {
        auto primary = property (configNode, P::primaryMeter, SP::Toggle, false);
        // The SafePointer turns null if the component is deleted before the callback runs.
        // Switching the toggle off leaves the marks of other nodes alone.
        primary.onChange = [item = juce::Component::SafePointer<GainReductionMeterComponent> (
                                const_cast<GainReductionMeterComponent*> (this))] (const juce::var& newValue) {
            if (item != nullptr && (bool) newValue)
                makeOnlyPrimary (item->getCanvasBuilder());
        };
        properties.push_back (primary);
    }

    return properties;
}

// Clears the primary mark from every node in the view's subtree. It sets no mark itself and spares
// no node, so a mark that is to remain has to be written after this call.
void GainReductionMeterComponent::makeOnlyPrimary (CanvasBuilder& builder)
{
    auto& state = builder.getCanvasState();
    const auto findMarked = [&state] {
        juce::ValueTree found;
        // A std::function, so that the lambda can call itself. The search is depth first and stops
        // at the first marked node.
        std::function<bool (const juce::ValueTree&)> search = [&] (const juce::ValueTree& node) {
            if (node.hasProperty (P::primaryMeter) && (bool) node.getProperty (P::primaryMeter))
            {
                found = node;
                return true;
            }

            for (const auto& child : node)
                if (search (child))
                    return true;

            return false;
        };

        search (state.getGuiTree().getChildWithName (foleys::IDs::view));
        return found;
    };

    // Each pass must unmark the node it found, or the search would return it again and the loop
    // would not end. Every clearing opens its own transaction, so three marked nodes take three
    // undo steps.
    for (auto node = findMarked(); node.isValid(); node = findMarked())
    {
        builder.getUndoManager().beginNewTransaction();
        node.setProperty (P::primaryMeter, false, &builder.getUndoManager());
    }
}

void GainReductionMeterComponent::fillSourceMenu (CanvasState& state, const juce::StringArray& excluded,
                                                  juce::ComboBox& combo)
{
    struct Entry
    {
        juce::String key, name;
        int row, slot, band;
        bool aggregate;
    };
    std::vector<Entry> entries;

    state.forEachPlotSource ([&] (const juce::String& key, TheVelmoraPlotSource& source) {
        if (auto* reduction = dynamic_cast<FxRack::GainReductionPlotSource*> (&source))
            if (! excluded.contains (key))
                entries.push_back ({ key, source.getName(), reduction->rowKey, reduction->slotKey, reduction->bandKey,
                                     key == Quorvex::Ids::PlotSources::aggregateGainReduction.toString() });
    });

    // The aggregate comes first, then row, slot, band and name decide in turn: row 0 slot 2 goes
    // before row 1 slot 0. Full ties keep the order in which they were collected.
    std::stable_sort (entries.begin(), entries.end(), [] (const Entry& a, const Entry& b) {
        if (a.aggregate != b.aggregate)
            return a.aggregate;

        if (std::tie (a.row, a.slot, a.band) != std::tie (b.row, b.slot, b.band))
            return std::tie (a.row, a.slot, a.band) < std::tie (b.row, b.slot, b.band);

        return a.name < b.name;
    });

    for (size_t i = 0; i < entries.size(); ++i)
    {
        // Ids start at 1 because a JUCE combo box uses 0 for no selection. The item shows only the
        // name, so its source key is kept in the combo's properties, the first one under ID_1.
        const auto id = (int) i + 1;
        combo.getProperties().set ("ID_" + juce::String (id), entries[i].key);
        combo.addItem (entries[i].name, id);
    }
}

// Goes from the bound input to its module and on to that module's readout. A cast of a null or
// differently typed pointer gives null, so an unbound input or another kind of source or module
// ends in nullptr.
KT::GainReductionParameter* GainReductionMeterComponent::getModuleReadout() const
{
    if (auto* source = dynamic_cast<FxRack::GainReductionPlotSource*> (getBoundSource (P::input)))
        if (auto* node = dynamic_cast<FxRack::CppFxModuleProcessor*> (source->module))
            return node->getGainReductionParameter();

    return nullptr;
}

// Has to run while the old source is still bound, because getModuleReadout finds the module
// through that binding.
void GainReductionMeterComponent::sourceAboutToChange (const juce::Identifier&)
{
    if (auto* readout = getModuleReadout())
        readout->setPrimary (false);
}

// After the base refresh, copies the node's primary setting to the bound module's readout, so a
// newly bound module gets the mark that sourceAboutToChange took from the old one.
void GainReductionMeterComponent::updateSourceChannels (const juce::Identifier& key)
{
    MeterComponentBase::updateSourceChannels (key);

    if (auto* readout = getModuleReadout())
        readout->setPrimary ((bool) getStyleProperty (P::primaryMeter));
}

void GainReductionMeterComponent::update (const juce::Identifier& property)
{
    if (property == P::backgroundColour || property == P::meterColour)
    {
        const auto colourOf = [this] (const juce::Identifier& key, juce::Colour fallback) {
            // Takes a colour name such as Orange or, when no name matches, a hex ARGB string.
            const auto text = getStyleProperty (key).toString();
            return text.isEmpty() ? fallback : juce::Colours::findColourForName (text, juce::Colour::fromString (text));
        };

        display.setColour (KT::Meters::Display::lowLevelColourId, colourOf (P::meterColour, juce::Colour (0xffffa500)));
        display.setColour (KT::Meters::Display::barBackgroundColourId,
                           colourOf (P::backgroundColour, juce::Colour (0xff000000)));

        // Leaves the low-level colour as the only visible level colour.
        for (auto id : { KT::Meters::Display::midLevelColourId, KT::Meters::Display::highLevelColourId })
            display.setColour (id, juce::Colours::transparentBlack);

        // A meter that lays its numbers out as a ruler shows them in its numbers colour;
        // otherwise a reduction bar carries no numbers.
        const auto numbers = getStyleProperty (P::numbersColour).toString();
        display.setColour (KT::Meters::Display::numbersColourId,
                           (bool) getStyleProperty (P::scaleTicks) && numbers.isNotEmpty()
                               ? juce::Colour::fromString (numbers)
                               : juce::Colours::transparentBlack);
    }
    else if (property == P::scaleTicks || property == P::numbersColour)
    {
        // The base goes first so that the numbers colour chosen in the colour branch is the one
        // that stays.
        MeterComponentBase::update (property);
        update (P::meterColour);
    }
    else if (property == P::minimum || property == P::maximum || property == P::skew)
    {
        const auto read = [this] (const juce::Identifier& key, float fallback) {
            const auto v = getStyleProperty (key);
            return v.isVoid() ? fallback : (float) v;
        };

        // setRange takes all three values, so a change to one rereads the others. The scale values
        // are then applied again.
        display.setRange (read (P::minimum, -60.0f), read (P::maximum, 0.0f), read (P::skew, 1.5f));
        update (P::displayNumbers);
    }
    else if (property == P::displayNumbers)
    {
        display.setScaleValues (readScaleValues (getStyleProperty (property)));
    }
    else if (property == P::normalFontSize)
    {
        const auto v = getStyleProperty (property);
        display.numbersSize = v.isVoid() ? 0.0f : (float) v;
        display.resized();
    }
    else if (property == P::smoothedPeaks)
    {
        display.setSmoothedPeaks ((bool) getStyleProperty (property));
    }
    else if (property == P::smoothedStrength)
    {
        display.setSmoothedPeaksStrength ((double) getStyleProperty (property));
    }
    else if (property == P::primaryMeter)
    {
        // Reaches the readout through the override above; the base version ignores the key it is
        // given.
        updateSourceChannels (property);
    }
    else
    {
        MeterComponentBase::update (property);
    }
}

} // namespace Quorvex::TheOrlith
