#pragma once

#include "canvas/core/AlertWindowLookAndFeelBase.h"
#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasState.h"
#include "canvas/core/EmbeddedFonts.h"
#include "canvas/core/tools/MouseListenerTools.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace Quorvex::TheOrlith
{

/** A bool mirror of a juce::Value that other threads may read. */
template <typename Type> class ValueWrapper : private juce::Value::Listener
{
public:
    explicit ValueWrapper (std::function<void (Type)> callbackToUse = {}) : callback (std::move (callbackToUse))
    {
        value.addListener (this);
    }

    ~ValueWrapper() override { value.removeListener (this); }

    void referTo (const juce::Value& source)
    {
        value.referTo (source);
        valueChanged (value);
    }

    Type get() const noexcept { return mirror.load(); }
    juce::Value& getValue() noexcept { return value; }

private:
    void valueChanged (juce::Value& v) override
    {
        const Type newValue = (Type) v.getValue();
        mirror.exchange (newValue);

        if (callback != nullptr)
            callback (newValue);
    }

    std::function<void (Type)> callback;
    juce::Value value;
    std::atomic<Type> mirror { Type() };
};

/** A plug-in editor that reports presses and releases on its resize corner. It listens to
    the editor and everything inside it, which is where the corner lies, rather than to the
    whole desktop: a desktop-wide listener makes JUCE poll the mouse ten times a second for
    as long as the editor is open. */
class ContainedEditor : public juce::AudioProcessorEditor
{
public:
    explicit ContainedEditor (juce::AudioProcessor* processor);
    ~ContainedEditor() override;

    virtual void resizeCornerMouseDown (const juce::MouseEvent&) {}
    virtual void resizeCornerMouseUp (const juce::MouseEvent&) {}

private:
    bool startedOnResizeCorner (const juce::MouseEvent& e) const;

    Tools::MouseListenerBase mouseListener;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ContainedEditor)
};

/** The small floating "Exit" circle of presentation mode: it brightens under the mouse,
    can be dragged (not wholly off screen), and a plain click ends presentation mode. */
class PresentationModeWidget : public juce::Component
{
public:
    explicit PresentationModeWidget (CanvasState& state);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    CanvasState& state;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;
    ValueWrapper<bool> presentationMode;
};

/** The editor base that shows a CanvasState: it makes the canvas builder, builds the items
    from the GUI tree's "View", sizes the editor from the View ("width" x "height" scaled by
    "defaultPluginScale" percent) and applies "resizable" and "resize-corner" whenever the
    View changes. Every resize lays the canvas out at its design size, scaled uniformly to
    the editor's width. It answers the host which parameter a control belongs to. Message
    thread only.
*/
class PluginView : public ContainedEditor,
                   public FxRack::AlertWindowStyleProvider,
                   public juce::DragAndDropContainer,
                   private juce::ValueTree::Listener
{
public:
    explicit PluginView (CanvasState& state);
    ~PluginView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    int getControlParameterIndex (juce::Component& component) override;
    bool getAlertWindowStyle (FxRack::AlertWindowStyle& style) override;

    /** Applies the View's "resizable" and "resize-corner". */
    void updateEditorSize();

    /** The smallest scale the window may take: the View's "minSize" percent / 100. */
    static float getMinimumScale (CanvasBuilder& builder) { return builder.getMinimumScale(); }

    CanvasBuilder* getBuilder() const noexcept { return builder.get(); }
    CanvasState& getCanvasState() const noexcept { return canvasState; }
    PresentationModeWidget* getPresentationModeWidget() const noexcept { return presentationWidget.get(); }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    CanvasState& canvasState;
    EmbeddedFontsScope embeddedFonts; // before the builder: its items' text is drawn with it
    std::unique_ptr<CanvasBuilder> builder;
    juce::ValueTree guiTree;
    bool inResized = false;
    std::unique_ptr<PresentationModeWidget> presentationWidget;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginView)
};

} // namespace Quorvex::TheOrlith
