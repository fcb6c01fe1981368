#include "module-editor/OversamplingEnabledButton.h"
#include "module-editor/ModuleEditorTestSupport.h"

#include <gtest/gtest.h>

using namespace QeltaTest::ModuleEditor;
using Rect = juce::Rectangle<int>;

namespace
{
    /** Eight knobs at orders 0 to 7: a grid of four columns. */
    Description eightKnobs (bool withExtras)
    {
        Description d;
        const char* ids[] = { "t/a", "t/b", "t/c", "t/d", "t/e", "t/f", "t/g", "t/h" };
        const char* names[] = { "A", "B", "C", "D", "E", "F", "G", "H" };

        for (int i = 0; i < 8; ++i)
            d.rows.push_back (row (ids[i], names[i], i));

        d.oversampling = withExtras;
        d.gainReduction = withExtras;
        return d;
    }

    Rect boundsOf (juce::Component* c) { return c != nullptr ? c->getBounds() : Rect(); }

    juce::Component* valueLabelOf (const Quorvex::FxRack::CppFxModuleEditor& editor, const juce::String& label)
    {
        const auto i = editor.valueLabelNames.indexOf (label);
        return i >= 0 ? editor.valueLabels[i] : nullptr;
    }
}

TEST (ModuleEditorLayout, GridOfFourColumnsMatchesTheWorkedExample)
{
    EditorFixture f (eightKnobs (true), 600, 300);
    auto& e = *f.editor;

    EXPECT_EQ (e.fullLayoutArea, Rect (1, 1, 598, 298));
    EXPECT_EQ (boundsOf (e.levelMeter.get()), Rect (581, 36, 13, 228));
    EXPECT_EQ (boundsOf (e.gainReductionMeter.get()), Rect (573, 36, 4, 228));
    EXPECT_EQ (boundsOf (e.gainReductionValueBox.get()), Rect (546, 260, 59, 32));

    ASSERT_EQ (e.cellBounds.size(), 8);
    EXPECT_EQ (e.cellBounds[0], Rect (1, 1, 144, 149));
    EXPECT_EQ (e.cellBounds[1], Rect (1, 150, 144, 149));
    EXPECT_EQ (e.cellBounds[2], Rect (145, 1, 144, 149));
    EXPECT_EQ (e.cellBounds[7], Rect (433, 150, 144, 149));   // one pixel column stays empty

    auto* knob = f.widget ("t/a");
    EXPECT_EQ (boundsOf (knob), Rect (34, 13, 79, 79));

    const auto caption = e.captionOwners.indexOf (knob);
    ASSERT_GE (caption, 0);
    EXPECT_EQ (e.captions[caption].text, "A");
    EXPECT_EQ (e.captions[caption].bounds, Rect (1, 135, 144, 15));
    EXPECT_EQ (boundsOf (valueLabelOf (e, "A")), Rect (33, 114, 81, 29));
    EXPECT_EQ (boundsOf (e.lockButtonsByParameterId["t/a"]), Rect (97, 2, 22, 22));
    EXPECT_EQ (boundsOf (e.oversamplingButton.get()), Rect (564, 257, 27, 27));
}

TEST (ModuleEditorLayout, OneCountedKnobIsCentredInTheWholeArea)
{
    Description d;
    d.rows.push_back (row ("t/gain", "Gain", 0));
    d.rows.push_back (row ("device/enabled", "Enabled", 1, "toggle", nullptr, 0.0, 1.0, 1.0));   // not counted
    EditorFixture f (d, 300, 200);
    auto& e = *f.editor;

    ASSERT_EQ (e.cellBounds.size(), 1);
    auto* knob = f.widget ("t/gain");
    EXPECT_EQ (boundsOf (knob), Rect (101, 51, 99, 99));
    const auto caption = e.captionOwners.indexOf (knob);
    ASSERT_GE (caption, 0);
    EXPECT_EQ (e.captions[caption].bounds, Rect (101, 172, 99, -22));
    EXPECT_EQ (boundsOf (valueLabelOf (e, "Gain")), Rect (123, 161, 54, 19));
}

TEST (ModuleEditorLayout, ColumnsFollowTheLastVisibleOrder)
{
    struct Case { std::vector<int> orders; const char* lastStyle; const char* beforeLastStyle; int displayOrder; int columns; };

    const Case cases[] =
    {
        { { 0 },          nullptr, nullptr, -1, 2 },
        { { 0, 1 },       nullptr, nullptr, -1, 2 },
        { { 0, 2 },       nullptr, nullptr, -1, 2 },
        { { 0, 3 },       nullptr, nullptr, -1, 2 },
        { { 0, 4 },       nullptr, nullptr, -1, 3 },
        { { 0, 9 },       nullptr, nullptr, -1, 5 },
        { { 0, 9 },       "sliderHorizontal", nullptr, -1, 6 },
        { { 0, 8, 9 },    nullptr, "sliderHorizontal", -1, 6 },
        { { 0, 8, 9 },    nullptr, nullptr, -1, 5 },
        { { 0, 2 },       nullptr, nullptr, 9, 5 },
        { {},             nullptr, nullptr, -1, 2 },
    };

    EditorFixture f (eightKnobs (false), 600, 300);
    auto& e = *f.editor;

    for (const auto& c : cases)
    {
        e.moduleUiInfo.elements.clear();
        e.moduleUiInfo.outputs.clear();

        for (size_t i = 0; i < c.orders.size(); ++i)
        {
            Quorvex::FxRack::ModuleUiElementInfo info;
            info.isValid = true;
            info.order = c.orders[i];
            const auto* style = i + 1 == c.orders.size() ? c.lastStyle : i + 2 == c.orders.size() ? c.beforeLastStyle : nullptr;

            if (style != nullptr)
            {
                info.hasStyleKey = true;
                info.styleKey = style;
            }

            e.moduleUiInfo.elements.add (info);
        }

        if (c.displayOrder >= 0)
            e.moduleUiInfo.outputs.add ({ 2, "gainReduction_band", c.displayOrder, true });

        e.layoutModuleUiElements ({ 1, 1, 598, 298 });
        EXPECT_EQ (e.cellBounds.size(), 2 * c.columns) << "last order " << (c.orders.empty() ? -1 : c.orders.back());
    }
}

TEST (ModuleEditorLayout, ElementKindsTakeTheirShapes)
{
    Description d;
    d.rows.push_back (row ("t/list", "Mode", 0, "list"));
    d.rows.back().choices[0] = "One";
    d.rows.back().choices[1] = "Two";
    d.rows.push_back (row ("t/toggle", "Switch", 1, "toggle", nullptr, 0.0, 1.0, 1.0));
    d.rows.push_back (row ("t/vertical", "Level", 2, "slider", "sliderVertical"));
    d.rows.push_back (row ("t/box", "Time", 3, "slider", "valueBox", 0.0, 100.0, 1.0, "ms"));
    d.rows.push_back (row ("t/buttons", "Shape", 4, "list", "buttonListVertical"));
    d.rows.back().choices[0] = "Soft";
    d.rows.back().choices[1] = "Hard";
    d.rows.push_back (row ("t/hidden", "Hidden", 5));
    d.rows.back().isHidden = true;
    EditorFixture f (d, 600, 300);
    auto& e = *f.editor;
    ASSERT_EQ (e.cellBounds.size(), 6);   // orders up to 4 visible: three columns

    const auto cell = [&e] (int i) { return e.cellBounds[i]; };
    const auto colW = cell (0).getWidth();

    // A list: 0.7 of the column wide, as high as the combo body's proportions (36 / 110).
    EXPECT_EQ (f.widget ("t/list")->getWidth(), (int) (0.7f * (float) colW));
    EXPECT_EQ (f.widget ("t/list")->getHeight(), (int) (36.0f / 110.0f * (0.7f * (float) colW)));

    // A toggle: 0.4 of the column wide, its height from the switch icon's width over height.
    EXPECT_EQ (f.widget ("t/toggle")->getWidth(), (int) (0.4f * (float) colW));

    // A vertical slider: 0.77 of the area's height, reaching over its cell's bottom.
    EXPECT_EQ (f.widget ("t/vertical")->getHeight(), (int) (0.77f * (149.0f + 149.0f)));

    // A value box: the slider out of sight, its label centred in the cell.
    EXPECT_EQ (f.widget ("t/box")->getBounds(), Rect (-1000, -1000, 100, 100));
    auto* boxLabel = e.getSliderLabel (f.element ("t/box")->elementInfo);
    ASSERT_NE (boxLabel, nullptr);
    EXPECT_EQ (boxLabel->getBounds().getCentre(), cell (3).getCentre());
    EXPECT_TRUE (boxLabel->isVisible());

    // A vertical button list: the column from its cell's top to the grid's bottom, the
    // combo box hidden and replaced for the lock and the layout.
    auto* buttons = e.getComponentForParameter ("t/buttons");
    ASSERT_NE (buttons, f.widget ("t/buttons"));
    EXPECT_FALSE (f.widget ("t/buttons")->isVisible());
    EXPECT_EQ (buttons->getBounds(), Rect (cell (4).getX(), cell (4).getY(), cell (4).getWidth(), 298));

    // A hidden parameter gets no widget at all.
    EXPECT_EQ (f.widget ("t/hidden"), nullptr);
}

TEST (ModuleEditorLayout, ResizingToOnePixelPassesAnEmptyArea)
{
    EditorFixture f (eightKnobs (false), 600, 300);
    f.editor->setSize (1, 1);
    EXPECT_EQ (f.editor->fullLayoutArea, Rect (1, 1, 0, 0));
}
