#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace QeltaTest
{

/** False, with an error on stderr that lists the known names, when a name given to a tool's
    option is none of them: a check or a measurement that runs nothing must not look like one
    that passed or found nothing. */
inline bool knownNames (const char* tool, const char* option, const juce::StringArray& given,
                        const juce::StringArray& known, bool ignoreCase)
{
    for (const auto& name : given)
    {
        if (! known.contains (name, ignoreCase))
        {
            std::fprintf (stderr, "%s: %s knows no \"%s\" (known: %s)\n", tool, option, name.toRawUTF8(),
                          known.joinIntoString (", ").toRawUTF8());
            return false;
        }
    }

    return true;
}

} // namespace QeltaTest
