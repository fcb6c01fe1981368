/*
 * Answers the host's questions about a module from data fixed at construction, so none of these
 * calls depends on the module being prepared or changes its state. Parameter queries go through
 * the table's range-checked row lookup, and a null row becomes a false or empty result.
 */
#include "modules/api/TableModule.h"

#include "data/ModuleDescriptions.h"
#include "modules/api/ModuleSkeleton.h"

namespace Quorvex::CppFx
{

// The table rows and oversampling factors are referenced, not copied, so both arrays must outlive
// the module. A null factor array or a count of 0 or less becomes the empty choice, so a positive
// count later guarantees a usable array.
TableModule::TableModule (const ModuleIdentity& identity, ParameterTable parameters, const ChannelLayout& layout,
                          const OversamplingChoices& oversampling) noexcept
    : moduleIdentity (identity),
      parameterTable (parameters),
      channelLayout (layout),
      oversamplingChoices (oversampling.factors != nullptr && oversampling.numFactors > 0 ? oversampling
                                                                                          : OversamplingChoices {})
{
    descriptionJson = BuiltInData::getModuleDescription (moduleIdentity.typeId, descriptionJsonLength);
}

const char* TableModule::getTypeId() const { return moduleIdentity.typeId; }
const char* TableModule::getName() const { return moduleIdentity.name; }
const char* TableModule::getCategory() const { return moduleIdentity.category; }

int TableModule::getNumInputChannels() const { return channelLayout.numInputs; }
int TableModule::getNumOutputChannels() const { return channelLayout.numOutputs; }

bool TableModule::hasSidechainInput() const { return channelLayout.hasSidechain; }
int TableModule::getSidechainLeftChannel() const { return channelLayout.sidechainLeft; }
int TableModule::getSidechainRightChannel() const { return channelLayout.sidechainRight; }

bool TableModule::supportsOversampling() const { return oversamplingChoices.numFactors > 0; }
int TableModule::getNumOversamplingFactors() const { return oversamplingChoices.numFactors; }

int TableModule::getOversamplingFactor (int index) const
{
    // With the standard factors, index 3 gives 16, while -1 and 4 give 1, the host rate.
    return index >= 0 && index < oversamplingChoices.numFactors ? oversamplingChoices.factors[index] : 1;
}

int TableModule::getNumParameters() const { return parameterTable.getNumRows(); }

bool TableModule::getParameterInfo (int index, CppModuleParameterInfo* info) const
{
    const auto* row = parameterTable.getRow (index);

    if (row == nullptr || info == nullptr)
        return false;

    copyParameterInfo (info, row);
    return true;
}

std::optional<double> TableModule::snapParameterValue (int index, float value) const noexcept
{
    // For a range of 0 to 10 in steps of 4, 9 snaps to 8 but 10 stays 10.
    if (const auto* row = parameterTable.getRow (index))
        return clampAndSnapParameter (value, *row);

    return std::nullopt;
}

} // namespace Quorvex::CppFx
