/*
 * Tests the button that shows and writes a node's oversampling switch and offers a menu of two
 * filters. A fixture gives the tests a real node and its switch parameter, along with helpers that
 * read menu ticks and painted colours. The tests change the parameter, click the button or pass
 * menu results in directly, then look at the button, the parameter or the node's switcher. Effects
 * that arrive through the message loop, such as a click or a change from another thread, are
 * awaited by pumping messages.
 */
#include "module-editor/OversamplingEnabledButton.h"
#include "module-host/oversampling/CppOversamplingSwitcher.h"
#include "module-host/oversampling/OversamplingParameters.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/oversampling/OversamplingTestModules.h"

#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using namespace QeltaTest::OversamplingModules;
using Quorvex::FxRack::CppFxModuleProcessor;
using Quorvex::FxRack::OversamplingEnabledButton;
using Quorvex::FxRack::OversamplingFilter::fir;
using Quorvex::FxRack::OversamplingFilter::iir;

// GoogleTest makes a new fixture for each test, so a filter or switch changed in one test does not
// carry over to the next.
struct ButtonFixture : ::testing::Test
{
    /** Ticked state of the menu's items, by id. */
    static std::map<int, bool> ticks (const juce::PopupMenu& menu, juce::StringArray& texts)
    {
        std::map<int, bool> result;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            texts.add (item.text);

            // A section header has id 0: its text is recorded, but it has no tick to report.
            if (item.itemID != 0)
                result[item.itemID] = item.isTicked;
        }

        return result;
    }

    /** The share of the painted pixels that are mostly green. */
    static double greenShare (OversamplingEnabledButton& button)
    {
        juce::Image image (juce::Image::ARGB, 30, 30, true);

        {
            // The inner scope ends the Graphics before the pixels are read, so all drawing has
            // reached the image.
            juce::Graphics g (image);
            button.paintEntireComponent (g, false);
        }

        int painted = 0, green = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);

                // Leaves out the transparent background and faint edge pixels, so the share refers
                // to the icon alone.
                if (c.getAlpha() < 128)
                    continue;

                ++painted;

                // Green must lead both other channels by more than 60: (40, 180, 60) counts, while
                // a grey (120, 120, 120) does not.
                if (c.getGreen() > c.getRed() + 60 && c.getGreen() > c.getBlue() + 60)
                    ++green;
            }

        // -1 tells an empty picture apart from one that is drawn without green, which gives 0.
        return painted > 0 ? (double) green / painted : -1.0;
    }

    // Declared before `enable`, because members are initialised in order and the reference below
    // is taken from this node.
    std::unique_ptr<CppFxModuleProcessor> node { std::make_unique<CppFxModuleProcessor> (SaturatorModule::typeIdText, nullptr, nullptr,
                                                                                           CppFxModuleProcessor::ModuleHostCallbacks {},
                                                                                           Factory::get()) };
    Quorvex::FxRack::ModuleEnableOversamplingParameter& enable { *node->getEnableOversamplingParameter() };
};

TEST_F (ButtonFixture, MirrorsTheSwitchAndWritesItInOneGesture)
{
    // Set before the button exists, so the ticked state can only come from what the constructor
    // reads.
    enable.setValueNotifyingHost (1.0f);
    OversamplingEnabledButton button (*node, enable);
    EXPECT_TRUE (button.getToggleState()) << "from the switch at construction";
    EXPECT_EQ (button.getName(), juce::String ("Enable Oversampling"));
    EXPECT_TRUE (button.getTooltip().startsWith ("Enable Oversampling - "));

    // Keeps the order of the notifications, so a value written outside the begin and end of a
    // gesture would show up.
    struct Recorder : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float v) override  { events.add ("value " + juce::String (v)); }
        void parameterGestureChanged (int, bool starting) override { events.add (starting ? "begin" : "end"); }
        juce::StringArray events;
    } recorder;

    enable.addListener (&recorder);
    // triggerClick posts the click rather than running it, so nothing happens until messages are
    // pumped.
    button.triggerClick();
    QeltaTest::pumpMessagesUntil ([&] { return recorder.events.size() >= 3; }, 2000);
    EXPECT_EQ (recorder.events, juce::StringArray ({ "begin", "value 0", "end" }));
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (enable.getValue(), 0.0f);
    // The recorder is a local object, so it is detached before it goes out of scope; the later
    // changes are not recorded either.
    enable.removeListener (&recorder);

    // A change on the message thread shows at once, one from another thread shortly after.
    enable.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (button.getToggleState());

    std::thread automation ([&] { enable.setValueNotifyingHost (0.0f); });
    // After the join the parameter is already 0, yet the button still shows the old state because
    // no message has been pumped since.
    automation.join();
    EXPECT_TRUE (button.getToggleState()) << "never touched from the automating thread";
    EXPECT_TRUE (QeltaTest::pumpMessagesUntil ([&] { return ! button.getToggleState(); }, 2000));
}

TEST_F (ButtonFixture, TheMenuTicksTheFilterInUseAndChangesOnlyTheFilter)
{
    OversamplingEnabledButton button (*node, enable);
    auto* switcher = node->getOversamplingSwitcher();

    juce::StringArray texts;
    // Three texts but two ticks are expected, since the header is listed among the texts.
    auto ticked = ticks (button.createFilterMenu(), texts);
    EXPECT_EQ (texts, juce::StringArray ({ "Oversampling Filter", "Polyphase (IIR, low latency / CPU)",
                                           "Linear Phase (FIR, high latency / CPU)" }));
    EXPECT_TRUE (ticked[1]);
    EXPECT_FALSE (ticked[2]);

    // The ticked item again: nothing to build.
    button.handleMenuResult (1);
    EXPECT_FALSE (switcher->isRebuildRequested());

    button.handleMenuResult (2);
    EXPECT_EQ (switcher->getFilterType(), fir);
    EXPECT_TRUE (switcher->takeRebuildRequest()) << "the updater builds it";
    EXPECT_EQ (enable.getValue(), 0.0f) << "the switch stays as it was";

    // ticks() appends to the list, so it is emptied before being used again.
    texts.clear();
    ticked = ticks (button.createFilterMenu(), texts);
    EXPECT_FALSE (ticked[1]);
    EXPECT_TRUE (ticked[2]);

    // A popup menu reports 0 when it is closed without a choice, so the filter must stay as chosen
    // before.
    button.handleMenuResult (0);
    EXPECT_EQ (switcher->getFilterType(), fir) << "dismissed";

    button.handleMenuResult (7);
    EXPECT_EQ (switcher->getFilterType(), fir) << "any item but the first is the linear-phase filter";

    button.handleMenuResult (1);
    EXPECT_EQ (switcher->getFilterType(), iir);
}

TEST_F (ButtonFixture, AResultAfterTheNodeIsGoneIsIgnored)
{
    auto button = std::make_unique<OversamplingEnabledButton> (*node, enable);
    // From here on `enable` must not be used, as it was taken from the node just destroyed.
    node.reset();

    EXPECT_NO_FATAL_FAILURE (button->handleMenuResult (2));
    EXPECT_EQ (button->getShownFilterType(), fir) << "no module node: the linear-phase item is the ticked one";
    button.reset();
}

TEST_F (ButtonFixture, PaintsTheOnImageWhileTheSwitchIsOn)
{
    OversamplingEnabledButton button (*node, enable);
    button.setSize (30, 30);

    const auto off = greenShare (button);
    // Set on the test's own thread, so the button follows at once and can be painted without
    // pumping messages.
    enable.setValueNotifyingHost (1.0f);
    const auto on = greenShare (button);

    EXPECT_GE (off, 0.0) << "something is drawn";
    EXPECT_LT (off, 0.05);
    EXPECT_GT (on, 0.9);

    // Larger bounds never enlarge the icon; an empty button draws nothing.
    button.setSize (60, 40);
    juce::Image image (juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g (image);
        button.paintEntireComponent (g, false);
    }
    // In 60 x 40 the icon covers x from 15 to 45 and y from 5 to 35, so (2, 2) lies outside it and
    // (30, 20) is its middle.
    EXPECT_EQ (image.getPixelAt (2, 2).getAlpha(), 0) << "the 30 x 30 icon sits centred";
    EXPECT_GT (image.getPixelAt (30, 20).getAlpha(), 0);

    button.setSize (0, 0);
    juce::Image none (juce::Image::ARGB, 4, 4, true);
    juce::Graphics g (none);
    EXPECT_NO_FATAL_FAILURE (button.paintEntireComponent (g, false));
}

} // namespace
