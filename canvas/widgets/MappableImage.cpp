/*
 * Keeps a list of picture slots in step with what the node is bound to and paints the one picked
 * by the current value. A changed binding or changed assets lead to refreshSlots(), which settles
 * the slot count and then calls updateIndex(); parameter moves and property changes of a connected
 * node go straight to updateIndex(). That order matters, because for a parameter the index is
 * computed from the slot count. paint() works nothing out itself: it reads currentIndex and the
 * slots as they stand.
 */
#include "canvas/widgets/MappableImage.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasIds.h"
#include "core/Identifiers.h"
#include "platform/gui-kit/KitIds.h"

#include <cmath>

namespace Quorvex::TheOrlith
{

namespace
{
    using Property = foleys::SettableProperty;
    namespace Film = Ids::Filmstrip;
    namespace Vis = Ids::Visibility;

    const juce::String& slotPrefix() { return Ids::Assets::numberedAssetPrefix; }

    /** The slot a property names ("Asset_3" is 3); -1 for any other name. */
    int slotOf (const juce::Identifier& property)
    {
        const auto name = property.toString();

        if (! name.startsWith (slotPrefix()))
            return -1;

        const auto digits = name.substring (slotPrefix().length());
        // Nine digits at most keep the number below the int limit of 2147483647. "Asset_" alone,
        // "Asset_1a" and a ten-digit number all give -1.
        return digits.isNotEmpty() && digits.containsOnly ("0123456789") && digits.length() <= 9 ? digits.getIntValue()
                                                                                                 : -1;
    }
}

//==============================================================================
MappableImageComponent::MappableImageComponent (CanvasBuilder& b, juce::ValueTree node) : GuiItem (b, std::move (node))
{
}

MappableImageComponent::~MappableImageComponent()
{
    // The attachment's callback captures this and reaches the slots through updateIndex(), so it
    // is cut off before the slots are cleared.
    attachment.reset();
    mappedAssets.clear();
}

juce::Identifier MappableImageComponent::slotProperty (int slot) { return slotPrefix() + juce::String (slot); }

//==============================================================================
std::vector<foleys::SettableProperty> MappableImageComponent::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();

    auto map = Property::make (configNode, foleys::IDs::parameter, Property::ControlElement, {}, {}, "Map");
    map.extraValue = Vis::mapParameterToMappableImage.toString();
    properties.push_back (std::move (map));

    auto count = Property::make (configNode, CanvasIds::numAssets, Property::Number, {}, "Assets", "Number of Assets");
    count.description =
        "Sets the number of assets to map to the parameter. Ignored if a discrete parameter or filmstrip is used.";
    properties.push_back (std::move (count));

    // One entry per existing slot, so the list grows and shrinks with refreshSlots(). The key
    // counts from 0 and the caption from 1: slot 0 is "Asset_0", shown as "Asset 01".
    for (int slot = 0; slot < mappedAssets.size(); ++slot)
    {
        auto entry = Property::make (configNode, slotProperty (slot), Property::AssetFile, {}, "Assets",
                                     "Asset " + juce::String (slot + 1).paddedLeft ('0', 2));
        entry.filePatterns = Ids::Assets::imageFilePatterns;
        properties.push_back (std::move (entry));
    }

    return properties;
}

void MappableImageComponent::update (const juce::Identifier& property)
{
    if (property.toString().startsWith (slotPrefix()))
    {
        const int slot = slotOf (property);

        if (slot < 0)
            return;

        auto asset = getOrCreateAsset (getStyleProperty (property, false));

        // Only a real asset makes the list longer: with 2 slots, a picture for slot 4 gives 5
        // slots, of which 2 and 3 are empty. Without an asset, a slot in range is emptied and one
        // beyond the end is ignored.
        if (asset != nullptr && mappedAssets.size() < slot + 1)
            resizeSlots (slot + 1);

        if (slot < mappedAssets.size())
            mappedAssets.set (slot, asset);

        if (! isListingProperties())
            repaint();
    }
    else if (property == CanvasIds::numAssets)
    {
        refreshSlots();
    }
}

void MappableImageComponent::assetsUpdated()
{
    refreshSlots();
    repaint();
}

void MappableImageComponent::updateFilmstrip() { refreshSlots(); }

void MappableImageComponent::connectedNodePropertyChanged (juce::ValueTree&, const juce::Identifier&) { updateIndex(); }

void MappableImageComponent::updateParameter (const juce::String& id)
{
    // The old parameter is let go first, so its callback cannot run while the new binding is set
    // up, and an unknown id leaves nothing attached.
    attachment.reset();
    auto* parameter = getCanvasState().getParameter (id);

    if (parameter == nullptr)
    {
        if (getConnectedNode().isValid())
            refreshSlots();
        else
            updateIndex();

        return;
    }

    // The value passed is not needed: the index is worked out from the parameter itself.
    attachment = std::make_unique<juce::ParameterAttachment> (
        *parameter, [this] (float) { updateIndex(); }, nullptr);
    // The slots come before the initial update, whose callback spreads the value over their count.
    refreshSlots();
    attachment->sendInitialUpdate();
}

//==============================================================================
juce::RangedAudioParameter* MappableImageComponent::findBoundParameter() const
{
    return getCanvasState().getParameter (getParameterId());
}

juce::StringArray MappableImageComponent::getAvailableStates() const
{
    // Every ";" separates two states, so empty ones count too; an empty text has none.
    const auto text = getConnectedNode().getProperty (Vis::guiItemAvailableStates).toString();
    juce::StringArray states;

    if (text.isEmpty())
        return states;

    // "A;;B" gives "A", "" and "B", and "A;" gives two states. updateIndex() uses these positions
    // as slot numbers, so dropping an empty state would shift the pictures after it.
    for (int start = 0;;)
    {
        const int end = text.indexOfChar (start, ';');

        if (end < 0)
        {
            states.add (text.substring (start));
            return states;
        }

        states.add (text.substring (start, end));
        start = end + 1;
    }
}

void MappableImageComponent::resizeSlots (int count)
{
    count = juce::jmax (0, count);

    while (mappedAssets.size() > count)
        mappedAssets.removeLast();

    while (mappedAssets.size() < count)
        mappedAssets.add (nullptr);
}

// Filmstrips win over a bound parameter, and a parameter wins over a connected node. With none of
// these, or with a continuous parameter whose "NumAssets" is not above 0, the count stays as it
// is.
void MappableImageComponent::refreshSlots()
{
    const int before = mappedAssets.size();

    if ((bool) getStyleProperty (Film::useFilmstrips, false))
    {
        resizeSlots (0);
    }
    else if (auto* parameter = findBoundParameter())
    {
        if (parameter->isDiscrete())
        {
            resizeSlots (parameter->getNumSteps());
        }
        else
        {
            const int wanted = getStyleProperty (CanvasIds::numAssets, false).toString().getIntValue();

            if (wanted > 0)
                resizeSlots (wanted);
        }
    }
    else if (getConnectedNode().isValid())
    {
        resizeSlots (getAvailableStates().size());
    }

    const int after = mappedAssets.size();

    if (after == before)
    {
        // The state or value may have moved even though the count did not.
        updateIndex();
        return;
    }

    // Slots dropped now are not kept for a later growth.
    for (int slot = before - 1; slot >= after; --slot)
        configNode.removeProperty (slotProperty (slot), &builder.getUndoManager());

    // The inspector lists one entry per slot, so the node is announced again once the dropped
    // properties are gone: going from 5 slots to 3 removes "Asset_4", then "Asset_3".
    builder.updateSelectedNodeAsync();
    updateIndex();
}

void MappableImageComponent::updateIndex()
{
    int index = 0;

    if (auto* parameter = findBoundParameter())
    {
        // Four slots and a value of 0.5 give 0.5 * 3 = 1.5, which rounds to 2; six slots give 2.5,
        // which also rounds to 2. With no slots the spread is 0, and paint() rejects index 0.
        const int count = isFilmstripEnabled() ? getNumFilmstripImages() : mappedAssets.size();
        const float spread = parameter->getValue() * (float) juce::jmax (count - 1, 0);
        index = (int) std::nearbyint ((double) spread);
    }
    else if (getConnectedNode().isValid())
    {
        // The match is case-sensitive, and of duplicate states the first one counts.
        index = getAvailableStates().indexOf (getConnectedNode().getProperty (Vis::guiItemState).toString());
    }

    // An unchanged index repaints nothing, so update() and assetsUpdated(), which can change the
    // picture behind the same index, ask for a repaint on their own.
    if (index != currentIndex)
    {
        currentIndex = index;
        repaint();
    }
}

//==============================================================================
void MappableImageComponent::paint (juce::Graphics& g)
{
    drawDecorator (g, getLocalBounds());

    if (isFilmstripEnabled())
    {
        const auto frame = getFilmstripFrameImage (currentIndex);

        if (frame.isValid())
        {
            const auto fw = (float) frame.getWidth(), fh = (float) frame.getHeight();
            // The smaller ratio keeps the proportions and fits the whole frame: 100 x 50 in a 200
            // x 200 component scales by 2 to 200 x 100, and the offsets centre it at y = 50. The
            // fallback of 1 avoids a division by zero.
            const auto scale =
                fw > 0.0f && fh > 0.0f ? juce::jmin ((float) getWidth() / fw, (float) getHeight() / fh) : 1.0f;
            const auto x = ((float) getWidth() - fw * scale) * 0.5f, y = ((float) getHeight() - fh * scale) * 0.5f;

            if (! g.getClipBounds().isEmpty())
                g.drawImageTransformed (frame, juce::AffineTransform::scale (scale).translated (x, y));

            return;
        }
    }
    else if (juce::isPositiveAndBelow (currentIndex, mappedAssets.size()))
    {
        // An empty slot does not return here, so it reaches the cross below, as an invalid
        // filmstrip frame does.
        if (auto asset = mappedAssets[currentIndex])
        {
            asset->draw (g, getLocalBounds().toFloat());
            return;
        }
    }

    if (builder.isEditModeOn())
    {
        g.setColour (juce::Colour (0xffff0000));
        g.drawLine (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 1.0f);
        g.drawLine ((float) getWidth(), 0.0f, 0.0f, (float) getHeight(), 1.0f);
    }
}

} // namespace Quorvex::TheOrlith
