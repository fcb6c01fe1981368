/*
 * Provides the canvas items that operate the preset manager: single buttons told apart by their
 * kind, and in Legacy one item that hosts the whole PresetBar. Both take the manager in
 * presetsChanged(), then look up the bar through the canvas state and write the browser's host,
 * its position and the dialogs' settings into it. Since items on one canvas reach the bar by the
 * same lookup, a later write replaces an earlier one. Position in the component tree matters too,
 * so parentHierarchyChanged() repeats the work that depends on the enclosing PluginView.
 * Load-warning and dialog style come from a settings node, usually the group around the items,
 * found by nesting or by a shared group id.
 */
#include "canvas/presets/PresetItems.h"

#include "canvas/core/AlertWindowStyleProperties.h"
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/FontInfo.h"
#include "canvas/core/ItemGroupHelper.h"
#include "canvas/core/PluginView.h"
#include "core/Identifiers.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

namespace
{
    using Property = foleys::SettableProperty;
    namespace Roles = Ids::Assets;
    namespace Types = Ids::ItemTypes;

    const juce::Identifier& textColourKey = Ids::TextStyle::textColour;
    const juce::Identifier& backgroundColourKey = Ids::TextStyle::backgroundColour;
    // These two strings are the property names looked up in the nodes; changing one would orphan
    // the values stored under it.
    const juce::Identifier opacityKey { "PresetMenuOpacity" };
    const juce::Identifier browserTopKey { "PresetBrowserTop" };

    // Searches depth first and tests a node before its children, so an outer match wins over one
    // nested in it. An invalid tree or no match gives an invalid ValueTree, which callers test
    // with isValid().
    juce::ValueTree findFirst (const juce::ValueTree& tree, const std::function<bool (const juce::ValueTree&)>& matches)
    {
        if (! tree.isValid())
            return {};

        if (matches (tree))
            return tree;

        for (const auto& child : tree)
            if (auto found = findFirst (child, matches); found.isValid())
                return found;

        return {};
    }

    juce::String groupIdOf (const juce::ValueTree& node)
    {
        return node.getProperty (Ids::Canvas::itemGroupIdentifier).toString();
    }

    // A group qualifies either by isPresetMenuGroup() or by sharing its id with a preset menu node
    // anywhere in the tree, not necessarily inside the group.
    bool isGroupOfPresetMenu (const juce::ValueTree& tree, const juce::ValueTree& node)
    {
        if (! node.hasType (foleys::IDs::itemGroup))
            return false;

        if (isPresetMenuGroup (node))
            return true;

        const auto id = groupIdOf (node);

        // The test for an empty id matters: without it a group with no id would match any menu
        // node that has none either.
        return id.isNotEmpty() && findFirst (tree, [&id] (const juce::ValueTree& n) {
                                      return isPresetMenuNode (n) && groupIdOf (n) == id;
                                  }).isValid();
    }

    bool isAlertProperty (const juce::Identifier& property)
    {
        namespace A = Ids::Alert;
        // update() uses this list to send a change to updateAlertSettings(). A property missing
        // here goes to the button base class instead.
        static const juce::Identifier* keys[] = {
            &A::showLoadPresetWarning, &A::alertWindowTemplateXml, &A::alertBackgroundColour, &A::alertBorderColour,
            &A::alertBorderSize,       &A::alertTitleFont,         &A::alertTitleFontSize,    &A::alertMessageFont,
            &A::alertMessageFontSize,  &A::alertButtonFont,        &A::alertButtonFontSize
        };

        for (auto* key : keys)
            if (property == *key)
                return true;

        return false;
    }

    /** What the preset items write into the manager's links from a settings node: the
        editor view as the dialogs' parent and the node's own load-warning option. */
    void applyAlertSettings (NubPresetMenu::Presets& presets, NubPresetMenu::PresetBar* bar, PluginView* view,
                             const juce::ValueTree& settingsNode)
    {
        if (bar != nullptr)
            bar->alertParent = view;

        // The warning is on unless a node explicitly turns it off: both a missing node and a
        // missing property give true.
        presets.showLoadPresetWarning =
            settingsNode.isValid() ? (bool) settingsNode.getProperty (Ids::Alert::showLoadPresetWarning, true) : true;
    }

    std::unique_ptr<juce::Drawable> drawableOf (const AssetPtr& asset)
    {
        // The asset keeps its own drawable, so each button gets a copy it can own. A missing asset
        // or one without a drawable gives null.
        return asset != nullptr && asset->getDrawable() != nullptr ? asset->getDrawable()->createCopy() : nullptr;
    }
}

//==============================================================================
bool isPresetMenuNode (const juce::ValueTree& node)
{
    return node.hasType (Types::presetMenuV2) || node.hasType (Types::presetMenu);
}

juce::ValueTree findPresetMenuNode (const juce::ValueTree& tree)
{
    // Matches with isPresetMenuGroup() rather than isPresetMenuNode(), so the result is a group
    // and not the menu item itself.
    return findFirst (tree, [] (const juce::ValueTree& n) { return isPresetMenuGroup (n); });
}

juce::ValueTree findPresetMenuGroup (const juce::ValueTree& tree, const juce::ValueTree& node)
{
    // The search starts at the node itself and climbs, so the nearest enclosing group wins over
    // one that is merely linked by id.
    for (auto n = node; n.isValid(); n = n.getParent())
        if (isGroupOfPresetMenu (tree, n))
            return n;

    // Items can also belong to a group by id alone, without lying inside it. An item with no id
    // has nothing left to search by.
    const auto id = groupIdOf (node);

    if (id.isEmpty())
        return {};

    auto group = findFirst (
        tree, [&id] (const juce::ValueTree& n) { return n.hasType (foleys::IDs::itemGroup) && groupIdOf (n) == id; });
    // The group found by id must still belong to a preset menu. If none was found, the invalid
    // tree fails this check as well, and an invalid tree is returned.
    return isGroupOfPresetMenu (tree, group) ? group : juce::ValueTree();
}

std::vector<foleys::SettableProperty> createShowLoadPresetWarningProperty (const juce::ValueTree& node)
{
    return { Property::make (node, Ids::Alert::showLoadPresetWarning, Property::Toggle,
                             getDefaultShowLoadPresetWarning(), "Alert Window", "Show \"Load Preset\" Warning") };
}

juce::ValueTree createPresetMenuTemplateNode()
{
    // A fresh id for each template keeps the items of two menus on one canvas apart, as lookups go
    // by this id.
    const auto id = juce::Uuid().toString();

    juce::ValueTree group (foleys::IDs::itemGroup);
    group.setProperty (Ids::Canvas::itemGroupIdentifier, id, nullptr);

    // The box spans 0 to 321 with manage and save lying on its ends, 15 pixels from the left and
    // 14 from the right. The arrows follow it, previous at 321 and next at 364, so the whole menu
    // is 407 wide and 41 high.
    const std::pair<const juce::Identifier*, juce::Rectangle<int>> children[] = {
        { &Types::presetMenuV2, { 0, 0, 321, 41 } },
        { &Types::presetMenuManage, { 15, 0, 24, 41 } },
        { &Types::presetMenuSave, { 283, 0, 24, 41 } },
        { &Types::presetMenuNext, { 364, 0, 43, 41 } },
        { &Types::presetMenuPrevious, { 321, 0, 43, 41 } }
    };

    for (const auto& [type, bounds] : children)
    {
        juce::ValueTree child (*type);
        child.setProperty (Ids::Canvas::itemGroupIdentifier, id, nullptr);
        setNodeBounds (child, bounds);
        group.appendChild (child, nullptr);
    }

    return group;
}

void addDefaultAssets (CanvasBuilder& builder, AssetSet& set, const char* normal, const char* over, const char* down)
{
    auto& state = builder.getCanvasState();
    const std::pair<const char*, const juce::Identifier*> defaults[] = { { normal, &Roles::normalImageA },
                                                                         { over, &Roles::overImageA },
                                                                         { down, &Roles::downImageA } };

    // A null or empty name leaves its role without a default, which is how the save and manage
    // buttons go without a down image. So does a name for which no asset is found.
    for (const auto& [name, role] : defaults)
        if (name != nullptr && *name != 0)
            if (auto asset = state.getDefaultAsset (name, 0))
                set.defaultAssets.set (role->toString(), asset);
}

//==============================================================================
PresetMenuButtonBase::PresetMenuButtonBase (CanvasBuilder& b, juce::ValueTree node, int kindToUse)
    : ButtonComponentBase (b, std::move (node)),
      kind (kindToUse)
{
    // One set with the off roles only, in place of the button's own.
    assetSets.removeAllInstancesOf (assetSet);
    assetSet = createAssetSet (AssetSet::roleA);

    // Indexed by kind, so the rows must stay in the order of the kind values.
    static const char* defaults[][3] = { { "PresetBox_Normal_svg", "PresetBox_Over_svg", "PresetBox_Click_svg" },
                                         { "SaveNormal_svg", "SaveHover_svg", "" },
                                         { "Manage_svg", "ManageHover_svg", "" },
                                         { "NextNormal_svg", "NextOver_svg", "NextDown_svg" },
                                         { "PrevNormal_svg", "PrevOver_svg", "PrevDown_svg" } };

    // A kind outside 0 to 4 gets no default images instead of reading past the table.
    if (juce::isPositiveAndBelow (kind, 5))
        addDefaultAssets (b, *assetSet, defaults[kind][0], defaults[kind][1], defaults[kind][2]);

    setRequiredParameterKind (anyKind);
    updateButtonImages();

    // At this point the item has no parent yet, so no PluginView is found;
    // parentHierarchyChanged() fills in the host and the dialogs' parent later.
    presetsChanged (getCanvasState().getPresets());

    // Each click is a single action, so the button must not keep an on state between clicks.
    button.setClickingTogglesState (false);
    button.setToggleable (false);

    if (kind == presetBox)
        button.getTextArea = [this] (juce::Rectangle<int> area) { return getNameArea (area); };
}

juce::Rectangle<int> PresetMenuButtonBase::getNameArea (juce::Rectangle<int> area) const
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        return area;

    // The manage and save buttons sit on the box's ends: the name keeps clear of the
    // farther-reaching one on both sides, so that it stays centred in the box.
    int inset = 0;

    for (auto* sibling : parent->getChildren())
    {
        const auto* item = dynamic_cast<const PresetMenuButtonBase*> (sibling);

        // Only visible save and manage buttons narrow the name. The arrows lie beside the box in
        // the template and are left out here.
        if (item == nullptr || item == this || ! item->isVisible() || (item->kind != save && item->kind != manage))
            continue;

        // Brought into the button's own coordinates, since siblings are placed relative to the
        // shared parent.
        const auto covered = button.getLocalArea (item, item->getLocalBounds());

        if (! covered.intersects (area))
            continue;

        // For a button left of centre the reach is its right edge, otherwise the distance from its
        // left edge to the area's end. With the template's bounds and an area of 321 by 41, manage
        // gives 39 and save gives 321 - 283 = 38, so 39 is kept.
        inset = juce::jmax (inset, covered.getCentreX() < area.getCentreX() ? covered.getRight() - area.getX()
                                                                            : area.getRight() - covered.getX());
    }

    // A little air between the name and the buttons.
    if (inset > 0)
        inset += area.getHeight() / 8;

    // Continuing that example, 41 / 8 adds 5, so 44 is taken from each side and 233 remain for the
    // name. The limit of half the width keeps the result from becoming negative.
    return area.reduced (juce::jlimit (0, area.getWidth() / 2, inset), 0);
}

PresetMenuButtonBase::~PresetMenuButtonBase()
{
    // The bar may outlast this box, so it must not keep a host and an anchor set up by it. This
    // has to come before presetsChanged(nullptr), which drops the manager that the condition
    // tests.
    if (kind == presetBox && presets.get() != nullptr)
    {
        if (auto* bar = NubPresetMenu::PresetBar::findOrCreate (getCanvasState()))
        {
            bar->browserHost = nullptr;
            bar->browserAnchor = nullptr;
        }
    }

    presetsChanged (nullptr);
}

void PresetMenuButtonBase::presetsChanged (NubPresetMenu::Presets* newPresets)
{
    // Leaves the old manager before the pointer is replaced; afterwards there would be no way to
    // reach it.
    if (auto* old = presets.get())
        old->removeListener (this);

    presets = newPresets;

    if (auto* p = presets.get())
    {
        // The bar is the manager's GUI: its dialogs and the browser.
        NubPresetMenu::PresetBar::findOrCreate (getCanvasState());

        // Only the box displays the preset's name and anchors the browser, so the other kinds
        // neither listen nor touch the host.
        if (kind == presetBox)
        {
            p->addListener (this);
            updateBrowserHost();
            updateButtonText();
        }
    }

    updateAlertSettings();
}

void PresetMenuButtonBase::updateBrowserHost()
{
    if (presets.get() == nullptr)
        return;

    if (auto* bar = NubPresetMenu::PresetBar::findOrCreate (getCanvasState()))
    {
        bar->browserHost = findParentComponentOfClass<PluginView>();

        // The browser hangs below the preset items (the box, its buttons and arrows), as wide
        // as they are together.
        bar->browserAnchor = [box = juce::Component::SafePointer<PresetMenuButtonBase> (this)] (juce::Component& host) {
            juce::Rectangle<int> area;
            auto* self = box.getComponent();
            auto* parent = self != nullptr ? self->getParentComponent() : nullptr;

            // An empty rectangle stands for no anchor: the box has been deleted, is hidden or has
            // no parent.
            if (parent == nullptr || ! self->isVisible())
                return area;

            for (auto* sibling : parent->getChildren())
            {
                if (auto* item = dynamic_cast<PresetMenuButtonBase*> (sibling); item != nullptr && item->isVisible())
                {
                    // Each item is converted to the host's coordinates before the union. For the
                    // template, box and arrows give a strip 407 wide, and manage and save add
                    // nothing because they lie within the box. Every visible preset item of the
                    // same parent counts, whatever its group id.
                    const auto bounds = host.getLocalArea (item, item->getLocalBounds());
                    area = area.isEmpty() ? bounds : area.getUnion (bounds);
                }
            }

            return area;
        };
    }
}

void PresetMenuButtonBase::updateAlertSettings()
{
    if (auto* p = presets.get())
        applyAlertSettings (*p, NubPresetMenu::PresetBar::findOrCreate (getCanvasState()),
                            findParentComponentOfClass<PluginView>(), findSettingsNode());
}

/** The style of a settings node's alert template; false (style untouched) without one. */
static bool fillAlertStyleFrom (CanvasBuilder& builder, const juce::ValueTree& settings,
                                FxRack::AlertWindowStyle& style)
{
    // The return value tells the caller whether style was filled, so an invalid node must leave it
    // as it was.
    if (! settings.isValid())
        return false;

    style = AlertWindowStyleProperties::createAlertWindowStyle (builder, settings);
    return true;
}

bool PresetMenuButtonBase::getAlertWindowStyle (FxRack::AlertWindowStyle& style)
{
    return fillAlertStyleFrom (getCanvasBuilder(), findSettingsNode(), style);
}

juce::ValueTree PresetMenuButtonBase::findSettingsNode() const
{
    // Candidates are tried from the closest link to the loosest: the item's own group, an
    // enclosing group, then a group found by id. A menu node with no group is its own settings
    // node, while a lone arrow, save or manage button gets an invalid tree and thus the default
    // warning.
    if (auto* group = getItemGroup())
        if (isPresetMenuGroup (group->getNode()))
            return group->getNode();

    for (auto n = configNode.getParent(); n.isValid(); n = n.getParent())
        if (isPresetMenuGroup (n))
            return n;

    if (auto group = findPresetMenuGroup (getCanvasState().getGuiTree(), configNode); group.isValid())
        return group;

    return isPresetMenuNode (configNode) ? configNode : juce::ValueTree();
}

void PresetMenuButtonBase::buttonClicked (juce::Button*)
{
    auto* p = presets.get();

    if (p == nullptr)
        return;

    // Written again just before the action, because other items may have put their own settings
    // into the same manager since.
    updateAlertSettings();

    switch (kind)
    {
        case save: p->saveOverCurrentPreset (nullptr); break;
        case manage: p->revealPresetFolder(); break;
        case next: p->loadNextPreset(); break;
        case previous: p->loadPreviousPreset(); break;
        // The box toggles: a click while the browser is open closes it.
        default: p->showPresetBrowser (! p->isPresetBrowserOpen()); break;
    }
}

void PresetMenuButtonBase::update (const juce::Identifier& property)
{
    if (kind == presetBox && property == Ids::Alert::presetMenuPaddingTop)
    {
        if (presets.get() != nullptr)
        {
            if (auto* bar = NubPresetMenu::PresetBar::findOrCreate (getCanvasState()))
            {
                // In the canvas's units, like every place on it: the browser then starts
                // where the canvas says at every size of the editor.
                bar->browserTop = (int) getStyleProperty (property, false);
                // All three values describe one position, so they are set together before the bar
                // lays itself out and places the browser.
                bar->browserTopRelativeToBar = false;
                bar->browserTopReference = getCanvasBuilder().getRootItem();
                bar->resized();
                bar->placeBrowser();
            }
        }

        return;
    }

    if (isAlertProperty (property))
    {
        updateAlertSettings();
        return;
    }

    // What is left concerns the button as such; the two cases above return early and never reach
    // the base class.
    ButtonComponentBase::update (property);
}

void PresetMenuButtonBase::updateButtonText()
{
    if (kind != presetBox)
        return;

    auto* p = presets.get();

    if (p == nullptr)
        return;

    const auto name = p->getCurrentPresetName();

    // Text and repaint are skipped while the name is unchanged, but the font below is applied each
    // time.
    if (name != button.getButtonText())
    {
        button.setButtonText (name);
        button.repaint();
    }

    applyFont();
}

// The name passed in is ignored; updateButtonText() asks the manager, so both ways of refreshing
// show the same source.
void PresetMenuButtonBase::currentPresetNameChanged (const juce::String&) { updateButtonText(); }

void PresetMenuButtonBase::parentHierarchyChanged()
{
    ButtonComponentBase::parentHierarchyChanged();
    updateAlertSettings();

    if (kind == presetBox)
        updateBrowserHost();
}

// Runs on entering and on leaving edit mode alike, so an open browser never carries over from one
// mode to the other.
void PresetMenuButtonBase::editModeChanged (bool)
{
    if (kind == presetBox)
        if (auto* p = presets.get())
            if (p->isPresetBrowserOpen())
                p->showPresetBrowser (false);
}

std::vector<foleys::SettableProperty> PresetMenuButtonBase::getSettableProperties() const
{
    std::vector<foleys::SettableProperty> properties;
    addButtonProperties (properties, true, false);

    if (kind == presetBox)
    {
        properties.push_back (
            Property::make (configNode, Ids::Alert::presetMenuPaddingTop, Property::Number, 0, {}, "Padding Top"));

        // Uses the same kinds of link as findSettingsNode(). Inside a group the group's node
        // supplies the load warning, so an option on the box would have no effect and is not
        // offered.
        const bool inGroup = (getItemGroup() != nullptr && isPresetMenuGroup (getItemGroup()->getNode()))
                          || findPresetMenuGroup (getCanvasState().getGuiTree(), configNode).isValid();

        if (isPresetMenuNode (configNode) && ! inGroup)
            for (auto& p : createShowLoadPresetWarningProperty (configNode))
                properties.push_back (p);
    }

    return properties;
}

std::function<juce::ValueTree()> PresetMenuButtonBase::createTemplateNodeLambda (const juce::String&) const
{
    // Whichever button is asked, the template is a complete menu of five items and not just that
    // button.
    return [] { return createPresetMenuTemplateNode(); };
}

//==============================================================================
namespace Legacy
{

    PresetMenuComponent::PresetMenuComponent (CanvasBuilder& b, juce::ValueTree node) : GuiItem (b, std::move (node))
    {
        struct SetInfo
        {
            const char* name;
            const char* images[3];
        };
        static const SetInfo infos[] = { { "Assets Previous", { "PrevNormal_svg", "PrevOver_svg", "PrevDown_svg" } },
                                         { "Assets Next", { "NextNormal_svg", "NextOver_svg", "NextDown_svg" } },
                                         { "Assets Save", { "SaveNormal_svg", "SaveHover_svg", "" } },
                                         { "Assets Manage", { "Manage_svg", "ManageHover_svg", "" } } };

        // Made in the order next, previous, save, manage: the next arrow's set is the item's
        // first, its main set; everything else goes through them as previous, next, save, manage.
        for (int i : { 1, 0, 2, 3 })
        {
            // The index has a fixed meaning that applyAssetSet() relies on: 0 previous, 1 next, 2
            // save, 3 manage.
            sets[i] = createAssetSet (AssetSet::roleA, infos[i].name);
            addDefaultAssets (b, *sets[i], infos[i].images[0], infos[i].images[1], infos[i].images[2]);
            sets[i]->assetsChanged = [this, i] { applyAssetSet (i); };
        }

        // Comes after the loop because it applies all four sets to the bar.
        presetsChanged (getCanvasState().getPresets());
    }

    PresetMenuComponent::~PresetMenuComponent()
    {
        // The callbacks capture this, so they are cut before the item goes, in case a set is still
        // held elsewhere.
        for (auto& set : sets)
            if (set != nullptr)
                set->assetsChanged = nullptr;

        // The bar is only hosted here, not owned. It is detached only if it is still a child of
        // this item, since another one may have taken it over.
        if (auto* bar = getBar())
            if (bar->getParentComponent() == this)
                removeChildComponent (bar);
    }

    NubPresetMenu::PresetBar* PresetMenuComponent::getBar() const
    {
        return presets.get() != nullptr ? NubPresetMenu::PresetBar::findOrCreate (getCanvasState()) : nullptr;
    }

    juce::Component* PresetMenuComponent::getWrappedComponent() { return getBar(); }

    void PresetMenuComponent::presetsChanged (NubPresetMenu::Presets* newPresets)
    {
        // Must run before presets changes: getBar() returns null once the manager is gone, and the
        // bar would then stay attached.
        if (auto* bar = getBar())
            if (bar->getParentComponent() == this)
                removeChildComponent (bar);

        presets = newPresets;

        if (auto* bar = getBar())
        {
            bar->browserHost = findParentComponentOfClass<PluginView>();
            bar->browserTop = 0;
            bar->browserTopRelativeToBar = false;
            bar->resized();
            addAndMakeVisible (bar);
            bar->toFront (false);

            // The bar is shared and may carry another item's images and colours, so everything
            // this item controls is written afresh.
            for (int i = 0; i < 4; ++i)
                applyAssetSet (i);

            applyColours();
            applyBrowserTop();
            updateAlertSettings();
        }

        resized();
    }

    void PresetMenuComponent::applyAssetSet (int index)
    {
        auto* bar = getBar();

        // Quietly ignores a call without a bar, which happens when an asset changes while there is
        // no manager. presetsChanged() applies the sets once one arrives.
        if (bar == nullptr || ! juce::isPositiveAndBelow (index, 4) || sets[index] == nullptr)
            return;

        auto& set = *sets[index];
        auto normal = drawableOf (set.getRoleAsset (Roles::normalImageA.toString()));
        auto over = drawableOf (set.getRoleAsset (Roles::overImageA.toString()));

        // The arrows have three images of their own; save and manage share a base class with a
        // hover image, hence the two branches.
        if (index < 2)
        {
            auto& arrow = index == 0 ? bar->getPreviousButton() : bar->getNextButton();
            arrow.normalImage = std::move (normal);
            arrow.overImage = std::move (over);
            arrow.downImage = drawableOf (set.getRoleAsset (Roles::downImageA.toString()));
        }
        else
        {
            NubPresetMenu::PresetBoxButton& boxButton =
                index == 2 ? static_cast<NubPresetMenu::PresetBoxButton&> (bar->saveButton)
                           : static_cast<NubPresetMenu::PresetBoxButton&> (bar->manageButton);
            boxButton.normalImage = std::move (normal);
            boxButton.hoverImage = std::move (over);
            // The sets for save and manage have no default down image, and one left from earlier
            // use of the bar is cleared.
            boxButton.downImage.reset();
        }

        bar->repaint();
    }

    void PresetMenuComponent::applyColours()
    {
        auto* bar = getBar();

        if (bar == nullptr)
            return;

        auto colourOf = [this] (const juce::Identifier& key, juce::uint32 fallback) {
            const auto text = getStyleProperty (key, false).toString();
            // Colours are stored as ARGB hex text, so "ffb3b3b3" gives the same colour as the
            // fallback 0xffb3b3b3. An unset property reads as empty text and takes the fallback.
            return text.isEmpty() ? juce::Colour (fallback) : juce::Colour::fromString (text);
        };

        const auto opacity = getStyleProperty (opacityKey, false);
        // A void value would convert to 0 and make the background vanish, so an unset opacity is
        // taken as fully opaque.
        bar->backgroundOpacity = opacity.isVoid() ? 1.0f : (float) opacity;
        bar->outlineColour = colourOf (textColourKey, 0xffb3b3b3);
        bar->backgroundColour = colourOf (backgroundColourKey, 0xff1a1a1a);
        bar->repaint();
    }

    void PresetMenuComponent::applyBrowserTop()
    {
        if (auto* bar = getBar())
        {
            // An unset property converts to 0, the same value presetsChanged() starts from.
            bar->browserTop = (int) getStyleProperty (browserTopKey, false);
            bar->browserTopRelativeToBar = false;
            bar->resized();
            bar->placeBrowser();
        }
    }

    juce::ValueTree PresetMenuComponent::findSettingsNode() const
    {
        const auto& tree = getCanvasState().getGuiTree();

        // The order differs from the single buttons: after its own group, this item prefers
        // settings stored on its own node, then accepts the first preset menu group anywhere in
        // the tree, and only then falls back to itself.
        if (auto group = findPresetMenuGroup (tree, configNode); group.isValid())
            return group;

        if (configNode.hasProperty (Ids::Alert::showLoadPresetWarning)
            || configNode.hasProperty (Ids::Alert::alertWindowTemplateXml))
            return configNode;

        if (auto group = findPresetMenuNode (tree); group.isValid())
            return group;

        return isPresetMenuNode (configNode) ? configNode : juce::ValueTree();
    }

    void PresetMenuComponent::updateAlertSettings()
    {
        if (auto* p = presets.get())
            applyAlertSettings (*p, getBar(), findParentComponentOfClass<PluginView>(), findSettingsNode());
    }

    void PresetMenuComponent::parentHierarchyChanged()
    {
        GuiItem::parentHierarchyChanged();

        // The host is looked up again because the item may have moved to another PluginView or
        // left it, in which case the host becomes null.
        if (auto* bar = getBar())
            bar->browserHost = findParentComponentOfClass<PluginView>();

        updateAlertSettings();
    }

    std::vector<foleys::SettableProperty> PresetMenuComponent::getSettableProperties() const
    {
        auto properties = GuiItem::getSettableProperties();
        // The defaults offered here repeat the fallbacks in applyColours(); if they drift apart,
        // the editor shows a colour the bar does not use.
        properties.push_back (
            Property::make (configNode, textColourKey, Property::Colour, "ffb3b3b3", "Text", "Text Colour"));
        properties.push_back (
            Property::make (configNode, backgroundColourKey, Property::Colour, "ff1a1a1a", {}, "Background Colour"));
        properties.push_back (Property::make (configNode, opacityKey, Property::Number, 1.0, {}, "Opacity"));
        properties.push_back (
            Property::make (configNode, browserTopKey, Property::Number, 0, {}, "Preset Browser Top"));

        // Offered only without a group of its own, since findSettingsNode() would otherwise read
        // the group and ignore the value here.
        if (! findPresetMenuGroup (getCanvasState().getGuiTree(), configNode).isValid())
            for (auto& p : createShowLoadPresetWarningProperty (configNode))
                properties.push_back (p);

        for (const auto& set : sets)
            if (set != nullptr)
                set->addSettableProperties (properties, configNode);

        return properties;
    }

    void PresetMenuComponent::update (const juce::Identifier& property)
    {
        // A set that recognises the property and gets a valid asset for it ends the update.
        // Otherwise the property is still compared with the item's own keys below.
        for (auto& set : sets)
            if (set != nullptr && set->isAssetProperty (property))
                if (set->getAssetForProperty (*this, property).isValid())
                    return;

        if (property == textColourKey || property == backgroundColourKey || property == opacityKey)
            applyColours();
        else if (property == browserTopKey)
            applyBrowserTop();
        else if (property == Ids::Alert::showLoadPresetWarning || property == Ids::Alert::alertWindowTemplateXml)
            updateAlertSettings();
    }

    bool PresetMenuComponent::getAlertWindowStyle (FxRack::AlertWindowStyle& style)
    {
        return fillAlertStyleFrom (getCanvasBuilder(), findSettingsNode(), style);
    }

} // namespace Legacy
} // namespace Quorvex::TheOrlith
