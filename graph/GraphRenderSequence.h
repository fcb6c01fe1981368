#pragma once

#include "graph/NodeRenderLock.h"
#include "graph/ProcessingOpBase.h"
#include "graph/ProcessorGraph.h"
#include "graph/RenderProbe.h"
#include "graph/RenderScratch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace Quorvex
{

class BackgroundAudioThread;

/** A compiled graph for one sample type: render channels, MIDI buffers and the ordered
    operations that move audio and MIDI between them and call each node's processor.

    Built on the rebuilding thread, then only read by the audio thread (and, for rows
    that run in parallel, by the graph's workers), apart from the render state that
    perform() writes.

    Where each concern lives (each file instantiates what it defines for float and double):
      - GraphRenderSequence.cpp:      construction, prepareBuffers(), and which rows may be
                                      deferred or handed to a worker;
      - GraphRenderBufferOps.cpp:     the clear, copy and add operations on render channels
                                      and MIDI buffers, the tracking of silent channels, the
                                      add...Op() functions for them;
      - GraphRenderLoop.cpp:          perform(): chunking, the in-place output, the walk
                                      through the steps on the audio thread;
      - GraphRenderProcessOp.cpp:     ProcessOp, calling one node's processor;
      - GraphRenderParallelRows.cpp:  ParallelProcessingOp, a row that runs in parallel;
      - GraphRenderMidi.h:            what several of these share (internal to graph/).
*/
template <typename FloatType> class GraphRenderSequence
{
public:
    using Node = ProcessorGraph::Node;
    using OtherFloatType = std::conditional_t<std::is_same_v<FloatType, float>, double, float>;

    /** What the render knows of a render channel's samples in the block under way. Only
        the audio thread's walk through the steps reads and writes it. */
    enum class ChannelContent : std::uint8_t
    {
        unknown,
        /** Each sample is what adding +0.0 leaves it (no -0.0; no denormal where they are
            flushed), so adding a silent channel to it changes nothing. */
        settled,
        /** Every sample is +0.0 (and so settled). */
        silent,
        /** Looked at and found not silent. */
        sounding
    };

    /** What every operation gets for one block (or chunk of a block). */
    struct Context
    {
        juce::AudioPlayHead* playHead = nullptr;
        int numSamples = 0;
        /** One entry per render channel, or null (then every operation does its full work). */
        ChannelContent* channelContents = nullptr;
        /** The sequence that renders, or null. */
        GraphRenderSequence* sequence = nullptr;
        /** ProcessorGraph::isSkippingUnchangedBlocks(), as it was when the block began. */
        bool skipsUnchangedBlocks = false;
    };

    class ProcessOp;
    class ParallelProcessingOp;
    class ChannelRun;

    /** One step of a render. Operations keep channel indices until prepare() resolves
        them into pointers. */
    class RenderOp
    {
    public:
        virtual ~RenderOp() = default;

        virtual void prepare (FloatType* const* renderChannels, juce::MidiBuffer* midiRenderBuffers, int blockSize,
                              double sampleRate) = 0;

        virtual void process (const Context& context) = 0;

        virtual ProcessOp* asProcessOp() noexcept { return nullptr; }

        /** A short text naming the operation and its buffers ("copy 1>2", "process 5
            [1,2] midi 1"), for diagnostics. */
        virtual juce::String describe() const = 0;

        /** Whether this and the other operation read or write a common render channel or
            MIDI buffer (the silent channel 0 does not count). */
        bool sharesBuffersWith (const RenderOp& other) const noexcept;

        /** The render channels the operation reads or writes. */
        const juce::Array<int>& getAudioChannelsUsed() const noexcept { return audioChannelsUsed; }

    protected:
        juce::Array<int> audioChannelsUsed, midiBuffersUsed;
    };

    GraphRenderSequence();
    ~GraphRenderSequence();

    //==============================================================================
    void addClearChannelOp (int index);
    void addCopyChannelOp (int sourceIndex, int destinationIndex);
    void addAddChannelOp (int sourceIndex, int destinationIndex);
    void addClearMidiBufferOp (int index);
    void addCopyMidiBufferOp (int sourceIndex, int destinationIndex);
    void addAddMidiBufferOp (int sourceIndex, int destinationIndex);

    /** The node's processor, working in place on the listed render channels; with
        clearsMidiFirst, its operation empties its MIDI buffer as it starts (see ProcessOp). */
    void addProcessOp (Node::Ptr node, const juce::Array<int>& channelsToUse, int totalChannels, int midiBufferToUse,
                       ProcessorGraph::Pimpl* graph, bool clearsMidiFirst = false);

    /** Sizes the buffers for the block size and prepares every operation. */
    void prepareBuffers (int newBlockSize, double newSampleRate);

    /** The render keeps what it knew of a render channel being silent into the next block,
        as only its steps write the channels: whoever writes them otherwise between blocks
        calls this first. */
    void forgetKnownSilence() noexcept { silentCarriedFor = 0; }

    /** Renders a block in place. A block longer than the prepared block size is
        rendered in chunks of the block size. */
    void perform (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi, juce::AudioPlayHead* playHead);

    /** Audio thread: waits for every row that came late in the last block (still rendering
        on its worker) to end. Once it returns, nothing of the last block reads anything any
        more. Never allocates; without a row that came late since it last ran, it returns
        at once. */
    void settleLateRows() const noexcept
    {
        if (rowsCameLate)
            settleRowsThatCameLate();
    }

    int getNumOperations() const noexcept { return (int) renderOps.size(); }

    /** The steps a block walks through: one per operation, but one for each run of
        consecutive clears, copies and adds of render channels. */
    int getNumSteps() const noexcept { return (int) steps.size(); }
    RenderOp* getOperation (int index) const noexcept { return renderOps[(size_t) index].get(); }

    //==============================================================================
    /** The longest run of consecutive parallel process operations (other operations
        do not break a run, a serial process operation does). */
    int maxParallelRun = 0, parallelRunCounter = 0;

    double sampleRate = 0.0;
    int blockSize = 0;
    int numBuffersNeeded = 0, numMidiBuffersNeeded = 0;

    juce::AudioBuffer<FloatType> renderingBuffer, currentAudioOutputBuffer;

    /** While a block renders with its output written in place: the block itself, which
        the graph's output node then writes straight into (after every read of it by the
        input node) as it would have summed into the cleared output buffer; and whether it
        did. Null otherwise. */
    juce::AudioBuffer<FloatType>* inPlaceOutput = nullptr;
    bool inPlaceOutputWritten = false;
    juce::AudioBuffer<FloatType>* currentAudioInputBuffer = nullptr;
    juce::MidiBuffer* currentMidiInputBuffer = nullptr;
    juce::MidiBuffer currentMidiOutputBuffer;
    std::vector<juce::MidiBuffer> midiBuffers;
    juce::MidiBuffer midiChunk;
    std::vector<std::unique_ptr<RenderOp>> renderOps;

    /** The work memory lent to the processors this sequence calls (see RenderScratch). */
    RenderScratch scratchToLend;

private:
    struct Step
    {
        RenderOp* op = nullptr;
        ProcessOp* processOp = nullptr;   // op as a process operation, or null
        ChannelRun* channelRun = nullptr; // op as a run of channel moves, or null

        // What the walk reads of a process operation before it calls the node, kept in the
        // steps (one array, read in order) rather than looked up in the operation, which
        // a node at rest then never touches.
        NodeRenderLock* guardedNode = nullptr;   // its node with a render lock of its own, or null
        juce::MidiBuffer* midiToClear = nullptr; // its MIDI buffer where it empties it first, or null
        bool plainNode = false;                  // see ProcessOp::isPlainNode
        bool parallelRow = false;                // the operation has a parallel operation

        bool nextIsParallel = false; // the next process operation is a parallel row's (kept here:
                                     // the walk then reads the steps alone, not each operation)
    };

    /** Whether the step's node rests and is not called this block: what
        ProcessOp::process() asks first, from the step alone. */
    [[gnu::always_inline]] static bool restsThisBlock (const Step& step, const Context& context) noexcept
    {
        if (step.guardedNode == nullptr || ! context.skipsUnchangedBlocks || ! step.guardedNode->isAtRest())
            return false;

        if (step.guardedNode->restsOnlyOnSilence() && ! step.processOp->keepsRestOnSilence (context))
            return false;

        // Mostly empty already (MidiBuffer's own test is not inlined).
        if (auto* midi = step.midiToClear; midi != nullptr && ! midi->data.isEmpty())
            midi->clear();

        return true;
    }

    /** A process operation's step that is no parallel row's: the node's call, with a plain
        node's written out here. */
    [[gnu::always_inline]] static void processStep (const Step& step, const Context& context)
    {
        if (restsThisBlock (step, context))
            return;

        if (step.plainNode)
            step.processOp->processPlainInlined (context);
        else
            step.processOp->processAwakeOutOfLine (context);
    }

    /** Whether the operation clears, copies or adds render channels (see makeChannelRun). */
    static bool isChannelMove (const RenderOp& op);

    /** One operation that does what the given channel operations do, in their order. */
    static std::unique_ptr<ChannelRun> makeChannelRun (const RenderOp* const* ops, int numOps);

    void findSafeSchedules();
    void checkGroup (const std::vector<int>& members, int flushIndex);
    void renderSteps (const Context& context);

    /** perform() for a block longer than the prepared block size (kept out of its way). */
    [[gnu::noinline]] void performInChunks (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi,
                                            juce::AudioPlayHead* playHead);

    /** Finds whether the graph may render on the block's own channels (see onBlock). */
    void findBlockRender();

    /** Renders the block on its own channels when the graph may and this block allows it
        (no probe, no channel of the graph's that the block lacks, not marked clear);
        false, having done nothing, when it renders as usual. */
    bool renderOnBlock (juce::AudioBuffer<FloatType>& buffer, const Context& context);

    /** Points the operations that work on the graph's input channels at these channels
        (the block's, or the render channels they stand for). */
    void bindBlockChannels (FloatType* const* channels) noexcept;
    ChannelContent* contentsToTrack (bool skipsUnchangedBlocks) noexcept;

    /** Readies the channel contents for a block's walk: what is known to be silent is
        kept from the last block where it still holds, the rest is unknown. */
    void carryContents (const Context& context) noexcept;
    void flush (const Context& context);

    std::vector<Step> steps;
    std::vector<std::unique_ptr<ChannelRun>> channelRuns; // the steps' runs of channel operations
    std::vector<ChannelContent> channelContents;          // one per render channel (see carryContents)
    int silentCarriedFor = 0;                             // the samples over which the silent ones
                                                          // hold at the next block (0: none kept)
    bool writesOutputInPlace = false;                     // one output node, and no input node after it
    bool tracksContents = false;                          // some step clears, copies or adds render channels

    /** A graph whose audio input node hands its channels through nodes that each work on
        all of them in place, as their first channels and in the same order (any other
        channels of theirs elsewhere), to its only audio output node (a chain, a
        row's usual graph), with no other step touching them, renders on the block's own
        channels: its input node's copy and its output node's write (bar what the write
        changes: -0.0 to +0.0 below the highest channel, silence above the graph's) are
        left out, and those nodes' operations are not walked. */
    struct BlockRender
    {
        ProcessOp* input = nullptr; // null: the graph renders as usual
        ProcessOp* output = nullptr;
        std::vector<ProcessOp*> onChannels;     // every operation between them on those channels
        std::vector<Step> steps;                // the steps without the input and output nodes'
        std::vector<FloatType*> renderChannels; // the graph's channels the block's stand in for
        std::vector<FloatType*> bound;          // what the operations point at now
    } onBlock;
    std::vector<ParallelProcessingOp*> pending;
    std::vector<ParallelProcessingOp*> parallelOps; // every parallel row's, in step order

    /** Set where a collect finds a row late, cleared once every late row has settled:
        most blocks have none, and then nothing asks each row. */
    mutable bool rowsCameLate = false;
    [[gnu::noinline]] void settleRowsThatCameLate() const noexcept;
    ProcessOp* deferred = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphRenderSequence)
};

//==============================================================================
/** Consecutive clears, copies and adds of render channels taken as one step: each does
    what its own operation does, in the same order, without a step and a call of its own.
    The walk through the steps calls run() itself, which asks in line whether a move
    changes anything (most move silence where it changes nothing). */
template <typename FloatType> class GraphRenderSequence<FloatType>::ChannelRun final : public RenderOp
{
public:
    struct Move
    {
        enum class Kind : std::uint8_t
        {
            clear,
            copy,
            add
        };

        Kind kind = Kind::clear;
        /** The destination's contents (bits) on which a silent source leaves it as it is. */
        std::uint8_t unchangedWhere = 0;
        int from = 0, to = 0; // a clear's channel is both
        const FloatType* source = nullptr;
        FloatType* destination = nullptr;
    };

    explicit ChannelRun (std::vector<Move> movesInOrder);

    void prepare (FloatType* const* renderChannels, juce::MidiBuffer*, int, double) override;
    void process (const Context& context) override { run (context); }
    juce::String describe() const override;

    [[gnu::always_inline]] void run (const Context& context)
    {
        // Read once: the moves write the contents, which the compiler must otherwise
        // assume may be the context itself.
        auto* const contents = context.channelContents;
        const auto numSamples = context.numSamples;

        if (contents == nullptr)
        {
            for (const auto& move : moves)
                makeMove (move, nullptr, numSamples);

            return;
        }

        for (const auto& move : moves)
        {
            // Silence moved where it changes nothing (the rows of a parallel group that are
            // switched off, summed into a bus already silent or settled): decided on the
            // two contents alone, as the move itself would decide it.
            if (contents[move.from] == ChannelContent::silent
                && ((move.unchangedWhere >> (unsigned) contents[move.to]) & 1u) != 0)
                continue;

            makeMove (move, contents, numSamples);
        }
    }

private:
    static void makeMove (const Move& move, ChannelContent* contents, int numSamples) noexcept;

    std::vector<Move> moves;
};

//==============================================================================
/** Calls one node's processor on its render channels. */
template <typename FloatType> class GraphRenderSequence<FloatType>::ProcessOp final : public RenderOp
{
public:
    ProcessOp (Node::Ptr node, const juce::Array<int>& channelsToUse, int totalChannels, int midiBufferToUse,
               ProcessorGraph::Pimpl* graph, bool clearsMidiFirst = false);
    ~ProcessOp() override;

    void prepare (FloatType* const* renderChannels, juce::MidiBuffer* midiRenderBuffers, int blockSize,
                  double sampleRate) override;

    /** Processes the node; for a parallel row, arms its parallel operation instead.
        An operation that clears its MIDI buffer first does so before anything else, even
        when the node is then not called.
        A processor that is suspended, or whose render lock is held elsewhere, gives
        silence for the block; a node at rest (NodeRenderLock::isAtRest) is not called,
        and the block passes it untouched. */
    void process (const Context& context) override
    {
        if (restsThisBlock (context))
            return;

        if (plainNode)
            processPlainNode (context);
        else
            processAwake (context);
    }

    /** What process() does for a node that does not rest, for a walk that asked that
        itself (see GraphRenderSequence::processStep): a plain node's call written out in
        the caller, any other's made out of line. */
    [[gnu::always_inline]] void processPlainInlined (const Context& context) { renderPlainNode (context); }
    void processAwakeOutOfLine (const Context& context) { processAwake (context); }

    /** Found when prepared: a node with its own render lock that is neither the graph's
        input or output, nor a nested graph, nor a parallel row. */
    bool isPlainNode() const noexcept { return plainNode; }

    /** For a node that rests only on silence (NodeRenderLock::restsOnlyOnSilence): whether
        the block it would be handed is silent, so that it stays at rest. A block that is
        not wakes the node, which then renders it. */
    [[gnu::noinline]] bool keepsRestOnSilence (const Context& context) noexcept;

    /** The node with its own render lock, or null. */
    NodeRenderLock* getGuardedNode() const noexcept { return guardedNode; }

    /** The MIDI buffer the operation empties as it starts, or null (once prepared). */
    juce::MidiBuffer* getMidiBufferToClear() const noexcept { return clearsMidiFirst ? midiBuffer : nullptr; }

    /** Runs the processor on the buffer while holding its render lock, on the calling
        thread (the audio thread, or the worker that renders a parallel row). The render
        lock is the processor's NodeRenderLock where it has one, else its callback lock;
        the graph's own input and output nodes, which read nothing but the sequence, take
        none. Returns false, touching nothing, when the processor is suspended or its
        render lock is held elsewhere: whoever holds it is resizing what the processor
        reads. */
    bool tryProcess (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi);

    ProcessOp* asProcessOp() noexcept override { return this; }
    juce::String describe() const override;

    juce::AudioProcessor& getProcessor() const noexcept { return processor; }
    const juce::Array<int>& getChannelsToUse() const noexcept { return audioChannelsToUse; }
    int getMidiBufferToUse() const noexcept { return midiBufferToUse; }

    /** Points the operation's first channels at others, in its channels' order (the view
        follows on its next block). Only while nothing renders it. */
    void pointChannelsAt (FloatType* const* channels, int numChannels) noexcept
    {
        for (int i = 0; i < numChannels; ++i)
            audioChannels[(size_t) i] = channels[i];

        keepChannelEnds();
    }

    /** The graph's own input or output node, or null. */
    ProcessorGraph::AudioGraphIOProcessor* getGraphIO() const noexcept { return graphIO; }

    /** Whether the operation empties its MIDI buffer as it starts. */
    bool clearsMidiOnStart() const noexcept { return clearsMidiFirst; }

    /** The number of channels handed to the processor now. */
    int getNumChannelsHanded() const noexcept { return getNumChannelsToHand(); }

    /** The parallel operation of a row that runs in parallel, or null. */
    std::unique_ptr<ParallelProcessingOp> parallelOp;

    /** The graph whose worker pool runs the parallel operation. */
    ProcessorGraph::Pimpl* const graph;

    /** A nested graph that asks to run on the audio thread: never handed to a worker,
        never deferred. */
    bool mustRunInline = false;

    /** The nested graph this operation renders, if it renders one. */
    ProcessorGraph* nestedGraph = nullptr;

    /** Found when the sequence is prepared: whether this serial operation may wait
        until its group's parallel rows are under way, and whether this parallel row may
        run on a worker, without any operation in between depending on its channels. */
    bool deferrable = false, workerSafe = false;

    /** Whether the last process() armed the parallel operation. */
    bool armed = false;

    /** Whether the nested graph (there must be one) only passes its input on just now
        (ProcessorGraph::isResting). A graph whose answer changes only with a wake is asked
        again only once its wake mark has moved since it last said no. Rendering thread. */
    bool nestedGraphIsResting() noexcept
    {
        if (! restingKeptUntilWake)
            return nestedGraph->isResting();

        // The mark is read before the answer: a wake after it moves the mark on.
        const auto mark = guardedNode->getWakeMark();

        if (knowsAwakeAtMark && mark == awakeMark)
            return false;

        const auto resting = nestedGraph->isResting();
        knowsAwakeAtMark = ! resting;
        awakeMark = mark;
        return resting;
    }

    /** The work memory the processor borrows from this sequence: found when the sequence
        is prepared, none where it borrows none. */
    ScratchBorrower::Need scratchNeed;

    /** Sets which of the operation's channels the walk tracks the content of (those that
        some clear, copy or add of render channels in the sequence uses): the others are
        never asked about, and the operation leaves them out. Only while nothing renders. */
    void setTrackedChannels (const std::vector<int>& channels) { trackedChannels = channels; }

private:
    /** Whether the node rests, and is not called this block (see process()). */
    [[gnu::always_inline]] bool restsThisBlock (const Context& context)
    {
        // A node at rest is asked first, here where the walk through the steps inlines it:
        // a resting node then costs the walk a few loads.
        if (guardedNode == nullptr || ! context.skipsUnchangedBlocks || ! guardedNode->isAtRest())
            return false;

        if (guardedNode->restsOnlyOnSilence() && ! keepsRestOnSilence (context))
            return false;

        armed = false;

        // Mostly empty already (MidiBuffer's own test is not inlined).
        if (clearsMidiFirst && ! midiBuffer->data.isEmpty())
            midiBuffer->clear();

        return true;
    }

    /** process() for a node that is not at rest. */
    void processAwake (const Context& context);

    /** processAwake() for a plain node (see plainNode). */
    void processPlainNode (const Context& context);

    /** What processPlainNode() does, inlined where it is called. */
    [[gnu::always_inline]] void renderPlainNode (const Context& context)
    {
        // What processAwake does for such a node, without asking what it is not (nor clearing
        // the armed flag, which only a parallel row's operation sets or reads).
        if (clearsMidiFirst && ! midiBuffer->data.isEmpty())
            midiBuffer->clear();

        if (processor.getPlayHead() != context.playHead)
            processor.setPlayHead (context.playHead);

        const auto numChannels = getNumChannelsToHand();

        if (! viewHolds (numChannels, context.numSamples))
            resetView (numChannels, context.numSamples);

        forgetTrackedContents (context);

        if (RenderProbe::get() != nullptr)
        {
            if (! tryProcess (view, *midiBuffer))
                view.clear();

            return;
        }

        processUnderRenderLock (view);
    }

    /** Marks the tracked channels as holding what the processor left there. */
    void forgetTrackedContents (const Context& context) const noexcept
    {
        if (context.channelContents != nullptr)
            for (auto index : trackedChannels)
                context.channelContents[index] = ChannelContent::unknown;
    }

    /** Whether the view handed to the processor still refers to its render channels, with
        this block's length and without the clear flag. */
    bool viewHolds (int numChannels, int numSamples) const noexcept
    {
        if (view.getNumSamples() != numSamples || view.getNumChannels() != numChannels || view.hasBeenCleared())
            return false;

        const auto* const* held = view.getArrayOfReadPointers();

        // One or two channels (nearly every node) without a loop: the first and the last,
        // from the copies kept beside the view (the channel list itself is elsewhere).
        if (numChannels <= 2)
            return numChannels <= 0 || (held[0] == firstChannel && held[numChannels - 1] == lastChannel);

        const auto* const* channels = audioChannels.data();

        for (int channel = 0; channel < numChannels; ++channel)
            if (held[channel] != channels[channel])
                return false;

        return true;
    }

    /** Whether the nested graph's render of this block may be skipped: it would pass the
        block on untouched (asked under its render lock). */
    bool skipsUnchangedBlock (const Context& context) noexcept;

    /** Whether every channel handed to the processor is silent in this block (every sample
        +0.0): known from the walk where it tracks the channel, else looked at (and then
        kept for a tracked channel). */
    bool handsSilence (const Context& context) noexcept;

    /** Runs the processor on the buffer, converting to and from its own precision. The
        caller holds the processor's render lock (see tryProcess). */
    void callProcess (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi);
    [[gnu::always_inline]] void callProcessUnprobed (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi)
    {
        if (borrower != nullptr)
            borrower->lendScratch (scratchLent);

        // The graph's own input and output nodes always work on the sequence that renders.
        if (isGraphIO || processor.isUsingDoublePrecision() == std::is_same_v<FloatType, double>)
            processor.processBlock (buffer, midi);
        else
            callProcessConverted (buffer, midi);

        if (borrower != nullptr)
            borrower->lendScratch (nullptr);
    }

    /** Without a probe timing each call: the processor called under its own render lock
        (what tryProcess does, without the calls in between); the buffer is cleared when
        the lock is busy or the processor suspended. Written out where it is called: the
        lock tried first, and only a taken one let go as the call ends. */
    [[gnu::always_inline]] void processUnderRenderLock (juce::AudioBuffer<FloatType>& buffer)
    {
        auto& lock = *renderLock;

        if (! lock.tryEnter())
        {
            buffer.clear();
            return;
        }

        struct Release
        {
            RenderSpinLock& taken;
            ~Release() { taken.exit(); }
        };

        const Release release { lock };

        if (processor.isSuspended())
            buffer.clear();
        else
            callProcessUnprobed (buffer, *midiBuffer);
    }

    /** The processor of the other precision, on the scratch copy (kept out of the common
        path, which it would otherwise weigh down with its frame). */
    [[gnu::noinline]] void callProcessConverted (juce::AudioBuffer<FloatType>& buffer, juce::MidiBuffer& midi);

    /** The channels the processor is handed: none for one without any. */
    int getNumChannelsToHand() const noexcept
    {
        return processor.getTotalNumInputChannels() == 0 && processor.getTotalNumOutputChannels() == 0
                 ? 0
                 : numAudioChannels;
    }

    /** Points the buffer handed to the processor (a view of its render channels, kept from
        block to block) at those channels again. */
    [[gnu::noinline]] void resetView (int numChannels, int numSamples) noexcept;

    /** The first and last of the channels, kept beside the view (see viewHolds). */
    void keepChannelEnds() noexcept
    {
        firstChannel = audioChannels.empty() ? nullptr : audioChannels.front();
        lastChannel = audioChannels.empty() ? nullptr : audioChannels.back();
    }

    const Node::Ptr node;
    ProcessorGraph::AudioGraphIOProcessor* const graphIO; // the graph's own input or output node, or null
    NodeRenderLock* const guardedNode;                    // the processor as a node with its own render lock, or null
    juce::Array<int> audioChannelsToUse;
    std::vector<int> trackedChannels; // see setTrackedChannels
    std::vector<FloatType*> audioChannels;
    juce::AudioBuffer<OtherFloatType> scratch;
    const int midiBufferToUse;

    // What a node's call reads besides its view, on one cache line (the walk's step holds
    // what it asks before the call).
    alignas (64) RenderSpinLock* const renderLock; // that node's render lock, or null
    juce::AudioProcessor& processor;
    ScratchBorrower* const borrower; // the processor as a borrower of work memory, or null

public:
    /** What the processor is lent around each call: the sequence's set, or null. */
    RenderScratch* scratchLent = nullptr;

private:
    juce::MidiBuffer* midiBuffer = nullptr;
    FloatType* firstChannel = nullptr; // audioChannels' first and last (see keepChannelEnds)
    FloatType* lastChannel = nullptr;
    int numAudioChannels = 0; // audioChannels' size, kept where the walk reads it with the rest
    const bool isGraphIO;
    const bool clearsMidiFirst; // the node's MIDI input is unfed: its buffer starts empty

    /** Found when prepared: a node with its own render lock that is neither the graph's
        input or output, nor a nested graph, nor a parallel row. */
    bool plainNode = false;

    // See nestedGraphIsResting: whether the nested graph's answer holds until a wake, and
    // the wake mark at which it last said it was not resting (when knowsAwakeAtMark).
    bool restingKeptUntilWake = false, knowsAwakeAtMark = false;
    std::uint32_t awakeMark = 0;

    /** The buffer handed to the processor, on lines of its own from here: its head and
        channel list on one, its clear flag on another. */
    alignas (64) juce::AudioBuffer<FloatType> view;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessOp)
};

//==============================================================================
/** A row that runs in parallel with others: armed by the audio thread each block,
    then run either at once on the audio thread or by an idle worker.

    A worker renders into a private copy of the row's channels; the result is copied
    back when the audio thread collects it in time. A result that comes too late is
    dropped, so a late worker never writes channels that the audio thread has moved on
    with: the row leaves the mix for that block along a short ramp from the last sample
    it gave, and fades back in over the same length when it next plays. A run that its
    worker had not even begun is made at the start of the next block, before anything
    the row reads is rewritten, so the row's own signal goes on without a gap.

    Whichever thread runs the row holds the row's render lock for the whole render (a
    late worker too), so the message thread never resizes what the row reads while it
    renders; a row whose lock is busy renders silence for the block.

    A block whose worker has not begun it a quarter of a block after the audio thread
    came to collect it is taken back and run on the audio thread: a worker that the system
    wakes late (a loaded machine, the first job of a fresh thread) costs the row nothing;
    only a worker that is still rendering after the wait leaves the row out.
*/
template <typename FloatType> class GraphRenderSequence<FloatType>::ParallelProcessingOp final : public ProcessingOpBase
{
public:
    ParallelProcessingOp (ProcessOp& owner, int channelCapacity, int blockSize, double sampleRate);

    /** Waits until no worker holds the operation any more. */
    ~ParallelProcessingOp() override;

    /** Audio thread. Waits (up to four durations of the previous block) for a run of the
        previous block that is still going, then for its end, and takes the new block. */
    void arm (juce::AudioBuffer<FloatType>& block, juce::MidiBuffer& midi, FloatType* const* channels) noexcept;

    /** Audio thread, before a block rewrites anything rows read: waits (up to four
        durations of the previous block) for a run that is still going, then for its end;
        a run handed over that its worker has not begun by then is made here, on the copy
        it was handed (its result is not heard). Once it returns, no worker reads anything
        of the row's any more. */
    void settle() noexcept;

    /** Audio thread: runs the armed block here and now, in place. */
    void runHere() noexcept;

    /** Audio thread: copies the armed block aside and hands it to the worker. */
    void handOver (BackgroundAudioThread& worker) noexcept;

    /** Audio thread: takes a handed-over block back and runs it here when its worker has
        not begun it a quarter of a block later; otherwise waits up to the given time for
        the worker. Copies the
        result back; when it is late, the row's channels get the ramp that takes the row
        out of the mix instead. Returns whether the result came in time (always true for
        a block run here). */
    bool collect (double timeoutMilliseconds) noexcept;

    /** The length of the ramps that take a late row out of the mix and back in. */
    static constexpr double bridgeSeconds = 0.005;

    /** Four times the duration of a block of this many samples: how long the audio
        thread waits for a worker. Not rounded: short blocks get their due. */
    static double getWaitMilliseconds (int numSamples, double sampleRate) noexcept;

    /** A quarter of the duration of a block of this many samples: how long the audio
        thread, once it collects a block handed over, lets the worker take it up before
        it runs the block itself. */
    static double getBeginWaitMilliseconds (int numSamples, double sampleRate) noexcept;

    void run() override;

    bool isDone() const noexcept { return done.load(); }

    /** Whether the last hand-over missed its collection. */
    bool wasLate() const noexcept { return late; }

private:
    bool waitUntilDone (double timeoutMilliseconds) const noexcept;

    /** Spins (yielding after a while) until the flag or done is set, or the time is up.
        Returns whether either is set. */
    bool waitUntil (const std::atomic<bool>& flag, double timeoutMilliseconds) const noexcept;
    void process (bool usePrivateCopy);

    /** Runs a handed-over block on the calling thread when its worker has not begun it.
        Returns whether it did. */
    bool takeBackIfNotBegun() noexcept;

    /** Writes the block the mix hears from the row into its channels: what the row gave
        (or nothing, when it is late), faded in after a late block, plus what is left of
        the ramp from the last sample it gave before. */
    void shapeOutput (int channelCount, int numSamples, bool rowPlays) noexcept;

    ProcessOp& owner;
    const int channelCapacity;
    const bool usesMidi;

    FloatType* const* channels = nullptr;
    juce::MidiBuffer* midi = nullptr;

    juce::SpinLock runLock;
    bool runPending = false; // guarded by runLock
    bool onWorker = false;   // guarded by runLock
    bool handedOut = false;  // audio thread only: the armed block went to a worker
    bool late = false;       // audio thread only

    std::atomic<int> numSamples { 0 }, numChannels { 0 };
    std::atomic<double> sampleRate;
    std::atomic<bool> done { false };
    std::atomic<bool> begun { false }; // a worker has taken up the block handed over

    juce::AudioBuffer<FloatType> privateChannels;
    juce::MidiBuffer privateMidi;

    // The ramps around a late block; audio thread only.
    const int bridgeLength;
    std::vector<FloatType> lastHeard, leaveFrom; // per channel
    int leaveDone = 0;                           // samples of the leaving ramp passed
    int returnDone = 0;                          // samples of the fade-in passed
    bool returning = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParallelProcessingOp)
};

} // namespace Quorvex
