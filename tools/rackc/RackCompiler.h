#pragma once

#include <juce_core/juce_core.h>

namespace Quorvex::RackCompiler
{
    /** Runs one command of the rack compiler; args holds the command and its arguments
        (without the program name).

            compile <in.qrack> <out.bin> [out.qtree]   build the rack tree; the binary
                                                       ValueTree stream, and optionally
                                                       its tree text for review
            params [<module>]                          the parameters a source can set,
                                                       for every module or one ("deesser")

        Outputs are written only when their content changes, and never after an error.
        Returns 0 on success, 1 for an error in the input or output, 2 for a usage error. */
    int runRackCompiler (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err);
}
