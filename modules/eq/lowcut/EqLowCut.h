#pragma once

#include "modules/eq/cutfilter/CutFilterModule.h"

#include <memory>

namespace Quorvex::CppFx::EqLowCut
{

using namespace CutFilter;

extern const CppModuleParameterRow parameterRows[numParameters];

/** The first-generation low cut: the cut filter's high-pass, so that opening the cut on
    running audio (say from 500 Hz to 20 Hz) brings no low thump of its own. Denormals are
    flushed while a block runs.
*/
class Processor final : public HighPassModule
{
public:
    Processor() noexcept;
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqLowCut
