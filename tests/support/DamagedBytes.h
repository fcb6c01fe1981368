#pragma once

#include <juce_core/juce_core.h>

/*  Damaged copies of good data for the tests that feed data from outside (host chunks,
    stored canvases) to the plug-in: each draws from the test's own seeded generator. */
namespace QeltaTest::DamagedBytes
{
    /** Up to maxSize random bytes. */
    inline juce::MemoryBlock random (juce::Random& random, int maxSize)
    {
        juce::MemoryBlock bytes ((size_t) random.nextInt (maxSize));
        random.fillBitsRandomly (bytes.getData(), bytes.getSize());
        return bytes;
    }

    /** The good bytes cut off at a random length. */
    inline juce::MemoryBlock truncated (juce::Random& random, const juce::MemoryBlock& good)
    {
        return { good.getData(), (size_t) random.nextInt ((int) good.getSize()) };
    }

    /** The good bytes with 1 to maxChanges random bytes replaced. */
    inline juce::MemoryBlock withChangedBytes (juce::Random& random, const juce::MemoryBlock& good, int maxChanges)
    {
        auto bytes = good;
        const auto changes = 1 + random.nextInt (maxChanges);

        for (int c = 0; c < changes; ++c)
            static_cast<juce::uint8*> (bytes.getData())[random.nextInt ((int) bytes.getSize())] = (juce::uint8) random.nextInt (256);

        return bytes;
    }
}
