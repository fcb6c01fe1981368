/*
 * Checks how preset alert boxes get their look and layout. Captions are classified into roles, a
 * node's flat properties or its XML template become an AlertWindowStyle, and the look-and-feel
 * builds a window from a style that components around the raiser may change. The style tests work
 * on ValueTrees and need no window, while the layout, modal and drawing tests make real windows
 * and skip when there is no display. Window tests go through the fixture's create() and then
 * buttonsOf(), which gives the buttons from left to right, so indexes in the expectations mean
 * positions on screen.
 */
#include "canvas/core/AlertWindowLookAndFeelBase.h"
#include "canvas/core/AlertWindowStyleProperties.h"

#include "support/CanvasTestSupport.h"
#include "support/Display.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

using namespace Quorvex::TheOrlith;
using namespace QeltaTest;
using Quorvex::FxRack::AlertButtonRole;
using Quorvex::FxRack::AlertWindowLookAndFeelBase;
using Quorvex::FxRack::AlertWindowStyle;
namespace Styles = Quorvex::TheOrlith::AlertWindowStyleProperties;

namespace
{
    // Supplies the builder and state from the canvas base next to the look under test. The build()
    // call in the constructor has to come before any test body, since the tests dereference
    // builder at once.
    struct AlertFixture : CanvasFixtureBase, ::testing::Test
    {
        AlertFixture() { build(); }

        std::unique_ptr<juce::AlertWindow> create (const juce::String& title, const juce::String& message,
                                                   juce::StringArray buttons, juce::MessageBoxIconType icon,
                                                   juce::Component* associated = nullptr)
        {
            // The look takes three separate captions plus a count, so the by-value copy is padded
            // with empty strings and the count is taken from the non-empty ones. { "OK" } becomes
            // "OK", "", "" with a count of 1. The raw pointer that comes back is owned by the
            // returned unique_ptr.
            while (buttons.size() < 3)
                buttons.add ({});

            return std::unique_ptr<juce::AlertWindow> (look.createAlertWindow (title, message, buttons[0], buttons[1], buttons[2],
                                                                               icon, countNonEmpty (buttons), associated));
        }

        static int countNonEmpty (const juce::StringArray& a)
        {
            int n = 0;
            for (auto& s : a)
                n += s.isNotEmpty() ? 1 : 0;
            return n;
        }

        static std::vector<juce::TextButton*> buttonsOf (juce::AlertWindow& window)
        {
            std::vector<juce::TextButton*> result;
            for (auto* c : window.getChildren())
                if (auto* b = dynamic_cast<juce::TextButton*> (c))
                    result.push_back (b);
            // Sorting by x makes the result independent of the order in which the window added its
            // children, so result[0] is the leftmost button.
            std::sort (result.begin(), result.end(), [] (auto* a, auto* b) { return a->getX() < b->getX(); });
            return result;
        }

        AlertWindowLookAndFeelBase look;
    };

    /** A parent that decides the look of the alerts raised inside it. */
    struct Provider : juce::Component, Quorvex::FxRack::AlertWindowStyleProvider
    {
        // The colours are written before the answer is given, so a provider that declines has
        // still touched the style it was passed. Two providers write identical colours, which is
        // why the asked counter is needed to tell how far a search went.
        bool getAlertWindowStyle (AlertWindowStyle& style) override
        {
            ++asked;
            style.borderColour = juce::Colour (0xff00ff00);
            style.backgroundColourTop = style.backgroundColourBottom = juce::Colour (0xff0000ff);
            return answer;
        }

        bool answer = true;
        int asked = 0;
    };

    // Wraps the body in the outer element a template is expected to have; a document whose root is
    // a bare View is treated as unusable.
    juce::String templateXml (const juce::String& body)
    {
        return "<magic><Styles/>" + body + "</magic>";
    }
}

TEST (AlertButtons, AreClassifiedByWordThenPosition)
{
    // The caption is compared without regard to case or surrounding spaces ("  NO " is tertiary)
    // but as a whole: "Cancel now" is not a cancel word, so its position 0 makes it primary. A
    // known word beats the position, as "OK" at index 2 shows. Other captions are primary at index
    // 0 and secondary elsewhere, including -1 for an unknown position.
    const struct { const char* text; int index; AlertButtonRole role; } cases[] = {
        { "Cancel", 0, AlertButtonRole::tertiary },   { "  NO ", 1, AlertButtonRole::tertiary },
        { "back", -1, AlertButtonRole::tertiary },    { "OK", 2, AlertButtonRole::primary },
        { "Overwrite", 1, AlertButtonRole::primary }, { "New Preset", 0, AlertButtonRole::primary },
        { "New Preset", 1, AlertButtonRole::secondary }, { "New Preset", -1, AlertButtonRole::secondary },
        { "Cancel now", 0, AlertButtonRole::primary } };

    for (const auto& c : cases)
        EXPECT_EQ (Quorvex::FxRack::classifyAlertButton (c.text, c.index), c.role) << c.text << " " << c.index;
}

TEST (AlertStyle, DefaultsUseTheBuiltInFontsAndButtonColours)
{
    // A default-constructed style must be complete by itself, because it is the fallback wherever
    // no provider or property sets a value.
    AlertWindowStyle style;
    EXPECT_EQ (style.backgroundColourTop, juce::Colour (0xff181818));
    EXPECT_EQ (style.backgroundColourBottom, juce::Colour (0xff101010));
    EXPECT_EQ (style.borderColour, juce::Colour (0xfff50021));
    EXPECT_FLOAT_EQ (style.borderSize, 2.0f);
    EXPECT_FLOAT_EQ (style.cornerRadius, 16.0f);
    EXPECT_FLOAT_EQ (style.titleFont.getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (style.messageFont.getHeight(), 11.0f);
    // Typeface pointers are compared by identity, so the default fonts must hold the very objects
    // the two getters return. Two null pointers would also compare equal, hence the separate null
    // check on the bold one.
    EXPECT_EQ (style.titleFont.getTypefacePtr(), Quorvex::FxRack::getAlertBoldTypeface());
    EXPECT_EQ (style.messageFont.getTypefacePtr(), Quorvex::FxRack::getAlertRegularTypeface());
    EXPECT_NE (Quorvex::FxRack::getAlertBoldTypeface(), nullptr);
    EXPECT_EQ (style.getButtonColours (AlertButtonRole::primary).backgroundOver, juce::Colour (0xffded7d7));
    EXPECT_EQ (style.getButtonColours (AlertButtonRole::tertiary).borderDown, juce::Colour (0xffb3a8a8));
    EXPECT_FALSE ((bool) style.createWarningIcon);
}

TEST_F (AlertFixture, FlatPropertiesAndUnusableTemplatesGiveTheNodesOwnLook)
{
    auto& b = *builder;
    const auto defaults = AlertWindowStyle();

    // A node without alert properties and an invalid ValueTree both have to yield the defaults, so
    // callers need not test for either.
    auto none = Styles::createAlertWindowStyle (b, juce::ValueTree ("ItemGroup"));
    EXPECT_EQ (none.borderColour, defaults.borderColour);
    EXPECT_EQ (none.backgroundColourTop, defaults.backgroundColourTop);
    EXPECT_EQ (Styles::createAlertWindowStyle (b, {}).borderColour, defaults.borderColour);

    juce::ValueTree border ("ItemGroup");
    // Zero is a real value here, not a sign for "unset": it removes the border instead of falling
    // back to 2. The untouched background shows that one property leaves the others at their
    // defaults.
    border.setProperty ("AlertBorderSize", "0", nullptr);
    auto noBorder = Styles::createAlertWindowStyle (b, border);
    EXPECT_FLOAT_EQ (noBorder.borderSize, 0.0f);
    EXPECT_EQ (noBorder.backgroundColourTop, juce::Colour (0xff181818));

    // Eight hex digits with alpha are accepted, with or without '#'. "336699" has only six, so it
    // falls back to 0xff101010, the default bottom colour. The single background property fills
    // both ends of the gradient, so the fallback is flat too, and the default top 0xff181818 does
    // not appear.
    for (auto [text, expected] : { std::pair<const char*, juce::uint32> { "FF336699", 0xff336699 }, { "#ff336699", 0xff336699 },
                                   { "336699", 0xff101010 } })
    {
        juce::ValueTree node ("ItemGroup");
        node.setProperty ("AlertBackgroundColour", text, nullptr);
        // Text that fails to parse must not stop the flat properties from being read, which the
        // title size of 20 confirms.
        node.setProperty ("AlertWindowTemplateXml", "this is not XML", nullptr);
        node.setProperty ("AlertTitleFontSize", 20, nullptr);
        auto style = Styles::createAlertWindowStyle (b, node);
        EXPECT_EQ (style.backgroundColourTop, juce::Colour (expected)) << text;
        EXPECT_EQ (style.backgroundColourBottom, juce::Colour (expected)) << text;
        EXPECT_FLOAT_EQ (style.titleFont.getHeight(), 20.0f);
    }

    // This is well-formed XML, but its root is the View itself, so the template is dropped as a
    // whole: its white border loses to the flat green one.
    juce::ValueTree viewRoot ("ItemGroup");
    viewRoot.setProperty ("AlertWindowTemplateXml", "<View border-color=\"FFFFFFFF\"/>", nullptr);
    viewRoot.setProperty ("AlertBorderColour", "FF00FF00", nullptr);
    EXPECT_EQ (Styles::createAlertWindowStyle (b, viewRoot).borderColour, juce::Colour (0xff00ff00));
}

/** The template is canvas data from outside (a host project, a dropped canvas): nested or
    sized beyond what a stored canvas may be, it is not read (the XML parser would overflow
    the stack or take seconds), and the node's flat properties give the look instead. */
TEST_F (AlertFixture, TemplatesBeyondTheLimitsOfAStoredCanvasAreNotRead)
{
    // The outermost View carries the colour and counts as one level. nested (60, true) is that
    // View, 59 more inside it and 60 closing tags. Having the colour on the outermost level means
    // that a template which is read shows it, whatever its depth.
    const auto nested = [] (int levels, bool closed)
    {
        return templateXml ("<View border-color=\"FFFFFFFF\">" + juce::String::repeatedString ("<View>", levels - 1)
                            + (closed ? juce::String::repeatedString ("</View>", levels) : juce::String()));
    };

    // The cases bracket both limits without fixing them exactly: nesting is accepted at 60 levels
    // and refused at 100, and 5000 labels are accepted where 25000 are refused.
    const struct { const char* what; juce::String xml; bool read; } cases[] {
        { "as deep as a stored canvas",       nested (60, true),     true },
        { "deeper than a stored canvas",      nested (100, true),    false },
        { "20,000 levels",                    nested (20000, true),  false },
        { "100,000 levels, never closed",     nested (100000, false), false },
        { "more nodes than a canvas",         templateXml ("<View border-color=\"FFFFFFFF\">"
                                                           + juce::String::repeatedString ("<Label/>", 25000) + "</View>"), false },
        { "many nodes, within the limit",     templateXml ("<View border-color=\"FFFFFFFF\">"
                                                           + juce::String::repeatedString ("<Label/>", 5000) + "</View>"), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree node ("ItemGroup");
        node.setProperty ("AlertWindowTemplateXml", c.xml, nullptr);
        // The flat border differs from the template's, so the resulting colour names its source:
        // white for the template, green for the flat properties. The accepted cases also show that
        // a readable template wins over a flat property.
        node.setProperty ("AlertBorderColour", "FF00FF00", nullptr);

        const auto style = Styles::createAlertWindowStyle (*builder, node);
        EXPECT_EQ (style.borderColour, juce::Colour (c.read ? 0xffffffff : 0xff00ff00));
    }
}

// Completion is checked on the tree it edits first, then the style is read from a similar template
// that has not been completed.
TEST_F (AlertFixture, TemplateCompletionRestructuresTheRootAndTurnsButtonsIntoAlertButtons)
{
    auto tree = juce::ValueTree::fromXml (templateXml (
        "<View background-color=\"FF202020\" border-color=\"FFFFFFFF\" border=\"1\" radius=\"8\" pos-x=\"5\" margin=\"3\">"
        "  <Label AlertWindowRole=\"AlertWindowTitle\" FontSize=\"15\" shown=\"x\"/>"
        "  <Label AlertWindowRole=\"AlertWindowMessage\"/>"
        "  <Button AlertWindowRole=\"AlertWindowPrimaryButton\" text-colour-off=\"FF00FF00\" Assets:NormalImageA=\"abc\" DrawText=\"1\"><Child/></Button>"
        "  <Button AlertWindowRole=\"AlertWindowTertiaryButton\" AlertButtonTextColourNormal=\"0\" FontSize=\"30\"/>"
        "</View>"));
    ASSERT_TRUE (tree.isValid());
    Styles::completeAlertTemplate (tree);

    auto view = Styles::findViewNode (tree);
    // The View's four original children now sit under one new root node, which takes over the
    // background. The View stays behind as a bare canvas root with a transparent background,
    // stripped of its frame and position so that these are not applied around the box.
    ASSERT_EQ (view.getNumChildren(), 1);
    EXPECT_EQ (view["AlertWindowRole"].toString(), "AlertWindowCanvasRoot");
    EXPECT_EQ (view["background-color"].toString(), "0");
    for (auto key : { "pos-x", "border-color", "border", "radius", "margin" })
        EXPECT_FALSE (view.hasProperty (key)) << key;

    auto root = view.getChild (0);
    EXPECT_EQ (root["AlertWindowRole"].toString(), "AlertWindowRoot");
    EXPECT_EQ (root["customNodeName"].toString(), "PresetAlertRoot");
    EXPECT_EQ (root["background-color"].toString(), "FF202020");
    EXPECT_EQ (root.getNumChildren(), 4);
    EXPECT_EQ (root.getChild (0)["AlertWindowRole"].toString(), "AlertWindowTitle");
    // The title label had no text of its own, so completion supplies the preview wording.
    EXPECT_EQ (root.getChild (0)["text"].toString(), "Overwrite Preset?");

    // A ValueTree's type cannot be changed in place, so turning a Button into an AlertButton takes
    // a new node; the child count of one matches the source button's single Child.
    auto primary = root.getChild (2);
    EXPECT_EQ (primary.getType().toString(), "AlertButton");
    EXPECT_EQ (primary.getNumChildren(), 1);
    EXPECT_EQ (primary["customNodeName"].toString(), "Primary Button");
    // The old text-colour-off value is carried into the alert button's own text colours. Colours
    // the source did not give, such as the background, come from the primary role's defaults, and
    // pos-x 14 is where the window puts the first of three buttons.
    EXPECT_EQ (primary["AlertButtonTextColourOver"].toString(), "ff00ff00");
    EXPECT_EQ (primary["AlertButtonBackgroundColourNormal"].toString(), "ffccc4c4");
    EXPECT_EQ (primary["AlertButtonBorderColourNormal"].toString(), "0");
    EXPECT_EQ (primary["text"].toString(), "Yes");
    EXPECT_EQ ((int) primary["pos-x"], 14);
    for (auto key : { "Assets:NormalImageA", "DrawText", "text-colour-off" })
        EXPECT_FALSE (primary.hasProperty (key)) << key;

    // A second completion changes nothing.
    const auto once = tree.createCopy();
    // Completion has to be repeatable, or a second run would wrap the root again. The comparison
    // needs the deep copy taken above: a plain ValueTree assignment shares its nodes, so both
    // sides would change together.
    Styles::completeAlertTemplate (tree);
    EXPECT_TRUE (tree.isEquivalentTo (once));

    // The style read from the template.
    juce::ValueTree node ("ItemGroup");
    // This template has no AlertWindowRoot, so the frame is read from the View itself.
    node.setProperty ("AlertWindowTemplateXml", templateXml (
        "<View background-color=\"FF202020\" border-color=\"FFFFFFFF\" border=\"1\" radius=\"8\">"
        "  <Label AlertWindowRole=\"AlertWindowTitle\" FontSize=\"15\"/>"
        "  <Button AlertWindowRole=\"AlertWindowPrimaryButton\" text-colour-off=\"FF00FF00\"/>"
        "  <Button AlertWindowRole=\"AlertWindowTertiaryButton\" AlertButtonTextColourNormal=\"0\" FontSize=\"30\"/>"
        "  <Image AlertWindowRole=\"AlertWindowWarningIcon\" Assets:NormalImageA=\"no-such-asset\"/>"
        "</View>"), nullptr);
    auto style = Styles::createAlertWindowStyle (*builder, node);
    EXPECT_EQ (style.backgroundColourTop, juce::Colour (0xff202020));
    EXPECT_EQ (style.backgroundColourBottom, juce::Colour (0xff202020));
    EXPECT_EQ (style.borderColour, juce::Colour (0xffffffff));
    EXPECT_FLOAT_EQ (style.borderSize, 1.0f);
    EXPECT_FLOAT_EQ (style.cornerRadius, 8.0f);
    EXPECT_FLOAT_EQ (style.titleFont.getHeight(), 15.0f);
    EXPECT_FLOAT_EQ (style.buttonFont.getHeight(), 12.0f) << "only the primary button's font counts";
    // One text-colour-off value feeds the pressed state as well as the hover state checked above.
    EXPECT_EQ (style.getButtonColours (AlertButtonRole::primary).textDown, juce::Colour (0xff00ff00));
    EXPECT_EQ (style.getButtonColours (AlertButtonRole::tertiary).textNormal, juce::Colours::transparentBlack);
    // The icon function is set although the asset does not exist, because the lookup happens when
    // it is called. Callers must therefore handle a null icon even when the function is there.
    ASSERT_TRUE ((bool) style.createWarningIcon);
    EXPECT_EQ (style.createWarningIcon(), nullptr);
}

// The preview dialog name selects which sample texts completion writes, and the icon function must
// survive the builder it draws from.
TEST_F (AlertFixture, LoadPreviewAndIconOfARegisteredAssetThatOutlivesNoBuilder)
{
    auto tree = juce::ValueTree::fromXml (templateXml (
        "<View><View AlertWindowRole=\"AlertWindowRoot\" PresetAlertPreviewDialog=\"Load Preset\">"
        "<Text AlertWindowRole=\"AlertWindowMessage\"/><Button AlertWindowRole=\"AlertWindowSecondaryButton\"/></View></View>"));
    Styles::completeAlertTemplate (tree);
    auto root = Styles::findRoleNode (tree, "AlertWindowRoot");
    EXPECT_EQ (root["PresetAlertPreviewDialog"].toString(), "Load Preset");
    EXPECT_EQ (Styles::findRoleNode (tree, "AlertWindowMessage")["text"].toString(), "Loading will discard any unsaved changes!");
    // The load dialog has no second choice, so its secondary button is collapsed to zero width
    // instead of being removed.
    EXPECT_EQ ((int) Styles::findRoleNode (tree, "AlertWindowSecondaryButton")["pos-width"], 0);

    // The name is matched with regard to case: "load preset" is unknown and is replaced by
    // "Overwrite Preset", which brings the secondary caption back. The root handle fetched earlier
    // sees the change, so completion edits the existing node.
    root.setProperty ("PresetAlertPreviewDialog", "load preset", nullptr);
    Styles::completeAlertTemplate (tree);
    EXPECT_EQ (root["PresetAlertPreviewDialog"].toString(), "Overwrite Preset");
    EXPECT_EQ (Styles::findRoleNode (tree, "AlertWindowSecondaryButton")["text"].toString(), "New Preset");

    auto icon = state.registerAsset (assetFrom (svgRectangle (10, 10), "icon"));
    ASSERT_NE (icon, nullptr);
    juce::ValueTree node ("ItemGroup");
    node.setProperty ("AlertWindowTemplateXml", templateXml ("<View><Image AlertWindowRole=\"AlertWindowWarningIcon\" Assets:NormalImageA=\""
                                                             + icon->getKey() + "\"/></View>"), nullptr);
    auto style = Styles::createAlertWindowStyle (*builder, node);
    ASSERT_TRUE ((bool) style.createWarningIcon);
    EXPECT_NE (style.createWarningIcon(), nullptr);

    // The style can outlive the builder, so its icon function must notice that the builder is gone
    // and return null. The asset is still held by icon here, so the null result comes from the
    // missing builder, not from a missing asset.
    builder.reset();
    EXPECT_EQ (style.createWarningIcon(), nullptr);
}

TEST_F (AlertFixture, WindowsAreSizedAndTheirButtonsPlacedByRole)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    // With no title, message or buttons the box still has its minimum size of 270 by 167, the same
    // height as the short two-button box below.
    auto empty = create ({}, {}, {}, juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (empty->getWidth(), 270);
    EXPECT_EQ (empty->getHeight(), 167);

    auto two = create ("Overwrite?", "Sure?", { "OK", "Cancel" }, juce::MessageBoxIconType::NoIcon);
    EXPECT_EQ (two->getHeight(), 167);
    auto buttons = buttonsOf (*two);
    ASSERT_EQ (buttons.size(), 2u);
    // A two-button row has its own positions, 47 and 150, not the first two of the three-button
    // row at 14, 101 and 183. The primary button is one pixel taller, 25 against 24.
    EXPECT_EQ (buttons[0]->getBounds(), juce::Rectangle<int> (47, 120, 80, 25));
    EXPECT_EQ (buttons[1]->getBounds(), juce::Rectangle<int> (150, 120, 74, 24));

    auto three = create ("Save", "Which?", { "Yes", "Later", "Cancel" }, juce::MessageBoxIconType::WarningIcon);
    buttons = buttonsOf (*three);
    ASSERT_EQ (buttons.size(), 3u);
    EXPECT_EQ (buttons[0]->getX(), 14);
    EXPECT_EQ (buttons[1]->getX(), 101);
    EXPECT_EQ (buttons[2]->getX(), 183);
    EXPECT_EQ (buttons[1]->getHeight(), 24);

    // A wide button centres the whole row with gaps of 8.
    auto wide = create ("t", "m", { "A rather long caption here", "Other", "Cancel" }, juce::MessageBoxIconType::NoIcon);
    buttons = buttonsOf (*wide);
    ASSERT_EQ (buttons.size(), 3u);
    EXPECT_EQ (buttons[1]->getX(), buttons[0]->getRight() + 8);
    // The box is 270 wide with a one-pixel frame, so its inside runs from 1 to 269. A row from 21
    // to 249 would leave 20 on both sides; the tolerance of 2 allows for rounding.
    EXPECT_NEAR (buttons[0]->getX() - 1, 269 - buttons[2]->getRight(), 2);

    juce::String longMessage;
    for (int i = 0; i < 40; ++i)
        longMessage << "A long message that wraps over many lines. ";
    auto tall = create ("Title", longMessage, { "OK" }, juce::MessageBoxIconType::InfoIcon);
    EXPECT_GT (tall->getHeight(), 300);
    EXPECT_EQ (tall->getWidth(), 270);
    buttons = buttonsOf (*tall);
    ASSERT_EQ (buttons.size(), 1u);
    // Buttons are placed from the bottom edge, so they follow the box as it grows. The same sum
    // holds for the short box: 167 - 1 - 21 = 145, the bottom of its OK button at 120 + 25.
    EXPECT_EQ (buttons[0]->getBottom(), tall->getHeight() - 1 - 21 - 0);

    // Dragging does nothing.
    const auto before = two->getPosition();
    // The handlers are called through Component, where they are public; virtual dispatch still
    // reaches the window's own versions.
    static_cast<juce::Component&> (*two).mouseDown (mouseEventFor (*two, juce::ModifierKeys::leftButtonModifier));
    static_cast<juce::Component&> (*two).mouseDrag (mouseEventFor (*two, juce::ModifierKeys::leftButtonModifier, true));
    EXPECT_EQ (two->getPosition(), before);
}

/*  Every button shows its whole caption, in the default button font and in a larger one a
    canvas may give: the button is as wide as the caption and both of its insets, the row stays
    inside the box, and its picture is the caption drawn whole. */
TEST_F (AlertFixture, EveryButtonShowsItsWholeCaption)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    const struct
    {
        juce::StringArray captions;
        float fontHeight;
    } cases[] {
        { { "Yes", "New Preset", "Cancel" }, 12.0f },
        { { "Yes", "New Preset", "Cancel" }, 14.0f },
        { { "Overwrite", "Keep Both" }, 14.0f },
        { { "Load Preset" }, 14.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.captions.joinIntoString (", ") + " at " + juce::String (c.fontHeight));

        // Changes the height alone, so the typeface and all other style values stay at their
        // defaults. It is declared before the raiser and the window, and is therefore destroyed
        // after both.
        struct LargerButtons : juce::Component, Quorvex::FxRack::AlertWindowStyleProvider
        {
            bool getAlertWindowStyle (AlertWindowStyle& style) override
            {
                style.buttonFont = style.buttonFont.withHeight (height);
                return true;
            }

            float height = 12.0f;
        } provider;

        provider.height = c.fontHeight;
        juce::Component raiser;
        provider.addAndMakeVisible (raiser);

        auto window = create ("Overwrite Preset?", "Do you want to overwrite the currently selected preset?", c.captions,
                              juce::MessageBoxIconType::QuestionIcon, &raiser);
        // isShowing() needs a visible component with a native window behind it, so the box goes on
        // the desktop first and messages are pumped until it shows.
        window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window->setVisible (true);
        ASSERT_TRUE (pumpMessagesUntil ([&] { return window->isShowing(); }));

        const auto buttons = buttonsOf (*window);
        ASSERT_EQ ((int) buttons.size(), c.captions.size());
        const auto style = Quorvex::FxRack::findAlertWindowStyle (*buttons[0]);
        EXPECT_FLOAT_EQ (style.buttonFont.getHeight(), c.fontHeight);

        for (size_t i = 0; i < buttons.size(); ++i)
        {
            auto& b = *buttons[i];
            SCOPED_TRACE (b.getButtonText());
            // The measured width is fractional and is rounded up; the 20 covers both insets
            // together.
            EXPECT_GE (b.getWidth(), (int) std::ceil (style.buttonFont.getStringWidthFloat (b.getButtonText())) + 20);
            // Together with the next check this keeps the button off the one-pixel frame: in a box
            // 270 wide its right edge may be at most 269.
            EXPECT_GE (b.getX(), 1);
            EXPECT_LE (b.getRight(), window->getWidth() - 1);

            if (i > 0)
                EXPECT_GT (b.getX(), buttons[i - 1]->getRight());

            // The role depends on the caption's place in the original list, not on its place from
            // left to right, so the index is looked up again. "New Preset" at index 1 is
            // secondary, and its text colour is the one to compare with.
            const auto role = Quorvex::FxRack::classifyAlertButton (b.getButtonText(), c.captions.indexOf (b.getButtonText()));
            EXPECT_EQ (pixelsUnlikeWholeCaption (b, style.buttonFont, style.getButtonColours (role).textNormal), 0);
        }

        window->removeFromDesktop();
    }
}

TEST_F (AlertFixture, ProvidersAroundTheRaisingComponentStyleTheWindowAndButtonsReturnTheirValues)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    Provider outer, inner;
    juce::Component raiser;
    outer.addAndMakeVisible (inner);
    inner.addAndMakeVisible (raiser);
    // The search goes outwards from the raiser: inner is asked first and declines, so outer is
    // asked next and decides. Each is asked exactly once for this window.
    inner.answer = false;

    auto window = create ("Question", "Keep?", { "Keep", "Discard" }, juce::MessageBoxIconType::NoIcon, &raiser);
    EXPECT_EQ (inner.asked, 1);
    EXPECT_EQ (outer.asked, 1);
    auto buttons = buttonsOf (*window);
    ASSERT_EQ (buttons.size(), 2u);
    // A button inside the window finds the style the window was made with, so the look can draw it
    // without being handed the style.
    EXPECT_EQ (Quorvex::FxRack::findAlertWindowStyle (*buttons[0]).borderColour, juce::Colour (0xff00ff00));
    EXPECT_EQ (window->findColour (juce::AlertWindow::outlineColourId), juce::Colour (0xff00ff00));
    // The font comes from the style's 12, not from the button height of 25 passed in.
    EXPECT_EQ (look.getTextButtonFont (*buttons[0], 25).getHeight(), 12.0f);

    // A question box gets its own outline colour, which here replaces even the one a provider has
    // set.
    auto question = create ("Question", "Keep?", { "Keep" }, juce::MessageBoxIconType::QuestionIcon, &raiser);
    EXPECT_EQ (question->findColour (juce::AlertWindow::outlineColourId), juce::Colour (0xfffb810e));

    // Outside an alert a button keeps the inherited drawing and font.
    juce::TextButton plain ("Cancel");
    EXPECT_EQ (Quorvex::FxRack::findAlertWindowStyle (plain).borderColour, AlertWindowStyle().borderColour);

    // The buttons' return values: the second of two is 0, the first 1.
    int result = -1;
    // The last argument keeps the window from deleting itself when dismissed: the unique_ptr owns
    // it, and it is made modal a second time below. The callback arrives through the message loop,
    // so the test has to pump until result leaves -1, a value neither button returns.
    window->enterModalState (false, juce::ModalCallbackFunction::create ([&] (int r) { result = r; }), false);
    window->triggerButtonClick ("Discard");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return result != -1; }));
    EXPECT_EQ (result, 0);

    // Without this reset the wait below would end at once on the 0 left by the first run.
    result = -1;
    window->enterModalState (false, juce::ModalCallbackFunction::create ([&] (int r) { result = r; }), false);
    window->triggerButtonClick ("Keep");
    ASSERT_TRUE (pumpMessagesUntil ([&] { return result != -1; }));
    EXPECT_EQ (result, 1);
}

TEST_F (AlertFixture, AScreenshotShowsTheStyledBoxIconTextsAndButtons)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    // Pure green and blue are far from the default red outline and near-black background, so the
    // pixels show whether the provider's style was drawn.
    Provider provider;
    provider.answer = true;
    juce::Component raiser;
    provider.addAndMakeVisible (raiser);

    auto window = create ("Overwrite Preset?", "Do you want to overwrite the currently selected preset?",
                          { "Yes", "New Preset", "Cancel" }, juce::MessageBoxIconType::WarningIcon, &raiser);
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window->setTopLeftPosition (60, 60);
    window->setVisible (true);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return window->getPeer() != nullptr && window->isShowing(); }));
    pumpMessages (30);

    // At scale 1.0 the image's pixels match the window's coordinates, which the fixed positions
    // and button bounds below rely on. The width check confirms this before any pixel is read.
    const auto shot = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (shot.getWidth(), 270);

    // The corners outside the rounded box stay clear; the box is the provider's blue; the
    // outline is its green.
    EXPECT_EQ (shot.getPixelAt (1, 1).getAlpha(), 0);
    EXPECT_EQ (shot.getPixelAt (135, 100), juce::Colour (0xff0000ff));
    EXPECT_EQ (shot.getPixelAt (135, 2).getGreen(), 0xff);
    // The default outline has a red part of 0xf5, so zero red here rules it out.
    EXPECT_EQ (shot.getPixelAt (135, 2).getRed(), 0);

    // Counts matching pixels with the right and bottom edges excluded. Comparing counts with a low
    // threshold tolerates smoothed edges, which an exact pixel check would not.
    const auto countInRect = [&] (juce::Rectangle<int> r, auto predicate)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += predicate (shot.getPixelAt (x, y)) ? 1 : 0;
        return n;
    };

    // The provider's blue fill and green outline both have no red, so neither is counted and the
    // matches have to come from the icon.
    const auto reddish = [] (juce::Colour c) { return c.getRed() > 180 && c.getGreen() < 80 && c.getBlue() < 80; };
    const auto light = [] (juce::Colour c) { return c.getBrightness() > 0.6f; };

    EXPECT_GT (countInRect ({ 11, 11, 45, 45 }, reddish), 40) << "the warning icon";
    EXPECT_GT (countInRect ({ 60, 11, 150, 45 }, light), 30) << "the title";
    EXPECT_GT (countInRect ({ 20, 66, 230, 40 }, light), 30) << "the message";

    // The primary button is filled with its light background; the tertiary one only outlined.
    auto buttons = buttonsOf (*window);
    ASSERT_EQ (buttons.size(), 3u);
    const auto primary = buttons[0]->getBounds(), tertiary = buttons[2]->getBounds();
    // Six pixels in at mid-height lies between the button's edge and its caption, so the sample is
    // plain fill. The provider leaves the button colours alone, so the primary shows its default
    // background, while the tertiary lets the box's blue through.
    EXPECT_EQ (shot.getPixelAt (primary.getX() + 6, primary.getCentreY()), juce::Colour (0xffccc4c4));
    EXPECT_EQ (shot.getPixelAt (tertiary.getX() + 6, tertiary.getCentreY()), juce::Colour (0xff0000ff));
    EXPECT_GT (countInRect (tertiary.withTrimmedLeft (10).withTrimmedRight (10), light), 10) << "the caption";
}
