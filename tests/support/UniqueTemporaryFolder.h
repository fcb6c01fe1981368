#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>
#include <vector>

namespace QeltaTest
{
    /** Creates a new folder below the system's temporary folder and returns it.

        The name is chosen and the folder made in one step (mkdtemp), so test processes
        running side by side never share a folder; getNonexistentChildFile followed by
        createDirectory would let two processes pick the same name.
    */
    inline juce::File createUniqueTemporaryFolder (const juce::String& prefix)
    {
        const auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile (prefix + "-XXXXXX")
                                 .getFullPathName();

        std::vector<char> path (pattern.toRawUTF8(), pattern.toRawUTF8() + pattern.getNumBytesAsUTF8() + 1);

        if (::mkdtemp (path.data()) == nullptr)
        {
            jassertfalse;
            return {};
        }

        return juce::File (juce::String::fromUTF8 (path.data()));
    }
}
