#include "module-editor/look-and-feels/DynamicSvg.h"
#include "module-editor/look-and-feels/ModuleLookAndFeels.h"

#include <gtest/gtest.h>

using Quorvex::DynamicSvg;

TEST (DynamicSvg, PlaceholdersBecomeBindingsThatRecolour)
{
    const juce::String svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)~"
                             R"~(<rect width="10" height="5" fill="var(--dynamic-color-handle, #fdfff9ff)"/>)~"
                             R"~(<rect y="5" width="10" height="5" fill="var(--dynamic-color-handle, #fdfff9ff)"/></svg>)~";
    DynamicSvg art (svg);

    // Two identical placeholders share one binding.
    ASSERT_EQ (art.getBindings().size(), 1u);
    EXPECT_EQ (art.getBindings()[0].name, "handle");
    EXPECT_EQ (art.getBindings()[0].colour, juce::Colour (0xfffdfff9));
    ASSERT_NE (art.getDrawable(), nullptr);

    art.getBindings()[0].colour = juce::Colour (0xff998d8d);
    art.setDynamicColour (art.getBindings()[0]);
    EXPECT_NE (art.getText().indexOf ("#998d8dff"), art.getText().lastIndexOf ("#998d8dff"));   // both places
    EXPECT_FALSE (art.getText().contains ("#fdfff9ff"));

    // Drawn, both halves take the new colour.
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (image);
        art.getDrawable()->drawWithin (g, { 0.0f, 0.0f, 10.0f, 10.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
    }
    EXPECT_EQ (image.getPixelAt (5, 2), juce::Colour (0xff998d8d));
    EXPECT_EQ (image.getPixelAt (5, 7), juce::Colour (0xff998d8d));
}

TEST (DynamicSvg, SameNameWithTwoDefaultsGivesTwoBindings)
{
    const juce::String svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 2">)~"
                             R"~(<rect width="1" height="1" fill="var(--dynamic-color-a, #ff0000ff)"/>)~"
                             R"~(<rect x="1" width="1" height="1" fill="var(--dynamic-color-a, #00ff00ff)"/></svg>)~";
    DynamicSvg art (svg);
    EXPECT_EQ (art.getBindings().size(), 2u);
    EXPECT_EQ (DynamicSvg::parseColour ("#3c3c44ff"), juce::Colour (0xff3c3c44));
}

TEST (ModuleLookAndFeels, DelegatesFollowKindAndTypeWord)
{
    using namespace Quorvex::FxRack;
    const auto& dynamics = Quorvex::findModuleCategoryStyle ("Dynamics");

    const auto make = [&dynamics] (ModuleUiElementInfo::WidgetKind kind, const char* type)
    {
        ModuleUiElementInfo info;
        info.widgetKind = kind;

        if (type != nullptr)
        {
            info.hasStyleKey = true;
            info.styleKey = type;
        }

        return std::make_unique<LAFBase> (info, dynamics);
    };

    using K = ModuleUiElementInfo::WidgetKind;
    auto knob = make (K::plain, nullptr);
    auto* rotary = dynamic_cast<SliderLAF::Rotary*> (knob->delegate.get());
    ASSERT_NE (rotary, nullptr);
    EXPECT_TRUE (rotary->arcFromStart);
    EXPECT_EQ (rotary->arcColourNormal, juce::Colour (0xffd6b93e));
    EXPECT_EQ (rotary->arcColourMouseOver, juce::Colour (0xfffbd119));
    EXPECT_FALSE (rotary->shouldDrawPointerDot());

    auto centre = make (K::plain, "knobCenterFill");
    auto* centreRotary = dynamic_cast<SliderLAF::Rotary*> (centre->delegate.get());
    ASSERT_NE (centreRotary, nullptr);
    EXPECT_TRUE (centreRotary->arcFromCentre);
    EXPECT_FALSE (centreRotary->arcFromStart);

    EXPECT_NE (dynamic_cast<HorizontalSliderLAF*> (make (K::plain, "sliderHorizontal")->delegate.get()), nullptr);
    EXPECT_NE (dynamic_cast<VerticalSliderLAF*> (make (K::plain, "sliderVerticalCenterFill")->delegate.get()), nullptr);
    const auto valueBox = make (K::plain, "valueBox");
    const auto& valueBoxLook = *valueBox->delegate;
    EXPECT_EQ (typeid (valueBoxLook), typeid (juce::LookAndFeel_V4));
    EXPECT_NE (dynamic_cast<DrawableButtonLAF*> (make (K::toggle, "button")->delegate.get()), nullptr);
    const auto otherToggle = make (K::toggle, "other");
    const auto& otherToggleLook = *otherToggle->delegate;
    EXPECT_EQ (typeid (otherToggleLook), typeid (juce::LookAndFeel_V4));
    EXPECT_NE (dynamic_cast<ComboBoxLAF*> (make (K::list, nullptr)->delegate.get()), nullptr);

    // Two calls give one font; a copy with another height leaves it.
    auto copy = getInterBoldFont();
    copy.setHeight (40.0f);
    EXPECT_NE (getInterBoldFont().getHeight(), 40.0f);
    EXPECT_EQ (getInterBoldFont().getTypefaceName(), getInterBoldFont().getTypefaceName());
}
