#pragma once

#include "canvas/core/Asset.h"
#include "canvas/core/CanvasIds.h"
#include "platform/gui-kit/SettableProperty.h"

#include <functional>
#include <utility>
#include <vector>

namespace Quorvex::TheOrlith
{

class CanvasState;
class GuiItem;

/** An item's font settings, read from four properties of its node: a font asset (by key),
    a size (1 or less: a proportion of the item's content height; more: pixels), a
    justification name ("centred", "top-left" ...) and an all-caps flag.

    The owner item passes every changed property to update(); changes reach the owner's
    fontInfoChanged once, asynchronously, however many arrive together. Message thread.
*/
class FontInfo : public juce::AsyncUpdater
{
public:
    /** The standard keys: "Font", "FontSize", "justification", "allCaps". An empty key
        leaves that setting out. */
    FontInfo (GuiItem& owner, juce::Identifier fontKey = Ids::TextStyle::font,
              juce::Identifier fontSizeKey = Ids::TextStyle::fontSize,
              juce::Identifier justificationKey = Ids::TextStyle::justification,
              juce::Identifier allCapsKey = Ids::TextStyle::allCaps);
    ~FontInfo() override;

    /** Applies one changed property of the owner's node; false for a property that is not
        one of the four keys. */
    bool update (const juce::Identifier& property);

    /** The font entries for an inspector, under the given group (all-caps when asked). */
    std::vector<foleys::SettableProperty> getSettableProperties (const juce::String& group, bool withAllCaps) const;
    void addSettableProperties (std::vector<foleys::SettableProperty>& properties, const juce::String& group) const;

    /** The font at the height the size gives for a content height. */
    juce::Font getFont (float contentHeight) const;

    /** Justification flags by name; 0 for a name not in the table. */
    static int getJustificationFlags (const juce::String& name);
    static const juce::StringArray& getJustificationNames();

    void handleAsyncUpdate() override;

    GuiItem& owner;
    juce::Identifier fontKey, fontSizeKey, justificationKey, allCapsKey;
    AssetPtr fontAsset;
    float fontSize = 0.0f;
    int justification = juce::Justification::centredLeft;
    bool allCaps = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FontInfo)
};

/** The default font: the first registered font whose name holds "Regular", else the
    built-in "RobotoRegular_ttf". */
AssetPtr getDefaultFontAsset (CanvasState& state);

namespace Menu
{
    /** A combo-box filler for a choice entry: the pairs as items (a pair with id 0 only
        gives the text shown while nothing is selected); the selected id's text is that
        text. Sets the box's "use-selected-item-id-in-combobox-lambda". */
    std::function<void (juce::ComboBox&)> createLambda (const std::vector<std::pair<juce::String, int>>& items,
                                                        int selectedId);
}

/** An "ItemGroup" node with a direct "PresetMenuV2" or "PresetMenu" child. */
bool isPresetMenuGroup (const juce::ValueTree& node);

/** The default of an item group's "ShowLoadPresetWarning": true. */
juce::var getDefaultShowLoadPresetWarning();

} // namespace Quorvex::TheOrlith
