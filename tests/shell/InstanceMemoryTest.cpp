// What one instance of the product holds on the heap once a host has prepared it, counted
// by the allocator (not the resident set, which depends on what the process touched). One
// vocal track takes an instance; a project takes many, so the figure is guarded here.

#include "shell/TheDrovaneProcessor.h"
#include "module-host/ModuleRegistry.h"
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

TEST (InstanceMemory, AModuleOnlyAskedAboutItsTypeHoldsLittle)
{
    // A node asks fresh modules of its type for their records: such a module is never
    // prepared, so it must not hold the buffers processing needs (a linear-phase
    // equaliser's are over a megabyte).
    constexpr std::size_t limit = 256 * 1024;

    for (const auto& row : Quorvex::CppFx::moduleRegistry)
    {
        // The ported hall builds its whole network (about 1.1 MB) with the module, so that
        // processing before a prepare never allocates.
        if (juce::String (row.getTypeId()) == "qx_cppfx_adaptiveHall")
            continue;

        // The first of a type may make what every instance shares.
        const auto first = Quorvex::CppFx::createModule (row.getTypeId());
        ASSERT_NE (first, nullptr) << row.getTypeId();

        const auto before = heapBytesInUse();
        const auto module = Quorvex::CppFx::createModule (row.getTypeId());
        const auto after = heapBytesInUse();

        // Another thread of the process may give memory back meanwhile.
        const auto held = after > before ? after - before : std::size_t { 0 };
        EXPECT_LT (held, limit) << row.getTypeId() << ": " << held / 1024 << " KB";
    }
}
}
