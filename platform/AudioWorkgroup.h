#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace Quorvex::Platform
{

#if JUCE_MAJOR_VERSION >= 8
using AudioWorkgroup = juce::AudioWorkgroup;
#else
/** The host's audio workgroup, as far as this platform has one.

    JUCE 7 has no workgroup type and Linux hosts offer none: this stand-in keeps the
    interface (copyable, comparable, joinable) and is always empty. Threads that
    "join" it simply carry on.
*/
class AudioWorkgroup
{
public:
    /** A token for a thread that joined a workgroup; leaving happens on destruction. */
    class WorkgroupToken
    {
    public:
        WorkgroupToken() = default;
        bool isValid() const noexcept { return false; }
        void reset() noexcept {}
        explicit operator bool() const noexcept { return isValid(); }
    };

    AudioWorkgroup() = default;
    AudioWorkgroup (const AudioWorkgroup&) = default;
    AudioWorkgroup& operator= (const AudioWorkgroup&) = default;

    bool operator== (const AudioWorkgroup& other) const noexcept { return isValid() == other.isValid(); }
    bool operator!= (const AudioWorkgroup& other) const noexcept { return ! operator== (other); }

    void join (WorkgroupToken& token) const noexcept { token.reset(); }
    size_t getMaxParallelThreadCount() const noexcept { return 0; }
    bool isValid() const noexcept { return false; }
    void reset() noexcept {}
    explicit operator bool() const noexcept { return isValid(); }
};
#endif

} // namespace Quorvex::Platform
