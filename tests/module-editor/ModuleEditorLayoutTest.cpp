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
    // 600 x 300: the area (1, 1, 598, 298); a meter column 19 wide leaves the grid 577.
    EditorFixture f (eightKnobs (true), 600, 300);
    auto& e = *f.editor;

    EXPECT_EQ (e.fullLayoutArea, Rect (1, 1, 598, 298));
    EXPECT_EQ (boundsOf (e.levelMeter.get()), Rect (581, 36, 13, 228));
    EXPECT_EQ (boundsOf (e.gainReductionMeter.get()), Rect (573, 36, 4, 228));
    EXPECT_EQ (boundsOf (e.gainReductionValueBox.get()), Rect (546, 260, 59, 32));
    EXPECT_EQ (boundsOf (e.oversamplingButton.get()), Rect (564, 257, 27, 27));

    // Four columns of 577 / 4 = 144: one pixel column stays empty; after the grid the
    // working area is its lower row.
    ASSERT_EQ (e.cellBounds.size(), 8);
    EXPECT_EQ (e.cellBounds[0], Rect (1, 1, 144, 149));
    EXPECT_EQ (e.cellBounds[1], Rect (1, 150, 144, 149));
    EXPECT_EQ (e.cellBounds[2], Rect (145, 1, 144, 149));
    EXPECT_EQ (e.cellBounds[7], Rect (433, 150, 144, 149));
    EXPECT_EQ (e.layoutArea, Rect (1, 150, 577, 149));

    // The knob of order 0, its caption, its value label on the caption and its lock on its
    // top right corner.
    auto* knob = f.widget ("t/a");
    EXPECT_EQ (boundsOf (knob), Rect (34, 13, 79, 79));
    const auto caption = e.captionOwners.indexOf (knob);
    ASSERT_GE (caption, 0);
    EXPECT_EQ (e.captions[caption].text, "A");
    EXPECT_EQ (e.captions[caption].bounds, Rect (1, 135, 144, 15));
    EXPECT_EQ (boundsOf (valueLabelOf (e, "A")), Rect (33, 114, 81, 29));
    EXPECT_EQ (boundsOf (e.lockButtonsByParameterId["t/a"]), Rect (97, 2, 22, 22));

    // The lower row's knob of the last column.
    EXPECT_EQ (boundsOf (f.widget ("t/h")), Rect (466, 162, 79, 79));

    // The header controls in a row at the top right: strength, die, lock.
    EXPECT_EQ (e.randomizeStrengthSlider.getBounds(), Rect (554, 1, 13, 13));
    EXPECT_EQ (e.randomizeButton.getBounds(), Rect (569, 1, 13, 13));
    EXPECT_EQ (e.lockButton.getBounds(), Rect (584, 1, 13, 13));
}

TEST (ModuleEditorLayout, OneCountedKnobIsCentredInTheWholeArea)
{
    // 300 x 200: the square half the area's height, centred in the whole area (the meter
    // column included); the caption's height is negative, its baseline below the square.
    Description d;
    d.rows.push_back (row ("t/gain", "Gain", 0));
    d.rows.push_back (row ("device/enabled", "Enabled", 1, "toggle", nullptr, 0.0, 1.0, 1.0));   // not counted
    EditorFixture f (d, 300, 200);
    auto& e = *f.editor;

    ASSERT_EQ (e.cellBounds.size(), 1);
    EXPECT_EQ (e.cellBounds[0], Rect (101, 51, 99, 99));
    auto* knob = f.widget ("t/gain");
    EXPECT_EQ (boundsOf (knob), Rect (101, 51, 99, 99));
    const auto caption = e.captionOwners.indexOf (knob);
    ASSERT_GE (caption, 0);
    EXPECT_EQ (e.captions[caption].bounds, Rect (101, 172, 99, -22));
    EXPECT_EQ (boundsOf (valueLabelOf (e, "Gain")), Rect (123, 161, 54, 19));
}

TEST (ModuleEditorLayout, OneCountedListIsPlacedOnlyAsAVerticalButtonList)
{
    // A plain list alone gets no place; a vertical button list alone fills the height under
    // the send-name row, as wide as the single square.
    for (const auto* type : { "list", "buttonListVertical" })
    {
        Description d;
        d.rows.push_back (row ("t/mode", "Mode", 0, "list", type));
        d.rows.back().choices[0] = "One";
        d.rows.back().choices[1] = "Two";
        EditorFixture f (d, 300, 200);
        auto& e = *f.editor;
        SCOPED_TRACE (type);

        ASSERT_EQ (e.cellBounds.size(), 1);
        EXPECT_TRUE (e.captions.isEmpty());
        auto* shown = e.getComponentForParameter ("t/mode");

        if (juce::String (type) == "list")
            EXPECT_TRUE (shown->getBounds().isEmpty());
        else
            EXPECT_EQ (shown->getBounds(), Rect (101, 1, 99, 198));
    }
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

    // Orders up to 4 visible: three columns of 577 / 3 = 192.
    ASSERT_EQ (e.cellBounds.size(), 6);
    EXPECT_EQ (e.cellBounds[2], Rect (193, 1, 192, 149));

    const auto captionOf = [&e] (juce::Component* owner) {
        const auto i = e.captionOwners.indexOf (owner);
        return i >= 0 ? e.captions[i].bounds : Rect (-1, -1, -1, -1);
    };

    // A list: 0.7 of the column wide, as high as its body's proportions (36 / 110) make
    // that, a little above the cell's middle; its caption at the cell's bottom.
    EXPECT_EQ (f.widget ("t/list")->getBounds(), Rect (30, 46, 134, 43));
    EXPECT_EQ (captionOf (f.widget ("t/list")), Rect (1, 135, 192, 15));

    // A toggle: 0.4 of the column wide, as high as width over height of its off icon
    // (29 / 18) times that width.
    EXPECT_EQ (f.widget ("t/toggle")->getBounds(), Rect (59, 158, 76, 123));

    // A vertical slider of the upper row: 0.77 of the area high, as wide as its track's
    // proportions make that, centred just above its cell's bottom: it reaches into the
    // lower row; its caption below it, its value label on the caption.
    auto* vertical = f.widget ("t/vertical");
    EXPECT_EQ (vertical->getBounds(), Rect (274, 25, 30, 229));
    EXPECT_EQ (captionOf (vertical), Rect (193, 283, 192, 30));
    EXPECT_EQ (boundsOf (valueLabelOf (e, "Level")), Rect (249, 270, 81, 29));

    // A value box: the slider out of sight, its label centred in its cell and captioned.
    EXPECT_EQ (f.widget ("t/box")->getBounds(), Rect (-1000, -1000, 100, 100));
    auto* boxLabel = e.getSliderLabel (f.element ("t/box")->elementInfo);
    ASSERT_NE (boxLabel, nullptr);
    EXPECT_EQ (boxLabel->getBounds(), Rect (231, 202, 116, 44));
    EXPECT_EQ (captionOf (boxLabel), Rect (193, 284, 192, 15));
    EXPECT_TRUE (boxLabel->isVisible());
    EXPECT_EQ (valueLabelOf (e, "Time"), nullptr);

    // A vertical button list: from its cell's top down to the grid's bottom, the combo box
    // hidden and replaced for the lock and the layout; no caption.
    auto* buttons = e.getComponentForParameter ("t/buttons");
    ASSERT_NE (buttons, f.widget ("t/buttons"));
    EXPECT_FALSE (f.widget ("t/buttons")->isVisible());
    EXPECT_EQ (buttons->getBounds(), Rect (385, 1, 192, 298));
    EXPECT_EQ (captionOf (buttons), Rect (-1, -1, -1, -1));

    // Each lock on its element by the element's kind and type.
    EXPECT_EQ (boundsOf (e.lockButtonsByParameterId["t/list"]), Rect (153, 10, 22, 22));
    EXPECT_EQ (boundsOf (e.lockButtonsByParameterId["t/toggle"]), Rect (133, 168, 22, 22));
    EXPECT_EQ (boundsOf (e.lockButtonsByParameterId["t/vertical"]), Rect (304, 24, 22, 22));
    EXPECT_EQ (boundsOf (e.lockButtonsByParameterId["t/box"]), Rect (331, 159, 22, 22));
    EXPECT_EQ (boundsOf (e.lockButtonsByParameterId["t/buttons"]), Rect (566, 1, 22, 22));

    // A hidden parameter gets no widget at all.
    EXPECT_EQ (f.widget ("t/hidden"), nullptr);
}

TEST (ModuleEditorLayout, ButtonListsSpanTheirColumnFromTheirRowAndWideCellsKeepTheirWidgetsInside)
{
    // A vertical button list of order 0 spans both rows of its column, one of order 1 only
    // the lower row.
    for (const auto order : { 0, 1 })
    {
        Description d;
        d.rows.push_back (row ("t/shape", "Shape", order, "list", "buttonListVertical"));
        d.rows.back().choices[0] = "Soft";
        d.rows.back().choices[1] = "Hard";
        d.rows.push_back (row ("t/a", "A", 2));
        EditorFixture f (d, 600, 300);
        EXPECT_EQ (f.editor->getComponentForParameter ("t/shape")->getBounds(),
                   order == 0 ? Rect (1, 1, 288, 298) : Rect (1, 150, 288, 149));
    }

    // Two columns of 288 in cells 149 high: a knob is sized by the cell's height, a toggle
    // no taller than its cell, and a value box no wider than its cell.
    Description d;
    d.rows.push_back (row ("t/a", "A", 0));
    d.rows.push_back (row ("t/on", "On", 1, "toggle", nullptr, 0.0, 1.0, 1.0));
    EditorFixture wide (d, 600, 300);
    EXPECT_EQ (boundsOf (wide.widget ("t/a")), Rect (105, 13, 81, 81));
    EXPECT_EQ (boundsOf (wide.widget ("t/on")), Rect (88, 150, 115, 139));

    // Twelve value boxes: six columns of 96.
    static std::vector<juce::String> ids;
    ids.clear();
    Description narrow;

    for (int i = 0; i < 12; ++i)
        ids.push_back ("t/v" + juce::String (i));

    for (int i = 0; i < 12; ++i)
        narrow.rows.push_back (row (ids[(size_t) i].toRawUTF8(), "V", i, "slider", "valueBox"));

    EditorFixture boxes (narrow, 600, 300);
    auto* label = boxes.editor->getSliderLabel (boxes.element ("t/v0")->elementInfo);
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), Rect (1, 53, 96, 44));   // 96 wide columns: 116 would overlap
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
