#include "shell/TheDrovaneEditor.h"
#include "shell/TheDrovaneProcessor.h"

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/GuiItem.h"

#include "presets/PresetTestSupport.h"
#include "support/CanvasTestSupport.h"
#include "support/Display.h"
#include "support/MessageLoop.h"
#include "support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace Quorvex;

/*  The plug-in's editor on whatever canvas is built in (under Xvfb): no item shows a warning
    instead of itself, nothing is reported in a message box, and every item bound to a
    parameter is on screen, drawn, and bound to a parameter a host sees; an item its controlling
    element hides (one of a control's looks, shown while a setting picks it) is left for the
    look shown in its place, and every bound parameter has an item on screen. The checks walk
    what the canvas holds, so they hold for any built-in canvas. */

namespace
{
    void collectItems (juce::Component& component, std::vector<TheOrlith::GuiItem*>& items)
    {
        if (auto* item = dynamic_cast<TheOrlith::GuiItem*> (&component))
            items.push_back (item);

        for (auto* child : component.getChildren())
            collectItems (*child, items);
    }

    bool hostsSee (juce::AudioProcessor& processor, const juce::String& id)
    {
        for (auto* parameter : processor.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->getParameterID() == id)
                return true;

        return false;
    }

    /** Whether an item is disabled by the rule of a controlling element, its own or its group's. */
    bool hiddenByItsRule (const TheOrlith::GuiItem& item)
    {
        const auto node = item.getNode();
        const auto group = node.getParent().hasType ("ItemGroup") ? node.getParent() : juce::ValueTree();
        const auto controlled = node.hasProperty ("EnableCtrlParam") || (group.isValid() && group.hasProperty ("EnableCtrlParam"));
        return controlled && ! item.isEnabled();
    }

    int coloursIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        std::map<juce::uint32, int> counts;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[image.getPixelAt (x, y).getARGB()];

        return (int) counts.size();
    }
}

TEST (ProductCanvas, EveryItemIsBoundDrawnAndShowsNoWarning)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    QeltaTest::TemporaryFolder home;
    const QeltaTest::PresetTests::ScopedHome useHome (home.folder);
    QeltaTest::CanvasMessageRecorder messages;

    TheDrovaneProcessor processor;
    std::unique_ptr<TheDrovaneEditor> editor (dynamic_cast<TheDrovaneEditor*> (processor.createEditor()));
    ASSERT_NE (editor, nullptr);

    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setTopLeftPosition (30, 30);
    editor->setVisible (true);
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return editor->getPeer() != nullptr && editor->isShowing(); }));
    QeltaTest::pumpMessages (100);

    auto* root = editor->getBuilder()->getRootItem();
    ASSERT_NE (root, nullptr);
    std::vector<TheOrlith::GuiItem*> items;
    collectItems (*root, items);
    ASSERT_FALSE (items.empty());

    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    int numBound = 0;
    std::set<juce::String> bound, shown;

    for (auto* item : items)
    {
        const auto& node = item->getNode();
        const auto what = node.getType().toString() + " " + node.getProperty ("id").toString() + " "
                        + node.getProperty ("parameter").toString();

        EXPECT_EQ (item->getWarningOverlay(), nullptr) << what << " shows a warning instead of itself";

        const auto parameter = item->getParameterId();

        if (parameter.isEmpty() || parameter.containsChar (':'))
            continue;

        ++numBound;
        EXPECT_TRUE (hostsSee (processor, parameter)) << what << ": a parameter hosts do not see";
        bound.insert (parameter);

        if (hiddenByItsRule (*item))
            continue;

        shown.insert (parameter);
        EXPECT_TRUE (item->isShowing()) << what;
        const auto area = editor->getLocalArea (item, item->getLocalBounds());
        EXPECT_FALSE (area.getIntersection (editor->getLocalBounds()).isEmpty()) << what << " lies outside the editor";
        EXPECT_GE (coloursIn (shot, area), 2) << what << " at " << area.toString() << " is not drawn";
    }

    EXPECT_GE (numBound, 1) << "the canvas binds no parameter";
    EXPECT_EQ (shown, bound) << "a bound parameter without an item on screen";
    EXPECT_TRUE (messages.messages.isEmpty()) << messages.messages.joinIntoString ("\n");

    editor->removeFromDesktop();
}
