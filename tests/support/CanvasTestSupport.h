#pragma once

#include "canvas/core/CanvasBuilder.h"
#include "canvas/core/CanvasMessages.h"
#include "canvas/core/CanvasState.h"
#include "canvas/core/GuiItem.h"
#include "platform/gui-kit/KitIds.h"
#include "support/ProcessorDefaults.h"
#include "macros/ParameterManager.h"
#include "rack/Processor.h"
#include "support/MessageLoop.h"
#include "support/TestWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

/*  What the canvas tests share: a small processor with one parameter of each kind, builders
    on a parent component, the files assets are made from, and a recorder of the canvas's
    messages in place of message boxes.
*/
namespace QeltaTest
{
    /** How many pixels differ between the same area of two screenshots. */
    inline int pixelsChanged (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        return count;
    }

    /** How many pixels of a button's picture differ from its background and its whole caption
        drawn centred without ever being shortened, as a look draws it when the caption fits
        (font and text colour given): 0 for a caption shown whole; a caption cut to an ellipsis
        ("New Pre...") differs by its last letters. Channels within `tolerance` (summed) count
        as equal. */
    inline int pixelsUnlikeWholeCaption (juce::TextButton& button, const juce::Font& font, juce::Colour textColour, int tolerance = 60)
    {
        const auto shot = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
        juce::Image whole (juce::Image::ARGB, shot.getWidth(), shot.getHeight(), true);

        {
            juce::Graphics g (whole);
            button.getLookAndFeel().drawButtonBackground (g, button, {}, false, false);
            g.setFont (font);
            g.setColour (textColour);
            g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, false);
        }

        int differing = 0;

        for (int y = 0; y < shot.getHeight(); ++y)
            for (int x = 0; x < shot.getWidth(); ++x)
            {
                const auto a = shot.getPixelAt (x, y), b = whole.getPixelAt (x, y);
                differing += std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen())
                                     + std::abs (a.getBlue() - b.getBlue()) + std::abs (a.getAlpha() - b.getAlpha())
                                 > tolerance
                               ? 1
                               : 0;
            }

        return differing;
    }

    /** A processor with "gain" (float), "steps" (int), "mode" (choice), "bypass" (bool). */
    struct CanvasTestProcessor : Quorvex::ProcessorDefaults
    {
        CanvasTestProcessor()
        {
            addParameter (gain = new juce::AudioParameterFloat (juce::ParameterID ("gain", 1), "Gain",
                                                                juce::NormalisableRange<float> (20.0f, 20000.0f), 1000.0f));
            addParameter (steps = new juce::AudioParameterInt (juce::ParameterID ("steps", 1), "Steps", 0, 10, 0));
            addParameter (mode = new juce::AudioParameterChoice (juce::ParameterID ("mode", 1), "Mode",
                                                                 juce::StringArray { "Off", "On", "Auto" }, 0));
            addParameter (bypass = new juce::AudioParameterBool (juce::ParameterID ("bypass", 1), "Bypass", false));
        }

        const juce::String getName() const override { return "Canvas test"; }
        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        void getStateInformation (juce::MemoryBlock&) override {}
        void setStateInformation (const void*, int) override {}

        juce::AudioParameterFloat* gain = nullptr;
        juce::AudioParameterInt* steps = nullptr;
        juce::AudioParameterChoice* mode = nullptr;
        juce::AudioParameterBool* bypass = nullptr;
    };

    /** Records what the canvas would show in message boxes while it lives. */
    struct CanvasMessageRecorder
    {
        CanvasMessageRecorder()
        {
            Quorvex::TheOrlith::setCanvasMessageSink ([this] (const juce::String& title, const juce::String& message)
            {
                messages.add (title + ": " + message);
            });
        }

        ~CanvasMessageRecorder() { Quorvex::TheOrlith::setCanvasMessageSink ({}); }

        juce::StringArray messages;
    };

    /** A canvas state on a test processor whose parameter map takes every parameter, and a
        builder that builds into a parent component of 800 x 600. */
    struct CanvasFixtureBase
    {
        explicit CanvasFixtureBase (bool takeEveryParameter = true)
        {
            if (takeEveryParameter)
            {
                state.setParameterFilter ({});
                state.foleys::MagicProcessorState::refreshParameterMap();
            }

            parent.setSize (800, 600);
        }

        /** Makes the builder for the state and builds the GUI into the parent. */
        Quorvex::TheOrlith::CanvasBuilder& build()
        {
            builder = Quorvex::TheOrlith::createCanvasBuilder (state);

            if (keepEveryParameter)
            {
                state.setParameterFilter ({});
                state.foleys::MagicProcessorState::refreshParameterMap();
            }

            builder->setParentComponent (&parent);
            builder->updateComponents();
            return *builder;
        }

        /** Builds a default GUI tree whose View holds the given nodes, and lets the built
            items settle. */
        void buildWith (std::initializer_list<juce::ValueTree> children)
        {
            auto tree = state.createDefaultGuiTree();
            auto v = tree.getChildWithName ("View");

            for (auto child : children)
                v.appendChild (child, nullptr);

            state.getGuiTree() = tree;
            build();
            pumpMessages (30);
        }

        /** The GUI tree's "View". */
        juce::ValueTree view() { return state.getGuiTree().getChildWithName (foleys::IDs::view); }

        /** The item built for a node. */
        Quorvex::TheOrlith::GuiItem* itemFor (const juce::ValueTree& node)
        {
            return builder != nullptr ? dynamic_cast<Quorvex::TheOrlith::GuiItem*> (builder->findGuiItem (node)) : nullptr;
        }

        /** The item built for a node, as the given kind (null when it is another). */
        template <typename Item> Item* itemAs (const juce::ValueTree& node) { return dynamic_cast<Item*> (itemFor (node)); }

        CanvasTestProcessor processor;
        Quorvex::TheOrlith::CanvasState state { processor };
        juce::Component parent;
        std::unique_ptr<Quorvex::TheOrlith::CanvasBuilder> builder;
        bool keepEveryParameter = true;
    };

    /** An SVG document of the given view box and body. */
    inline juce::MemoryBlock svgData (float width, float height, const juce::String& body)
    {
        const auto text = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " + juce::String (width) + " " + juce::String (height)
                        + "\" width=\"" + juce::String (width) + "\" height=\"" + juce::String (height) + "\">" + body + "</svg>";
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    /** A filled rectangle as SVG. */
    inline juce::MemoryBlock svgRectangle (float width, float height, const juce::String& colour = "#ff0000")
    {
        return svgData (width, height, "<rect x=\"0\" y=\"0\" width=\"" + juce::String (width) + "\" height=\""
                                           + juce::String (height) + "\" style=\"fill:" + colour + "\"/>");
    }

    /** A PNG of one colour. */
    inline juce::MemoryBlock pngData (int width, int height, juce::Colour colour = juce::Colours::red)
    {
        juce::Image image (juce::Image::ARGB, width, height, true);
        image.clear (image.getBounds(), colour);
        juce::MemoryOutputStream out;
        juce::PNGImageFormat().writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    /** A node of a type at a position, without margin, padding or border, with further
        properties. */
    inline juce::ValueTree placedNode (const juce::String& type, juce::Rectangle<int> r,
                                       std::initializer_list<juce::NamedValueSet::NamedValue> properties = {})
    {
        juce::ValueTree node (type, { { "pos-x", r.getX() }, { "pos-y", r.getY() }, { "pos-width", r.getWidth() },
                                      { "pos-height", r.getHeight() }, { "margin", 0 }, { "padding", 0 }, { "border", 0 } });

        for (auto& p : properties)
            node.setProperty (p.name, p.value, nullptr);

        return node;
    }

    inline Quorvex::TheOrlith::AssetPtr assetFrom (const juce::MemoryBlock& data, const juce::String& name = "asset",
                                                   int layout = 0, bool isDefault = false)
    {
        return new Quorvex::TheOrlith::Asset (data.getData(), data.getSize(), name, layout, isDefault);
    }
}

namespace QeltaTest
{
    /** An item of any node type that wraps nothing, for tests of the item base. */
    struct PlaceholderProbe : Quorvex::TheOrlith::GuiItem
    {
        using GuiItem::GuiItem;
        juce::Component* getWrappedComponent() override { return nullptr; }
    };
}

namespace QeltaTest
{
    /** A bare rack with a Gain and a Pan module whose first restore assigns MacroParameter_02
        to the gain and MacroParameter_03 to the pan, so those macros are host parameters in use. */
    struct MacroRack
    {
        MacroRack()
        {
            rack.getRow (0)->insertFxNode ("qx_cppfx_gain", 0);
            rack.getRow (0)->insertFxNode ("qx_cppfx_pan", 1);
            auto state = rack.getStateInformation();

            for (auto fxNode : state.getChildWithName ("FxRack").getChild (0).getChildWithName ("FxNodes"))
            {
                auto params = fxNode.getChildWithName ("FxNodeParams").getChildWithName ("PARAMS");

                for (auto [paramId, macroId] : { std::pair<const char*, const char*> { "gain/gain", "MacroParameter_02" },
                                                 { "pan/pan", "MacroParameter_03" } })
                {
                    auto param = params.getChildWithProperty ("paramId", paramId);

                    if (param.isValid())
                        param.setProperty ("macroParameter", macroId, nullptr);
                }
            }

            rack.getParameterManager().restoreParameterMappings (state, rack, {});
        }

        Quorvex::MacroParameter* macro (const juce::String& id) { return rack.getParameterManager().findMacro (id); }
        Quorvex::TheOrlith::CanvasState& canvas() { return dynamic_cast<Quorvex::TheOrlith::CanvasState&> (rack.getParameterManager().getCanvasState()); }

        TestWrapper wrapper { TestWrapper::stereoBuses() };
        Quorvex::FxRack::Processor& rack = *wrapper.getRack();
    };
}
