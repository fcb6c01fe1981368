/*
 * Turns short SVG texts into DynamicSvg objects and checks that colour placeholders become
 * bindings, that recolouring a binding reaches the rendered pixels, and that a recording listener
 * hears of it. A colour goes in either directly, through setDynamicColour, or by way of a
 * juce::ColourSelector whose component ID holds the placeholder text; both routes end in the same
 * bindings, drawing and notice. The last test builds LAFBase from a widget kind and a style key
 * and looks at which delegate it picked and which category colours its icons were drawn in.
 */
#include "module-editor/look-and-feels/DynamicSvg.h"
#include "module-editor/look-and-feels/ModuleLookAndFeels.h"

#include <gtest/gtest.h>

#include <cstring>

using Quorvex::DynamicSvg;

namespace
{
    // strlen gives the length in bytes, which is what goes with a char pointer; String::length()
    // counts characters and would cut a text holding multi-byte characters short. The result is
    // built directly in the caller's variable, so DynamicSvg need not be copyable or movable.
    DynamicSvg artOf (const juce::String& text)
    {
        const auto utf8 = text.toUTF8();
        return DynamicSvg (utf8.getAddress(), std::strlen (utf8.getAddress()));
    }

    // Builds like artOf, but behind a pointer, so the art keeps one address that can be registered
    // with a selector as art.get().
    std::unique_ptr<DynamicSvg> makeArt (const juce::String& text)
    {
        const auto utf8 = text.toUTF8();
        return std::make_unique<DynamicSvg> (utf8.getAddress(), std::strlen (utf8.getAddress()));
    }

    // The image starts cleared, so pixels the drawing leaves alone stay transparent. At size 10 a
    // 10 x 10 drawing maps one unit to one pixel: in twoHalves, (5, 2) lies in the upper half and
    // (5, 7) in the lower.
    juce::Image drawn (const juce::Drawable& drawable, int size)
    {
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        drawable.drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size }, juce::RectanglePlacement::stretchToFit,
                             1.0f);
        return image;
    }

    /** Two 10 x 5 halves, both filled with the same placeholder. */
    const juce::String twoHalves =
        R"~(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10" viewBox="0 0 10 10">)~"
        R"~(<rect width="10" height="5" fill="var(--dynamic-color-handle, #fdfff9ff)"/>)~"
        R"~(<rect y="5" width="10" height="5" fill="var(--dynamic-color-handle, #fdfff9ff)"/></svg>)~";

    // Keeps a copy of every binding it is told of, in order, so the array's size is also the
    // number of notices so far.
    struct Told : DynamicSvg::Listener
    {
        void dynamicColourChanged (DynamicSvg&, const DynamicSvg::ColourBinding& b) override { bindings.add (b); }
        juce::Array<DynamicSvg::ColourBinding> bindings;
    };
}

TEST (DynamicSvg, PlaceholdersBecomeBindingsThatRecolourEveryOccurrence)
{
    auto art = makeArt (twoHalves);

    // Two identical placeholders share one binding, which starts from the default colour.
    ASSERT_EQ (art->getBindings().size(), 1);
    EXPECT_EQ (art->getBindings()[0].name, "handle");
    // The placeholder writes alpha last and juce::Colour takes it first: in #fdfff9ff the closing
    // ff moves to the front and gives 0xfffdfff9.
    EXPECT_EQ (art->getBindings()[0].colour, juce::Colour (0xfffdfff9));
    EXPECT_EQ (art->getBindings()[0].placeholder, "var(--dynamic-color-handle, #fdfff9ff)");
    ASSERT_NE (art->getDrawable(), nullptr);
    EXPECT_EQ (drawn (*art->getDrawable(), 10).getPixelAt (5, 2), juce::Colour (0xfffdfff9));

    Told told;
    art->addListener (&told);
    // This is a copy, so editing its colour touches nothing in the art until setDynamicColour
    // hands it back. Its name and placeholder stay as they were, so the art can find the binding
    // it belongs to.
    auto changed = art->getBindings()[0];
    changed.colour = juce::Colour (0xff998d8d);
    art->setDynamicColour (changed);

    // Both halves take the new colour; the listener hears the binding.
    EXPECT_EQ (art->getBindings()[0].colour, juce::Colour (0xff998d8d));
    const auto image = drawn (*art->getDrawable(), 10);
    EXPECT_EQ (image.getPixelAt (5, 2), juce::Colour (0xff998d8d));
    EXPECT_EQ (image.getPixelAt (5, 7), juce::Colour (0xff998d8d));
    ASSERT_EQ (told.bindings.size(), 1);
    EXPECT_EQ (told.bindings[0].colour, juce::Colour (0xff998d8d));
    EXPECT_EQ (DynamicSvg::svgColourText (juce::Colour (0xff998d8d)), "#998d8dff");

    // A colour keeps its alpha through the rendering.
    changed.colour = juce::Colour (0x80ff0000);
    art->setDynamicColour (changed);
    // An ARGB image stores its channels multiplied by alpha. At alpha 0x80 the red is kept as
    // about half its value and scaled up again on reading, which can lose a step or two; hence the
    // tolerances. Zero green survives exactly.
    const auto translucent = drawn (*art->getDrawable(), 10).getPixelAt (5, 7);
    EXPECT_NEAR ((int) translucent.getAlpha(), 0x80, 1);
    EXPECT_NEAR ((int) translucent.getRed(), 0xff, 3);
    EXPECT_EQ (translucent.getGreen(), 0);

    // A placeholder without a binding changes nothing and tells nobody.
    art->setDynamicColour ({ "handle", juce::Colours::blue, "var(--dynamic-color-handle, #000000ff)" });
    EXPECT_EQ (art->getBindings()[0].colour, juce::Colour (0x80ff0000));
    // One notice for each of the two successful recolourings above, and none for the call that
    // matched nothing.
    EXPECT_EQ (told.bindings.size(), 2);
    // told is declared after art and so is destroyed first; taking it off here keeps the art from
    // holding a pointer to a listener that is gone.
    art->removeListener (&told);
}

TEST (DynamicSvg, PlaceholderTextsAreReadAsWritten)
{
    // One row of the table: the markup placed inside the root element, the bindings expected from
    // it in order, and the placeholder text expected of the first binding only.
    struct Case
    {
        const char* body;
        std::vector<std::pair<juce::String, juce::uint32>> bindings; // name, colour
        const char* firstPlaceholder;
    };

    // In the second row the one binding takes its colour from the later placeholder: #00ff0080
    // becomes 0x8000ff00. In the third, #123456 has its 56 moved to the front, giving 561234, so
    // alpha is 00 and red is 0x56. In the fourth, #80 stays 0x80, which is blue with zero alpha.
    const Case cases[] = {
        // The same name with two default colours gives two bindings.
        { R"~(<rect width="1" height="1" fill="var(--dynamic-color-a, #ff0000ff)"/>)~"
          R"~(<rect x="1" width="1" height="1" fill="var(--dynamic-color-a, #00ff00ff)"/>)~",
          { { "a", 0xffff0000 }, { "a", 0xff00ff00 } },
          "var(--dynamic-color-a, #ff0000ff)" },
        // Without a comma before its ")", the name runs to the next comma later in the text,
        // and the placeholder still ends at its own ")".
        { R"~(<rect width="1" height="1" fill="var(--dynamic-color-a)"/>)~"
          R"~(<rect x="1" width="1" height="1" fill="var(--dynamic-color-b, #00ff0080)"/>)~",
          { { R"~(a)"/><rect x="1" width="1" height="1" fill="var(--dynamic-color-b)~", 0x8000ff00 } },
          "var(--dynamic-color-a)" },
        // Six digits are read as written, the last two moved to the front; two or fewer
        // are read unchanged.
        { R"~(<rect width="1" height="1" fill="var(--dynamic-color-c, #123456)"/>)~",
          { { "c", 0x00561234 } },
          "var(--dynamic-color-c, #123456)" },
        { R"~(<rect width="1" height="1" fill="var(--dynamic-color-d, #80)"/>)~", { { "d", 0x00000080 } },
          "var(--dynamic-color-d, #80)" },
        // Letter case does not matter.
        { R"~(<rect width="1" height="1" fill="var(--dynamic-color-e, #AbCdEf7F)"/>)~", { { "e", 0x7fabcdef } },
          "var(--dynamic-color-e, #AbCdEf7F)" },
    };

    for (const auto& c : cases)
    {
        const auto art = artOf (juce::String (R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 2 2">)~")
                                + juce::String::fromUTF8 (c.body) + "</svg>");
        // The count is asserted, not just expected: a mismatch ends the test here, before the
        // indexing below could run past either list. The streamed body tells which row failed.
        ASSERT_EQ ((size_t) art.getBindings().size(), c.bindings.size()) << c.body;

        for (size_t i = 0; i < c.bindings.size(); ++i)
        {
            EXPECT_EQ (art.getBindings()[(int) i].name, c.bindings[i].first) << c.body;
            EXPECT_EQ (art.getBindings()[(int) i].colour, juce::Colour (c.bindings[i].second)) << c.body;
        }

        EXPECT_EQ (art.getBindings()[0].placeholder, c.firstPlaceholder) << c.body;
    }

    // Text that does not parse leaves no drawing; the text is read up to a zero byte.
    EXPECT_EQ (artOf ("no art here").getDrawable(), nullptr);
    // The escape \0 ends at the g, which is no octal digit, so the array holds a real zero byte in
    // its middle. sizeof counts past it, through garbage and the closing terminator, whereas the
    // strlen in artOf would stop at it and never hand over the rest.
    const char withZero[] = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"/>\0garbage";
    const DynamicSvg cut (withZero, sizeof (withZero));
    EXPECT_EQ (cut.getSvgText(), "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\"/>");
}

TEST (DynamicSvg, FollowsAColourSelectorNamedByThePlaceholder)
{
    auto art = makeArt (twoHalves);
    // The selectors below carry this text as their component ID, which is how a change message
    // from a selector is matched to a binding.
    const auto placeholder = art->getBindings()[0].placeholder;
    Told told;
    art->addListener (&told);

    // A selector without an alpha channel: its colour arrives opaque.
    juce::ColourSelector opaque (juce::ColourSelector::showColourAtTop | juce::ColourSelector::showSliders);
    opaque.setName ("handle");
    opaque.setComponentID (placeholder);
    opaque.addChangeListener (art.get());
    // Without the showAlphaChannel flag the selector forces alpha to 0xff, so 0x80123456 is held,
    // and reported, as 0xff123456.
    opaque.setCurrentColour (juce::Colour (0x80123456));
    // setCurrentColour only queues a change message for the message loop, and none runs here.
    // Dispatching delivers it at once; without this the checks below would still see the old
    // colour.
    opaque.dispatchPendingMessages();

    EXPECT_EQ (art->getBindings()[0].colour, juce::Colour (0xff123456));
    EXPECT_EQ (drawn (*art->getDrawable(), 10).getPixelAt (5, 2), juce::Colour (0xff123456));
    ASSERT_EQ (told.bindings.size(), 1);
    EXPECT_EQ (told.bindings[0].placeholder, placeholder);

    // One with an alpha channel passes it on.
    juce::ColourSelector withAlpha;
    withAlpha.setName ("handle");
    withAlpha.setComponentID (placeholder);
    withAlpha.addChangeListener (art.get());
    // The selector's default flags include the alpha channel, so 0x40 is kept and reaches the
    // binding unchanged.
    withAlpha.setCurrentColour (juce::Colour (0x40abcdef));
    withAlpha.dispatchPendingMessages();
    EXPECT_EQ (art->getBindings()[0].colour, juce::Colour (0x40abcdef));

    // A selector naming no placeholder of the art changes nothing.
    juce::ColourSelector other;
    other.setComponentID ("var(--dynamic-color-other, #000000ff)");
    other.addChangeListener (art.get());
    other.setCurrentColour (juce::Colours::red);
    other.dispatchPendingMessages();
    EXPECT_EQ (art->getBindings()[0].colour, juce::Colour (0x40abcdef));
    // The two notices come from the opaque selector and the one with alpha; the unmatched selector
    // added none.
    EXPECT_EQ (told.bindings.size(), 2);

    opaque.removeChangeListener (art.get());
    withAlpha.removeChangeListener (art.get());
    other.removeChangeListener (art.get());
}

TEST (ModuleLookAndFeels, DelegatesFollowKindAndTypeWord)
{
    using namespace Quorvex::FxRack;
    // The colour values written out in this test belong to this category: 0xffd6b93e is its colour
    // 1 and 0xfffbd119 its colour 2. A change to the Dynamics style has to be followed here.
    const auto& dynamics = Quorvex::findModuleCategoryStyle ("Dynamics");

    // A null type leaves the style key fields at their defaults, which makes an element that names
    // no style. The tests use it to reach the look chosen by widget kind alone.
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
    // The pointer only observes; knob owns the delegate and has to stay alive while rotary is
    // used.
    auto* rotary = dynamic_cast<SliderLAF::Rotary*> (knob->delegate.get());
    ASSERT_NE (rotary, nullptr);
    EXPECT_TRUE (rotary->arcFromStart);
    EXPECT_EQ (rotary->arcColourNormal, juce::Colour (0xffd6b93e));
    EXPECT_EQ (rotary->arcColourMouseOver, juce::Colour (0xfffbd119));
    EXPECT_FALSE (rotary->shouldDrawPointerDot());

    // The type word keeps the rotary look and moves the origin of its arc. Both flags are checked,
    // as they are separate fields and could otherwise both be set.
    auto centre = make (K::plain, "knobCenterFill");
    auto* centreRotary = dynamic_cast<SliderLAF::Rotary*> (centre->delegate.get());
    ASSERT_NE (centreRotary, nullptr);
    EXPECT_TRUE (centreRotary->arcFromCentre);
    EXPECT_FALSE (centreRotary->arcFromStart);

    // The temporary look lives to the end of the full expression, so its delegate still exists
    // while the cast runs; only the comparison with null is kept.
    EXPECT_NE (dynamic_cast<HorizontalSliderLAF*> (make (K::plain, "sliderHorizontal")->delegate.get()), nullptr);
    EXPECT_NE (dynamic_cast<VerticalSliderLAF*> (make (K::plain, "sliderVerticalCenterFill")->delegate.get()), nullptr);
    const auto valueBox = make (K::plain, "valueBox");
    const auto& valueBoxLook = *valueBox->delegate;
    // typeid on a reference gives the object's exact type. A dynamic_cast to LookAndFeel_V4 would
    // also accept every look derived from it, and so could not show that the plain one was chosen.
    EXPECT_EQ (typeid (valueBoxLook), typeid (juce::LookAndFeel_V4));
    EXPECT_NE (dynamic_cast<DrawableButtonLAF*> (make (K::toggle, "button")->delegate.get()), nullptr);
    const auto otherToggle = make (K::toggle, "other");
    const auto& otherToggleLook = *otherToggle->delegate;
    EXPECT_EQ (typeid (otherToggleLook), typeid (juce::LookAndFeel_V4));
    EXPECT_NE (dynamic_cast<ComboBoxLAF*> (make (K::list, nullptr)->delegate.get()), nullptr);

    // A toggle's icons take their dynamic colours from the category: off icons (outline and
    // handle) in colour 1, on icons in colour 2.
    const auto toggle = make (K::toggle, nullptr);
    auto* switchLook = dynamic_cast<DrawableButtonLAF*> (toggle->delegate.get());
    ASSERT_NE (switchLook, nullptr);

    // Counts exact matches only. Pixels on an antialiased edge are blended and drop out, so the
    // checks below ask for more than 20 and not for an exact area.
    const auto countOf = [] (const juce::Drawable& icon, juce::Colour colour) {
        juce::Image image (juce::Image::ARGB, 116, 72, true);
        {
            // The inner braces end the graphics context before the pixels are read.
            juce::Graphics g (image);
            icon.drawWithin (g, { 0.0f, 0.0f, 116.0f, 72.0f }, juce::RectanglePlacement::stretchToFit, 1.0f);
        }

        int n = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y) == colour ? 1 : 0;

        return n;
    };

    // Off icons are read at 1 to 3 and on icons four places higher, at 5 to 7. Each must show its
    // own colour and none of the other, so swapped colours would fail on both counts.
    for (size_t i : { 1u, 2u, 3u })
    {
        ASSERT_NE (switchLook->drawables[i], nullptr);
        EXPECT_GT (countOf (*switchLook->drawables[i], juce::Colour (0xffd6b93e)), 20) << i;
        EXPECT_EQ (countOf (*switchLook->drawables[i], juce::Colour (0xfffbd119)), 0) << i;
        ASSERT_NE (switchLook->drawables[i + 4], nullptr);
        EXPECT_GT (countOf (*switchLook->drawables[i + 4], juce::Colour (0xfffbd119)), 20) << i + 4;
        EXPECT_EQ (countOf (*switchLook->drawables[i + 4], juce::Colour (0xffd6b93e)), 0) << i + 4;
    }

    // Two calls give one font; a copy with another height leaves it.
    auto copy = getInterBoldFont();
    // juce::Font objects share their data until one of them is changed; setting the height
    // detaches this copy, so the font behind getInterBoldFont keeps its own.
    copy.setHeight (40.0f);
    EXPECT_NE (getInterBoldFont().getHeight(), 40.0f);
    EXPECT_EQ (getInterBoldFont().getTypefaceName(), getInterBoldFont().getTypefaceName());
}
