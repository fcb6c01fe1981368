#pragma once

/** The slopes of the second-generation cut and shelf equalisers, and the linear-phase
    kernel sizes that go with them: one table for both.
*/
namespace Quorvex::CppFx::LinearPhaseSlopes
{

constexpr int numSlopes = 9;

struct SlopeRow
{
    int order;              // 6 dB per octave each
    int kernelLengthFactor; // kernel length at 48 kHz per unit of the design's own scale
    int minimumKernelLength;
};

/** By slope index: "dB6", "dB12", "dB18", "dB24", "dB30", "dB36", "dB48", "dB72", "dB96". */
constexpr SlopeRow slopeTable[numSlopes] {
    { 1, 384, 129 },  { 2, 512, 193 },  { 3, 640, 257 },   { 4, 768, 321 },   { 5, 896, 385 },
    { 6, 1024, 449 }, { 8, 1152, 513 }, { 12, 1280, 641 }, { 16, 1536, 769 },
};

constexpr int clampSlope (int slope) noexcept { return slope < 0 ? 0 : (slope >= numSlopes ? numSlopes - 1 : slope); }

} // namespace Quorvex::CppFx::LinearPhaseSlopes
