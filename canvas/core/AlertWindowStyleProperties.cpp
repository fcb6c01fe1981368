/*
 * Turns the alert settings stored in canvas value trees into an AlertWindowStyle, and brings alert
 * templates into one fixed shape first. createAlertWindowStyle parses a template embedded in a
 * component, has completeAlertTemplate normalise it, then reads fonts, colours and icon from it;
 * without a usable template it reads single properties from the component node. Nodes are found by
 * their role property, not by type or position. ValueTree parameters are handles to shared data,
 * so the helpers that take one by value still edit the caller's tree, and all their writes bypass
 * undo. The bool helpers report whether anything changed.
 */
#include "canvas/core/AlertWindowStyleProperties.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasDataSafety.h"
#include "canvas/core/CanvasIds.h"
#include "canvas/core/CanvasState.h"
#include "core/Identifiers.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith::AlertWindowStyleProperties
{

namespace
{
    namespace Alert = Ids::Alert;
    namespace Kit = foleys::IDs;
    using FxRack::AlertButtonColours;
    using FxRack::AlertButtonRole;
    using FxRack::AlertWindowStyle;


    /** The root keys that move from the canvas root to a new alert root. */
    const juce::Identifier* const rootStyleKeys[] = {
        &Kit::backgroundColour, &Kit::backgroundAlpha, &Kit::backgroundGradient, &Kit::borderColour, &Kit::border,
        &Kit::radius,           &Kit::margin
    };

    // Properties that stripManagedBindings deletes from nodes flagged as layout-managed. Nodes
    // without that flag keep them.
    const juce::Identifier* const managedBindingKeys[] = { &Kit::shown,
                                                           &Kit::visibility,
                                                           &Kit::tooltip,
                                                           &Ids::Visibility::enableCtrlParam,
                                                           &Ids::Visibility::visibleSettings,
                                                           &Ids::Visibility::visibilityThreshold,
                                                           &Ids::Visibility::visibilityComparison,
                                                           &Kit::alphaWhenDisabled };

    // Gives the node name for a role. An unlisted role gives an empty string, which
    // setRoleNodeName takes as "leave the name alone".
    juce::String displayNameOf (const juce::Identifier& role)
    {
        if (role == Alert::alertWindowRoot)
            return Alert::presetAlertRoot.toString();
        if (role == Alert::alertWindowWarningIcon)
            return "Warning Icon";
        if (role == Alert::alertWindowTitle)
            return "Title";
        if (role == Alert::alertWindowMessage)
            return "Message";
        if (role == Alert::alertWindowPrimaryButton)
            return "Primary Button";
        if (role == Alert::alertWindowSecondaryButton)
            return "Secondary Button";
        if (role == Alert::alertWindowTertiaryButton)
            return "Cancel Button";
        return {};
    }

    // Any role other than primary or tertiary counts as secondary, so callers should pass one of
    // the three button roles.
    AlertButtonRole buttonRoleOf (const juce::Identifier& role)
    {
        if (role == Alert::alertWindowPrimaryButton)
            return AlertButtonRole::primary;
        if (role == Alert::alertWindowTertiaryButton)
            return AlertButtonRole::tertiary;
        return AlertButtonRole::secondary;
    }

    // Reads the value as hex ARGB text: "fff50021" becomes opaque 0xfff50021. Six digits leave the
    // alpha at zero, so "f50021" is fully transparent.
    juce::Colour colourOf (const juce::var& value)
    {
        return juce::Colour ((juce::uint32) value.toString().getHexValue32());
    }

    /** A plain write: only a differing value is stored (no undo). */
    bool set (juce::ValueTree node, const juce::Identifier& key, const juce::var& value)
    {
        // The presence test makes a missing key count as a change, whatever the new value compares
        // equal to.
        if (node.hasProperty (key) && node.getProperty (key) == value)
            return false;

        node.setProperty (key, value, nullptr);
        return true;
    }

    bool remove (juce::ValueTree node, const juce::Identifier& key)
    {
        if (! node.hasProperty (key))
            return false;

        node.removeProperty (key, nullptr);
        return true;
    }

    // Builds the property name under which a node stores the asset reference for one image role:
    // the assets prefix, a colon, then the role.
    juce::Identifier imageKey (const juce::Identifier& role)
    {
        return Ids::Assets::assets.toString() + ":" + role.toString();
    }

    // Overwrites only what the template defines; a role node or property that is absent leaves the
    // incoming style value in place. Expects a tree that completeAlertTemplate has already
    // processed.
    void applyTemplateStyle (CanvasBuilder& builder, const juce::ValueTree& tree, AlertWindowStyle& style)
    {
        auto root = findRoleNode (tree, Alert::alertWindowRoot);

        if (! root.isValid())
            root = findViewNode (tree);

        if (root.isValid())
        {
            // A template has a single background colour, so both gradient ends get it and the box
            // becomes flat. With no colour, or a fully transparent one, both ends take the default
            // bottom colour.
            const auto c = readColourProperty (root, Kit::backgroundColour, style.backgroundColourBottom);
            style.backgroundColourTop = style.backgroundColourBottom = c;
            style.borderColour = readColourProperty (root, Kit::borderColour, style.borderColour);
            style.borderSize = readFloatProperty (root, Kit::border, style.borderSize);
            style.cornerRadius = readFloatProperty (root, Kit::radius, style.cornerRadius);
        }

        const auto& font = Ids::TextStyle::font;
        const auto& size = Ids::TextStyle::fontSize;

        if (auto node = findRoleNode (tree, Alert::alertWindowTitle); node.isValid())
            style.titleFont = readFontProperty (builder, node, font, size, style.titleFont);

        if (auto node = findRoleNode (tree, Alert::alertWindowMessage); node.isValid())
            style.messageFont = readFontProperty (builder, node, font, size, style.messageFont);

        // The style holds one font for all buttons, and it comes from the primary button. Fonts
        // set on the other two buttons are not read.
        if (auto node = findRoleNode (tree, Alert::alertWindowPrimaryButton); node.isValid())
            style.buttonFont = readFontProperty (builder, node, font, size, style.buttonFont);

        if (auto node = findRoleNode (tree, Alert::alertWindowWarningIcon); node.isValid())
        {
            const auto ref = node.getProperty (imageKey (Ids::Assets::normalImageA)).toString();

            if (ref.isNotEmpty())
            {
                // The style can be copied and kept longer than the builder lives, so the callback
                // holds a weak reference and the asset reference by value. The asset is looked up
                // at each call; a dead builder or an unresolved asset returns null, which selects
                // the built-in icon.
                juce::WeakReference<foleys::MagicGUIBuilder> weakBuilder (&builder);

                style.createWarningIcon = [weakBuilder, ref]() -> std::unique_ptr<juce::Drawable> {
                    auto* b = dynamic_cast<CanvasBuilder*> (weakBuilder.get());

                    if (b == nullptr)
                        return {};

                    // The caller owns the returned drawable, so it gets a copy and the asset keeps
                    // its own.
                    if (auto asset = b->getCanvasState().findAsset (ref))
                        if (auto* drawable = asset->getDrawable())
                            return drawable->createCopy();

                    return {};
                };
            }
        }

        for (auto* role : { &Alert::alertWindowPrimaryButton, &Alert::alertWindowSecondaryButton,
                            &Alert::alertWindowTertiaryButton })
            if (auto node = findRoleNode (tree, *role); node.isValid())
            {
                // The current entry is both the fallback and the target: colours the node does not
                // set stay as they were.
                auto& entry = style.getButtonColours (buttonRoleOf (*role));
                entry = readButtonStyle (node, entry);
            }
    }

    // Caption and bounds of one button in the preview, laid out for the 270 by 167 box that
    // completeAlertTemplate sets.
    struct PreviewButton
    {
        juce::String text;
        int x, y, w, h;
    };
    struct PreviewTexts
    {
        juce::String title, message;
        PreviewButton primary, secondary, tertiary;
    };

    // Fills the template with the sample texts and button positions of the selected preview
    // dialog. It replaces the title, message, captions and button bounds each time a template is
    // completed, so edits to those do not last.
    void writePreviewTexts (juce::ValueTree root)
    {
        auto mode = root.getProperty (Alert::presetAlertPreviewDialog, Alert::overwritePreset).toString();

        // Any value other than loadPreset, including an empty one, is normalised to
        // overwritePreset and stored back.
        if (mode != Alert::loadPreset)
            mode = Alert::overwritePreset;

        set (root, Alert::presetAlertPreviewDialog, mode);

        // The load dialog has two buttons, so its secondary entry is blank with zero size; the
        // node stays in the tree. In the overwrite dialog the buttons span x 14 to 94, 101 to 175
        // and 183 to 257, inside the width of 270.
        const auto texts = mode == Alert::loadPreset
                             ? PreviewTexts { "Load Preset?",
                                              "Loading will discard any unsaved changes!",
                                              { "Yes", 46, 120, 80, 25 },
                                              { "", 0, 0, 0, 0 },
                                              { "No", 149, 120, 74, 24 } }
                             : PreviewTexts { "Overwrite Preset?",
                                              "Do you want to overwrite the currently selected preset?",
                                              { "Yes", 14, 120, 80, 25 },
                                              { "New Preset", 101, 120, 74, 24 },
                                              { "Cancel", 183, 120, 74, 24 } };

        if (auto node = findRoleNode (root, Alert::alertWindowTitle); node.isValid())
            set (node, Ids::TextStyle::text, texts.title);

        if (auto node = findRoleNode (root, Alert::alertWindowMessage); node.isValid())
            set (node, Ids::TextStyle::text, texts.message);

        const std::pair<const juce::Identifier*, const PreviewButton*> buttons[] = {
            { &Alert::alertWindowPrimaryButton, &texts.primary },
            { &Alert::alertWindowSecondaryButton, &texts.secondary },
            { &Alert::alertWindowTertiaryButton, &texts.tertiary }
        };

        for (auto [role, button] : buttons)
            if (auto node = findRoleNode (root, *role); node.isValid())
            {
                set (node, Ids::TextStyle::text, button->text);
                setPreviewBounds (node, button->x, button->y, button->w, button->h);
            }
    }
}

//==============================================================================
const juce::Identifier* const* buttonColourKeys()
{
    // The order must match AlertButtonColours::operator[], because the loops pair key i with
    // colour i: 0 to 2 background, 3 to 5 border, 6 to 8 text, each as normal, over, down. Index
    // 4, for example, is the mouse-over border.
    static const juce::Identifier* const keys[] = {
        &Alert::buttonBackgroundColourNormal, &Alert::buttonBackgroundColourOver, &Alert::buttonBackgroundColourDown,
        &Alert::buttonBorderColourNormal,     &Alert::buttonBorderColourOver,     &Alert::buttonBorderColourDown,
        &Alert::buttonTextColourNormal,       &Alert::buttonTextColourOver,       &Alert::buttonTextColourDown
    };
    return keys;
}

// Searches depth first, testing a node before its children, so the outermost match on a branch
// wins. The result shares its data with the tree, and writing to it changes the tree.
juce::ValueTree findRoleNode (const juce::ValueTree& tree, const juce::Identifier& role)
{
    if (! tree.isValid())
        return {};

    if (tree.getProperty (Alert::alertWindowRole).toString() == role.toString())
        return tree;

    for (const auto& child : tree)
        if (auto found = findRoleNode (child, role); found.isValid())
            return found;

    return {};
}

// Accepts either a whole document, whose view is a direct child of the magic node, or the view
// itself. Any other type gives an invalid tree.
juce::ValueTree findViewNode (const juce::ValueTree& tree)
{
    if (tree.hasType (Kit::magic))
        return tree.getChildWithName (Kit::view);

    if (tree.hasType (Kit::view))
        return tree;

    return {};
}

juce::Colour readColourProperty (const juce::ValueTree& node, const juce::Identifier& key, juce::Colour defaultColour)
{
    if (! node.isValid() || ! node.hasProperty (key))
        return defaultColour;

    const auto colour = colourOf (node.getProperty (key));
    // Zero alpha counts as "not set": 0x01000000 is the lowest ARGB value with any opacity, so "0"
    // or a six-digit colour falls back to the default.
    return colour.getARGB() < 0x01000000 ? defaultColour : colour;
}

float readFloatProperty (const juce::ValueTree& node, const juce::Identifier& key, float defaultValue)
{
    if (! node.isValid() || ! node.hasProperty (key))
        return defaultValue;

    // The var converts itself to a number, so numeric text from XML works too; text that is not a
    // number gives 0, not the default.
    return (float) (double) node.getProperty (key);
}

// Resolves the typeface first and the size second, so without a size property the height is that
// of the font chosen: the asset's, or the default's when no font asset is found.
juce::Font readFontProperty (CanvasBuilder& builder, const juce::ValueTree& node, const juce::Identifier& fontKey,
                             const juce::Identifier& sizeKey, const juce::Font& defaultFont)
{
    auto base = defaultFont;

    if (node.isValid() && node.hasProperty (fontKey))
        if (auto asset = builder.getCanvasState().findAsset (node.getProperty (fontKey));
            asset != nullptr && asset->isFontAsset())
            base = asset->getFont();

    return base.withHeight (readFloatProperty (node, sizeKey, base.getHeight()));
}

AlertButtonColours readButtonStyle (const juce::ValueTree& node, const AlertButtonColours& defaults)
{
    auto colours = defaults;

    // Unlike readColourProperty, this keeps fully transparent values, so a stored "0" hides that
    // part of the button. Only an absent key falls back.
    for (int i = 0; i < 9; ++i)
        if (node.hasProperty (*buttonColourKeys()[i]))
            colours[i] = colourOf (node.getProperty (*buttonColourKeys()[i]));

    return colours;
}

//==============================================================================
FxRack::AlertWindowStyle createAlertWindowStyle (CanvasBuilder& builder, const juce::ValueTree& componentNode)
{
    AlertWindowStyle style;

    if (! componentNode.isValid())
        return style;

    // A template takes precedence over the single alert properties. They are read only when there
    // is no template or its text does not parse into a magic tree.
    if (componentNode.hasProperty (Alert::alertWindowTemplateXml))
    {
        // The template is canvas data like any other, and may come from outside (a host
        // project, a dropped canvas): it gets the same limits.
        auto tree =
            CanvasDataSafety::readGuiTreeFromXml (componentNode.getProperty (Alert::alertWindowTemplateXml).toString());

        if (tree.isValid() && tree.hasType (Kit::magic))
        {
            // Must run before the style is read: it moves an older single text colour into the
            // nine button colour keys, which are all that applyTemplateStyle looks at. The tree
            // was just parsed from text, so the component's stored template stays unchanged.
            completeAlertTemplate (tree);
            applyTemplateStyle (builder, tree, style);
            return style;
        }
    }

    // The guard preserves the default two-colour gradient when no background is set; a set colour
    // makes the box flat.
    if (componentNode.hasProperty (Alert::alertBackgroundColour))
        style.backgroundColourTop = style.backgroundColourBottom =
            readColourProperty (componentNode, Alert::alertBackgroundColour, style.backgroundColourBottom);

    style.borderColour = readColourProperty (componentNode, Alert::alertBorderColour, style.borderColour);
    style.borderSize = readFloatProperty (componentNode, Alert::alertBorderSize, style.borderSize);
    style.titleFont =
        readFontProperty (builder, componentNode, Alert::alertTitleFont, Alert::alertTitleFontSize, style.titleFont);
    style.messageFont = readFontProperty (builder, componentNode, Alert::alertMessageFont, Alert::alertMessageFontSize,
                                          style.messageFont);
    style.buttonFont =
        readFontProperty (builder, componentNode, Alert::alertButtonFont, Alert::alertButtonFontSize, style.buttonFont);
    // On this path the corner radius, warning icon and button colours keep their defaults.
    return style;
}

// Gives the tree the shape view, then alert root, then content, with a fixed size of 270 by 167. A
// second run finds the nested root and does not wrap the content again.
void completeAlertTemplate (juce::ValueTree tree)
{
    juce::ValueTree root;

    if (auto view = findViewNode (tree); view.isValid())
    {
        root = findRoleNode (tree, Alert::alertWindowRoot);

        // The two cases are a template with no alert root and one whose view itself carries that
        // role. Both need a new node between the view and its children.
        if (! root.isValid() || root == view)
        {
            juce::ValueTree fresh (Kit::view);

            // Copies the box look before the view's own keys are cleared further down; otherwise
            // it would be lost.
            for (auto* key : rootStyleKeys)
                if (view.hasProperty (*key))
                    fresh.setProperty (*key, view.getProperty (*key), nullptr);

            // Each child is detached before it gets its new parent. Taking the first and appending
            // it last keeps the sibling order.
            while (view.getNumChildren() > 0)
            {
                auto child = view.getChild (0);
                view.removeChild (0, nullptr);
                fresh.appendChild (child, nullptr);
            }

            // Attached only once the view is empty, or the loop above would move the new node into
            // itself.
            view.appendChild (fresh, nullptr);
            root = fresh;
        }

        set (view, Alert::alertWindowRole, Alert::alertWindowCanvasRoot.toString());
        set (view, Alert::alertWindowLayoutManaged, true);
        set (view, Ids::Canvas::locked, true);
        set (view, Kit::id, "root");
        set (view, Kit::width, 270);
        set (view, Kit::height, 167);
        set (view, Kit::posWidth, 270);
        set (view, Kit::posHeight, 167);
        set (view, Kit::resizable, false);
        set (view, Kit::resizeCorner, false);
        // Parses to a transparent colour, so only the nested root shows a background.
        set (view, Kit::backgroundColour, "0");
        remove (view, Kit::posX);
        remove (view, Kit::posY);

        // The background colour is skipped because it has just been set to transparent on purpose;
        // the rest of the box look belongs to the nested root.
        for (auto* key : rootStyleKeys)
            if (*key != Kit::backgroundColour)
                remove (view, *key);

        set (root, Alert::alertWindowRole, Alert::alertWindowRoot.toString());
        set (root, Alert::alertWindowLayoutManaged, true);
        set (root, Ids::Canvas::locked, true);
        set (root, Kit::id, Alert::presetAlertRoot.toString());
        setRoleNodeName (root, Alert::alertWindowRoot);
        set (root, Kit::resizable, false);
        set (root, Kit::resizeCorner, false);
        // Replaces any margin carried over from the view.
        set (root, Kit::margin, 1.0);

        if (! root.hasProperty (Alert::presetAlertPreviewDialog))
            set (root, Alert::presetAlertPreviewDialog, Alert::overwritePreset);

        set (root, Kit::posX, 0);
        set (root, Kit::posY, 0);
        set (root, Kit::posWidth, 270);
        set (root, Kit::posHeight, 167);
    }

    // Runs after the view and the root are flagged as layout-managed, so their bindings are
    // removed in the same pass.
    stripManagedBindings (tree);

    for (auto* role :
         { &Alert::alertWindowPrimaryButton, &Alert::alertWindowSecondaryButton, &Alert::alertWindowTertiaryButton })
        completeButtonNode (tree, *role);

    for (auto* role : { &Alert::alertWindowWarningIcon, &Alert::alertWindowTitle, &Alert::alertWindowMessage })
        setRoleNodeName (findRoleNode (tree, *role), *role);

    // The root stays invalid when the tree has no view, and then no preview texts are written.
    if (root.isValid() && root.getProperty (Alert::alertWindowRole).toString() == Alert::alertWindowRoot.toString())
        writePreviewTexts (root);
}

bool stripManagedBindings (juce::ValueTree tree)
{
    bool changed = false;

    if ((bool) tree.getProperty (Alert::alertWindowLayoutManaged, false))
        for (auto* key : managedBindingKeys)
            changed = remove (tree, *key) || changed;

    // Children are visited even when the parent is not managed, since each node is judged by its
    // own flag. The recursive call stands left of the || so that an earlier change cannot
    // short-circuit it.
    for (auto child : tree)
        changed = stripManagedBindings (child) || changed;

    return changed;
}

bool completeButtonNode (juce::ValueTree tree, const juce::Identifier& role)
{
    auto node = findRoleNode (tree, role);

    if (! node.isValid())
        return false;

    bool changed = false;

    // A ValueTree's type is fixed at creation, so a button of another type is swapped for a new
    // alertButton node with the same properties and copies of its children. A node without a
    // parent cannot be swapped and keeps its type, but still gets the steps below.
    if (! node.hasType (Ids::ItemTypes::alertButton))
    {
        if (auto parent = node.getParent(); parent.isValid())
        {
            juce::ValueTree replacement (Ids::ItemTypes::alertButton);
            replacement.copyPropertiesFrom (node, nullptr);

            for (const auto& child : node)
                replacement.appendChild (child.createCopy(), nullptr);

            // The index is taken before removal so that the replacement lands in the same place
            // among its siblings.
            const auto index = parent.indexOf (node);
            parent.removeChild (index, nullptr);
            parent.addChild (replacement, index, nullptr);
            // Later steps must edit the node now in the tree, not the detached one.
            node = replacement;
            changed = true;
        }
    }

    changed = setRoleNodeName (node, role) || changed;

    auto defaults = AlertWindowStyle::defaultButtonColours (buttonRoleOf (role));

    // An older single text colour becomes the default for all three text states. It has to be read
    // here, before the property is removed at the end, and it does not override state colours
    // already present.
    if (node.hasProperty (CanvasIds::textColourOff))
        defaults.textNormal = defaults.textOver = defaults.textDown =
            colourOf (node.getProperty (CanvasIds::textColourOff));

    for (int i = 0; i < 9; ++i)
        changed = setColourIfMissing (node, *buttonColourKeys()[i], defaults[i]) || changed;

    // Removes the image references for all eight button states, so the button's look comes from
    // its colours.
    for (auto* imageRole : { &Ids::Assets::normalImageA, &Ids::Assets::overImageA, &Ids::Assets::downImageA,
                             &Ids::Assets::disabledImageA, &Ids::Assets::normalImageB, &Ids::Assets::overImageB,
                             &Ids::Assets::downImageB, &Ids::Assets::disabledImageB })
        changed = remove (node, imageKey (*imageRole)) || changed;

    changed = remove (node, CanvasIds::drawText) || changed;
    changed = remove (node, CanvasIds::textColourOff) || changed;
    return changed;
}

bool setRoleNodeName (juce::ValueTree node, const juce::Identifier& role)
{
    const auto name = displayNameOf (role);

    // Callers pass the result of findRoleNode unchecked, so an invalid node is simply ignored.
    if (! node.isValid() || name.isEmpty())
        return false;

    return set (node, Kit::customNodeName, name);
}

bool setPreviewBounds (juce::ValueTree node, int x, int y, int width, int height)
{
    // Each set call comes before the ||, so all four bounds are written even after one has
    // changed.
    bool changed = set (node, Kit::posX, x);
    changed = set (node, Kit::posY, y) || changed;
    changed = set (node, Kit::posWidth, width) || changed;
    return set (node, Kit::posHeight, height) || changed;
}

bool setColourIfMissing (juce::ValueTree node, const juce::Identifier& key, juce::Colour colour)
{
    if (node.hasProperty (key))
        return false;

    // Stored as the hex text that colourOf reads: 0xfff50021 becomes "fff50021". Leading zeros are
    // dropped, so transparent black becomes "0", which reads back as the same value.
    node.setProperty (key, juce::String::toHexString ((juce::int64) colour.getARGB()), nullptr);
    return true;
}

} // namespace Quorvex::TheOrlith::AlertWindowStyleProperties
