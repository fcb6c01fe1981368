// qelta-datac: the build-time compiler of the product's built-in definitions.
// See Commands.h for the commands and TreeText.h for the tree text format.

#include "tools/datac/Commands.h"
#include "tools/datac/StdioStream.h"

#include <cstdio>

using Quorvex::Tools::StdioStream;

int main (int argc, char* argv[])
{
    juce::StringArray args;

    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    StdioStream out (stdout), err (stderr);
    auto status = Quorvex::DataCompiler::runDataCompiler (args, out, err);
    out.flush();
    err.flush();
    return status;
}
