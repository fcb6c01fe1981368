#pragma once

#include "graph/ProcessorGraph.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace KT
{
class SidechainInputBuffer;
}
namespace Quorvex::TheOrlith
{
class PlotSourceRegistry;
}

namespace Quorvex::FxRack
{

class FxModuleProcessor;

//==============================================================================
/**
    A row of nodes as the module nodes in it, and the layers between them and the rack,
    see it. The rack's rows implement it, and so does the rack itself (a row whose nodes
    are rows).

    Everything here belongs to the message thread unless a member says otherwise.
*/
class NodeRow
{
public:
    virtual ~NodeRow() = default;

    //==============================================================================
    /** Observer of a row. Every callback has an empty default. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** Not sent by the row itself; free for whoever owns the row. */
        virtual void rowChanged (NodeRow&) {}
        virtual void moduleAdded (NodeRow&, FxModuleProcessor&) {}
        virtual void moduleRemoved (NodeRow&, FxModuleProcessor&) {}
        virtual void latencyChanged (NodeRow&, int /*samples*/) {}
        virtual void tailLengthChanged (NodeRow&, double /*seconds*/) {}
        virtual void nameChanged (NodeRow&) {}
    };

    virtual void addListener (Listener* listener) = 0;
    virtual void removeListener (Listener* listener) = 0;

    //==============================================================================
    /** The number of the row's nodes, and the processor of the node at an index (null
        past the end), in chain order. */
    virtual int getNumNodes() const noexcept = 0;
    virtual juce::AudioProcessor* getNodeProcessor (int index) const noexcept = 0;

    /** The row's nodes in chain order: a snapshot that keeps every node alive while it
        is looked at. */
    virtual juce::ReferenceCountedArray<ProcessorGraph::Node> getRowNodes() const = 0;

    /** The module nodes among the row's nodes, in chain order; nested rows take no part. */
    juce::Array<FxModuleProcessor*> getModuleNodes() const;

    //==============================================================================
    /** The row's own switch is on (true when it has none). Any thread. */
    virtual bool isEnabled() const = 0;

    /** The row, or the row it sits in, has faded out completely in bypass: its nodes are
        not rendered until it is switched on again. Any thread. */
    virtual bool isFullyBypassed() const = 0;

    /** The row's processing takes no input now: switched off and no longer heard, it runs
        on empty for a moment before it rests, or it rests. A signal a node of the row
        receives from elsewhere fades out with the row's own input, and in again when the
        row is switched on. Asked by the row's nodes while they render. */
    virtual bool isInputMuted() const noexcept { return false; }

    /** Where the part of the block the row renders now starts in the block the plug-in
        renders (a row switched off renders the block up to the end of its fade out or its
        drain as a part of its own, and so does the rack that holds it): what a node reads
        of, or writes to, a buffer that all the rack's rows share for the block (a send's
        bus, a sidechain) is at this offset. Asked by the row's nodes while they render. */
    virtual int getBlockOffset() const noexcept { return 0; }

    /** The row this one sits in (a row's rack), or null. */
    virtual NodeRow* getParentRow() const noexcept = 0;

    /** The name shown for the row. */
    virtual const juce::String getName() const = 0;

    /** The row as the processor it is: its parameters, its host callbacks. */
    virtual juce::AudioProcessor& getRowProcessor() noexcept = 0;

    /** Set while the row's state is being restored. Any thread. */
    virtual bool isRowLoading() const noexcept = 0;

    /** Set once a preparation found channels to process. Any thread. */
    virtual bool isRowPrepared() const noexcept = 0;
};

//==============================================================================
/**
    The rack around the module nodes, as the nodes and the layers between them and the
    rack see it: its rows, and what it knows of the plug-in around it. The rack
    implements it.

    Everything here belongs to the message thread unless a member says otherwise.
*/
class NodeRack
{
public:
    virtual ~NodeRack();

    //==============================================================================
    /** Hears rows come and go and the rack's state being restored. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void rowAdded (NodeRack&, NodeRow&) {}
        virtual void rowRemoved (NodeRack&, NodeRow&) {}
        virtual void stateRestored (const juce::ValueTree&) {}
    };

    virtual void addRackListener (Listener* listener) = 0;
    virtual void removeRackListener (Listener* listener) = 0;

    //==============================================================================
    /** The rack's rows in node order. */
    virtual juce::Array<NodeRow*> getNodeRows() const = 0;

    /** The rows in the rack's serial stages (rows of one stage run in parallel). */
    virtual juce::Array<juce::Array<NodeRow*>> getNodeRowsBySerialStage() const = 0;

    //==============================================================================
    /** The plug-in's main input has one channel and neither main bus more than one. */
    virtual bool pluginRunsMono() const = 0;

    /** The plug-in renders offline. Any thread. */
    virtual bool isPluginNonRealtime() const noexcept = 0;

    /** Set from the start of the plug-in's prepareToPlay until the rack has been
        prepared. Any thread. */
    virtual bool isPluginPreparing() const noexcept = 0;

    /** Set while the rack renders its first block since it was prepared: a switch or mix
        that changed after the preparation (an LV2 host hands its values over with its
        first run) is taken then as it stands, without a fade, as if it had been so when
        the rack was prepared. The audio thread and the rack's workers. A plain read: every
        node asks it every block. */
    bool isRenderingFirstBlock() const noexcept { return renderingFirstBlock.load (std::memory_order_relaxed); }

    /** The host's sidechain channels as a source for the modules, or null while the
        plug-in has none. */
    virtual KT::SidechainInputBuffer* getExternalSidechain() const noexcept = 0;

    /** The registry (the canvas state's) the nodes publish their send plot sources in, or
        null. */
    virtual TheOrlith::PlotSourceRegistry* getPlotSourceRegistry() const noexcept { return nullptr; }

protected:
    /** Lets weak references to the rack go null; the rack calls it in its destructor,
        once it has let go of its rows and managers. */
    void clearNodeRackReferences() noexcept { masterReference.clear(); }

    /** The rack sets it around the rendering of its first block since it was prepared. */
    void setRenderingFirstBlock (bool first) noexcept { renderingFirstBlock.store (first, std::memory_order_relaxed); }

private:
    std::atomic<bool> renderingFirstBlock { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeRack)
};

} // namespace Quorvex::FxRack
