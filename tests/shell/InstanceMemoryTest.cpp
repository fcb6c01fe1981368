// What one instance of the product holds on the heap once a host has prepared it, counted
// by the allocator (not the resident set, which depends on what the process touched). One
// vocal track takes an instance; a project takes many, so the figure is guarded here.

#include "shell/TheDrovaneProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstddef>
#include <memory>

namespace
{
/** Bytes the allocator has handed out and not taken back, every thread counted. */
std::size_t heapBytesInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

constexpr std::size_t megabyte = 1024 * 1024;

/** Twice the goal for one instance: a change that makes an instance hold much more than
    its settings need fails here. */
constexpr std::size_t heapLimit = 300 * megabyte;

TEST (InstanceMemory, APreparedInstanceHoldsWhatItsSettingsNeed)
{
    {
        constexpr double rate = 48000.0;
        QeltaTest::pumpMessages (1);
        const auto before = heapBytesInUse();

        {
            auto processor = std::make_unique<Quorvex::TheDrovaneProcessor>();
            processor->setRateAndBufferSizeDetails (rate, 512);
            processor->prepareToPlay (rate, 512);
            QeltaTest::pumpMessages (1);

            const auto held = heapBytesInUse() - before;
            EXPECT_LT (held, heapLimit) << rate << " Hz: " << held / megabyte << " MB";
            std::printf ("[ heap     ] %.0f Hz: %zu MB after prepare\n", rate, held / megabyte);

            processor->releaseResources();
        }
    }
}
}
