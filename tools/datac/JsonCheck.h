#pragma once

#include <juce_core/juce_core.h>

namespace Quorvex::DataCompiler
{
    /** Checks a JSON text the product reads itself: valid UTF-8, accepted by JUCE's
        JSON parser, one object at the top level and nothing but white space after it.

        Returns an empty string when the text passes, otherwise the first problem as
        "<sourceName>:<line>:<column>: error: <message>" (columns count characters). */
    juce::String checkJsonObject (const juce::MemoryBlock& utf8Text, const juce::String& sourceName);
}
