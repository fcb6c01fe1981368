#pragma once

#include "canvas/core/GuiItem.h"
#include "platform/ParameterAttachments.h"
#include "platform/gui-kit/AutoOrientationSlider.h"

#include <optional>

namespace Quorvex::TheOrlith
{

/** A knob or fader bound to a host parameter: a kit slider that picks a rotary or linear
    style from its shape, drawn by the canvas look-and-feel from the set that fits the style
    ("Assets Rotary" or "Assets Linear"; A roles background, B roles handle, "Mask"), the
    fill keys "FillType", "FillValue" and the colour "Fill Colour". Node keys of its own:
    "StartAngle", "EndAngle" (degrees) and "DragSensitivity" (0 to 100). Message thread only.
*/
class SliderComponentBase : public GuiItem, private foleys::AutoOrientationSlider::StyleListener
{
public:
    SliderComponentBase (CanvasBuilder& builder, juce::ValueTree node);
    ~SliderComponentBase() override;

    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    juce::Component* getWrappedComponent() override { return &slider; }
    std::vector<foleys::SettableProperty> getSettableProperties() const override;
    juce::Rectangle<int> getClientBounds() const override { return getLocalBounds(); }
    void update (const juce::Identifier& property) override;
    AssetSet::Ptr getAssetSet() const override;
    bool supportsFilmstrips() const override { return true; }
    void updateParameter (const juce::String& id) override;
    void updateFilmstrip() override;

    foleys::AutoOrientationSlider& getSlider() noexcept { return slider; }

    static bool isLinearStyle (juce::Slider::SliderStyle style) noexcept;

    /** The rotary arc, in radians, for a start and end in degrees: the start moved into
        [0, 2 pi) when negative, the end moved up by whole turns until it is not below the
        start. Nothing for a value that is not finite. */
    static std::optional<std::pair<float, float>> rotaryArcFor (double startDegrees, double endDegrees);

    /** The rotary arc (degrees) of a node without "StartAngle" and "EndAngle". */
    static constexpr double defaultStartAngle = -138.0, defaultEndAngle = 138.0;

    /** Pixels for a full drag for a "DragSensitivity" value: 25 at 0, 250 at 50, 4000 at 100. */
    static int dragDistanceFor (double sensitivity);

private:
    void sliderStyleChanged (juce::Slider& slider, juce::Slider::SliderStyle newStyle) override;
    bool isPlaced() const;

    std::vector<std::pair<juce::String, int>> fillTypes;
    foleys::AutoOrientationSlider slider;
    std::unique_ptr<Quorvex::Platform::SliderParameterAttachment> sliderAttachment;
    AssetSet::Ptr linearAssets, rotaryAssets;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderComponentBase)
};

/** Node type "Slider": a slider for a knob parameter. */
class SliderComponent : public SliderComponentBase
{
public:
    using SliderComponentBase::SliderComponentBase;
};

/** Node type "SliderListSlider": the slider of a list parameter's item group. */
class SliderListSliderComponent : public SliderComponentBase
{
public:
    SliderListSliderComponent (CanvasBuilder& builder, juce::ValueTree node)
        : SliderComponentBase (builder, std::move (node))
    {
        setRequiredParameterKind (listKind);
    }
};

} // namespace Quorvex::TheOrlith
