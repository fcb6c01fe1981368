#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace Quorvex
{

/** The plug-in's parameters as the control ports of its LV2.

    JUCE's LV2 client describes parameters as patch properties, which a host learns values of
    only from the plug-in's messages; Ardour reads no such message and shows 0 for every one.
    Control ports are what every LV2 host shows and automates: the host owns their values
    (their defaults from the description, then its own changes and what it saved), and the
    plug-in follows them. The LV2 entry (shell/Lv2Entry.cpp) adds them behind the client's own
    ports and hands them here.

    - A host's change of a port reaches its parameter before the next block (a port that
      keeps its value changes nothing, so what the plug-in set stays).
    - A change the plug-in makes itself (its editor, a state or preset it loads) goes back to
      the host through the plug-in's LV2 UI, which may write the host's ports: while the UI is
      open, each value a port lacks is written once, and the host's echo of that write is not
      taken for a change of its own (a value the editor moved on meanwhile is kept).
    - What the host sets before the first block after an activation is what the instance
      starts with, not a change. JUCE's client prepares the processor as the host makes the
      instance, before the host has set anything; the host then restores a state and writes
      the ports (jalv with values given; Ardour reloading a session restores the state after
      a first activation, then activates again) and activates it, or writes the ports only
      with its first run (JUCE's own LV2 hosting). At an activation, and at the first block
      after it in a render offline, a processor whose settings are no longer those it was
      prepared with is prepared again with them, as a VST3 host's settings made before it
      prepares the plug-in are: no ramp, fade or late row from the old settings. Prepared
      again at an activation, the rack plays its processed sound from the first block in
      real time too, as it does offline. (In real time a block cannot prepare anything:
      values that first arrive with it play as the host's first change, while the rack
      starts on its delayed input.)

    Port k is parameter k of parametersWithPorts(), at index firstPortIndex() + k. */
class Lv2ControlPorts
{
public:
    /** The parameters that get a port, in order: every ranged parameter of the processor but
        its bypass, which the host drives through its own lv2:enabled port. */
    static juce::Array<juce::RangedAudioParameter*> parametersWithPorts (juce::AudioProcessor& processor);

    /** The index of the first control port: after JUCE's client's own ports (its audio ports,
        the atom input and output, latency, free-wheeling and enabled). */
    static int firstPortIndex (const juce::AudioProcessor& processor);

    /** The port's symbol: the parameter's id, made a C identifier. */
    static juce::String symbolFor (const juce::RangedAudioParameter& parameter);

    /** The plug-in's factory notes each processor it makes as an LV2; the LV2 entry takes the
        one the client made while it instantiated (on the same thread). */
    static void noteCreatedProcessor (juce::AudioProcessor& processor) noexcept;
    static juce::AudioProcessor* takeCreatedProcessor() noexcept;

    explicit Lv2ControlPorts (juce::AudioProcessor& processor);
    ~Lv2ControlPorts();

    int getNumPorts() const noexcept { return (int) ports.size(); }

    /** Takes the buffer of the port with this LV2 index; false when it is not one of these. */
    bool connect (int portIndex, float* data) noexcept;

    /** Before each block, on the audio thread: the host's changes of the ports, to the
        parameters. Allocates nothing and takes no lock of its own (a parameter's listeners
        are told, as they are by any host's change). */
    void applyHostChanges() noexcept;

    /** After each preparation of the processor: the settings it was prepared with. Not on
        the audio thread. */
    void notePrepared();

    /** The host activates the instance (not on the audio thread): the host's ports go to
        the parameters, and a processor whose settings differ from those it was prepared
        with is prepared again with them, to play them from its first block. */
    void activate();

    /** Before each block, on the audio thread: applyHostChanges(). At the first block after
        an activation, a render offline (the host's free-wheeling port on) whose settings
        differ from those the processor was prepared with prepares it again first, as its
        host prepares a VST3 after it said it renders offline (offline a block may wait). In
        real time nothing is prepared, allocated or locked here. */
    void beforeBlock (bool offline);

    /** Whether the parameters hold other values than the processor was prepared with. */
    bool differsFromPreparation() const noexcept;

    /** From the plug-in's UI, on its thread: writes (port index, plain value) for each
        parameter whose value the host's port lacks, one write a port at a time. */
    void reportPluginChanges (const std::function<void (int portIndex, float value)>& write);

    /** Idle calls after which a write the host never echoed counts as lost. */
    static constexpr int echoPatience = 200;

private:
    struct Port
    {
        juce::RangedAudioParameter* parameter = nullptr;
        float* data = nullptr;
        std::atomic<float> seen { 0.0f }; // the host's value, as the last block found it
        std::atomic<bool> echoPending { false };
        std::atomic<float> echo { 0.0f }; // the value written through the UI, until the port shows it
        int echoAge = 0;                  // UI thread only
        float prepared = 0.0f;            // the parameter's value at the last preparation
    };

    void prepareAgain();

    float plainValueOf (const Port& port) const noexcept;
    static bool sameValue (const juce::RangedAudioParameter& parameter, float a, float b) noexcept;

    juce::AudioProcessor& processor;
    int first = 0;
    std::vector<std::unique_ptr<Port>> ports;

    // Set by an activation, cleared by the first block after it. A host never activates and
    // runs the instance at once: the two threads never meet here.
    std::atomic<bool> startPending { false };

    JUCE_DECLARE_NON_COPYABLE (Lv2ControlPorts)
};

} // namespace Quorvex
