// Digital silence into a fresh module gives digital silence out: no module starts up with
// an offset, a bias or a hum of its own, at its initial settings or with every control at
// the top of its range. Two modules do not yet, and are held to their present level so
// that it cannot grow: the tape warmer by design (its tape algorithm fills near-silent
// input with a trace of noise), the adaptive hall with a start-up offset still to be mended.

#include "module-host/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace Quorvex::CppFx;

constexpr double rate = 48000.0;
constexpr int blockSize = 256;

/** The loudest output (dBFS) a module may give from silence: none but these two. */
double allowedFromSilence (const juce::String& typeId)
{
    if (typeId == "qx_cppfx_tapeWarmer")   return -95.0;
    if (typeId == "qx_cppfx_adaptiveHall") return -140.0;
    return -1000.0;
}

TEST (ModuleSilence, SilenceInGivesSilenceOut)
{
    for (const auto& row : moduleRegistry)
        for (const bool top : { false, true })
        {
            auto module = row.create != nullptr ? row.create() : nullptr;

            if (module == nullptr)
                continue;

            if (top)
                for (int i = 0; i < module->getNumParameters(); ++i)
                    module->setParameter (i, 1.0e9);   // every control clamped to its top

            module->prepare (rate, blockSize);

            const auto numChannels = std::max ({ 2, module->getNumInputChannels(), module->getNumOutputChannels() });
            std::vector<std::vector<double>> audio ((size_t) numChannels, std::vector<double> ((size_t) blockSize));
            std::vector<double*> channels;

            for (auto& channel : audio)
                channels.push_back (channel.data());

            double loudest = 0.0;
            int firstNonZero = -1;

            for (int block = 0; block < (int) rate / blockSize; ++block)   // a second
            {
                for (auto& channel : audio)
                    std::fill (channel.begin(), channel.end(), 0.0);

                module->process (channels.data(), numChannels, blockSize);

                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        if (audio[(size_t) c][(size_t) i] != 0.0)
                        {
                            loudest = std::max (loudest, std::abs (audio[(size_t) c][(size_t) i]));
                            firstNonZero = firstNonZero < 0 ? block * blockSize + i : firstNonZero;
                        }
            }

            const auto allowed = allowedFromSilence (row.getTypeId());
            EXPECT_TRUE (loudest == 0.0 || 20.0 * std::log10 (loudest) < allowed) << row.getTypeId() << (top ? " (controls at the top)" : " (initial settings)")
                                     << ": " << 20.0 * std::log10 (loudest) << " dBFS from sample " << firstNonZero;
        }
}

} // namespace
