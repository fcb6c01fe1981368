// Compiled into the Standalone alone: what the application does with its own process before
// JUCE starts it.

#include <cstdio>
#include <cstdlib>

namespace
{
/** A HOME that starts with "~" names no folder, and JUCE's expansion of "~" reads HOME again,
    without end: the Standalone's own settings file (made before its window) would run the
    stack out. The application owns its environment, so it takes such a HOME as unset, which
    is what a shell makes of "~" without a HOME: the account's home from the password
    database, for JUCE's settings and the plug-in's folders alike. */
struct HomeThatNamesAFolder
{
    HomeThatNamesAFolder()
    {
        if (const char* home = std::getenv ("HOME"); home != nullptr && home[0] == '~')
        {
            std::fprintf (stderr, "Qelta: HOME (\"%s\") names no folder; the account's own home is used\n", home);
            ::unsetenv ("HOME");
        }
    }
};

const HomeThatNamesAFolder homeThatNamesAFolder;
} // namespace
