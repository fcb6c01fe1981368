/*
 * Builds the bindings in two phases, add and then finalise, and records their changes in a bit set
 * whose bit numbers are the bindings' sorted positions. A change writes the value, then the bit,
 * then the flag, while takeChanges in the header goes the opposite way, so a bit it takes has its
 * value already stored. The bindings, the index table and the words must agree on positions, so
 * another add calls for another finalise.
 */
#include "module-host/ModuleParameterBindings.h"

#include <algorithm>

namespace Quorvex::FxRack
{

void ModuleParameterBindings::clear()
{
    bindings.clear();
    indexTable.clear();
    words.reset();
    numWords = 0;
    anyChanged = false;
}

void ModuleParameterBindings::add (int moduleIndex, int order, int hostIndex, juce::RangedAudioParameter& parameter,
                                   float triggerValue, bool affectsLatency, bool isTrigger)
{
    auto binding = std::make_unique<Binding>();
    binding->moduleIndex = moduleIndex;
    binding->order = order;
    binding->hostIndex = hostIndex;
    binding->parameter = &parameter;
    binding->plainValue = currentPlainValue (parameter);
    binding->triggerValue = triggerValue;
    binding->affectsLatency = affectsLatency;
    binding->isTrigger = isTrigger;
    bindings.push_back (std::move (binding));
}

void ModuleParameterBindings::finalise (int numHostParameters)
{
    // Bindings of equal order keep the sequence they were added in. From here on a position serves
    // as both table entry and bit number, so nothing may reorder the list.
    std::stable_sort (bindings.begin(), bindings.end(),
                      [] (const auto& a, const auto& b) { return a->order < b->order; });

    // -1 stands for a host parameter without a binding; it fails the range check in
    // findForHostIndex, which then returns null.
    indexTable.assign ((size_t) juce::jmax (0, numHostParameters), -1);

    for (size_t position = 0; position < bindings.size(); ++position)
    {
        const auto hostIndex = bindings[position]->hostIndex;

        if (juce::isPositiveAndBelow (hostIndex, (int) indexTable.size()))
            indexTable[(size_t) hostIndex] = (int) position;
    }

    // Rounded up to whole words: 64 bindings give 127 / 64 = 1 word, 65 give 128 / 64 = 2.
    numWords = (int) ((bindings.size() + 63) / 64);
    words.reset (numWords > 0 ? new std::atomic<std::uint64_t>[(size_t) numWords] : nullptr);

    // Stored one by one because, before C++20, a default-initialised atomic has no definite value.
    for (int w = 0; w < numWords; ++w)
        words[(size_t) w] = 0;

    anyChanged = false;
}

ModuleParameterBindings::Binding* ModuleParameterBindings::findForHostIndex (int hostIndex) const noexcept
{
    if (! juce::isPositiveAndBelow (hostIndex, (int) indexTable.size()))
        return nullptr;

    const auto position = indexTable[(size_t) hostIndex];

    if (! juce::isPositiveAndBelow (position, (int) bindings.size()))
        return nullptr;

    auto* binding = bindings[(size_t) position].get();

    if (binding == nullptr || binding->parameter == nullptr || binding->hostIndex != hostIndex)
        return nullptr;

    return binding;
}

ModuleParameterBindings::Binding* ModuleParameterBindings::markChanged (int hostIndex, float normalisedValue) noexcept
{
    auto* binding = findForHostIndex (hostIndex);

    if (binding == nullptr)
        return nullptr;

    // Stored before the bit is set: takeChanges clears the bits first and loads the value after,
    // so a change that arrives in between is either read at once or leaves its bit for the next
    // take.
    binding->plainValue = binding->parameter->convertFrom0to1 (normalisedValue);

    // Latched apart from the value, so a press and release (1, then 0) between two blocks still
    // sends the trigger value, followed by the released one.
    if (binding->isTrigger && normalisedValue >= 0.5f)
        binding->triggered = true;

    setBit ((size_t) indexTable[(size_t) hostIndex]);
    return binding;
}

void ModuleParameterBindings::markAllChanged() noexcept
{
    for (size_t position = 0; position < bindings.size(); ++position)
    {
        auto& binding = *bindings[position];

        if (binding.parameter == nullptr || binding.moduleIndex < 0)
            continue;

        binding.plainValue = currentPlainValue (*binding.parameter);
        setBit (position);
    }
}

std::vector<float> ModuleParameterBindings::getCurrentValues() const
{
    std::vector<float> values (bindings.size(), 0.0f);

    for (size_t position = 0; position < bindings.size(); ++position)
        if (bindings[position]->parameter != nullptr)
            values[position] = currentPlainValue (*bindings[position]->parameter);

    return values;
}

ModuleParameterBindings::Queue ModuleParameterBindings::copyQueue() const
{
    Queue queue;
    queue.anyChanged = anyChanged.load();

    for (int w = 0; w < numWords; ++w)
        queue.words.push_back (words[(size_t) w].load());

    for (const auto& binding : bindings)
        queue.plainValues.push_back (binding->plainValue.load());

    return queue;
}

void ModuleParameterBindings::restoreQueue (const Queue& queue) noexcept
{
    // Stops at the shorter of the two lists, so a queue copied with another number of bindings
    // writes nothing out of range.
    for (size_t position = 0; position < bindings.size() && position < queue.plainValues.size(); ++position)
        bindings[position]->plainValue = queue.plainValues[position];

    for (int w = 0; w < numWords && (size_t) w < queue.words.size(); ++w)
        words[(size_t) w] = queue.words[(size_t) w];

    anyChanged = queue.anyChanged;
}

void ModuleParameterBindings::setBit (size_t position) noexcept
{
    // Position 70, for example, is bit 6 of word 1.
    const auto word = position / 64;

    if (words == nullptr || word >= (size_t) numWords)
        return;

    // An atomic OR keeps the bits other threads set in the same word. The flag follows the bit
    // because takeChanges clears the flag before it reads the words: the other way round, it could
    // take the flag, miss the bit and leave the change waiting until a later one raises the flag
    // again.
    words[word].fetch_or (std::uint64_t (1) << (position % 64));
    anyChanged = true;
}

} // namespace Quorvex::FxRack
