#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvex::FxRack
{

/** The link between a module node's host parameters and its module's parameters, and
    the lock-free hand-over of their changes to the thread that processes the module.

    A change (any thread) stores the binding's plain value, sets the binding's bit in a
    set of 64-bit words and then an any-changed flag. The processing thread takes the
    flag, then each word, and sends every binding whose bit it took, lowest position
    first: each change reaches the module once, with the latest value, and the module
    is never called from the changing thread.
*/
class ModuleParameterBindings
{
public:
    struct Binding
    {
        int moduleIndex = -1;                            // the module's parameter index
        int order = 0;                                   // the info record's order; bindings are sorted by it
        int hostIndex = -1;                              // position in the node's parameter list
        juce::RangedAudioParameter* parameter = nullptr; // not owned
        std::atomic<float> plainValue { 0.0f };
        std::atomic<bool> triggered { false };
        std::atomic<bool> reservationPending { false }; // sizing for plainValue waits for the message thread
        float triggerValue = 0.0f;                      // the record's maximum
        bool affectsLatency = false;
        bool isTrigger = false;
    };

    ModuleParameterBindings() = default;

    /** Removes every binding, the index table and the bit set. */
    void clear();

    /** Appends a binding; its plain value starts as the parameter's current value. */
    void add (int moduleIndex, int order, int hostIndex, juce::RangedAudioParameter& parameter, float triggerValue,
              bool affectsLatency, bool isTrigger);

    /** Sorts the bindings by order, builds the table from host parameter index to binding
        (one entry per host parameter) and allocates a cleared bit set. Call once after the
        last add. */
    void finalise (int numHostParameters);

    int size() const noexcept { return (int) bindings.size(); }
    const Binding& operator[] (int position) const { return *bindings[(size_t) position]; }

    /** The binding of a host parameter index, or null when there is none or it does not
        belong to that index. */
    Binding* findForHostIndex (int hostIndex) const noexcept;

    /** Records a change of a host parameter (normalised value) and queues its binding.
        Any thread; returns the binding, or null when the index has none. */
    Binding* markChanged (int hostIndex, float normalisedValue) noexcept;

    /** Queues every binding with its parameter's current value, as if each had changed. */
    void markAllChanged() noexcept;

    /** Whether a change waits to be taken. */
    bool hasPendingChanges() const noexcept { return anyChanged.load(); }

    /** Takes every queued change and calls send (moduleIndex, value) for it: a triggered
        binding sends its trigger value first, then its plain value when that differs.
        Returns true when at least one change was taken. Lock-free and allocation-free. */
    template <typename SendFunction> bool takeChanges (SendFunction&& send) noexcept
    {
        // Read before it is cleared: a block with nothing queued (most blocks) stores nothing.
        if (! anyChanged.load() || ! anyChanged.exchange (false) || words == nullptr)
            return false;

        auto taken = false;

        for (int w = 0; w < numWords; ++w)
        {
            auto bits = words[(size_t) w].exchange (0);

            while (bits != 0)
            {
                const auto bit = countTrailingZeros (bits);
                bits &= bits - 1;
                taken = true;

                const auto position = (size_t) w * 64 + (size_t) bit;

                if (position >= bindings.size())
                    continue;

                auto& binding = *bindings[position];
                const auto value = binding.plainValue.load();

                if (binding.triggered.exchange (false))
                {
                    send (binding.moduleIndex, binding.triggerValue);

                    if (binding.triggerValue != value)
                        send (binding.moduleIndex, value);
                }
                else
                {
                    send (binding.moduleIndex, value);
                }
            }
        }

        return taken;
    }

    /** Calls reserve (moduleIndex, value) with the current value of every binding whose
        reservation was pending, and clears it. */
    template <typename ReserveFunction> void takeReservations (ReserveFunction&& reserve)
    {
        for (auto& binding : bindings)
            if (binding->reservationPending.exchange (false) && binding->moduleIndex >= 0)
                reserve (binding->moduleIndex, binding->plainValue.load());
    }

    /** Drops every queued change, then sends every binding's current host value in
        binding order (or, with `values`, the value of its position there). Only where
        nothing processes the module at the same time. */
    template <typename SendFunction> void pushAll (SendFunction&& send, const std::vector<float>* values = nullptr)
    {
        anyChanged = false;

        for (int w = 0; w < numWords; ++w)
            words[(size_t) w] = 0;

        for (size_t position = 0; position < bindings.size(); ++position)
        {
            auto& binding = bindings[position];

            if (binding->parameter == nullptr || binding->moduleIndex < 0)
                continue;

            const auto value = valueAt (position, values);
            binding->plainValue = value;
            send (binding->moduleIndex, value);
        }
    }

    /** The current host value of every binding, by position. */
    std::vector<float> getCurrentValues() const;

    /** The value of the binding at the position: from `values` when given (and long
        enough), else its parameter's current host value. */
    float valueAt (size_t position, const std::vector<float>* values) const noexcept
    {
        if (values != nullptr && position < values->size())
            return (*values)[position];

        return currentPlainValue (*bindings[position]->parameter);
    }

    /** The queued changes: which bindings, and the values they carry. */
    struct Queue
    {
        std::vector<std::uint64_t> words;
        std::vector<float> plainValues;
        bool anyChanged = false;
    };

    /** A copy of the queue (allocates), and the queue put back as it was copied. Only where
        nothing takes changes at the same time. */
    Queue copyQueue() const;
    void restoreQueue (const Queue& queue) noexcept;

    /** Calls f (binding) for every binding the queue holds. */
    template <typename Function> void forEachQueued (const Queue& queue, Function&& f) const
    {
        for (size_t position = 0; position < bindings.size(); ++position)
            if (position / 64 < queue.words.size()
                && (queue.words[position / 64] & (std::uint64_t (1) << (position % 64))) != 0)
                f (*bindings[position]);
    }

    static float currentPlainValue (const juce::RangedAudioParameter& parameter) noexcept
    {
        return parameter.convertFrom0to1 (parameter.getValue());
    }

private:
    void setBit (size_t position) noexcept;

    static int countTrailingZeros (std::uint64_t bits) noexcept { return __builtin_ctzll (bits); }

    // Asked before every block (hasPendingChanges): first, so that an owner can keep it
    // in one cache line with what it reads beside it.
    std::atomic<bool> anyChanged { false };
    int numWords = 0;
    std::vector<std::unique_ptr<Binding>> bindings;
    std::vector<int> indexTable;
    std::unique_ptr<std::atomic<std::uint64_t>[]> words;

    JUCE_DECLARE_NON_COPYABLE (ModuleParameterBindings)
};

} // namespace Quorvex::FxRack
