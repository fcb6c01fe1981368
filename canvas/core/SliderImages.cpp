/*
 * Finds the asset set of the canvas item around a slider, picks the image for the slider's present
 * state and turns it to the slider's orientation. Track, thumb and mask share this path, so they
 * agree on orientation. Nothing is cached here: each call reads the state anew, and a null asset
 * or empty path tells the look and feel to leave that part out.
 */
#include "canvas/core/SliderImages.h"
#include "canvas/core/CanvasItemBases.h"

namespace Quorvex::TheOrlith
{

namespace
{
    AssetSet::Ptr findAssetSet (const juce::Slider& slider)
    {
        // Only the direct parent is tested; a slider nested deeper in an item finds no set.
        if (auto* item = dynamic_cast<SliderComponentBase*> (slider.getParentComponent()))
            return item->getAssetSet();

        return {};
    }

    AssetPtr orient (const AssetPtr& asset, juce::Slider::SliderStyle style)
    {
        if (asset == nullptr)
            return {};

        switch (getSliderOrientation (style))
        {
            case SliderOrientation::rotary: return asset;
            case SliderOrientation::horizontal: return asset->withHorizontalLayout();
            case SliderOrientation::vertical: return asset->withVerticalLayout();
        }

        return asset;
    }

    AssetPtr sliderImage (const juce::Slider& slider, bool roleB)
    {
        auto set = findAssetSet (slider);

        if (set == nullptr)
            return {};

        return orient (AssetSet::getButtonImage (*set, slider.isMouseOver (true), slider.isMouseButtonDown (true),
                                                 roleB, ! slider.isEnabled()),
                       slider.getSliderStyle());
    }
}

SliderOrientation getSliderOrientation (juce::Slider::SliderStyle style)
{
    switch (style)
    {
        case juce::Slider::Rotary:
        case juce::Slider::RotaryHorizontalDrag:
        case juce::Slider::RotaryVerticalDrag:
        case juce::Slider::RotaryHorizontalVerticalDrag: return SliderOrientation::rotary;

        case juce::Slider::LinearHorizontal:
        case juce::Slider::LinearBar:
        case juce::Slider::TwoValueHorizontal:
        case juce::Slider::ThreeValueHorizontal: return SliderOrientation::horizontal;

        case juce::Slider::LinearVertical:
        case juce::Slider::LinearBarVertical:
        case juce::Slider::IncDecButtons:
        case juce::Slider::TwoValueVertical:
        case juce::Slider::ThreeValueVertical:
        // Styles not named above count as vertical, as the increment buttons do.
        default: return SliderOrientation::vertical;
    }
}

AssetPtr getSliderImageA (const juce::Slider& slider) { return sliderImage (slider, false); }

AssetPtr getSliderImageB (const juce::Slider& slider) { return sliderImage (slider, true); }

juce::Path getSliderMaskPath (const juce::Slider& slider, juce::Rectangle<float> area)
{
    auto set = findAssetSet (slider);

    if (set == nullptr)
        return {};

    auto mask = orient (set->getRoleAsset (Ids::Assets::mask.toString()), slider.getSliderStyle());

    if (mask == nullptr)
        return {};

    juce::Path path;
    const auto* drawable = mask->getDrawable();

    // A bitmap gives no outline of its own. With transparent corners it therefore leaves the path
    // empty, and the callers then draw no fill.
    if (drawable != nullptr && dynamic_cast<const juce::DrawableImage*> (drawable) == nullptr)
    {
        path = drawable->getOutlineAsPath();
        path.applyTransform (mask->getTransform());
    }

    if (! mask->hasTransparentCorners())
    {
        const auto own =
            drawable != nullptr ? drawable->getDrawableBounds().toNearestInt().toFloat() : juce::Rectangle<float>();
        path.addRectangle (own);
    }

    const auto p = path.getBounds();

    // Either size being zero would make the divisions below meaningless, so the path is returned
    // unfitted.
    if (p.getWidth() <= 0.0f || p.getHeight() <= 0.0f || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return path;

    // The smaller of the two ratios wins, so the whole path fits. A 100 by 100 path in a 200 by 50
    // area has 0.25 against 1, takes the height ratio 0.5 and ends up 50 by 50.
    const auto scale = area.getHeight() / area.getWidth() < p.getHeight() / p.getWidth()
                         ? area.getHeight() / p.getHeight()
                         : area.getWidth() / p.getWidth();
    // The path's centre moves to the origin first, since scaling works about the origin.
    path.applyTransform (juce::AffineTransform::translation (-p.getCentreX(), -p.getCentreY())
                             .scaled (scale)
                             .translated (area.getCentreX(), area.getCentreY()));
    return path;
}

} // namespace Quorvex::TheOrlith
