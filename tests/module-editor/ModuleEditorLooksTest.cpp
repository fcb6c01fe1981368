#include "module-editor/CppFxModuleEditor.h"
#include "module-host/CppFxModuleProcessor.h"
#include "support/Display.h"
#include "support/MessageLoop.h"
#include "support/MouseEvents.h"

#include <gtest/gtest.h>

/*  A module editor on screen as a user meets it: a hovered knob shows its value in place of
    its caption, an open list shows its popup in the module's colours (opening downwards
    from the upper row), and the lock toggle shows the element locks. Checked by the pixels
    of screenshots; with QELTA_GUI_SHOTS=<folder> the pictures are written there. */
namespace
{
    using namespace Quorvex::FxRack;

    void keepShot (const juce::Image& image, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("QELTA_GUI_SHOTS", {});

        if (folder.isEmpty() || ! image.isValid())
            return;

        const auto file = juce::File (folder).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();

        if (auto stream = file.createOutputStream())
            juce::PNGImageFormat().writeImageToStream (image, *stream);
    }

    /** Pixels within a distance of a colour in an area. */
    int count (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 30)
    {
        int n = 0;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y);
                    c.getAlpha() > 0x80 && std::abs (c.getRed() - colour.getRed()) <= tolerance
                    && std::abs (c.getGreen() - colour.getGreen()) <= tolerance
                    && std::abs (c.getBlue() - colour.getBlue()) <= tolerance)
                    ++n;

        return n;
    }

    /** The editor as the screen shows it, on its window's black. */
    juce::Image screenshot (juce::Component& editor)
    {
        const auto shot = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
        juce::Image opaque (juce::Image::RGB, shot.getWidth(), shot.getHeight(), true);
        juce::Graphics g (opaque);
        g.fillAll (juce::Colours::black);
        g.drawImageAt (shot, 0, 0);
        return opaque;
    }

    juce::Component* findOpenMenu()
    {
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != nullptr && c->isShowing() && c->getName() == "menu")
                return c;

        return nullptr;
    }

    /** The compressor's editor on the desktop. */
    struct CompressorOnScreen
    {
        CompressorOnScreen() : node ("qx_cppfx_compressor", nullptr, nullptr, {})
        {
            installModuleEditorFactory();
            node.prepareToPlay (48000.0, 512);
            editor.reset (dynamic_cast<CppFxModuleEditor*> (node.createEditorIfNeeded()));

            if (editor != nullptr)
            {
                editor->setSize (600, 300);
                editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
                editor->setTopLeftPosition (40, 40);
                editor->setVisible (true);
                QeltaTest::pumpMessagesUntil ([this] { return editor->isShowing(); });
                QeltaTest::pumpMessages (20);
            }
        }

        ~CompressorOnScreen()
        {
            juce::PopupMenu::dismissAllActiveMenus();
            QeltaTest::pumpMessages (10);
            editor.reset();
            node.releaseResources();
        }

        CppFxModuleProcessor node;
        std::unique_ptr<CppFxModuleEditor> editor;
    };

    /** Pixels brighter than black's trace in an area. */
    int lit (const juce::Image& image, juce::Rectangle<int> area)
    {
        int n = 0;
        area = area.getIntersection (image.getBounds());

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                n += image.getPixelAt (x, y).getBrightness() > 0.2f ? 1 : 0;

        return n;
    }

    /** What the editor draws over its children: the captions. */
    juce::Image captionsOf (CppFxModuleEditor& e)
    {
        juce::Image layer (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        juce::Graphics g (layer);
        e.paintOverChildren (g);
        return layer;
    }
}

TEST (ModuleEditorLooks, AHoveredKnobShowsItsValueInPlaceOfItsCaption)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    CompressorOnScreen open;
    ASSERT_NE (open.editor, nullptr);
    auto& e = *open.editor;
    auto* attack = dynamic_cast<KT::ThreadSafeSlider*> (e.getModuleUiElementComponent ("compressor/attack"));
    ASSERT_NE (attack, nullptr);
    auto* value = e.findValueLabel (attack);
    ASSERT_NE (value, nullptr);
    const auto caption = e.captions[e.captionOwners.indexOf (attack)];
    const juce::Rectangle<int> captionLine (caption.bounds.getX(), caption.bounds.getY() - 10,
                                            caption.bounds.getWidth(), 13);

    // At rest: the caption, no value.
    const auto rest = screenshot (e);
    keepShot (rest, "compressor-at-rest");
    EXPECT_GT (lit (rest, captionLine), 10);
    EXPECT_EQ (count (rest, value->getBounds(), juce::Colours::white, 80), 0);

    // Hovered: the value with its unit in white over the caption's place, the caption gone.
    for (auto& callback : attack->mouseOverCallbacks)
        callback (true);

    QeltaTest::pumpMessages (5);
    const auto hovered = screenshot (e);
    keepShot (hovered, "compressor-attack-hovered");
    EXPECT_GT (count (hovered, value->getBounds(), juce::Colours::white, 80), 20);
    EXPECT_EQ (lit (captionsOf (e), captionLine), 0);
    EXPECT_TRUE (e.getLocalBounds().contains (value->getBounds()));

    for (auto& callback : attack->mouseOverCallbacks)
        callback (false);
}

TEST (ModuleEditorLooks, AnOpenListShowsItsPopupInTheModulesColoursBelowItself)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    CompressorOnScreen open;
    ASSERT_NE (open.editor, nullptr);
    auto& e = *open.editor;
    auto* box = dynamic_cast<juce::ComboBox*> (e.getModuleUiElementComponent ("compressor/mode"));
    ASSERT_NE (box, nullptr);
    const auto& style = e.categoryStyle;

    // Opened by a click, as a user opens it; the mouse then leaves the box.
    const auto closed = screenshot (e);
    QeltaTest::WindowMouse mouse (e);
    mouse.moveTo (mouse.centreOf (*box));
    mouse.press();
    mouse.release();
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([] { return findOpenMenu() != nullptr; }));
    QeltaTest::pumpMessages (10);
    auto* menu = findOpenMenu();
    ASSERT_NE (menu, nullptr);

    // The popup: its slate background, the ticked item ("Peak") in colour 4, the other in
    // colour 3; it opens below the box of the upper row, one item as high as the box.
    mouse.moveTo ({ 5.0f, 290.0f });
    QeltaTest::pumpMessages (5);
    const auto popup = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
    keepShot (popup, "compressor-mode-popup");
    EXPECT_GT (count (popup, popup.getBounds(), juce::Colour (0xff334a55), 4), popup.getWidth() * popup.getHeight() / 3);
    EXPECT_GT (count (popup, popup.getBounds(), style.colour4, 40), 10);
    EXPECT_GT (count (popup, popup.getBounds(), style.colour3, 40), 10);
    EXPECT_GE (menu->getScreenY() + 2, box->getScreenBounds().getBottom() - box->getHeight());
    EXPECT_GE (menu->getHeight(), 2 * box->getHeight());

    // The box shows its pressed body while its popup is open: an outline in colour 1 along
    // its edge, which the closed box does not draw.
    const auto shot = screenshot (e);
    keepShot (shot, "compressor-with-mode-popup-open");
    const auto b = box->getBounds();
    int tinted = 0;

    for (int y = b.getY() + 4; y < b.getBottom() - 4; ++y)
    {
        const auto before = closed.getPixelAt (b.getX(), y), after = shot.getPixelAt (b.getX(), y);
        tinted += after.getRed() > before.getRed() + 8 && after.getGreen() > before.getGreen() ? 1 : 0;
    }

    EXPECT_GT (tinted, (b.getHeight() - 8) / 2);

    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (QeltaTest::pumpMessagesUntil ([] { return findOpenMenu() == nullptr; }));
}

TEST (ModuleEditorLooks, TheLockToggleShowsALockOnEveryElement)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    CompressorOnScreen open;
    ASSERT_NE (open.editor, nullptr);
    auto& e = *open.editor;

    // Closed padlocks light in red once a lock is on.
    e.lockButton.setToggleState (true, juce::sendNotificationSync);
    e.lockButton.onClick();
    auto* attackLock = e.lockButtonsByParameterId["compressor/attack"];
    ASSERT_NE (attackLock, nullptr);
    dynamic_cast<juce::Button*> (attackLock)->setToggleState (true, juce::dontSendNotification);
    QeltaTest::pumpMessages (5);

    int shown = 0;

    for (auto* lock : e.elementLockButtons)
        shown += lock->isVisible() ? 1 : 0;

    EXPECT_EQ (shown, e.elementLockButtons.size());
    const auto shot = screenshot (e);
    keepShot (shot, "compressor-locks");
    EXPECT_GT (count (shot, attackLock->getBounds(), juce::Colour (0xfff50021), 40), 10);
    EXPECT_TRUE (e.getLocalBounds().contains (attackLock->getBounds()));
}
