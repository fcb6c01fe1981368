#pragma once

#include <juce_core/juce_core.h>

namespace Quorvex::ThePellisk
{

/** Times in the product trees are ISO 8601 texts with dividers, in local time with
    its offset.
*/
inline juce::String toTimeText (juce::int64 millisecondsSince1970)
{
    return juce::Time (millisecondsSince1970).toISO8601 (true);
}

/** Milliseconds since 1970 of a time text; 0 for an empty text. */
inline juce::int64 fromTimeText (const juce::String& text)
{
    return text.isEmpty() ? 0 : juce::Time::fromISO8601 (text).toMilliseconds();
}

} // namespace Quorvex::ThePellisk
