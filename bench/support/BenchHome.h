#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

/** A home folder of the benchmark's own while it lives: what an editor or a preset manager
    writes to the user's folders (window settings, presets) goes there and is removed after. */
class BenchHome
{
public:
    BenchHome()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("qelta-bench-home", {}, false))
    {
        folder.createDirectory();

        if (const char* home = std::getenv ("HOME"))
            previous = home;

        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~BenchHome()
    {
        if (previous.isNotEmpty())
            ::setenv ("HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("HOME");

        folder.deleteRecursively();
    }

private:
    juce::File folder;
    juce::String previous;
};
