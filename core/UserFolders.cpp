#include "core/UserFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace Quorvex::UserFolders
{

namespace
{
    /** The account's home from the password database, or an empty text. */
    juce::String accountHome()
    {
        passwd entry {}, *found = nullptr;
        const auto suggested = ::sysconf (_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer ((size_t) (suggested > 0 ? suggested : 16384));

        if (::getpwuid_r (::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr
            || entry.pw_dir == nullptr)
            return {};

        return juce::String::fromUTF8 (entry.pw_dir);
    }
} // namespace

juce::File findHome (const char* homeVariable)
{
    const auto path = homeVariable != nullptr ? juce::String::fromUTF8 (homeVariable) : accountHome();

    // Only a path from the root: juce::File would read anything else against the current
    // folder, or (a leading "~") against HOME again.
    if (! path.startsWithChar ('/'))
        return {};

    const juce::File home (path);
    return home.isDirectory() ? home : juce::File();
}

juce::File getHome() { return findHome (std::getenv ("HOME")); }

juce::File getApplicationDataFolder()
{
    if (getHome() == juce::File())
        return {};

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File fileFromPath (const juce::String& path)
{
    if (path.isEmpty())
        return {};

    if (path == "~" || path.startsWith ("~/"))
    {
        const auto home = getHome();
        return home == juce::File() || path == "~" ? home : home.getChildFile (path.substring (2));
    }

    if (juce::File::isAbsolutePath (path))
        return juce::File (path);

    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

} // namespace Quorvex::UserFolders
