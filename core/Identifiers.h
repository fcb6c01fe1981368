#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include "core/ProductIdentifiers.h"

/*  The shared vocabulary of the plug-in: tree types, tree properties, canvas item
    types, fixed parameter ids and fixed labels that more than one place reads or
    writes. These texts are part of the saved formats (host state, presets, the
    built-in rack and canvas definitions), so they must never change.

    Every constant is an inline object: one instance for the whole library, built
    during load-time initialisation in declaration order, read-only afterwards.
    Identifiers are pooled by text, so constants of different groups that share a
    text compare equal and may stand in for one another.
*/

// clang-format off
namespace Quorvex::Ids
{

//==============================================================================
/** The wrapper's state tree and the parameter value lists inside the rack state. */
namespace State
{
    inline const juce::Identifier nubboParamTree                  { "NubboParamTree" };
    inline const juce::Identifier uuid                            { "uuid" };
    inline const juce::Identifier nubboProperties                 { "NubboProperties" };
    inline const juce::Identifier currentlySelectedPreset         { "currentlySelectedPreset" };
    inline const juce::Identifier currentlySelectedPresetModified { "currentlySelectedPresetModified" };
    inline const juce::Identifier nubboSavedUiProperties          { "NubboSavedUiProperties" };
    inline const juce::Identifier params                          { "PARAMS" };
    inline const juce::Identifier param                           { "PARAM" };
    inline const juce::Identifier index                           { "index" };
    inline const juce::Identifier name                            { "name" };
    inline const juce::Identifier paramId                         { "paramId" };
    inline const juce::Identifier value                           { "value" };
}

//==============================================================================
/** A module node's own state tree, its preset filter and the parameter manager. */
namespace ModuleState
{
    inline const juce::Identifier params                 { "PARAMS" };
    inline const juce::Identifier param                  { "PARAM" };
    inline const juce::Identifier index                  { "index" };
    inline const juce::Identifier name                   { "name" };
    inline const juce::Identifier paramId                { "paramId" };
    inline const juce::Identifier value                  { "value" };
    inline const juce::Identifier nubboParamTree         { "NubboParamTree" };
    inline const juce::Identifier nubboProperties        { "NubboProperties" };
    inline const juce::Identifier nubboSavedUiProperties { "NubboSavedUiProperties" };
    inline const juce::Identifier uuid                   { "uuid" };

    /** Type of the child in which a module node keeps its sidechain source selection. */
    inline const juce::String sidechainInput { "sidechainInput" };
}

//==============================================================================
/** The rack state tree, its rows and nodes. */
namespace Rack
{
    inline const juce::Identifier rackProcessorSaveTree         { "rackProcessorSaveTree" };
    inline const juce::Identifier inOutGainManager              { "InOutGainManager" };
    inline const juce::Identifier linked                        { "Linked" };
    inline const juce::Identifier fxRack                        { "FxRack" };
    inline const juce::Identifier macroSettings                 { "MacroSettings" };
    inline const juce::Identifier gainReductionParameterManager { "GainReductionParameterManager" };
    inline const juce::Identifier rackNode                      { "RackNode" };
    inline const juce::Identifier parameterManager              { "ParameterManager" };
    inline const juce::Identifier mappedParameter               { "mappedParameter" };
    inline const juce::Identifier macroParameter                { "macroParameter" };
    inline const juce::Identifier fxNodes                       { "FxNodes" };
    inline const juce::Identifier fxNode                        { "FxNode" };
    inline const juce::Identifier fxNodeType                    { "FxNodeType" };
    inline const juce::Identifier connectionFlow                { "ConnectionFlow" };
    inline const juce::Identifier fxNodeParams                  { "FxNodeParams" };
    inline const juce::Identifier nonModuleParams               { "NonModuleParams" };
    inline const juce::Identifier nodeEnabled                   { "NodeEnabled" };
    inline const juce::Identifier nodeMix                       { "NodeMix" };
    inline const juce::Identifier processingAtZeroMixDisabled   { "ProcessingAtZeroMixDisabled" };
    inline const juce::Identifier nodeName                      { "NodeName" };
    inline const juce::Identifier inputGain                     { "InputGain" };
    inline const juce::Identifier outputGain                    { "OutputGain" };
    inline const juce::Identifier macroValue                    { "MacroValue" };
    inline const juce::Identifier addedToPlugin                 { "AddedToPlugin" };
    inline const juce::Identifier uiState                       { "UIState" };
    inline const juce::Identifier expandedView                  { "ExpandedView" };
    inline const juce::Identifier currentPage                   { "CurrentPage" };
    inline const juce::Identifier assignmentEditorOpen          { "AssignmentEditorOpen" };
    inline const juce::Identifier controllerEditorOpen          { "ControllerEditorOpen" };
    inline const juce::Identifier canvasState                   { "CanvasState" };
    inline const juce::Identifier state                         { "state" };
    inline const juce::Identifier revealedProperties            { "RevealedProperties" };

    /** Type of the oversampling child of "NubboProperties", and the id of the rack's
        oversampling parameter.
    */
    inline const juce::String oversampling { "oversampling" };
}

//==============================================================================
/** One macro's settings inside "MacroSettings", and the settings of one assignment. */
namespace Macro
{
    inline const juce::Identifier name                 { "name" };
    inline const juce::Identifier value                { "value" };
    inline const juce::Identifier type                 { "type" };
    inline const juce::Identifier min                  { "min" };
    inline const juce::Identifier max                  { "max" };
    inline const juce::Identifier step                 { "step" };
    inline const juce::Identifier unit                 { "unit" };
    inline const juce::Identifier knobSides            { "knobSides" };
    inline const juce::Identifier listItems            { "listItems" };
    inline const juce::Identifier buttonTexts          { "buttonTexts" };
    inline const juce::Identifier numDecimals          { "numDecimals" };
    inline const juce::Identifier initialKnobValue     { "initialKnobValue" };
    inline const juce::Identifier initialListItemIndex { "initialListItemIndex" };
    inline const juce::Identifier initialButtonValue   { "initialButtonValue" };
    inline const juce::Identifier buttonHoldOnly       { "buttonHoldOnly" };
    inline const juce::Identifier knobIsLinear         { "knobIsLinear" };
    inline const juce::Identifier knobValueAtMidPoint  { "knobValueAtMidPoint" };
    inline const juce::Identifier knobSkew             { "knobSkew" };
    inline const juce::Identifier uuid                 { "uuid" };

    // One assignment of a macro to a parameter
    inline const juce::Identifier curveType          { "macroParameterCurveType" };
    inline const juce::Identifier curveSlope         { "macroParameterCurveSlope" };
    inline const juce::Identifier curveMirror        { "macroParameterCurveMirror" };
    inline const juce::Identifier fullRangeStart     { "macroParameterFullRangeStart" };
    inline const juce::Identifier fullRangeEnd       { "macroParameterFullRangeEnd" };
    inline const juce::Identifier fullRangeInterval  { "macroParameterFullRangeInterval" };
    inline const juce::Identifier rangeStart         { "macroParameterRangeStart" };
    inline const juce::Identifier rangeEnd           { "macroParameterRangeEnd" };
    inline const juce::Identifier rangeInterval      { "macroParameterRangeInterval" };
    inline const juce::Identifier listMap            { "macroParameterListMap" };
    inline const juce::Identifier directMapping      { "macroParameterDirectMapping" };

    /** Prefix of the macro parameter ids; see macroParameterId(). */
    inline const juce::String parameterIdPrefix { "MacroParameter_" };

    /** Default texts of a button macro. */
    inline const juce::String buttonOnText  { "On" };
    inline const juce::String buttonOffText { "Off" };

    /** The parameter id of the macro with the given index: the prefix followed by the
        index written with at least two digits ("MacroParameter_03").
    */
    juce::String macroParameterId (int index);
}

//==============================================================================
/** Fixed parameter ids, names, choices and ranges. */
namespace Parameters
{
    inline const juce::ParameterID bypassId { "bypass", 1 };
    inline const juce::String      bypassName { "Bypass" };

    inline const juce::ParameterID enableOversamplingId { "enable_oversampling", 1 };
    inline const juce::String      enableOversamplingName { "Enable Oversampling" };

    /** The rack's oversampling parameter; its choices are 0 (off) followed by these. */
    inline const juce::ParameterID rackOversamplingId { Rack::oversampling, 1 };
    inline const juce::Array<int>  oversamplingChoices { 1, 2, 3, 4 };

    /** Decibel range shared by the meters, gain macros and module editors. */
    inline const juce::NormalisableRange<float> gainRange { -64.0f, 12.0f, 0.01f, 1.5f, false };
}

//==============================================================================
/** The canvas root and editor settings. */
namespace Canvas
{
    inline const juce::Identifier presentationMode    { "presentationMode" };
    inline const juce::Identifier final               { "final" };
    inline const juce::Identifier locked              { "locked" };
    inline const juce::Identifier itemGroupIdentifier { "itemGroupIdentifier" };
    inline const juce::Identifier defaultPluginScale  { "defaultPluginScale" };
    inline const juce::Identifier minSize             { "minSize" };
    inline const juce::Identifier maxSize             { "maxSize" };

    /** Drag-and-drop description of an item dragged to copy its look. */
    inline const juce::String copyLook { "copyLook" };

    /** Property holding a canvas item's unique id. */
    inline const juce::Identifier itemUuid { "Uuid" };

    /** Default colour of the canvas root. */
    inline const juce::Colour rootColour { 0xff808080 };

    /** Default colours of a list item's popup. */
    inline const juce::Colour listPopupBackgroundColour { 0xff25252a };
    inline const juce::Colour listPopupTextColour       { 0xffb0b0b0 };
    inline const juce::Colour listPopupHighlightColour  { 0xff3a3a40 };
}

//==============================================================================
/** Canvas item types. The canvas builder registers a factory under each of these
    except impulseResponseLoader, which only the type-name lookup knows.
*/
namespace ItemTypes
{
    inline const juce::Identifier slider                { "Slider" };
    inline const juce::Identifier button                { "Button" };
    inline const juce::Identifier alertButton           { "AlertButton" };
    inline const juce::Identifier listButton            { "ListButton" };
    inline const juce::Identifier cycleListButton       { "CycleListButton" };
    inline const juce::Identifier sliderListButton      { "SliderListButton" };
    inline const juce::Identifier sliderListSlider      { "SliderListSlider" };
    inline const juce::Identifier list                  { "List" };
    inline const juce::Identifier valueBox              { "ValueBox" };
    inline const juce::Identifier text                  { "Text" };
    inline const juce::Identifier meterValueBoxDisplay  { "MeterValueBoxDisplay" };
    inline const juce::Identifier nameLabel             { "NameLabel" };
    inline const juce::Identifier toolTipBar            { "ToolTipBar" };
    inline const juce::Identifier meter                 { "Meter" };
    inline const juce::Identifier gainReductionMeter    { "GainReductionMeter" };
    inline const juce::Identifier image                 { "Image" };
    inline const juce::Identifier manualButton          { "ManualButton" };
    inline const juce::Identifier quorvexUrlButton      { "QuorvexUrlButton" };
    inline const juce::Identifier bypassButton          { "BypassButton" };
    inline const juce::Identifier presetMenu            { "PresetMenu" };
    inline const juce::Identifier mappableImage         { "MappableImage" };
    inline const juce::Identifier impulseResponseLoader { "ImpulseResponseLoader" };
    inline const juce::Identifier oscilloscope          { "Oscilloscope" };
    inline const juce::Identifier presetMenuV2          { "PresetMenuV2" };
    inline const juce::Identifier presetMenuSave        { "PresetMenuSave" };
    inline const juce::Identifier presetMenuManage      { "PresetMenuManage" };
    inline const juce::Identifier presetMenuNext        { "PresetMenuNext" };
    inline const juce::Identifier presetMenuPrevious    { "PresetMenuPrevious" };
    inline const juce::Identifier inOutGainLinkButton   { "InOutGainLinkButton" };
    inline const juce::Identifier guiButtonComponent    { "GuiButtonComponent" };
}

//==============================================================================
/** The asset tree of the canvas state and the images of an item. */
namespace Assets
{
    inline const juce::Identifier data         { "Data" };
    inline const juce::Identifier name         { "Name" };
    inline const juce::Identifier layout       { "Layout" };
    inline const juce::Identifier defaultAsset { "Default" };
    inline const juce::Identifier counted      { "Counted" };

    // Roles in an item's asset set
    inline const juce::Identifier normalImageA   { "NormalImageA" };
    inline const juce::Identifier overImageA     { "OverImageA" };
    inline const juce::Identifier downImageA     { "DownImageA" };
    inline const juce::Identifier disabledImageA { "DisabledImageA" };
    inline const juce::Identifier normalImageB   { "NormalImageB" };
    inline const juce::Identifier overImageB     { "OverImageB" };
    inline const juce::Identifier downImageB     { "DownImageB" };
    inline const juce::Identifier disabledImageB { "DisabledImageB" };
    inline const juce::Identifier mask           { "Mask" };

    // The asset container of the canvas tree, and its compressed form
    inline const juce::Identifier assets       { "Assets" };
    inline const juce::Identifier zippedAssets { "ZippedAssets" };

    /** File patterns offered when choosing an image asset. */
    inline const juce::StringArray imageFilePatterns { "*.svg", "*.png", "*.jpg", "*.jpeg" };

    /** Extensions of image files an item names for file drags. Kept as a list, one entry per
        extension, rather than as the one text ".jpeg, .jpg, .png, .gif, .svg": nothing takes a
        dropped image file, so nothing reads it in either form. */
    inline const juce::StringArray imageFileExtensions { ".jpeg", ".jpg", ".png", ".gif", ".svg" };

    /** Prefix of the numbered asset properties of a mappable image ("Asset_7"). */
    inline const juce::String numberedAssetPrefix { "Asset_" };

    // Slider asset groups
    inline const juce::String assetsLinear { "Assets Linear" };
    inline const juce::String assetsRotary { "Assets Rotary" };

    // Appearance roles of an item's images
    inline const juce::StringArray backgroundRoles { "Background", "Background Over", "Background Down", "Background Disabled" };
    inline const juce::StringArray handleRoles     { "Handle", "Handle Over", "Handle Down", "Handle Disabled" };
    inline const juce::StringArray onRoles         { "On", "On Over", "On Down", "On Disabled" };
    inline const juce::StringArray offRoles        { "Off", "Off Over", "Off Down", "Off Disabled" };
    inline const juce::StringArray buttonRoles     { "Normal", "Over", "Down", "Disabled" };
    inline const juce::StringArray maskRoles       { "Mask" };
}

//==============================================================================
/** Names of the built-in font resources. */
namespace Fonts
{
    inline const juce::String robotoMedium  { "RobotoMedium_ttf" };
    inline const juce::String robotoLight   { "RobotoLight_ttf" };
    inline const juce::String robotoRegular { "RobotoRegular_ttf" };
    inline const juce::String robotoItalic  { "RobotoItalic_ttf" };
    inline const juce::String robotoBold    { "RobotoBold_ttf" };
    inline const juce::String robotoThin    { "RobotoThin_ttf" };
    inline const juce::String robotoBlack   { "RobotoBlack_ttf" };
}

//==============================================================================
/** Item settings in the canvas tree: displays, sliders, lists, groups and buttons. */
namespace Item
{
    /** The plot source a meter or oscilloscope shows. */
    inline const juce::Identifier input { "Input" };

    // Sliders
    inline const juce::Identifier fillType   { "FillType" };
    inline const juce::Identifier fillValue  { "FillValue" };
    inline const juce::Identifier startAngle { "StartAngle" };
    inline const juce::Identifier endAngle   { "EndAngle" };

    // Lists and popups
    inline const juce::Identifier preferredPopupDirection      { "PreferredPopupDirection" };
    inline const juce::Identifier popupMenuBackgroundColour    { "PopupMenuBackgroundColour" };
    inline const juce::Identifier popupMenuBorderColour        { "PopupMenuBorderColour" };
    inline const juce::Identifier popupMenuTextColour          { "PopupMenuTextColour" };
    inline const juce::Identifier selectedItemBackgroundColour { "SelectedItemBackgroundColour" };
    inline const juce::Identifier itemFontSize                 { "ItemFontSize" };
    inline const juce::Identifier itemFont                     { "ItemFont" };
    inline const juce::Identifier itemJustification            { "ItemJustification" };
    inline const juce::Identifier listItems                    { "ListItems" };
    inline const juce::Identifier listItemIds                  { "ListItemIds" };

    // Item groups
    inline const juce::Identifier showAsButtonList { "ShowAsButtonList" };

    // Buttons
    inline const juce::Identifier property            { "property" };
    inline const juce::Identifier listButtonItemIndex { "ListButtonItemIndex" };

    /** What an item reports when its parameter is of another kind, or missing. */
    inline const juce::String parameterTypeMismatch { "Parameter type mismatch" };
    inline const juce::String parameterMissing      { "Parameter missing" };
}

//==============================================================================
/** Level meter settings. */
namespace Meter
{
    inline const juce::Identifier numbersColour         { "NumbersColour" };
    inline const juce::Identifier normalFontSize        { "NormalFontSize" };
    inline const juce::Identifier normalSpacing         { "NormalSpacing" };
    inline const juce::Identifier minimum               { "Minimum" };
    inline const juce::Identifier maximum               { "Maximum" };
    inline const juce::Identifier displayNumbers        { "DisplayNumbers" };
    inline const juce::Identifier skew                  { "Skew" };
    inline const juce::Identifier numbersPlacement      { "Numbers Placement" };
    inline const juce::Identifier mode                  { "Mode" };
    inline const juce::Identifier direction             { "Direction" };
    inline const juce::Identifier numSteps              { "NumSteps" };
    inline const juce::Identifier smoothedPeaks         { "SmoothedPeaks" };
    inline const juce::Identifier smoothedPeaksStrength { "SmoothedPeaksStrength" };
    inline const juce::Identifier backgroundColour      { "BackgroundColour" };
    inline const juce::Identifier greenColour           { "GreenColour" };
    inline const juce::Identifier yellowColour          { "YellowColour" };
    inline const juce::Identifier redColour             { "RedColour" };

    /** Values of "Mode" and of "Direction". */
    inline const juce::StringArray modes      { "Magnitude", "RMS" };
    inline const juce::StringArray directions { "Horizontal", "Vertical" };
}

//==============================================================================
/** Gain-reduction meter settings. */
namespace GainReductionMeter
{
    inline const juce::Identifier backgroundColour      { "BackgroundColour" };
    inline const juce::Identifier meterColour           { "MeterColour" };
    inline const juce::Identifier primaryReductionMeter { "PrimaryReductionMeter" };
    inline const juce::Identifier smoothedPeaks         { "SmoothedPeaks" };
    inline const juce::Identifier smoothedPeaksStrength { "SmoothedPeaksStrength" };
}

//==============================================================================
/** Text styling of items. */
namespace TextStyle
{
    inline const juce::Identifier font             { "Font" };
    inline const juce::Identifier fontSize         { "FontSize" };
    inline const juce::Identifier textColour       { "TextColour" };
    inline const juce::Identifier backgroundColour { "BackgroundColour" };
    inline const juce::Identifier outlineColour    { "OutlineColour" };
    inline const juce::Identifier text             { "text" };
    inline const juce::Identifier justification    { "justification" };
    inline const juce::Identifier allCaps          { "allCaps" };
}

//==============================================================================
/** The manual and web-link buttons. */
namespace WebLink
{
    inline const juce::Identifier manual      { "Manual" };
    inline const juce::Identifier url         { "Url" };
    inline const juce::Identifier showUrlText { "ShowUrlText" };
}

//==============================================================================
/** Filmstrip images. */
namespace Filmstrip
{
    inline const juce::Identifier useFilmstrips        { "UseFilmstrips" };
    inline const juce::Identifier filmstrip            { "Filmstrip" };
    inline const juce::Identifier numImagesInFilmstrip { "NumImagesInFilmstrip" };
    inline const juce::Identifier flipFilmstrip        { "FlipFilmstrip" };
}

//==============================================================================
/** Visibility and enabling by parameter, and GUI item states. */
namespace Visibility
{
    inline const juce::Identifier setEnableCtrlParamId        { "SetEnableCtrlParamId" };
    inline const juce::Identifier mapParameterToMappableImage { "MapParameterToMappableImage" };
    inline const juce::Identifier enableCtrlParam             { "EnableCtrlParam" };
    inline const juce::Identifier visibleSettings             { "VisibleSettings" };
    inline const juce::Identifier visibilityThreshold         { "VisibilityThreshold" };
    inline const juce::Identifier visibilityComparison        { "VisibilityComparison" };

    /** The comparisons offered for "VisibilityComparison", in menu order. */
    inline const juce::String lessThan    { "Less than" };
    inline const juce::String greaterThan { "Greater than" };
    inline const juce::String equals      { "Equals" };

    /** The comparison used when none is set. */
    inline const juce::String& defaultComparison = greaterThan;

    inline const juce::Identifier guiItemAvailableStates { "GuiItemAvailableStates" };
    inline const juce::Identifier guiItemState           { "GuiItemState" };
}

//==============================================================================
/** Value bindings of items. */
namespace Binding
{
    inline const juce::Identifier connectedValue { "ConnectedValue" };
    inline const juce::Identifier createdByValue { "CreatedByValue" };

    /** Leading token marking a binding path as a path into the canvas tree. */
    inline const juce::String valueTreePathToken { "__value_tree_path_identifier__" };

    /** Parameter binding of the input/output gain link button. */
    inline const juce::String inOutGainLinked { "extern:inoutgain:linked" };
}

//==============================================================================
/** Alert buttons, alert window templates and the preset menu. */
namespace Alert
{
    inline const juce::Identifier buttonBackgroundColourNormal { "AlertButtonBackgroundColourNormal" };
    inline const juce::Identifier buttonBackgroundColourOver   { "AlertButtonBackgroundColourOver" };
    inline const juce::Identifier buttonBackgroundColourDown   { "AlertButtonBackgroundColourDown" };
    inline const juce::Identifier buttonBorderColourNormal     { "AlertButtonBorderColourNormal" };
    inline const juce::Identifier buttonBorderColourOver       { "AlertButtonBorderColourOver" };
    inline const juce::Identifier buttonBorderColourDown       { "AlertButtonBorderColourDown" };
    inline const juce::Identifier buttonTextColourNormal       { "AlertButtonTextColourNormal" };
    inline const juce::Identifier buttonTextColourOver         { "AlertButtonTextColourOver" };
    inline const juce::Identifier buttonTextColourDown         { "AlertButtonTextColourDown" };

    inline const juce::Identifier presetMenuPaddingTop        { "PresetMenuPaddingTop" };
    inline const juce::Identifier showLoadPresetWarning       { "ShowLoadPresetWarning" };
    inline const juce::Identifier alertBackgroundColour       { "AlertBackgroundColour" };
    inline const juce::Identifier alertBorderColour           { "AlertBorderColour" };
    inline const juce::Identifier alertBorderSize             { "AlertBorderSize" };
    inline const juce::Identifier alertTitleFont              { "AlertTitleFont" };
    inline const juce::Identifier alertTitleFontSize          { "AlertTitleFontSize" };
    inline const juce::Identifier alertMessageFont            { "AlertMessageFont" };
    inline const juce::Identifier alertMessageFontSize        { "AlertMessageFontSize" };
    inline const juce::Identifier alertButtonFont             { "AlertButtonFont" };
    inline const juce::Identifier alertButtonFontSize         { "AlertButtonFontSize" };
    inline const juce::Identifier alertWindowTemplateXml      { "AlertWindowTemplateXml" };
    inline const juce::Identifier presetAlertRoot             { "PresetAlertRoot" };
    inline const juce::Identifier presetAlertPreviewDialog    { "PresetAlertPreviewDialog" };
    inline const juce::Identifier alertWindowRole             { "AlertWindowRole" };
    inline const juce::Identifier alertWindowLayoutManaged    { "AlertWindowLayoutManaged" };
    inline const juce::Identifier alertWindowCanvasRoot       { "AlertWindowCanvasRoot" };
    inline const juce::Identifier alertWindowRoot             { "AlertWindowRoot" };
    inline const juce::Identifier alertWindowWarningIcon      { "AlertWindowWarningIcon" };
    inline const juce::Identifier alertWindowTitle            { "AlertWindowTitle" };
    inline const juce::Identifier alertWindowMessage          { "AlertWindowMessage" };
    inline const juce::Identifier alertWindowPrimaryButton    { "AlertWindowPrimaryButton" };
    inline const juce::Identifier alertWindowSecondaryButton  { "AlertWindowSecondaryButton" };
    inline const juce::Identifier alertWindowTertiaryButton   { "AlertWindowTertiaryButton" };

    /** Values of "PresetAlertPreviewDialog"; the first is used when it is missing. */
    inline const juce::String overwritePreset { "Overwrite Preset" };
    inline const juce::String loadPreset      { "Load Preset" };
}

//==============================================================================
/** Oscilloscope settings. */
namespace Oscilloscope
{
    inline const juce::Identifier input2                 { "Input2" };
    inline const juce::Identifier inputColour            { "InputColour" };
    inline const juce::Identifier inputColour2           { "InputColour2" };
    inline const juce::Identifier drawZeroLine           { "DrawZeroLine" };
    inline const juce::Identifier drawZeroLine2          { "DrawZeroLine2" };
    inline const juce::Identifier drawZeroCrossings      { "DrawZeroCrossings" };
    inline const juce::Identifier drawZeroCrossings2     { "DrawZeroCrossings2" };
    inline const juce::Identifier lineStrength           { "LineStrength" };
    inline const juce::Identifier lineStrength2          { "LineStrength2" };
    inline const juce::Identifier displayMode            { "DisplayMode" };
    inline const juce::Identifier revealDisplayMode      { "RevealDisplayMode" };
    inline const juce::Identifier syncToBpm              { "SyncToBpm" };
    inline const juce::Identifier timeSignature          { "TimeSignature" };
    inline const juce::Identifier revealTimeSignature    { "RevealTimeSignature" };
    inline const juce::Identifier displayTime            { "DisplayTime" };
    inline const juce::Identifier ampRampLength          { "AmpRampLength" };
    inline const juce::Identifier oversampling           { "Oversampling" };
    inline const juce::Identifier splitLineStereo        { "SplitLineStereo" };
    inline const juce::Identifier absoluteWaveform       { "AbsoluteWaveform" };
    inline const juce::Identifier revealAbsoluteWaveform { "RevealAbsoluteWaveform" };
    inline const juce::Identifier backgroundAsset        { "BackgroundAsset" };
    inline const juce::Identifier maskAsset              { "MaskAsset" };
    inline const juce::Identifier shineAsset             { "ShineAsset" };
    inline const juce::Identifier fallbackAsset          { "FallbackAsset" };

    /** Drawn by the display when it runs without OpenGL. */
    inline const juce::String openGlDisabled { "OpenGL disabled" };
}

//==============================================================================
/** Plot sources published by the rack. */
namespace PlotSources
{
    inline const juce::Identifier rackInput              { "RackInputSource" };
    inline const juce::Identifier rackOutput             { "RackOutputSource" };
    inline const juce::Identifier rackSidechain          { "RackSidechainSource" };
    inline const juce::Identifier aggregateGainReduction { "AggregateGainReductionSource" };
}

//==============================================================================
/** Module editor UI elements. */
namespace ModuleEditor
{
    inline const juce::Identifier holdOnlyMomentaryRender { "holdOnlyMomentaryRender" };
    inline const juce::String     circularStepSequencer   { "circular_step_sequencer" };
}

//==============================================================================
/** Identifies the host's sidechain input among the sidechain sources. Must never
    change: saved sidechain selections refer to it.
*/
inline const juce::Uuid externalSidechainSourceId { "4f1d8c3a9b2e47d6a05c7e91b3d62f84" };

/** Folder of the rack's preset manager, below the maker's folder. */
inline const juce::String platformName { "The Velmora" };

} // namespace Quorvex::Ids
// clang-format on
