/*
 * The editor side of a canvas: the view registers with the canvas state, lets a builder make the
 * items from the GUI tree and takes its first size from the tree's View node. After that, control
 * runs two ways: a resize hands the new bounds to the builder, and a property change on the root
 * node reapplies the resize settings. The inResized flag, shared by both paths, keeps the first
 * from setting off the second. Teardown runs in a fixed order because the look and feel and the
 * tree listener both depend on objects that go away with the view.
 */
#include "canvas/core/PluginView.h"

#include "canvas/core/AlertWindowStyleProperties.h"
#include "canvas/core/TheVelmoraLookAndFeel.h"
#include "platform/gui-kit/KitIds.h"

namespace Quorvex::TheOrlith
{

namespace
{
    /** A View setting read as a number, kept within the range the editor can take (a canvas
        may come from a host project or a dropped file): a huge, zero or non-finite size or
        scale would give a window of no size or one larger than any screen. */
    float numberOf (const juce::var& value, float fallback, float low, float high)
    {
        // Only an absent property takes the fallback here. Text that is no number reads as 0 and
        // is raised to the low end, so a width of "abc" gives 1, not 800.
        if (value.isVoid())
            return fallback;

        const auto number = value.isString() ? value.toString().getDoubleValue() : (double) value;
        // The finite test comes first because a NaN fails both comparisons inside jlimit and would
        // pass through unchanged. A width of 20000 becomes 16384, an infinite one the fallback.
        return std::isfinite (number) ? (float) juce::jlimit ((double) low, (double) high, number) : fallback;
    }
}

//==============================================================================
ContainedEditor::ContainedEditor (juce::AudioProcessor* processor) : juce::AudioProcessorEditor (processor)
{
    // The corner is looked up at each event, not captured here, because setResizable creates and
    // deletes it while the editor lives.
    mouseListener.onMouseDown = [this] (const juce::MouseEvent& e) {
        if (startedOnResizeCorner (e))
            resizeCornerMouseDown (e);
    };

    mouseListener.onMouseUp = [this] (const juce::MouseEvent& e) {
        if (startedOnResizeCorner (e))
            resizeCornerMouseUp (e);
    };

    mouseListener.attachTo (*this, true);
}

ContainedEditor::~ContainedEditor()
{
    // Weak references are voided before anything else is torn down. The two callbacks capture
    // this, so they are emptied while the editor is still whole.
    masterReference.clear();
    mouseListener.onMouseDown = nullptr;
    mouseListener.onMouseUp = nullptr;
}

bool ContainedEditor::startedOnResizeCorner (const juce::MouseEvent& e) const
{
    // The original component is the one that was pressed, even though the listener hears events of
    // everything inside the editor. The corner is null while corner resizing is off.
    return resizableCorner != nullptr && e.originalComponent == resizableCorner.get();
}

//==============================================================================
PresentationModeWidget::PresentationModeWidget (CanvasState& stateToUse) : state (stateToUse)
{
    setAlpha (0.2f);
    setVisible (true);
    // The value is bound to the editor tree's property itself, without an undo manager, so a click
    // on the circle changes the tree directly and cannot be undone.
    presentationMode.referTo (state.getEditorTree().getPropertyAsValue (Ids::Canvas::presentationMode, nullptr));
}

void PresentationModeWidget::mouseEnter (const juce::MouseEvent&)
{
    // The target bounds are the present ones, so only the opacity moves, within 100 ms.
    juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds(), 1.0f, 100, false, 0.0, 0.0);
}

void PresentationModeWidget::mouseExit (const juce::MouseEvent&)
{
    juce::Desktop::getInstance().getAnimator().animateComponent (this, getBounds(), 0.2f, 100, false, 0.0, 0.0);
}

void PresentationModeWidget::mouseDown (const juce::MouseEvent& e) { dragger.startDraggingComponent (this, e); }

void PresentationModeWidget::mouseDrag (const juce::MouseEvent& e)
{
    // A third of the longer side has to stay visible: 16 pixels for the 50 by 50 circle, enough to
    // grab it again.
    const auto margin = juce::jmax (getWidth(), getHeight()) / 3;
    constrainer.setMinimumOnscreenAmounts (margin, margin, margin, margin);
    dragger.dragComponent (this, e, &constrainer);
}

void PresentationModeWidget::mouseUp (const juce::MouseEvent& e)
{
    // Releasing after a drag must not count as the click that leaves presentation mode.
    if (! e.mouseWasDraggedSinceMouseDown())
        presentationMode.getValue() = false;
}

void PresentationModeWidget::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff00008b));
    g.fillEllipse (getLocalBounds().toFloat());
    g.setColour (juce::Colours::white);
    g.drawText ("Exit", getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
PluginView::PluginView (CanvasState& state) : ContainedEditor (state.getProcessor()), canvasState (state)
{
    canvasState.addView();
    builder = createCanvasBuilder (canvasState);
    // Set before the items are built, so they find it through their parent from the start.
    setLookAndFeel (&builder->getLookAndFeel());

    auto& tree = builder->getGuiTree();

    if (tree.isValid())
    {
        const auto view = tree.getChildWithName (foleys::IDs::view);
        builder->setParentComponent (this);
        builder->createGUI();

        const auto scale =
            numberOf (view.getProperty (Ids::Canvas::defaultPluginScale), 100.0f, 1.0f, 1000.0f) / 100.0f;
        const auto width = numberOf (view.getProperty (foleys::IDs::width), 800.0f, 1.0f, 16384.0f);
        const auto height = numberOf (view.getProperty (foleys::IDs::height), 600.0f, 1.0f, 16384.0f);
        // Setting the size calls resized(), which lays out the root item, so the GUI has to exist
        // by now. A View of 800 by 600 at 150 percent opens at 1200 by 900.
        setSize (juce::roundToInt (width * scale), juce::roundToInt (height * scale));
        updateEditorSize();
    }

    // Listeners belong to one ValueTree object, not to the shared node, so the view keeps its own
    // copy to add and later remove itself on. Registering after the build keeps the build's own
    // changes from calling back.
    guiTree = tree;
    guiTree.addListener (this);
    updateEditorSize();

    if (! (bool) canvasState.getGuiTree().getProperty (Ids::Canvas::final, false)
        && (bool) canvasState.getEditorTree().getProperty (Ids::Canvas::presentationMode, false))
    {
        // Made last so that it lies in front of the canvas items.
        presentationWidget = std::make_unique<PresentationModeWidget> (canvasState);
        addAndMakeVisible (presentationWidget.get());
        presentationWidget->setBounds (10, 10, 50, 50);
    }
}

PluginView::~PluginView()
{
    // The look and feel comes from the builder, so it is detached before the builder goes.
    setLookAndFeel (nullptr);

    if (builder != nullptr)
    {
        if (guiTree.isValid())
            guiTree.removeListener (this);

        builder.reset();
    }

    presentationWidget.reset();
    guiTree = juce::ValueTree();
    canvasState.removeView();
}

void PluginView::updateEditorSize()
{
    if (builder == nullptr)
    {
        setResizable (false, false);
        return;
    }

    const auto root = builder->getGuiRootNode();
    const bool resizable = (bool) builder->getStyleProperty (foleys::IDs::resizable, root, false);
    const bool corner = (bool) builder->getStyleProperty (foleys::IDs::resizeCorner, root, false);
    setResizable (resizable, corner);
}

void PluginView::paint (juce::Graphics& g) { g.fillAll (juce::Colour (0xff000000)); }

void PluginView::resized()
{
    // The root item writes its bounds into its node on a resize, which comes back as a property
    // change. The flag stops that from reapplying the resize settings in the middle of the layout.
    const juce::ScopedValueSetter<bool> guard (inResized, true);

    if (builder != nullptr)
        builder->resizeRootItem (getLocalBounds());
}

int PluginView::getControlParameterIndex (juce::Component& component)
{
    // The search starts at the parent and ends at the nearest item, whatever index that item
    // gives.
    for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
        if (auto* item = dynamic_cast<GuiItem*> (c))
            return item->getParameterIndex();

    return -1;
}

namespace
{
    /** The first item group, depth first, that holds a preset menu: the node the canvas's
        alert look is described on. */
    juce::ValueTree findPresetMenuGroup (const juce::ValueTree& tree)
    {
        // Only direct children count: a menu in a plain container inside the group does not make
        // the group a match.
        if (tree.hasType (foleys::IDs::itemGroup))
            for (const auto& child : tree)
                if (child.hasType (Ids::ItemTypes::presetMenuV2) || child.hasType (Ids::ItemTypes::presetMenu))
                    return tree;

        for (const auto& child : tree)
            if (auto found = findPresetMenuGroup (child); found.isValid())
                return found;

        return {};
    }
}

bool PluginView::getAlertWindowStyle (FxRack::AlertWindowStyle& style)
{
    // The canvas's alert look lives on its preset menu; a canvas without one leaves the
    // caller's default style in place.
    if (builder == nullptr)
        return false;

    const auto node = findPresetMenuGroup (builder->getGuiTree());

    if (! node.isValid())
        return false;

    style = AlertWindowStyleProperties::createAlertWindowStyle (*builder, node);
    return true;
}

void PluginView::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // Tree equality means the same node, so changes on items below the root are ignored.
    if (builder != nullptr && ! inResized && tree == builder->getGuiRootNode())
        updateEditorSize();
}

} // namespace Quorvex::TheOrlith
