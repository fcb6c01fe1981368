// qelta-rackc: the build-time compiler of the built-in rack definition.
// See RackCompiler.h for the commands and RackSource.h / RackBuilder.h for the source text.

#include "tools/rackc/RackCompiler.h"
#include "tools/datac/StdioStream.h"

#include <juce_events/juce_events.h>

#include <cstdio>

using Quorvex::Tools::StdioStream;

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
