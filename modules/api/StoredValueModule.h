#pragma once

#include "modules/api/ModuleSkeleton.h"
#include "modules/api/TableModule.h"

#include <algorithm>
#include <cmath>

namespace Quorvex::CppFx
{

/** The lifecycle most effect modules share, on top of their table: a stored value per
    parameter row, and a running state that is initialised at the prepared rate, again
    after a reset.

    - Stored values start at their rows' defaults. `setParameter` clamps and snaps the
      value to its row (see `clampAndSnapParameter`; an infinite value clamps to the end of
      the range it points to; an index out of range, or a value that is not a number, which
      has no place in the range, is ignored), stores it, then tells the module through
      `parameterChanged`, with the value it replaced.
    - `prepare` keeps the rate (0 or less means 44,100) and the largest block (at least 1)
      and initialises the module: `initialise` sets its running state up for
      `sampleRate`, with `initialised` false while it runs.
    - `reset` leaves the running state stale (`initialised` false); the module's
      processing calls `initialiseIfNeeded` first, which initialises again at the
      prepared rate (44,100 before the first prepare). A module that never needs it
      simply does not call it.

    Thread rules as for every module: `prepare` and `reset` never overlap processing;
    `setParameter`, `parameterChanged` and `initialiseIfNeeded` run on the audio thread
    and must not allocate, lock or wait.
*/
template <int numParameters> class StoredValueModule : public TableModule
{
public:
    /** The table must have `numParameters` rows. */
    StoredValueModule (const ModuleIdentity& identity, ParameterTable parameters, const ChannelLayout& layout = {},
                       const OversamplingChoices& oversampling = {}) noexcept
        : TableModule (identity, parameters, layout, oversampling)
    {
        jassert (parameters.getNumRows() == numParameters);

        for (int i = 0; i < numParameters; ++i)
            values[i] = parameters.getRow (i) != nullptr ? parameters.getRow (i)->defaultValue : 0.0;
    }

    void prepare (double newSampleRate, int newMaximumBlockSize) override
    {
        sampleRate = sanitiseSampleRate (newSampleRate);
        maximumBlockSize = std::max (newMaximumBlockSize, 1);
        runInitialise();
    }

    void reset() override { initialised = false; }

    void setParameter (int index, float value) override
    {
        if (index < 0 || index >= numParameters || std::isnan (value))
            return;

        const auto previous = values[index];
        values[index] = clampAndSnapParameter (value, *getParameterRow (index));
        parameterChanged (index, values[index], previous);
    }

    /** The stored value of a parameter (clamped and snapped); 0 for an index out of range. */
    double getStoredValue (int index) const noexcept
    {
        return index >= 0 && index < numParameters ? values[index] : 0.0;
    }

    /** The rate the running state is (or will be) set up for. */
    double getSampleRate() const noexcept { return sampleRate; }

    /** Whether the running state is set up: after `prepare`, not after `reset`. */
    bool isInitialised() const noexcept { return initialised; }

protected:
    /** Sets the running state up for `sampleRate`, from the stored values. */
    virtual void initialise() = 0;

    /** A value was stored (clamped and snapped) in place of `previous`, which may be the
        same. Does nothing unless a module needs it.
    */
    virtual void parameterChanged (int /*index*/, double /*value*/, double /*previous*/) {}

    /** Initialises at the prepared rate when the running state is stale; a block size
        given (above 0) then becomes the largest block.
    */
    void initialiseIfNeeded (int blockSize = 0)
    {
        if (initialised)
            return;

        if (blockSize > 0)
            maximumBlockSize = blockSize;

        runInitialise();
    }

    double values[numParameters];
    double sampleRate = defaultModuleSampleRate;
    int maximumBlockSize = 1;
    bool initialised = false;

private:
    void runInitialise()
    {
        initialised = false;
        initialise();
        initialised = true;
    }
};

} // namespace Quorvex::CppFx
