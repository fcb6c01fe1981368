#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace Quorvex::Tools
{

/** Writes straight to a C stream (stdout, stderr), so a command-line tool's messages
    appear in order and unbuffered. */
class StdioStream final : public juce::OutputStream
{
public:
    explicit StdioStream (FILE* f) : file (f) {}

    void flush() override { std::fflush (file); }
    bool setPosition (juce::int64) override { return false; }
    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t size) override
    {
        position += (juce::int64) size;
        return size == 0 || std::fwrite (data, 1, size, file) == size;
    }

private:
    FILE* file;
    juce::int64 position = 0;
};

} // namespace Quorvex::Tools
