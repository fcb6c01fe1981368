#include "module-editor/ButtonList.h"
#include "module-editor/CircularStepSequencer.h"
#include "module-editor/EditorOverlays.h"
#include "module-editor/ModuleEditorTestSupport.h"
#include "module-editor/MultibandGrMeterDisplay.h"
#include "module-editor/look-and-feels/InfiniteStitchSvg.h"
#include "module-host/CppFxModuleProcessor.h"
#include "module-host/ModuleRegistry.h"
#include "metering/MeterDisplay.h"
#include "support/Display.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

/*  Every module's editor, at the two sizes a user sees them (600 x 300 and 900 x 450) and in
    every state its optional elements switch between: each shown element lies inside the
    editor and draws something; the parameter widgets keep clear of one another and of the
    captions' text; every caption of a shown widget is drawn; a slider's value shows on
    hover, in place of its caption, and not at rest; the texts grow with the editor. */
namespace
{
    using namespace Quorvex::FxRack;
    using Rect = juce::Rectangle<int>;

    struct Element
    {
        juce::String name;
        Rect bounds;
        juce::Component* component = nullptr;
        bool isParameterWidget = false;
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

    /** A widget that shows a parameter: an element's widget, a button list, a value box,
        the step sequencer. */
    bool isParameterWidget (CppFxModuleEditor& e, juce::Component& c)
    {
        return dynamic_cast<ModuleUiElement*> (&c) != nullptr || dynamic_cast<ButtonListBase*> (&c) != nullptr
            || &c == static_cast<juce::Component*> (e.circularStepSequencer.get());
    }

    /** What the editor shows: its visible children at full opacity (the sidechain panel's
        toggle for a closed panel; the send name's backing strip belongs to the name). */
    juce::Array<Element> shownElements (CppFxModuleEditor& e)
    {
        juce::Array<Element> elements;

        for (auto* child : e.getChildren())
        {
            if (! child->isVisible() || child->getBounds().isEmpty() || child == e.stitchGraphic.get()
                || child->getAlpha() == 0.0f)
                continue;

            // A value-box slider is moved out of sight: its value box stands for it.
            if (isValueBoxSlider (*child))
                continue;

            if (child == e.overlay.get())
            {
                if (! e.overlay->isShown && e.overlay->hasToggleButton)
                    elements.add ({ "sidechain toggle", e.overlay->toggleButton.getBounds() + e.overlay->getPosition(),
                                    &e.overlay->toggleButton });

                continue;
            }

            elements.add ({ describe (*child), child->getBounds(), child, isParameterWidget (e, *child) });
        }

        return elements;
    }

    juce::Image captionLayer (CppFxModuleEditor& e)
    {
        juce::Image layer (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        juce::Graphics g (layer);
        e.paintOverChildren (g);
        return layer;
    }

    /** Where a caption's first line is drawn: from a font height above its baseline to a
        third of one below, across its line width. */
    Rect firstLineOf (const CppFxModuleEditor::Caption& caption, float fontHeight)
    {
        const auto h = (int) std::ceil (fontHeight);
        return { caption.bounds.getX(), caption.bounds.getY() - h, caption.bounds.getWidth(), h + h / 3 + 1 };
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

            // (The gain reduction's read-out is centred under its bar, which stands at the
            // editor's right edge: it reaches a few pixels past the edge by design.)
            if (dynamic_cast<KT::Meters::ValueBoxDisplay*> (a.component) == nullptr)
                EXPECT_TRUE (area.contains (a.bounds)) << a.name << " " << a.bounds.toString() << " leaves the editor";

            for (int j = i + 1; j < elements.size(); ++j)
            {
                const auto& b = elements.getReference (j);

                if (a.isParameterWidget && b.isParameterWidget)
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

        // Every caption of a shown widget is drawn, and its text stays off the parameter
        // widgets.
        const auto fontHeight = juce::jmax (9.5f, 0.019f * (float) e.getHeight());
        const auto layer = captionLayer (e);

        for (int j = 0; j < e.captions.size(); ++j)
        {
            auto* owner = e.captionOwners[j];

            if (owner == nullptr || ! owner->isVisible() || e.captions[j].text.isEmpty())
                continue;

            const auto line = firstLineOf (e.captions[j], fontHeight).getIntersection (area);
            EXPECT_FALSE (paintedBox (layer.getClippedImage (line)).isEmpty())
                << "caption " << e.captions[j].text << " not drawn";
        }

        const juce::Image::BitmapData pixels (layer, juce::Image::BitmapData::readOnly);

        for (const auto& widget : elements)
        {
            if (! widget.isParameterWidget)
                continue;

            // What the widget draws (a toggle's bounds are taller than its icon).
            const auto drawn = paintedBox (
                widget.component->createComponentSnapshot (widget.component->getLocalBounds(), true, 1.0f));
            const auto box = (drawn + widget.bounds.getPosition()).getIntersection (area);
            int covered = 0;

            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                    covered += pixels.getPixelColour (x, y).getAlpha() > 24 ? 1 : 0;

            EXPECT_EQ (covered, 0) << "caption text over " << widget.name;
        }

        // A slider's value shows while the mouse is over the slider, in place of its caption,
        // and not at rest.
        for (auto* element : e.getUiElements())
        {
            auto* slider = dynamic_cast<KT::ThreadSafeSlider*> (element);

            if (slider == nullptr || ! slider->isVisible() || element->elementInfo.styleKey.contains ("valueBox"))
                continue;

            auto* value = e.findValueLabel (slider);
            ASSERT_NE (value, nullptr) << slider->getName();
            EXPECT_EQ (value->getAlpha(), 0.0f) << slider->getName();

            for (auto& callback : slider->mouseOverCallbacks)
                callback (true);

            EXPECT_EQ (value->getAlpha(), 1.0f) << slider->getName();
            EXPECT_TRUE (value->shown) << slider->getName();
            EXPECT_TRUE (area.contains (value->getBounds())) << slider->getName() << " value leaves the editor";
            EXPECT_FALSE (paintedBox (value->createComponentSnapshot (value->getLocalBounds(), true, 1.0f)).isEmpty())
                << slider->getName() << " value draws nothing";

            const auto caption = e.captionOwners.indexOf (slider);

            if (caption >= 0)
            {
                const auto line = firstLineOf (e.captions[caption], fontHeight).getIntersection (area);
                EXPECT_TRUE (paintedBox (captionLayer (e).getClippedImage (line)).isEmpty())
                    << slider->getName() << " caption drawn under its value";
            }

            for (auto& callback : slider->mouseOverCallbacks)
                callback (false);

            value->stopTimer();
            value->setAlpha (0.0f);
            value->shown = false;
        }

        // Shown lock buttons stay inside the editor.
        e.lockButton.setToggleState (true, juce::dontSendNotification);
        e.updateLockButtonsVisibility();

        for (auto* lock : e.elementLockButtons)
            if (lock->isVisible())
                EXPECT_TRUE (area.contains (lock->getBounds())) << lock->getName() << " " << lock->getBounds().toString() << " leaves the editor";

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

TEST (ModuleEditorFit, EveryEditorAtBothSizesInEveryStateKeepsItsWidgetsApartAndInside)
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

    // The height of the drawn caption "Depth" and of the value its knob shows under the
    // mouse: captions keep 9.5 pixels up to an editor 500 high, then take 0.019 of its
    // height; values take 0.06 of the area's height.
    const auto measure = [] (int width, int height) {
        OpenEditor open ("qx_cppfx_chorus", width, height);
        auto& e = *open.editor;
        const auto layer = captionLayer (e);
        Rect line;

        for (const auto& c : e.captions)
            if (c.text == "Depth")
                line = firstLineOf (c, juce::jmax (9.5f, 0.019f * (float) height));

        auto* knob = dynamic_cast<KT::ThreadSafeSlider*> (e.getModuleUiElementComponent ("chorus/depth"));
        auto* value = e.findValueLabel (knob);

        if (knob != nullptr)
            for (auto& callback : knob->mouseOverCallbacks)
                callback (true);

        const auto valueShot =
            value != nullptr ? value->createComponentSnapshot (value->getLocalBounds()) : juce::Image();
        return std::make_pair (paintedBox (layer.getClippedImage (line)).getHeight(),
                               valueShot.isValid() ? paintedBox (valueShot).getHeight() : 0);
    };

    const auto small = measure (600, 300);
    const auto same = measure (900, 450);
    const auto large = measure (1000, 1000);
    ASSERT_GT (small.first, 0);
    ASSERT_GT (small.second, 0);

    EXPECT_NEAR (same.first, small.first, 1) << small.first << " -> " << same.first;
    EXPECT_NEAR ((float) large.first / (float) small.first, 2.0f, 0.3f) << small.first << " -> " << large.first;
    EXPECT_NEAR ((float) same.second / (float) small.second, 1.5f, 0.25f) << small.second << " -> " << same.second;
    EXPECT_GE (small.first, 6);
}
