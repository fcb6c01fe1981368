#pragma once

#include <juce_core/juce_core.h>

namespace Quorvex::DataCompiler
{
    /** Runs one command of the data compiler; args holds the command and its arguments
        (without the program name). Messages go to 'out' and 'err'.

            json <in.json> <out.json>          check a JSON object text and copy it unchanged
            tree <in.qtree> <out.bin>          compile tree text into a binary ValueTree stream
            embed <out.cpp> name=file ...      write a C++ source holding the files' bytes
            decompile <in.bin> [out.qtree]     write a binary tree as tree text (to 'out' without a file)

        Relative paths are taken from the current working folder. Outputs are written only
        when their content changes, and never when an error was found.
        Returns 0 on success, 1 for an error in the input or output, 2 for a usage error. */
    int runDataCompiler (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err);
}
