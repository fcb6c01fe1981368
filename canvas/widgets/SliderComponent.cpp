/*
 * Binds a slider to a parameter and turns node properties into slider settings: the rotary arc,
 * the drag distance, the filmstrip and the pictures of two asset sets. Both sets exist from
 * construction on, and getAssetSet() hands out the one that matches the slider's style at that
 * moment. update() offers a property to the sets first and handles the slider's own keys
 * afterwards. The shape also decides which entries getSettableProperties() lists for a placed
 * node, which is why a style change announces a selected node again.
 */
#include "canvas/widgets/SliderComponent.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/FontInfo.h"
#include "core/Identifiers.h"
#include "platform/gui-kit/KitIds.h"

#include <cmath>

namespace Quorvex::TheOrlith
{

namespace
{
    namespace Roles = Ids::Assets;
    using Property = foleys::SettableProperty;

    // Both asset sets share this one list, so the captions run background, handle, mask in each.
    const juce::StringArray sliderRoleCaptions = [] {
        juce::StringArray captions (Ids::Assets::backgroundRoles);
        captions.addArray (Ids::Assets::handleRoles);
        captions.addArray (Ids::Assets::maskRoles);
        return captions;
    }();

    const juce::Identifier dragSensitivityKey { "DragSensitivity" };
    const juce::Identifier fillColourKey { "Fill Colour" };

    // Only the normal picture of the A and B roles and the mask get a default here; nothing is set
    // for the other roles.
    void installDefaults (AssetSet& set, CanvasState& state, const char* background, const char* handle,
                          const char* mask, int layout)
    {
        set.defaultAssets.set (Roles::normalImageA.toString(), state.getDefaultAsset (background, layout));
        set.defaultAssets.set (Roles::normalImageB.toString(), state.getDefaultAsset (handle, layout));
        set.defaultAssets.set (Roles::mask.toString(), state.getDefaultAsset (mask, layout));
    }
}

SliderComponentBase::SliderComponentBase (CanvasBuilder& b, juce::ValueTree node)
    : GuiItem (b, std::move (node)),
      fillTypes {
          { "None", 0 }, { "Fill Left", 1 }, { "Fill Right", 2 }, { "Fill Centre", 3 }, { "Fill Custom Value", 4 }
      }
{
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

    linearAssets = createAssetSet (AssetSet::roleA | AssetSet::roleB | AssetSet::roleMask, Roles::assetsLinear);
    rotaryAssets = createAssetSet (AssetSet::roleA | AssetSet::roleB | AssetSet::roleMask, Roles::assetsRotary);

    setComponentID ("Slider");
    addAndMakeVisible (slider);
    setRequiredParameterKind (knobKind);

    linearAssets->roleCaptions = sliderRoleCaptions;
    rotaryAssets->roleCaptions = sliderRoleCaptions;
    installDefaults (*rotaryAssets, getCanvasState(), "Rotary_Default_Background_svg", "Rotary_Default_Handle_svg",
                     "Rotary_Default_Mask_svg", 0);
    installDefaults (*linearAssets, getCanvasState(), "Linear_Default_Background_svg", "Linear_Default_Handle_svg",
                     "Linear_Default_Mask_svg", 2);

    registerColour (fillColourKey, juce::Slider::rotarySliderFillColourId, "Fill Colour", juce::Colour(), "Slider");
    // Registered last, so the style set above does not reach sliderStyleChanged() during
    // construction.
    slider.addStyleListener (this);
}

SliderComponentBase::~SliderComponentBase()
{
    slider.removeStyleListener (this);
    // The attachment works on the slider, so it has to go while the slider still exists. The
    // member order gives the same guarantee: the attachment is declared after the slider and is
    // therefore destroyed before it.
    sliderAttachment.reset();
}

void SliderComponentBase::parentHierarchyChanged()
{
    // A new parent can bring another look-and-feel, so the layout is taken again.
    lookAndFeelChanged();
    slider.setScrollWheelEnabled (true);
}

void SliderComponentBase::lookAndFeelChanged()
{
    // resized() makes the slider fetch its layout from the look-and-feel again; a repaint alone
    // would keep the old one.
    slider.resized();
    repaint();
}

bool SliderComponentBase::isLinearStyle (juce::Slider::SliderStyle style) noexcept
{
    switch (style)
    {
        case juce::Slider::LinearHorizontal:
        case juce::Slider::LinearVertical:
        case juce::Slider::LinearBar:
        case juce::Slider::LinearBarVertical:
        case juce::Slider::TwoValueHorizontal:
        case juce::Slider::TwoValueVertical:
        case juce::Slider::ThreeValueHorizontal:
        case juce::Slider::ThreeValueVertical: return true;
        // The rotary styles end up here, and so does IncDecButtons.
        default: return false;
    }
}

AssetSet::Ptr SliderComponentBase::getAssetSet() const
{
    // With automatic orientation the style is derived from the present size, because the slider
    // switches its own style during layout and could still hold the former one.
    const auto style = slider.autoOrientation
                         ? foleys::AutoOrientationSlider::styleForSize (slider.getWidth(), slider.getHeight())
                         : slider.getSliderStyle();
    return isLinearStyle (style) ? linearAssets : rotaryAssets;
}

std::optional<std::pair<float, float>> SliderComponentBase::rotaryArcFor (double startDegrees, double endDegrees)
{
    if (! std::isfinite (startDegrees) || ! std::isfinite (endDegrees))
        return {};

    // The default arc of -138 to 138 degrees shows both steps: the start becomes 222 degrees, the
    // end of 138 is then below it and moves up one turn to 498, and the arc still spans 276
    // degrees. A start of 0 or more is not folded, and an end already above the start is kept,
    // even if it is more than a turn away.
    constexpr double turn = juce::MathConstants<double>::twoPi;
    auto start = startDegrees * 0.017453292;
    auto end = endDegrees * 0.017453292;

    // One step each: the start into [0, 2 pi) when negative, the end up by whole turns.
    if (start < 0.0)
    {
        start = std::fmod (start, turn);

        if (start < 0.0)
            start += turn;
    }

    if (end < start)
    {
        // The remainder is above minus one turn and at most 0, so adding a turn puts the end less
        // than one turn past the start. A remainder of 0 means whole turns apart, which gives an
        // empty arc rather than a full circle.
        const auto behind = std::fmod (end - start, turn);
        end = behind == 0.0 ? start : start + behind + turn;
    }

    // Rounding in the sums above must not leave the end below the start.
    return std::pair<float, float> { (float) start, (float) juce::jmax (start, end) };
}

int SliderComponentBase::dragDistanceFor (double sensitivity)
{
    // NaN and negative input count as 0 and anything over 100 as 100, so the result stays within
    // 25 to 4000. For 50, g is 0.5, the power makes it about 0.0566, and 25 + 3975 * 0.0566 is
    // about 250; for 25 the result is 38.
    auto g = sensitivity < 0.0 || std::isnan (sensitivity) ? 0.0f : (float) (juce::jmin (sensitivity, 100.0) / 100.0);

    // The power is taken in single precision.
    if (g > 0.0f)
        g = std::pow (g, 1.0f / 0.24137345f);

    return juce::roundToInt (25.0 + 3975.0 * (double) g);
}

void SliderComponentBase::update (const juce::Identifier& property)
{
    const auto value = getStyleProperty (property, false);

    // The rotary set is asked first, and a property it takes is not offered to the linear set.
    if (updateAssetProperty (rotaryAssets, property, value) || updateAssetProperty (linearAssets, property, value))
        return;

    if (property == dragSensitivityKey)
    {
        const auto number = value.isString() ? value.toString().getDoubleValue() : (double) value;
        slider.setMouseDragSensitivity (dragDistanceFor (number));
    }
    else if (property == Ids::Item::startAngle || property == Ids::Item::endAngle)
    {
        // Both angles are read again whichever one changed, since the arc depends on the pair. If
        // either is not finite, the previous arc stays in place.
        auto degrees = [this] (const juce::Identifier& key, double fallback) {
            const auto v = getStyleProperty (key, false);
            return v.isVoid() ? fallback : (v.isString() ? v.toString().getDoubleValue() : (double) v);
        };

        // A key not set reads as its default, the arc the inspector offers: with 0 for both the
        // arc would be empty and the knob would never turn.
        if (auto arc = rotaryArcFor (degrees (Ids::Item::startAngle, defaultStartAngle),
                                     degrees (Ids::Item::endAngle, defaultEndAngle)))
            slider.setRotaryParameters (arc->first, arc->second, true);
    }
}

void SliderComponentBase::updateParameter (const juce::String& id)
{
    // Assigning the new attachment directly would create it before the old one is destroyed,
    // leaving two on the slider for a moment. An empty id leaves the slider unbound.
    sliderAttachment.reset();

    if (id.isNotEmpty())
        sliderAttachment = getMagicState().createAttachment (id, slider);
}

void SliderComponentBase::updateFilmstrip()
{
    if (isFilmstripEnabled())
    {
        auto asset = getFilmstripAsset();
        auto* drawableImage =
            asset != nullptr ? dynamic_cast<const juce::DrawableImage*> (asset->getDrawable()) : nullptr;
        // Only a DrawableImage holds pixels to cut frames from; a missing asset or another kind of
        // drawable leaves a null image.
        slider.filmStrip = drawableImage != nullptr ? drawableImage->getImage() : juce::Image();
        slider.flipFilmStrip = isFilmstripFlipped();
        slider.numImages = getNumFilmstripImages();
        // The direction of the strip follows from its shape: 6400 x 100 is read as horizontal,
        // while a square image counts as vertical.
        slider.horizontalFilmStrip =
            slider.filmStrip.isValid() && slider.filmStrip.getWidth() > slider.filmStrip.getHeight();
    }
    else
    {
        slider.filmStrip = {};
        slider.flipFilmStrip = false;
        slider.numImages = 0;
        slider.horizontalFilmStrip = false;
    }

    slider.resized();
    slider.repaint();
}

void SliderComponentBase::sliderStyleChanged (juce::Slider&, juce::Slider::SliderStyle)
{
    // The style changes inside a layout pass: the selection is announced again afterwards,
    // so the inspector lists the entries of the new style.
    if (builder.getSelectedNodes().contains (configNode))
        builder.updateSelectedNodeAsync();
}

// A node without a parent, or one whose properties are all being applied, counts as not placed.
// getSettableProperties() then lists the rotary and linear entries together, whatever the present
// shape is.
bool SliderComponentBase::isPlaced() const { return configNode.getParent().isValid() && ! isApplyingAllProperties(); }

std::vector<foleys::SettableProperty> SliderComponentBase::getSettableProperties() const
{
    auto properties = GuiItem::getSettableProperties();

    auto parameter = Property::make (configNode, foleys::IDs::parameter, Property::Choice);
    parameter.menuCreator = builder.createParameterMenuLambda();
    properties.push_back (parameter);

    auto fill = Property::make (configNode, Ids::Item::fillType, Property::Choice, {}, {}, "Fill Type");
    fill.menuCreator = Menu::createLambda (fillTypes, (int) configNode.getProperty (Ids::Item::fillType, 0));
    properties.push_back (fill);
    properties.push_back (
        Property::make (configNode, Ids::Item::fillValue, Property::Number, {}, {}, "Custom fill Value"));

    const bool placed = isPlaced();
    const bool filmstrips = (bool) getStyleProperty (Ids::Filmstrip::useFilmstrips, false);
    const bool linear =
        isLinearStyle (foleys::AutoOrientationSlider::styleForSize (slider.getWidth(), slider.getHeight()));

    // For a placed node, filmstrips hide the entries of both asset sets, and otherwise the shape
    // shows one of them. The arc follows the rotary set.
    if (! placed || ! (filmstrips || linear))
    {
        rotaryAssets->addSettableProperties (properties, configNode);
        properties.push_back (Property::make (configNode, Ids::Item::startAngle, Property::Number, defaultStartAngle));
        properties.push_back (Property::make (configNode, Ids::Item::endAngle, Property::Number, defaultEndAngle));
    }

    // Unlike the arc, the drag weight stays listed with filmstrips on, as long as the shape is
    // rotary.
    if (! placed || ! linear)
    {
        auto drag = Property::make (configNode, dragSensitivityKey, Property::Number, 50.0, {}, "Drag Weight");
        drag.description = "Higher values make the slider less sensitive to mouse drags";
        properties.push_back (drag);
    }

    if (! placed || ! (filmstrips || ! linear))
        linearAssets->addSettableProperties (properties, configNode);

    return properties;
}

} // namespace Quorvex::TheOrlith
