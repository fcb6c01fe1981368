// Every module sounds the same at every rate: each case measures one module's own time
// constants on what it renders (a reverb's decay and octaves, a delay's echo, a sweep's
// period and depth, a dynamics module's times after steps in level; see
// support/ModuleTimeConstants.h) at 22.05, 48 and 192 kHz, and compares them with the same
// figures at 44.1 kHz: times within 5 %, delays within a sample, levels within 1 dB.
// `qelta-ratecheck modules` runs the whole table, 88.2 and 96 kHz too. Each case is a test
// of its own, so the table's cases run side by side.

#include "support/ModuleTimeConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
namespace TimeConstants = QeltaTest::TimeConstants;

class ModuleRate : public ::testing::TestWithParam<size_t>
{
};

TEST_P (ModuleRate, TheTimeConstantsAreTheSameAtEveryRate)
{
    const auto& c = TimeConstants::cases()[GetParam()];
    const auto reference = c.measure (TimeConstants::referenceRate);
    ASSERT_FALSE (reference.empty()) << c.module;

    for (const auto& figure : reference)
        EXPECT_TRUE (std::isfinite (figure.value) && figure.value != -1.0)
            << c.module << ", " << c.measures << ": " << figure.name << " not measured at 44.1 kHz";

    for (const auto rate : TimeConstants::testedRates)
    {
        const auto figures = c.measure (rate);

        for (const auto& expected : reference)
        {
            // An octave above what the rate holds is not measured there.
            const auto found = std::find_if (figures.begin(), figures.end(),
                                             [&] (const auto& f) { return f.name == expected.name; });

            if (found == figures.end())
                continue;

            const auto comparison = TimeConstants::compare (expected, *found, rate);
            EXPECT_TRUE (comparison.agrees)
                << c.module << ", " << c.measures << ": " << expected.name << " at " << rate << " Hz is "
                << TimeConstants::describe (*found, comparison) << " of its "
                << TimeConstants::describe (expected, {}) << " at 44.1 kHz";
        }
    }
}

INSTANTIATE_TEST_SUITE_P (EveryCase, ModuleRate, ::testing::Range ((size_t) 0, TimeConstants::cases().size()),
                          [] (const ::testing::TestParamInfo<size_t>& info) {
                              // The module's name and the case's place in the table (some
                              // modules have two cases).
                              return std::string (TimeConstants::cases()[info.param].module) + "_"
                                     + std::to_string (info.param);
                          });

} // namespace
