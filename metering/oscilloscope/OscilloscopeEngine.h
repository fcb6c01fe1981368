#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <vector>

namespace KT::Oscilloscope
{

class ChannelInfo;
class Processor;

//==============================================================================
/** A recursive mutex with priority inheritance: the audio thread only ever tries it. */
class RecursivePiMutex
{
public:
    RecursivePiMutex();
    ~RecursivePiMutex();

    void lock() noexcept;
    bool tryLock() noexcept;
    void unlock() noexcept;

    struct ScopedLock
    {
        explicit ScopedLock (RecursivePiMutex& m) noexcept : mutex (m) { mutex.lock(); }
        ~ScopedLock() { mutex.unlock(); }
        RecursivePiMutex& mutex;
    };

    struct ScopedTryLock
    {
        explicit ScopedTryLock (RecursivePiMutex& m) noexcept : mutex (m), locked (m.tryLock()) {}
        ~ScopedTryLock()
        {
            if (locked)
                mutex.unlock();
        }
        bool isLocked() const noexcept { return locked; }
        RecursivePiMutex& mutex;
        const bool locked;
    };

private:
    pthread_mutex_t mutex;
    JUCE_DECLARE_NON_COPYABLE (RecursivePiMutex)
};

//==============================================================================
/** The times of one render step, in milliseconds; owned by whoever renders. */
struct RenderTiming
{
    double lastMs = 0.0, deltaMs = 0.0, nowMs = 0.0, totalMs = 0.0;
};

/** What the engine reads of the component it draws for (the display). */
class TraceTarget
{
public:
    virtual ~TraceTarget() = default;

    /** The region traces are drawn and cleared in, in component pixels. Read under the
        engine's image lock. */
    virtual juce::Rectangle<int> getTraceArea() const = 0;

    /** The note fraction of one window when the window follows the tempo. */
    virtual void getTimeSignature (int& numerator, int& denominator) const = 0;
};

//==============================================================================
/** One drawn channel: its sample ring, its column accumulators, its look. Trace k draws
    channel k of the pushed block. */
class ChannelTrace
{
public:
    ChannelTrace (Processor& processor, ChannelInfo& owner);

    /** Starts a new column at the rest value (after a clear). */
    void resetColumn() noexcept;

    float columnStartPhase = 0.0f;
    Processor& processor;
    ChannelInfo& owner;

    // Amplitude envelope: instant attack, linear release over rampSamples.
    float envelopeCurrent = 0.0f, envelopeTarget = 0.0f;
    int envelopeStepsLeft = 0;
    float envelopeIncrement = 0.0f;
    int rampSamples = 0;
    std::atomic<float> rampLengthSeconds { 0.005f };
    double sampleRate = 0.0;

    std::vector<float> samples;
    juce::Rectangle<int> area, requestedArea;

    float columnMin = 0.0f, columnMax = 0.0f, columnFirst = 0.0f;
    float envelopeMin = 0.0f, envelopeMax = 0.0f;
    int lastColumn = 0;

    std::atomic<juce::uint32> colour { 0 };
    juce::NormalisableRange<float> dbRange { -100.0f, 12.0f, 1.0f };
    std::atomic<float> lineThickness { 1.0f };
    std::atomic<float> restValue { 0.0f };
    std::atomic<bool> drawZeroLine { true }, drawZeroCrossings { true }, absolute { false };

    /** Brings the envelope to rest at its target. */
    void settleEnvelope() noexcept;

    JUCE_DECLARE_NON_COPYABLE (ChannelTrace)
};

//==============================================================================
/**
    The sample FIFO with its transport stamps, the traces and the off-screen image the
    traces are drawn into, a strip at a time.

    Threads:
    - pushSamples is the only audio-thread call: one try of the channel lock, copies into
      the rings, no allocation; a busy lock drops the block.
    - Everything else runs on the message thread: rendering, layout, areas, resizes, the
      recreation of the FIFO and rings (the processor marshals its preparation here).
    - Lock order where both are taken: the channel lock, then the image lock.
*/
class ChannelInfo : public juce::ComponentListener, public juce::Thread
{
public:
    explicit ChannelInfo (Processor& owner);
    ~ChannelInfo() override;

    /** Only what a render step reads of a block's play head. */
    struct SampleStamp
    {
        bool hasPosition = false, sync = false;
        bool playing = false, recording = false;
        bool hasTempo = false, hasTimeSignature = false;
        int numerator = 4, denominator = 4;
        double bpm = 0.0;
    };

    void setChannelLayout (int channelsPerInput, int numInputs);
    void setChannelArea (const juce::Rectangle<int>& area, int index);
    void setAmpRampLength (float seconds);

    /** Audio thread: copies the channels into the rings, or drops the block when the
        channel lock is busy. Never allocates or waits. */
    void pushSamples (const float* const* channels, int numChannels, int numSamples,
                      juce::AudioPlayHead* playHead) noexcept;

    /** One render step at the current time (message thread). */
    void renderTraces (RenderTiming& timing);
    /** One render step at a given time in milliseconds (message thread). */
    void renderTraces (RenderTiming& timing, double nowMs);

    void resizeBuffers();
    void resizeImage();
    void clearImage();
    void clearRegion (juce::Graphics& g, juce::Rectangle<int> area);
    void paintZeroLine (ChannelTrace& trace);

    /** Clears the image and restarts every trace's column with its zero line. */
    void resetTraces();

    /** Attaches the display (or detaches with null): under the channel lock it becomes
        the target, this listens to it, and the buffers (and the image, when it has a
        size) are made again. */
    void setTarget (juce::Component* component, TraceTarget* targetInfo);

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void run() override;

    //==============================================================================
    struct Sweep
    {
        int holdAtEnd = 0;
        float sampleRateF = 0.0f, beatsPerSample = 0.0f, increment = 0.0f;
        float phase = 0.0f, stepStartPhase = 0.0f;
        bool needsClear = false, transportRunning = false;
    };

    Processor& processor;
    juce::Component* target = nullptr;
    TraceTarget* targetInfo = nullptr;
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };
    std::atomic<int> minReadySamples { 1024 };
    std::unique_ptr<juce::AbstractFifo> fifo;
    std::atomic<bool> dataPushed { false };
    RecursivePiMutex channelLock;
    int pendingSyncIndex = 0;
    Sweep sweep;
    juce::Image image;
    float remainingFraction = 1.0f;
    int endColumn = 0;
    std::atomic<int> oversampling { 1 };
    std::atomic<int> displayMode { 0 };
    std::vector<SampleStamp> stamps;
    juce::OwnedArray<ChannelTrace> traces;
    /** The layout; read by the block assembly on the audio thread. */
    std::atomic<int> channelsPerInput { 2 }, numInputs { 1 }, numTraces { 2 };
    int targetWidth = 0;
    std::atomic<bool> areaChanged { false };
    const double defaultBpm = 120.0;
    std::atomic<double> displayTimeSeconds { 2.0 };
    RecursivePiMutex imageLock;

    /** The last transport a render step saw. */
    bool hasLastPosition = false;
    SampleStamp lastPosition;

    /** The engine's factor, at least 1. */
    int getOversampling() const noexcept { return juce::jmax (1, oversampling.load()); }

private:
    struct Region
    {
        int start = 0, size = 0;
    };

    juce::Rectangle<int> readTraceArea();
    juce::Rectangle<int> scaled (juce::Rectangle<int> area) const;
    void updateTransport (const SampleStamp& position);
    void drawStep (int n, Region r1, Region r2, juce::Rectangle<int> area, juce::Graphics& g);
    void drawTrace (ChannelTrace& trace, juce::Graphics& g, int n, Region r1, Region r2);
    void drawSample (ChannelTrace& trace, juce::Graphics& g, float x, float& localPhase);

    JUCE_DECLARE_NON_COPYABLE (ChannelInfo)
};

//==============================================================================
/**
    The block assembly of an oscilloscope and its ChannelInfo. Blocks of all inputs of one
    audio block are assembled in the buffer (guarded by bufferLock, which the audio thread
    only tries) and pushed to the ChannelInfo at once.

    prepareToPlay may come from any thread: the assembly buffer is sized where it is called
    (under bufferLock), the FIFO, stamps and rings that the render step reads on the
    message thread are made again on the message thread.
*/
class Processor : public juce::AudioProcessorListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** The channel layout or the preparation changed. */
        virtual void channelLayoutChanged() = 0;
    };

    Processor();
    ~Processor() override;

    void prepareToPlay (double sampleRate, int blockSize);

    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    void notifyChannelLayoutChanged()
    {
        listeners.call ([] (Listener& l) { l.channelLayoutChanged(); });
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::ListenerList<Listener> listeners;
    juce::SpinLock bufferLock;
    juce::AudioBuffer<float> buffer;
    std::vector<float*> channelPointers;
    int pendingChannels = 0, pendingSamples = 0;
    bool collecting = false, copied = false;
    ChannelInfo channelInfo { *this };
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int> blockSize { 0 };

private:
    /** The ChannelInfo's part of a preparation (message thread). */
    void prepareChannelInfo (double sampleRate, int blockSize);

    JUCE_DECLARE_WEAK_REFERENCEABLE (Processor)
    JUCE_DECLARE_NON_COPYABLE (Processor)
};

} // namespace KT::Oscilloscope
