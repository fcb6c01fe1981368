/*
 * Checks which level of a style tree supplies a property to a GUI node, and how colour text turns
 * into ARGB values. The fixture fills the state's tree with one style, and lookups go through the
 * builder's stylesheet for a slider placed under a parent view.
 */
#include "platform/gui-kit/MagicGUIBuilder.h"
#include "platform/gui-kit/Stylesheet.h"

#include "support/CanvasTestSupport.h"

#include <gtest/gtest.h>

using QeltaTest::CanvasTestProcessor;

namespace
{
    /** A GUI tree with a style of each kind of entry. */
    struct StyleFixture : ::testing::Test
    {
        // The same property is set at several levels with a different value each time, so a
        // lookup's result tells which level supplied it: "size" is in both classes and the type,
        // "shape" in the type alone.
        StyleFixture()
        {
            // Must stay a reference: assigning through it replaces the tree the state itself
            // holds, while a copy would only rebind a local handle.
            auto& tree = state.getGuiTree();
            tree = juce::ValueTree ("magic");
            juce::ValueTree styles ("Styles"), style ("Style"), nodes ("Nodes"), classes ("Classes"), types ("Types");
            nodes.appendChild (juce::ValueTree ("knob", { { "colour", "from-id" } }), nullptr);
            classes.appendChild (juce::ValueTree ("loud", { { "colour", "from-first-class" }, { "size", "loud" } }), nullptr);
            classes.appendChild (juce::ValueTree ("quiet", { { "colour", "from-second-class" }, { "size", "quiet" }, { "border", 1 } }), nullptr);
            types.appendChild (juce::ValueTree ("Slider", { { "colour", "from-type" }, { "size", "type" }, { "shape", "type" } }), nullptr);
            style.appendChild (nodes, nullptr);
            style.appendChild (classes, nullptr);
            style.appendChild (types, nullptr);
            styles.appendChild (style, nullptr);
            tree.appendChild (styles, nullptr);

            parent = juce::ValueTree ("View", { { "inherited", "from-parent" }, { "colour", "parent" } });
            tree.appendChild (parent, nullptr);
        }

        juce::var lookUp (const juce::ValueTree& node, const juce::Identifier& name, bool inherit)
        {
            return builder.getStylesheet().getStyleProperty (name, node, inherit);
        }

        // Declaration order matters: the state is built from the processor and the builder from
        // the state, and they are destroyed in reverse.
        CanvasTestProcessor processor;
        foleys::MagicProcessorState state { processor };
        foleys::MagicGUIBuilder builder { state };
        juce::ValueTree parent;
    };
}

TEST_F (StyleFixture, CascadeOwnThenIdThenClassesThenTypeThenParents)
{
    // The class names run opposite to their order in the tree, where "loud" comes first, so
    // expecting "quiet" for "size" shows that the node's order decides.
    juce::ValueTree slider ("Slider", { { "id", "knob" }, { "class", "quiet loud" } });
    parent.appendChild (slider, nullptr);

    struct Case { juce::NamedValueSet own; juce::Identifier name; bool inherit; juce::var expected; };
    const Case cases[] =
    {
        { { { "colour", "own" } }, "colour", false, "own" },
        { {}, "colour", false, "from-id" },
        { {}, "size", false, "quiet" },               // classes in the order the node names them
        { {}, "border", false, 1 },
        { {}, "shape", false, "type" },
        { {}, "inherited", false, {} },               // set nowhere on the node: void, no default
        { {}, "inherited", true, "from-parent" },
        { {}, "nowhere", true, {} },
    };

    for (const auto& c : cases)
    {
        // The one slider serves every case, so the "own" colour of the first would otherwise hide
        // "from-id" in the second. Counting down keeps the remaining indices valid during removal;
        // id and class stay because they select the style entries.
        for (int i = slider.getNumProperties(); --i >= 0;)
            if (slider.getPropertyName (i) != juce::Identifier ("id") && slider.getPropertyName (i) != juce::Identifier ("class"))
                slider.removeProperty (slider.getPropertyName (i), nullptr);

        for (const auto& p : c.own)
            slider.setProperty (p.name, p.value, nullptr);

        EXPECT_EQ (lookUp (slider, c.name, c.inherit), c.expected) << c.name.toString();
    }
}

TEST (GuiKitStylesheet, ColoursByNameOrHexDigits)
{
    // Hex digits read as alpha, red, green, blue and fill from the right: "beef" gives 0x0000beef,
    // whose alpha is zero. A leading "#" or "0x" is accepted, and empty text gives transparent
    // black.
    struct Case { const char* text; juce::uint32 argb; };
    const Case cases[] =
    {
        { "Black", 0xff000000 }, { "orange", 0xffffa500 }, { "transparentblack", 0x00000000 }, { "silver", 0xffc0c0c0 },
        { "ff808080", 0xff808080 }, { "#FF00FF00", 0xff00ff00 }, { "0", 0x00000000 }, { "", 0x00000000 },
        { "0xff112233", 0xff112233 }, { "beef", 0x0000beef },
    };

    for (const auto& c : cases)
        EXPECT_EQ (foleys::Stylesheet::parseColour (c.text).getARGB(), c.argb) << c.text;
}
