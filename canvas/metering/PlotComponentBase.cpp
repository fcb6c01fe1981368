/*
 * Keeps a canvas item attached to the plot sources that its properties name. A change to a
 * registered source property runs through update, which looks the name up in the canvas state,
 * moves the listener registration to the source it finds, records that source's role and then
 * refreshes the warning. The bindings hold weak references, so a destroyed source reads as null;
 * the role map holds raw pointers and is guarded by roleLock.
 */
#include "canvas/metering/PlotComponentBase.h"
#include "core/Identifiers.h"

#include "canvas/core/CanvasState.h"

namespace Quorvex::TheOrlith
{

namespace
{
    const juce::Identifier& inputKey = Ids::Item::input;
}

const juce::String PlotComponentBase::sourceNotFound { "Source not found" };
const juce::String PlotComponentBase::sourceNotSet { "Source not set" };

PlotComponentBase::PlotComponentBase (CanvasBuilder& builderToUse, juce::ValueTree node)
    : GuiItem (builderToUse, std::move (node))
{
    addSourceKey (inputKey);
}

PlotComponentBase::~PlotComponentBase()
{
    // Sources keep a plain pointer to this item as a listener, so the item has to be taken off
    // them before it goes.
    releaseAllSources();
    masterReference.clear();
}

void PlotComponentBase::releaseAllSources()
{
    for (auto& [name, binding] : bindings)
        binding.setSource (nullptr);
}

void PlotComponentBase::SourceConnection::setSource (TheVelmoraPlotSource* newSource)
{
    if (auto* old = source.get())
        old->removeListener (owner);

    source = newSource;

    if (newSource != nullptr && owner != nullptr)
    {
        // Prepared before it is attached: once addListener returns, the source may push a block at
        // any moment. A source whose rate or block size is still 0 is attached without this call.
        if (newSource->getSampleRate() > 0.0 && newSource->getBlockSize() > 0)
            owner->prepare (*newSource, newSource->getBlockSize(), newSource->getSampleRate());

        newSource->addListener (owner);
    }
}

void PlotComponentBase::forgetSource (TheVelmoraPlotSource* source)
{
    const juce::SpinLock::ScopedLockType sl (roleLock);
    roles.erase (source);
}

void PlotComponentBase::sourceDeleted (TheVelmoraPlotSource& source) { forgetSource (&source); }

juce::String PlotComponentBase::tryGetRoleOf (const TheVelmoraPlotSource& source) const noexcept
{
    // A busy lock gives the same empty string as a source without a role, so a caller cannot tell
    // the two apart.
    const juce::SpinLock::ScopedTryLockType tryLock (roleLock);

    if (! tryLock.isLocked())
        return {};

    const auto found = roles.find (&source);
    return found != roles.end() ? found->second : juce::String();
}

TheVelmoraPlotSource* PlotComponentBase::getBoundSource (const juce::Identifier& key) const
{
    const auto found = bindings.find (key.toString());
    return found != bindings.end() ? found->second.source.get() : nullptr;
}

void PlotComponentBase::update (const juce::Identifier& property)
{
    if (! sourceKeys.contains (property))
        return;

    sourceAboutToChange (property);

    const auto value = getStyleProperty (property, false);
    const auto name = property.toString();

    // An empty name removes the whole binding instead of leaving one without a source.
    if (value.isVoid() || value.toString().isEmpty())
    {
        if (auto found = bindings.find (name); found != bindings.end())
        {
            if (auto* old = found->second.source.get())
                forgetSource (old);

            found->second.setSource (nullptr);
            bindings.erase (found);
        }

        updateSourceChannels (property);
        return;
    }

    auto& binding = bindings[name];

    // The map makes an empty entry on first use. Its owner must be set before setSource, which
    // attaches nothing while the owner is null.
    if (binding.owner == nullptr)
    {
        binding.owner = this;
        binding.key = property;
    }

    if (auto* old = binding.source.get())
        forgetSource (old);

    TheVelmoraPlotSource* found = nullptr;

    if (! isListingProperties())
        found = getCanvasState().findPlotSource (value.toString()).get();

    binding.setSource (found);

    if (found != nullptr)
    {
        // Written after the source is attached, so a block pushed in between may find no role yet.
        // The map is keyed by source: one source has one role, the last one written.
        const juce::SpinLock::ScopedLockType sl (roleLock);
        roles[found] = name;
    }

    updateWarning();
    updateSourceChannels (property);
}

void PlotComponentBase::updateWarning()
{
    int worst = 0;

    for (auto& [name, binding] : bindings)
    {
        if (binding.owner == nullptr)
            continue;

        if (binding.source.get() != nullptr)
            binding.state = 0;
        else
            binding.state = getStyleProperty (binding.key, false).toString().isNotEmpty() ? 1 : 2;

        // The highest state wins: one bound source (0) and one not found (1) give "Source not
        // found", while a single unnamed one (2) turns that into "Source not set".
        worst = juce::jmax (worst, binding.state);
    }

    currentWarning = worst == 1 ? sourceNotFound : worst == 2 ? sourceNotSet : juce::String();

    if (worst != 0 || getWarningOverlay() != nullptr)
        showWarning (currentWarning);
}

void PlotComponentBase::attachToParameter (const juce::String& id)
{
    GuiItem::attachToParameter (id);

    // The parameter binding clears the overlay; a missing source keeps its warning.
    if (currentWarning.isNotEmpty() && getWarningOverlay() == nullptr)
        showWarning (currentWarning);
}

foleys::SettableProperty PlotComponentBase::createInputSourceProperty (const juce::Identifier& key,
                                                                       const juce::var& defaultValue) const
{
    auto entry = foleys::SettableProperty::make (configNode, key, foleys::SettableProperty::Choice, defaultValue);

    juce::StringArray excluded;

    if (configNode.getParent().isValid() && ! isApplyingAllProperties())
        for (auto& other : sourceKeys)
            if (other != key)
                if (auto text = getStyleProperty (other, false).toString(); text.isNotEmpty())
                    excluded.add (text);

    // The menu captures the canvas state and a copy of the excluded names, not this item, so the
    // state must live as long as the menu creator.
    auto* state = &getCanvasState();

    entry.menuCreator = [state, excluded] (juce::ComboBox& combo) {
        juce::StringArray keys, names;

        state->forEachPlotSource ([&] (const juce::String& registryName, TheVelmoraPlotSource& source) {
            if (dynamic_cast<FxRack::SendPlotSource*> (&source) != nullptr)
            {
                keys.add (registryName);
                names.add (source.getName());
            }
        });

        for (int i = 0; i < keys.size(); ++i)
        {
            if (excluded.contains (keys[i]))
                continue;

            // The id is the index plus one, as a combo box reserves id 0 for no selection. Skipped
            // names leave gaps: with the second of three excluded, the ids are 1 and 3, and "ID_3"
            // still leads to the third registry name.
            combo.getProperties().set ("ID_" + juce::String (i + 1), keys[i]);
            combo.addItem (names[i], i + 1);
        }
    };

    return entry;
}

} // namespace Quorvex::TheOrlith
