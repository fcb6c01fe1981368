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
    // 600 x 300: the area (1, 1, 598, 298); texts 11.4 high (0.038 of 300), value labels
    // 19 high, gaps 3, icons 18, a meter column 39 wide (0.13 of 300) at x 558.
    EditorFixture f (eightKnobs (true), 600, 300);
    auto& e = *f.editor;

    EXPECT_EQ (e.fullLayoutArea, Rect (1, 1, 598, 298));
    EXPECT_EQ (e.meterColumn, Rect (558, 1, 39, 298));

    // The meter column, top down: strength, die, lock; bottom up: oversampling, read-out;
    // the meters between, the gain reduction's bar left of the level meter.
    EXPECT_EQ (e.randomizeStrengthSlider.getBounds(), Rect (568, 4, 18, 18));
    EXPECT_EQ (e.randomizeButton.getBounds(), Rect (568, 25, 18, 18));
    EXPECT_EQ (e.lockButton.getBounds(), Rect (568, 46, 18, 18));
    EXPECT_EQ (boundsOf (e.oversamplingButton.get()), Rect (568, 278, 18, 18));
    EXPECT_EQ (boundsOf (e.gainReductionValueBox.get()), Rect (558, 254, 39, 21));
    EXPECT_EQ (boundsOf (e.gainReductionMeter.get()), Rect (568, 67, 3, 184));
    EXPECT_EQ (boundsOf (e.levelMeter.get()), Rect (574, 67, 12, 184));

    // Four columns of 557 / 4 = 139: one pixel column stays empty.
    ASSERT_EQ (e.cellBounds.size(), 8);
    EXPECT_EQ (e.cellBounds[0], Rect (1, 1, 139, 149));
    EXPECT_EQ (e.cellBounds[1], Rect (1, 150, 139, 149));
    EXPECT_EQ (e.cellBounds[2], Rect (140, 1, 139, 149));
    EXPECT_EQ (e.cellBounds[7], Rect (418, 150, 139, 149));

    // The stack of a knob: 0.55 of the column (76), its value (19 high, 68 wide) 3 below,
    // its caption (one line: 14) under that, the stack centred in the cell (top 19).
    auto* knob = f.widget ("t/a");
    EXPECT_EQ (boundsOf (knob), Rect (32, 19, 76, 76));
    EXPECT_EQ (boundsOf (e.findValueLabel (knob)), Rect (36, 98, 68, 19));

    const auto caption = e.captionOwners.indexOf (knob);
    ASSERT_GE (caption, 0);
    EXPECT_EQ (e.captions[caption].text, "A");
    EXPECT_EQ (e.captions[caption].bounds, Rect (6, 117, 129, 14));

    // The lock on the knob's top right corner, inside its cell.
    EXPECT_EQ (boundsOf (e.lockButtonsByParameterId["t/a"]), Rect (92, 8, 22, 22));
}

TEST (ModuleEditorLayout, OneCountedKnobIsCentredInTheWholeArea)
{
    // 300 x 200: texts at their floor (9.5), value labels 16 high, gaps 2; the knob half the
    // area's height (99), in a cell as wide as a grid cell of such a knob (180), centred.
    Description d;
    d.rows.push_back (row ("t/gain", "Gain", 0));
    d.rows.push_back (row ("device/enabled", "Enabled", 1, "toggle", nullptr, 0.0, 1.0, 1.0));   // not counted
    EditorFixture f (d, 300, 200);
    auto& e = *f.editor;

    ASSERT_EQ (e.cellBounds.size(), 1);
    EXPECT_EQ (e.cellBounds[0], Rect (60, 1, 180, 198));
    auto* knob = f.widget ("t/gain");
    EXPECT_EQ (boundsOf (knob), Rect (100, 35, 99, 99));
    const auto caption = e.captionOwners.indexOf (knob);
    ASSERT_GE (caption, 0);
    EXPECT_EQ (e.captions[caption].bounds, Rect (65, 152, 170, 12));
    EXPECT_EQ (boundsOf (valueLabelOf (e, "Gain")), Rect (121, 136, 57, 16));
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
    const auto text = e.captionTextHeight;

    // A list: two caption lines high; 0.7 of the column wide (at least as wide as the combo
    // body's proportions, 110 / 36, make it), no wider than five times its height.
    const auto listHeight = (int) (2.0f * text);
    EXPECT_EQ (f.widget ("t/list")->getHeight(), listHeight);
    EXPECT_EQ (f.widget ("t/list")->getWidth(), juce::jmin ((int) (0.7f * (float) colW), 5 * listHeight));

    // A toggle: a caption line and a half high, as wide as the switch icon's proportions (29 / 18).
    EXPECT_EQ (f.widget ("t/toggle")->getHeight(), (int) (1.6f * text));
    EXPECT_NEAR (f.widget ("t/toggle")->getWidth(), (int) (1.6f * text) * 29 / 18, 1);

    // A vertical slider of the upper row: from its stack's top down to the value place of
    // the cell below, where its value shows, its caption under that.
    auto* vertical = f.widget ("t/vertical");
    auto* verticalValue = e.findValueLabel (vertical);
    ASSERT_NE (verticalValue, nullptr);
    EXPECT_EQ (vertical->getBottom() + 3, verticalValue->getY());
    EXPECT_TRUE (cell (3).contains (verticalValue->getBounds()));
    EXPECT_GT (vertical->getHeight(), cell (2).getHeight());

    // A value box: the slider out of sight, its label centred in the room above its caption.
    EXPECT_EQ (f.widget ("t/box")->getBounds(), Rect (-1000, -1000, 100, 100));
    auto* boxLabel = e.getSliderLabel (f.element ("t/box")->elementInfo);
    ASSERT_NE (boxLabel, nullptr);
    EXPECT_TRUE (cell (3).contains (boxLabel->getBounds()));
    EXPECT_EQ (boxLabel->getBounds().getCentreX(), cell (3).getCentreX());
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

TEST (ModuleEditorLayout, CrossoversReadFromLowToHighInOneRow)
{
    Quorvex::FxRack::installModuleEditorFactory();

    for (const juce::String module : { "multiband4", "multisat4" })
    {
        Quorvex::FxRack::CppFxModuleProcessor node ("qx_cppfx_" + module, nullptr, nullptr, {});
        std::unique_ptr<juce::AudioProcessorEditor> base (node.createEditorIfNeeded());
        auto* e = dynamic_cast<Quorvex::FxRack::CppFxModuleEditor*> (base.get());
        ASSERT_NE (e, nullptr);
        e->setSize (600, 300);

        juce::Array<juce::Component*> crossovers;

        for (const auto* id : { "/crossover1", "/crossover2", "/crossover3" })
            crossovers.add (e->getModuleUiElementComponent (module + id));

        ASSERT_FALSE (crossovers.contains (nullptr)) << module;

        for (int i = 1; i < crossovers.size(); ++i)
        {
            EXPECT_EQ (crossovers[i]->getY(), crossovers[0]->getY()) << module << " " << i;
            EXPECT_GT (crossovers[i]->getX(), crossovers[i - 1]->getRight()) << module << " " << i;
        }
    }
}
