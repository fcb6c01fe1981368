#include "module-editor/ButtonList.h"
#include "module-editor/EditorOverlays.h"
#include "module-editor/ModuleEditorTestSupport.h"
#include "module-editor/MultibandGrMeterDisplay.h"
#include "module-editor/look-and-feels/InfiniteStitchSvg.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/ModuleRegistry.h"
#include "support/Display.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

/*  Every module's editor, at the two sizes a user sees them (600 x 300 and 900 x 450) and in
    every state its optional elements switch between: each shown element lies inside the
    editor and clear of every other (bounds), draws something inside its bounds and the
    captions' text stays inside their boxes (pixels); every slider shows its value without
    a hover; the texts grow with the editor. */
namespace
{
    using namespace Quorvex::FxRack;
    using Rect = juce::Rectangle<int>;

    struct Element
    {
        juce::String name;
        Rect bounds;
        juce::Component* component = nullptr;
    };

    /** The box of the pixels an image draws (alpha above a trace), empty when none. */
    Rect paintedBox (const juce::Image& image)
    {
        int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < image.getHeight(); ++y)
        {
            for (int x = 0; x < image.getWidth(); ++x)
            {
                if (pixels.getPixelColour (x, y).getAlpha() > 24)
                {
                    left = juce::jmin (left, x);
                    right = juce::jmax (right, x);
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
            }
        }

        return right < 0 ? Rect() : Rect (left, top, right - left + 1, bottom - top + 1);
    }

    juce::String describe (const juce::Component& c)
    {
        auto name = c.getName();

        if (name.isEmpty())
            name = c.getComponentID();

        if (auto* label = dynamic_cast<const KT::SliderLabel*> (&c))
            name = "value of " + label->getSlider().getName();

        return name.isNotEmpty() ? name : juce::String (typeid (c).name());
    }

    /** A module's editor on screen at a size. */
    struct OpenEditor
    {
        OpenEditor (const juce::String& typeId, int width, int height)
            : node (typeId, nullptr, nullptr, {})
        {
            node.prepareToPlay (48000.0, 512);
            editor.reset (dynamic_cast<CppFxModuleEditor*> (node.createEditorIfNeeded()));

            if (editor != nullptr)
            {
                editor->setSize (width, height);
                editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
                editor->setTopLeftPosition (20, 20);
                editor->setVisible (true);
                QeltaTest::pumpMessagesUntil ([this] { return editor->getPeer() != nullptr && editor->isShowing(); });
                QeltaTest::pumpMessages (30);
            }
        }

        ~OpenEditor()
        {
            editor.reset();
            node.releaseResources();
        }

        CppFxModuleProcessor node;
        std::unique_ptr<CppFxModuleEditor> editor;
    };

    bool isValueBoxSlider (const juce::Component& c)
    {
        auto* element = dynamic_cast<const ModuleUiElement*> (&c);
        return dynamic_cast<const juce::Slider*> (&c) != nullptr && element != nullptr
               && element->elementInfo.styleKey.contains ("valueBox");
    }

    /** What the editor shows: its visible children (the sidechain panel's toggle for a
        closed panel; the send name's backing strip belongs to the name), and its captions. */
    juce::Array<Element> shownElements (CppFxModuleEditor& e)
    {
        juce::Array<Element> elements;

        for (auto* child : e.getChildren())
        {
            if (! child->isVisible() || child->getBounds().isEmpty() || child == e.stitchGraphic.get())
                continue;

            // A value-box slider is moved out of sight: its value box stands for it.
            if (isValueBoxSlider (*child))
                continue;

            if (child == e.overlay.get())
            {
                if (! e.overlay->isShown && e.overlay->hasToggleButton)
                    elements.add ({ "sidechain toggle", e.overlay->toggleButton.getBounds() + e.overlay->getPosition(), &e.overlay->toggleButton });

                continue;
            }

            elements.add ({ describe (*child), child->getBounds(), child });
        }

        for (int j = 0; j < e.captions.size(); ++j)
            if (auto* owner = e.captionOwners[j]; owner != nullptr && owner->isVisible())
                elements.add ({ "caption " + e.captions[j].text, e.captions[j].bounds, nullptr });

        return elements;
    }

    /** Checks what the editor shows now; each fault is a failure naming the state. */
    void checkShownElements (CppFxModuleEditor& e, const juce::String& state)
    {
        SCOPED_TRACE (state.toStdString());
        const auto area = e.getLocalBounds();
        const auto elements = shownElements (e);

        for (int i = 0; i < elements.size(); ++i)
        {
            const auto& a = elements.getReference (i);
            EXPECT_TRUE (area.contains (a.bounds)) << a.name << " " << a.bounds.toString() << " leaves the editor";

            for (int j = i + 1; j < elements.size(); ++j)
            {
                const auto& b = elements.getReference (j);
                EXPECT_FALSE (a.bounds.intersects (b.bounds))
                    << a.name << " " << a.bounds.toString() << " overlaps " << b.name << " " << b.bounds.toString();
            }

            // Every shown component draws something.
            if (a.component != nullptr)
            {
                const auto shot = a.component->createComponentSnapshot (a.component->getLocalBounds(), true, 1.0f);
                EXPECT_FALSE (paintedBox (shot).isEmpty()) << a.name << " draws nothing";
            }
        }

        // The captions' text (and a control-less module's name) stays in its boxes.
        juce::Image layer (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        {
            juce::Graphics g (layer);
            e.paintOverChildren (g);
        }

        juce::RectangleList<int> boxes;

        for (int j = 0; j < e.captions.size(); ++j)
            if (auto* owner = e.captionOwners[j]; owner != nullptr && owner->isVisible())
                boxes.add (e.captions[j].bounds.expanded (1));

        boxes.add (e.emptyMessageArea);
        const auto textExpected = ! boxes.isEmpty();

        int outside = 0, inside = 0;
        const juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < layer.getHeight(); ++y)
            for (int x = 0; x < layer.getWidth(); ++x)
                if (pixels.getPixelColour (x, y).getAlpha() > 24)
                    ++(boxes.containsPoint ({ x, y }) ? inside : outside);

        EXPECT_EQ (outside, 0) << "caption pixels outside their boxes";
        EXPECT_EQ (inside > 0, textExpected) << "captions drawn: " << inside << " pixels";

        for (int j = 0; j < e.captions.size(); ++j)
        {
            if (auto* owner = e.captionOwners[j]; owner != nullptr && owner->isVisible())
            {
                const auto box = e.captions[j].bounds.getIntersection (area);
                EXPECT_FALSE (paintedBox (layer.getClippedImage (box)).isEmpty()) << "caption " << e.captions[j].text << " not drawn";
            }
        }

        // Every shown slider shows its value, at rest.
        for (auto* element : e.getUiElements())
        {
            auto* slider = dynamic_cast<juce::Slider*> (element);

            if (slider == nullptr || ! slider->isVisible() || element->elementInfo.styleKey.contains ("valueBox"))
                continue;

            auto* value = e.findValueLabel (slider);
            ASSERT_NE (value, nullptr) << slider->getName();
            EXPECT_TRUE (value->isVisible()) << slider->getName();
            EXPECT_EQ (value->getAlpha(), 1.0f) << slider->getName();
            EXPECT_TRUE (value->getValueWithUnit().isNotEmpty()) << slider->getName();
        }

        // Shown lock buttons stay inside the editor and off other elements' widgets.
        e.lockButton.setToggleState (true, juce::dontSendNotification);
        e.updateLockButtonsVisibility();

        for (auto* lock : e.elementLockButtons)
        {
            if (! lock->isVisible())
                continue;

            EXPECT_TRUE (area.contains (lock->getBounds())) << lock->getName() << " leaves the editor";
            auto* own = e.getComponentForParameter (e.lockButtonParameterIds[lock]);

            for (const auto& other : elements)
                if (other.component != nullptr && other.component != own && dynamic_cast<KT::SliderLabel*> (other.component) == nullptr)
                    EXPECT_FALSE (lock->getBounds().intersects (other.bounds)) << lock->getName() << " covers " << other.name;
        }

        e.lockButton.setToggleState (false, juce::dontSendNotification);
        e.updateLockButtonsVisibility();
    }

    /** The parameters whose value shows and hides other elements, with their value counts. */
    juce::Array<std::pair<juce::String, int>> switchingParameters (const CppFxModuleEditor& e)
    {
        juce::Array<std::pair<juce::String, int>> result;

        for (const auto& info : e.moduleUiInfo.elements)
            if (info.visible && info.hasVisibilityGroups)
                result.add ({ info.id, juce::jmax (info.choices.size(), info.visibilityGroups.size()) });

        return result;
    }
}

TEST (ModuleEditorFit, EveryEditorAtBothSizesInEveryStateKeepsItsElementsApartAndInside)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    installModuleEditorFactory();
    const std::pair<int, int> sizes[] { { 600, 300 }, { 900, 450 } };

    for (const auto& row : Quorvex::CppFx::moduleRegistry)
    {
        const juce::String typeId (row.getTypeId());

        for (const auto& size : sizes)
        {
            const auto where = typeId + " at " + juce::String (size.first) + "x" + juce::String (size.second);
            SCOPED_TRACE (where.toStdString());
            OpenEditor open (typeId, size.first, size.second);
            ASSERT_NE (open.editor, nullptr);
            auto& e = *open.editor;
            ASSERT_TRUE (e.isShowing());

            checkShownElements (e, "as opened");

            for (const auto& [id, count] : switchingParameters (e))
            {
                auto* parameter = open.node.getParameterById (id);
                ASSERT_NE (parameter, nullptr) << id;
                const auto original = parameter->getValue();

                for (int value = 0; value < count; ++value)
                {
                    parameter->setValueNotifyingHost (count > 1 ? (float) value / (float) (count - 1) : 0.0f);
                    QeltaTest::pumpMessagesUntil ([&e] { return ! e.isUpdatePending(); });
                    QeltaTest::pumpMessages (5);
                    checkShownElements (e, id + " = " + juce::String (value));
                }

                parameter->setValueNotifyingHost (original);
                QeltaTest::pumpMessagesUntil ([&e] { return ! e.isUpdatePending(); });
            }
        }
    }
}

TEST (ModuleEditorFit, TextsGrowWithTheEditor)
{
    if (! QeltaTest::hasDisplay())
        GTEST_SKIP() << QeltaTest::noDisplay;

    installModuleEditorFactory();

    // The height of the drawn caption "Depth" and of the value under its knob, at each size.
    const auto measure = [] (int width, int height)
    {
        OpenEditor open ("qx_cppfx_chorus", width, height);
        auto& e = *open.editor;
        juce::Image layer (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        {
            juce::Graphics g (layer);
            e.paintOverChildren (g);
        }

        Rect captionBox;

        for (const auto& c : e.captions)
            if (c.text == "Depth")
                captionBox = c.bounds;

        auto* value = e.findValueLabel (e.getModuleUiElementComponent ("chorus/depth"));
        const auto valueShot = value != nullptr ? value->createComponentSnapshot (value->getLocalBounds()) : juce::Image();
        return std::make_pair (paintedBox (layer.getClippedImage (captionBox)).getHeight(),
                               valueShot.isValid() ? paintedBox (valueShot).getHeight() : 0);
    };

    const auto small = measure (600, 300);
    const auto large = measure (900, 450);
    ASSERT_GT (small.first, 0);
    ASSERT_GT (small.second, 0);

    // One and a half times the height: within a pixel of rounding either way.
    EXPECT_NEAR ((float) large.first / (float) small.first, 1.5f, 0.25f) << small.first << " -> " << large.first;
    EXPECT_NEAR ((float) large.second / (float) small.second, 1.5f, 0.25f) << small.second << " -> " << large.second;
    EXPECT_GE (small.first, 8);
}
