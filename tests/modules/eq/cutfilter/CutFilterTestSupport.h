#pragma once

#include "modules/eq/cutfilter/CutFilterModule.h"
#include "modules/eq/EqTestSupport.h"

/** What the tests of the high cut and the low cut share: they are one cut-filter module
    over the two passes, with the same three parameters.
*/
namespace QeltaTest::Eq::CutFilter
{
    using namespace Quorvex::CppFx::CutFilter;

    /** A module with its settings made before prepare, so no cross-fade runs. */
    template <typename Processor>
    std::unique_ptr<Processor> makeModule (double rate, float frequency, float q, float slope)
    {
        auto module = std::make_unique<Processor>();
        module->setParameter (frequencyIndex, frequency);
        module->setParameter (qIndex, q);
        module->setParameter (slopeIndex, slope);
        module->prepare (rate, 512);
        return module;
    }

    /** The largest output of a module prepared at a rate under `largestOutputUnderStress`
        while its settings jump between the extremes every eight blocks.
    */
    template <typename Processor>
    double largestOutputUnderJumpingSettings (double rate)
    {
        Processor module;
        module.prepare (rate, 128);

        return largestOutputUnderStress (module, rate, 1.0, [&] (int block)
        {
            const float frequencies[] { 20.0f, 20000.0f, 1000.0f, 20000.0f };
            if (block % 8 == 0)
            {
                module.setParameter (frequencyIndex, frequencies[(block / 8) % 4]);
                module.setParameter (qIndex, (block / 8) % 3 == 0 ? 0.1f : 2.0f);
                module.setParameter (slopeIndex, (block / 24) % 2 == 0 ? 1.0f : 0.0f);
            }
        });
    }

    /** A prepared module filters the stereo pair and leaves alone the channels beyond it,
        the right channel of a mono call, a missing channel (either one) and calls with no
        channels or samples.
    */
    inline void expectOnlyTheStereoPairIsFiltered (Quorvex::CppModuleProcessor& module)
    {
        ChannelBlock four (4, 64, 0.5);
        module.process (four.channels(), 4, 64);
        EXPECT_NE (four.data[0][10], 0.5);
        EXPECT_NE (four.data[1][10], 0.5);
        EXPECT_EQ (four.data[2], std::vector<double> (64, 0.5));
        EXPECT_EQ (four.data[3], std::vector<double> (64, 0.5));

        ChannelBlock mono (2, 64, 0.5);
        module.process (mono.channels(), 1, 64);
        EXPECT_NE (mono.data[0][10], 0.5);
        EXPECT_EQ (mono.data[1], std::vector<double> (64, 0.5));

        for (const size_t absent : { 0u, 1u })
        {
            ChannelBlock missing (2, 64, 0.5);
            missing.pointers[absent] = nullptr;
            module.process (missing.channels(), 2, 64);
            EXPECT_EQ (missing.data[absent], std::vector<double> (64, 0.5)) << absent;
            EXPECT_NE (missing.data[1 - absent][10], 0.5) << absent;
        }

        ChannelBlock untouched (2, 16, 0.5);
        module.process (nullptr, 2, 16);
        module.process (untouched.channels(), 0, 16);
        module.process (untouched.channels(), 2, 0);
        module.process (untouched.channels(), 2, -1);
        for (const auto& channel : untouched.data)
            EXPECT_EQ (channel, std::vector<double> (16, 0.5));
    }
} // namespace QeltaTest::Eq::CutFilter
