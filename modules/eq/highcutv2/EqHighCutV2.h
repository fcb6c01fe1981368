#pragma once

#include "modules/eq/cutv2/CutV2Module.h"

#include <memory>

namespace Quorvex::CppFx::EqHighCutV2
{

using namespace CutV2;

extern const CppModuleParameterRow parameterRows[numParameters];

/** "Eq High Cut V2": the steep cut as a high cut (low-pass sections). */
class Processor final : public HighCutModule
{
public:
    Processor();
};

/** The module registry's creator of this type: a new module with its initial values. */
std::unique_ptr<CppModuleProcessor> createProcessor();

} // namespace Quorvex::CppFx::EqHighCutV2
