#include "macros/AggregateGainReductionParameter.h"
#include "core/Identifiers.h"
#include "macros/RackNodeHelpers.h"

#include "module-host/GainReductionParameter.h"

#include <thread>

namespace Quorvex::FxRack
{

AggregateGainReductionParameter::AggregateGainReductionParameter() : GainReductionSourceHolder (nullptr, nullptr) {}

AggregateGainReductionParameter::AggregateGainReductionParameter (GainReductionParameterManager& managerToUse)
    : GainReductionSourceHolder (nullptr, nullptr)
{
    meter.setNumChannels (1);
    learnFrom (managerToUse);
    pollTick.start();
}

AggregateGainReductionParameter::~AggregateGainReductionParameter()
{
    pollTick.stop();
    cancelPendingUpdate();

    if (auto* m = manager.get())
        m->removeListener (this);

    masterReference.clear();
    manager = nullptr;
}

void AggregateGainReductionParameter::learnFrom (GainReductionParameterManager& newManager)
{
    if (auto* previous = manager.get(); previous != nullptr && previous != &newManager)
        previous->removeListener (this);

    manager = &newManager;
    newManager.addListener (this);

    for (auto& [parameter, module] : newManager.modulesByParameter)
    {
        gainReductionParameterAdded (*parameter);
        gainReductionValueChanged (*parameter, module);
    }

    triggerAsyncUpdate();
}

//==============================================================================
void AggregateGainReductionParameter::setValue (float newValue)
{
    if (value.load() != newValue)
        value.store (newValue);
}

juce::String AggregateGainReductionParameter::getName (int maximumStringLength) const
{
    // Cut to the length the host asks for, as every parameter's name is.
    return juce::String ("Aggregate Gain Reduction").substring (0, maximumStringLength);
}

juce::String AggregateGainReductionParameter::getText (float v, int maximumStringLength) const
{
    // Same reading as the modules' own read-outs: the reduction 1 - v in decibels ("0.00"
    // for none, "-6.02" for half the level). Read as 20 log10 (v), the value itself, no
    // reduction would show "-100.00" and 20 dB of it "-0.92".
    return juce::String (KT::GainReductionParameter::valueToDecibels (v), 2).substring (0, maximumStringLength);
}

//==============================================================================
void AggregateGainReductionParameter::requestUpdate() noexcept
{
    // Posting a message locks the message queue (and so does asking the message manager
    // which thread it runs on), so only the thread that built the read-out posts.
    if (std::this_thread::get_id() == messageThread)
        triggerAsyncUpdate();
    else
        updateDue = true;
}

void AggregateGainReductionParameter::pollPendingWork()
{
    updatePendingValue();

    if (! publishedSinceTick)
        pushGain (1.0 - (double) value.load());

    publishedSinceTick = false;
}

void AggregateGainReductionParameter::updatePendingValue()
{
    if (updateDue.exchange (false))
    {
        cancelPendingUpdate();
        handleAsyncUpdate();
        return;
    }

    handleUpdateNowIfNeeded();
}

void AggregateGainReductionParameter::handleAsyncUpdate()
{
    auto* m = manager.get();

    if (m == nullptr)
        return;

    double product = 1.0;

    for (auto& [parameter, module] : m->modulesByParameter)
    {
        // A module is left out while its row, or a row around it, is switched off, or
        // while it is bypassed or switched off itself.
        if (module != nullptr)
            if (const auto* row = module->getRow();
                (row != nullptr && isBypassedInChain (*row)) || module->countsAsBypassed())
                continue;

        if (parameter == nullptr || m->isExcludedFromAggregation (parameter))
            continue;

        product *= juce::jlimit (0.0, 1.0, 1.0 - (double) parameter->getValue());
    }

    setValueAndPublish ((float) (1.0 - product));
}

void AggregateGainReductionParameter::setValueAndPublish (float newValue)
{
    const auto v = juce::jlimit (0.0f, 1.0f, newValue);

    if (getParameterIndex() >= 0)
    {
        beginChangeGesture();
        setValueNotifyingHost (v);
        endChangeGesture();
    }
    else
    {
        setValue (v);
    }

    pushGain (1.0 - (double) v);
    publishedSinceTick = true;
}

void AggregateGainReductionParameter::registerPlotSource (CanvasStateInterface& state)
{
    canvasState = &state;
    registerSource (Ids::PlotSources::aggregateGainReduction.toString());
}

void AggregateGainReductionParameter::updateSource()
{
    setSourceName ("Aggregate");
    GainReductionSourceHolder::updateSource();
}

} // namespace Quorvex::FxRack
