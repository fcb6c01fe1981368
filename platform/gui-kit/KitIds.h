/*
 * Names the node types, property keys and value texts that the GUI tree, state tree and editor
 * settings are read and written with. Node types and keys are juce::Identifier, whose text is
 * pooled so that comparing two is a cheap pointer comparison; value texts are juce::String, the
 * type a property's content is compared with. The quoted texts are the storage format: change one
 * and trees saved with the old text no longer match, while renaming a constant touches only code.
 * The constants are built during static initialisation, so a static object in a source file
 * without this header must not reach code that uses them.
 */
#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

/** The keys and value texts of the GUI kit's tree format.

    A canvas GUI tree is a tree "magic" with the children "Styles" (the style sheets) and
    "View" (the root of the item tree); the kit's state tree "state" keeps GUI-state values
    below its child "Properties", and "Editor" holds editor settings. Items read their
    layout, decoration and visibility from the keys below.
*/
// clang-format off
namespace foleys::IDs
{
    // Tree structure
    inline const juce::Identifier magic        { "magic" };
    // MagicGUIBuilder refreshes items for changes below a node of this type only when that node is
    // a direct child of the GUI tree. Matching is case-sensitive, and "Style" below is a different
    // type.
    inline const juce::Identifier styles       { "Styles" };
    inline const juce::Identifier style        { "Style" };
    inline const juce::Identifier name         { "name" };
    inline const juce::Identifier nodes        { "Nodes" };
    inline const juce::Identifier classes      { "Classes" };
    inline const juce::Identifier types        { "Types" };
    // MagicGUIBuilder::createGuiItem tests for this type before it looks at the factories, so a
    // factory registered under "View" is not used there.
    inline const juce::Identifier view         { "View" };
    inline const juce::Identifier itemGroup    { "ItemGroup" };
    inline const juce::Identifier properties   { "Properties" };
    inline const juce::Identifier editor       { "Editor" };
    inline const juce::Identifier state        { "state" };

    /** The space-separated list of style classes a node uses (looked up in "Classes"). */
    inline const juce::Identifier styleClass   { "class" };

    // Visibility and the whole-item refresh
    inline const juce::Identifier shown             { "shown" };
    inline const juce::Identifier visibility        { "visibility" };
    inline const juce::Identifier alphaWhenDisabled { "alpha-when-disabled" };
    inline const juce::Identifier disappearing      { "disappearing" };

    // Decorator
    inline const juce::Identifier caption            { "caption" };
    inline const juce::Identifier captionPlacement   { "caption-placement" };
    // The constants say Colour but the stored keys say "color"; a tree that contains
    // "caption-colour" does not match this key.
    inline const juce::Identifier captionColour      { "caption-color" };
    // MagicGUIBuilder::getPropertyDefault falls back to 20 for this key when the item type
    // declares no default of its own.
    inline const juce::Identifier captionSize        { "caption-size" };
    inline const juce::Identifier backgroundColour   { "background-color" };
    // The kit default is 1.0, whereas border, radius, margin and padding default to 0.
    inline const juce::Identifier backgroundAlpha    { "background-alpha" };
    inline const juce::Identifier backgroundGradient { "background-gradient" };
    inline const juce::Identifier backgroundImage    { "background-image" };
    // The kit default is the value text centred, so changing that constant changes this default
    // too.
    inline const juce::Identifier imagePlacement     { "image-placement" };
    inline const juce::Identifier border             { "border" };
    inline const juce::Identifier borderColour       { "border-color" };
    inline const juce::Identifier radius             { "radius" };
    inline const juce::Identifier margin             { "margin" };
    inline const juce::Identifier padding            { "padding" };
    // These two keys are camel case, unlike the hyphenated ones around them: "padding-x" would be
    // another key. They have no entry in the kit's default table, so without a default from the
    // item type the lookup gives a void var.
    inline const juce::Identifier paddingX           { "paddingX" };
    inline const juce::Identifier paddingY           { "paddingY" };

    // Wrapped component configuration
    inline const juce::Identifier lookAndFeel { "lookAndFeel" };
    inline const juce::Identifier tooltip     { "tooltip" };
    inline const juce::Identifier title       { "title" };

    // Binding and identity
    inline const juce::Identifier parameter      { "parameter" };
    inline const juce::Identifier id             { "id" };
    inline const juce::Identifier customNodeName { "customNodeName" };
    inline const juce::Identifier versionAdded   { "version-added" };

    // Sizes and positions
    inline const juce::Identifier width     { "width" };
    inline const juce::Identifier height    { "height" };
    inline const juce::Identifier posX      { "pos-x" };
    inline const juce::Identifier posY      { "pos-y" };
    inline const juce::Identifier posWidth  { "pos-width" };
    inline const juce::Identifier posHeight { "pos-height" };

    // Containers
    inline const juce::Identifier display            { "display" };
    inline const juce::Identifier tabCaption         { "tab-caption" };
    inline const juce::Identifier tabColour          { "tab-color" };
    inline const juce::Identifier tabHeight          { "tab-height" };
    inline const juce::Identifier tabSelected        { "tab-selected" };
    inline const juce::Identifier repaintHz          { "repaint-hz" };
    // Shares its text with the value focusContainerText further down; this one is the property's
    // name, the other a possible content, hence the two C++ types.
    inline const juce::Identifier focusContainer     { "focus-container" };
    inline const juce::Identifier scrollMode         { "scroll-mode" };
    inline const juce::Identifier flexDirection      { "flex-direction" };
    inline const juce::Identifier flexWrap           { "flex-wrap" };
    inline const juce::Identifier flexAlignContent   { "flex-align-content" };
    inline const juce::Identifier flexAlignItems     { "flex-align-items" };
    inline const juce::Identifier flexJustifyContent { "flex-justify-content" };

    // Flex items (the size limits and basis are the kit's own names)
    inline const juce::Identifier flexGrow      { "flex-grow" };
    inline const juce::Identifier flexShrink    { "flex-shrink" };
    inline const juce::Identifier flexOrder     { "flex-order" };
    inline const juce::Identifier flexAlignSelf { "flex-align-self" };
    inline const juce::Identifier minWidth      { "min-width" };
    inline const juce::Identifier maxWidth      { "max-width" };
    inline const juce::Identifier minHeight     { "min-height" };
    inline const juce::Identifier maxHeight     { "max-height" };

    // Root view
    inline const juce::Identifier resizable    { "resizable" };
    inline const juce::Identifier resizeCorner { "resize-corner" };

    // Editor settings
    inline const juce::Identifier editModeEnabled { "edit-mode-enabled" };

    // Menu fillers
    inline const juce::Identifier useSelectedItemIdInComboboxLambda { "use-selected-item-id-in-combobox-lambda" };

    // Value texts
    inline const juce::String contents               { "contents" };
    inline const juce::String tabbed                 { "tabbed" };
    inline const juce::String flexbox                { "flexbox" };
    inline const juce::String focusContainerText     { "focus-container" };
    inline const juce::String focusKeyboardContainer { "focus-keyboard-container" };
    inline const juce::String noScroll               { "no-scroll" };
    inline const juce::String scroll                 { "scroll" };
    inline const juce::String scrollHorizontal       { "scroll-horizontal" };
    inline const juce::String scrollVertical         { "scroll-vertical" };
    inline const juce::String root                   { "root" };
    inline const juce::String selected               { "selected" };
    // Not interchangeable with center below: "centred" and "center" are two distinct texts, and a
    // comparison with the wrong one fails silently.
    inline const juce::String centred                { "centred" };
    inline const juce::String fill                   { "fill" };
    inline const juce::String stretch                { "stretch" };
    inline const juce::String row                    { "row" };
    inline const juce::String rowReverse             { "row-reverse" };
    inline const juce::String column                 { "column" };
    inline const juce::String columnReverse          { "column-reverse" };
    inline const juce::String wrap                   { "wrap" };
    inline const juce::String wrapReverse            { "wrap-reverse" };
    inline const juce::String start                  { "start" };
    inline const juce::String end                    { "end" };
    inline const juce::String center                 { "center" };
    inline const juce::String spaceBetween           { "space-between" };
    inline const juce::String spaceAround            { "space-around" };
}
// clang-format on
