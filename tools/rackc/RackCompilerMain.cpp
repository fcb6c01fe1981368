// qelta-rackc: the build-time compiler of the built-in rack definition.
// See RackCompiler.h for the commands and RackSource.h / RackBuilder.h for the source text.

#include "tools/rackc/RackCompiler.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
    /** Writes straight to a C stream, so messages appear in order and unbuffered. */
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
}

int main (int argc, char* argv[])
{
    // Module nodes need the message manager (their listeners post to it).
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    StdioStream out (stdout), err (stderr);
    const auto status = Quorvex::RackCompiler::runRackCompiler (args, out, err);
    out.flush();
    err.flush();
    return status;
}
