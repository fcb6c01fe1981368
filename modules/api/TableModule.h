#pragma once

#include "core/ModuleTypes.h"
#include "modules/api/CppModuleProcessor.h"

#include <optional>

namespace Quorvex::CppFx
{

/** The channels a module processes. By default a stereo pair in and out, no sidechain. */
struct ChannelLayout
{
    int numInputs = 2;
    int numOutputs = 2;
    bool hasSidechain = false;
    int sidechainLeft = -1;
    int sidechainRight = -1;
};

/** The oversampling factors a module offers its node, in choice order. None by default:
    the module runs at the host rate.
*/
struct OversamplingChoices
{
    const int* factors = nullptr;
    int numFactors = 0;
};

/** 2x, 4x, 8x and 16x: what most modules that oversample offer. */
inline constexpr int standardOversamplingFactors[] { 2, 4, 8, 16 };
inline constexpr OversamplingChoices standardOversampling { standardOversamplingFactors, 4 };

/** Twice the host rate only. */
inline constexpr int doubleRateOversamplingFactors[] { 2 };
inline constexpr OversamplingChoices doubleRateOversampling { doubleRateOversamplingFactors, 1 };

/** A view of a module's compiled-in parameter rows, in parameter-index order. The rows
    are not owned and must outlive the view.
*/
class ParameterTable
{
public:
    constexpr ParameterTable() noexcept = default;

    constexpr ParameterTable (const CppModuleParameterRow* firstRow, int numRows) noexcept
        : rows (firstRow),
          size (firstRow != nullptr && numRows > 0 ? numRows : 0)
    {
    }

    /** A table of one row. */
    constexpr ParameterTable (const CppModuleParameterRow& row) noexcept // NOLINT: implicit on purpose
        : rows (&row),
          size (1)
    {
    }

    template <int numRows>
    constexpr ParameterTable (const CppModuleParameterRow (&table)[numRows]) noexcept // NOLINT: implicit on purpose
        : rows (table),
          size (numRows)
    {
    }

    constexpr int getNumRows() const noexcept { return size; }

    /** The row of a parameter index, or null when the index is out of range. */
    constexpr const CppModuleParameterRow* getRow (int index) const noexcept
    {
        return index >= 0 && index < size ? rows + index : nullptr;
    }

private:
    const CppModuleParameterRow* rows = nullptr;
    int size = 0;
};

//==============================================================================
/** The part of a module that is only data: its identity, its channel layout, its
    parameter table and its oversampling choices, answered from the records it is built
    with, and its built-in description text, looked up by type id. A module's identity is
    its type's in core/ModuleTypes.h (`ModuleType::gain`).

    A module derives from this class and keeps only its processing and whatever answers
    of its own it has; it may still override any of the operations below.
*/
class TableModule : public CppModuleProcessor
{
public:
    TableModule (const ModuleIdentity& identity, ParameterTable parameters, const ChannelLayout& layout = {},
                 const OversamplingChoices& oversampling = {}) noexcept;

    const char* getTypeId() const override;
    const char* getName() const override;
    const char* getCategory() const override;

    int getNumInputChannels() const override;
    int getNumOutputChannels() const override;

    bool hasSidechainInput() const override;
    int getSidechainLeftChannel() const override;
    int getSidechainRightChannel() const override;

    /** Whether there are choices; their number; the factor of a choice (1 outside them). */
    bool supportsOversampling() const override;
    int getNumOversamplingFactors() const override;
    int getOversamplingFactor (int index) const override;

    /** The number of rows of the table. */
    int getNumParameters() const override;

    /** Fills the record from the row of the index with `copyParameterInfo`; false, and
        the record untouched, for an index out of range or a null record.
    */
    bool getParameterInfo (int index, CppModuleParameterInfo* info) const override;

protected:
    /** The row of a parameter index, or null when the index is out of range. */
    const CppModuleParameterRow* getParameterRow (int index) const noexcept { return parameterTable.getRow (index); }

    /** A plain value clamped and snapped to the range and step of the row of a parameter
        index (see `clampAndSnapParameter`); nothing when the index is out of range.
    */
    std::optional<double> snapParameterValue (int index, float value) const noexcept;

private:
    const ModuleIdentity moduleIdentity;
    const ParameterTable parameterTable;
    const ChannelLayout channelLayout;
    const OversamplingChoices oversamplingChoices;
};

} // namespace Quorvex::CppFx
