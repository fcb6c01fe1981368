#pragma once

#include <juce_core/juce_core.h>

/** Where the plug-in may keep what it writes for the user (presets, the window's size), and
    how it reads a path that starts at the home folder.

    The home folder decides, and JUCE takes HOME as it is: an empty HOME would put the user's
    folders under "/.config", a relative one under whatever folder the host runs in, a missing
    one would be made, with all its parents, by the first folder made below it, and a HOME
    that starts with "~" sends JUCE's own expansion of "~" round in circles until the stack
    runs out. Without a usable home the plug-in writes nothing: it plays, and the host keeps
    its state in the session, but presets and the window's size are not kept.
*/
namespace Quorvex::UserFolders
{

/** The home folder that `homeVariable` (HOME's value, or null when HOME is unset: then the
    account's home from the password database) names when it is usable: an absolute path of
    a folder that exists (a link to one counts). Otherwise a null File: HOME empty, relative,
    starting with "~", missing, a file, a link to nothing or a loop of links. */
juce::File findHome (const char* homeVariable);

/** findHome of this process's HOME. */
juce::File getHome();

/** The user's application-data folder (JUCE's userApplicationDataDirectory: <home>/.config)
    when the home folder is usable, else a null File. The folder may not exist yet, and a home
    may refuse to have it made (read-only): a write there then fails, as on a full disk. */
juce::File getApplicationDataFolder();

/** The file a path names, as juce::File reads it (a relative path against the current
    folder), except that "~" and "~/..." are read against getHome(): a null File without a
    usable home. An empty path gives a null File. */
juce::File fileFromPath (const juce::String& path);

} // namespace Quorvex::UserFolders
