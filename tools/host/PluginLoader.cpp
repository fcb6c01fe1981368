/*
 * Turns what the user typed into a juce::PluginDescription, then into a running instance. resolve
 * picks one of three routes: a VST3 bundle, an LV2 bundle or an LV2 URI. Both LV2 routes first
 * make one shared LV2 format load the bundles they need, then end in describeLv2, which can
 * describe only what that format has loaded. The format is created on first use, so the first
 * route taken settles whether the user's own LV2 folder was scanned. A scratch directory, also
 * made on demand, holds the empty home and the bundle links until the loader is destroyed.
 */
#include "tools/host/PluginLoader.h"

#include <cstdlib>
#include <unistd.h>

namespace QeltaHost
{

namespace
{
    bool looksLikeUri (const juce::String& text)
    {
        return text.contains ("://") || text.startsWith ("urn:");
    }

    /** Sets an environment variable for the lifetime of the object, then puts the old value back. */
    class ScopedEnvironmentVariable
    {
    public:
        // Keeps the pointer and not a copy of the name, so the name must outlive the object; a
        // string literal does. The environment belongs to the whole process, so other threads see
        // the change too.
        ScopedEnvironmentVariable (const char* nameIn, const juce::String& value)
            : name (nameIn)
        {
            if (const char* old = std::getenv (name))
            {
                // Tells a variable that was set but empty from one that was not set, which the
                // destructor must remove. The text is copied because setenv can invalidate what
                // getenv returned.
                hadValue = true;
                previous = old;
            }

            ::setenv (name, value.toRawUTF8(), 1);
        }

        ~ScopedEnvironmentVariable()
        {
            if (hadValue)
                ::setenv (name, previous.c_str(), 1);
            else
                ::unsetenv (name);
        }

    private:
        const char* name;
        bool hadValue = false;
        std::string previous;
    };
}

PluginLoader::PluginLoader()
{
    // The format manager takes ownership in addFormat; the raw pointer stays valid as long as
    // formats does.
    vst3 = new juce::VST3PluginFormat();
    formats.addFormat (vst3);
}

PluginLoader::~PluginLoader()
{
    // Passing false keeps the deletion from following symbolic links: the links to bundles go, the
    // bundles themselves stay.
    if (scratchDirectory != juce::File())
        scratchDirectory.deleteRecursively (false);
}

juce::File PluginLoader::getScratchDirectory()
{
    if (scratchDirectory == juce::File())
    {
        // With process id 4321 this gives "qelta-host-4321-", or "qelta-host-4321-2" if that name
        // is already taken.
        scratchDirectory = juce::File::getSpecialLocation (juce::File::tempDirectory)
                               .getNonexistentChildFile ("qelta-host-" + juce::String ((int) ::getpid()) + "-", {}, false);
        scratchDirectory.createDirectory();
    }

    return scratchDirectory;
}

juce::LV2PluginFormat& PluginLoader::getLv2Format (bool hideUserPlugins)
{
    // hideUserPlugins counts only in the call that creates the format; later calls get the same
    // object whatever they pass.
    if (lv2 == nullptr)
    {
        // The format scans the default locations while it is constructed; ~/.lv2 is one
        // of them. Pointing HOME at an empty folder for that moment keeps the plug-ins a
        // user installed there out of the way.
        std::unique_ptr<ScopedEnvironmentVariable> home;

        if (hideUserPlugins)
        {
            auto emptyHome = getScratchDirectory().getChildFile ("home");
            emptyHome.createDirectory();
            home = std::make_unique<ScopedEnvironmentVariable> ("HOME", emptyHome.getFullPathName());
        }

        // home is declared outside the block above so that it still lives here; HOME gets its old
        // value back when this scope ends.
        lv2 = new juce::LV2PluginFormat();
        formats.addFormat (lv2);
    }

    return *lv2;
}

bool PluginLoader::resolve (const juce::String& pathOrUri, juce::PluginDescription& result, juce::String& error)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (pathOrUri);

    // An existing file or folder wins over a URI, so the text is tested as a URI only when nothing
    // has that name.
    if (! file.exists())
    {
        if (looksLikeUri (pathOrUri))
            return resolveLv2Uri (pathOrUri, result, error);

        error = "no such file: " + file.getFullPathName();
        return false;
    }

    // Climbs from the given path to the nearest enclosing bundle: /p/Foo.lv2/foo.so has no
    // manifest beside its own name, but its parent /p/Foo.lv2 does. The root is its own parent,
    // which ends the loop.
    for (auto candidate = file; candidate != juce::File() && candidate != candidate.getParentDirectory();
         candidate = candidate.getParentDirectory())
    {
        if (candidate.hasFileExtension (".vst3"))
            return resolveVst3 (candidate, result, error);

        if (candidate.isDirectory() && candidate.getChildFile ("manifest.ttl").existsAsFile())
            return resolveLv2Bundle (candidate, result, error);
    }

    error = "not a VST3 bundle nor an LV2 bundle: " + file.getFullPathName();
    return false;
}

bool PluginLoader::resolveVst3 (const juce::File& bundle, juce::PluginDescription& result, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    vst3->findAllTypesForFile (found, bundle.getFullPathName());

    if (found.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle.getFullPathName();
        return false;
    }

    result = *found.getFirst();
    return true;
}

bool PluginLoader::resolveLv2Bundle (const juce::File& bundle, juce::PluginDescription& result, juce::String& error)
{
    auto& format = getLv2Format (true);

    // Everything the format knows before the bundle is added...
    auto isolation = getScratchDirectory().getChildFile ("lv2");
    isolation.createDirectory();
    // Must run before the link is made, or the bundle's own URIs would count as known and none
    // would look new.
    const auto before = format.searchPathsForPlugins (juce::FileSearchPath (isolation.getFullPathName()), false, false);

    // ...then the bundle alone, through a folder that holds nothing but a link to it, so
    // that its neighbours are not loaded too. What is new is what the bundle holds.
    const auto link = isolation.getChildFile (bundle.getFileName());

    if (! bundle.createSymbolicLink (link, true))
    {
        error = "cannot link " + bundle.getFullPathName() + " into " + isolation.getFullPathName();
        return false;
    }

    const auto after = format.searchPathsForPlugins (juce::FileSearchPath (isolation.getFullPathName()), false, false);

    juce::StringArray added;

    for (const auto& uri : after)
        if (! before.contains (uri))
            added.add (uri);

    if (added.isEmpty())
    {
        error = "no LV2 plug-in found in " + bundle.getFullPathName()
              + " (or its URI is already taken by a plug-in in /usr/lib/lv2 or /usr/local/lib/lv2)";
        return false;
    }

    // Sorting makes the choice repeatable when a bundle holds several plug-ins: of urn:b and
    // urn:a, urn:a is taken. The original folder is recorded, not the link, so getLv2Bundle can
    // return it.
    added.sort (false);
    lv2Bundles[added[0]] = bundle;
    return describeLv2 (added[0], result, error);
}

juce::File PluginLoader::getLv2Bundle (const juce::String& uri) const
{
    if (const auto known = lv2Bundles.find (uri); known != lv2Bundles.end())
        return known->second;

    juce::StringArray folders;
    const juce::String lv2Path (std::getenv ("LV2_PATH"));

    if (lv2Path.isNotEmpty())
        folders = juce::StringArray::fromTokens (lv2Path, ":", {});
    else
        folders = { "~/.lv2", "/usr/local/lib/lv2", "/usr/lib/lv2" };

    // The angle brackets make the match whole: <urn:a> is not found inside <urn:ab>.
    const auto needle = "<" + uri + ">";

    for (auto folder : folders)
    {
        // substring (1) drops only the tilde, so with home /home/me, "~/.lv2" becomes
        // "/home/me/.lv2".
        if (folder.startsWith ("~/"))
            folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + folder.substring (1);

        if (folder.isEmpty() || ! juce::File::isAbsolutePath (folder))
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (juce::File (folder), false, "*", juce::File::findDirectories))
        {
            const auto manifest = entry.getFile().getChildFile ("manifest.ttl");

            // A manifest is small; a huge file there is no bundle of ours.
            if (manifest.existsAsFile() && manifest.getSize() < (1 << 20) && manifest.loadFileAsString().contains (needle))
                return entry.getFile();
        }
    }

    return {};
}

bool PluginLoader::resolveLv2Uri (const juce::String& uri, juce::PluginDescription& result, juce::String& error)
{
    const juce::String lv2Path (std::getenv ("LV2_PATH"));
    // With LV2_PATH set, ~/.lv2 is left out of the first scan so that a copy there cannot shadow
    // one from the listed folders. Without it, the scan at construction is the whole search.
    auto& format = getLv2Format (lv2Path.isNotEmpty());

    if (lv2Path.isNotEmpty())
    {
        juce::FileSearchPath searchPath;

        for (const auto& folder : juce::StringArray::fromTokens (lv2Path, ":", {}))
            if (folder.isNotEmpty())
                searchPath.add (juce::File (folder));

        format.searchPathsForPlugins (searchPath, false, false);
    }

    return describeLv2 (uri, result, error);
}

bool PluginLoader::describeLv2 (const juce::String& uri, juce::PluginDescription& result, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> found;
    // Both callers have already created the format, so false has no effect here.
    getLv2Format (false).findAllTypesForFile (found, uri);

    if (found.isEmpty())
    {
        error = "no LV2 plug-in with URI " + uri;
        return false;
    }

    result = *found.getFirst();
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::createInstance (const juce::PluginDescription& description,
                                                                         double sampleRate,
                                                                         int blockSize,
                                                                         juce::String& error)
{
    auto instance = formats.createPluginInstance (description, sampleRate, blockSize, error);

    if (instance == nullptr && error.isEmpty())
        error = "cannot instantiate " + description.fileOrIdentifier;

    return instance;
}

void useStereoMainBuses (juce::AudioPluginInstance& plugin)
{
    auto layout = plugin.getBusesLayout();

    // Edits a copy: inputs of stereo and mono become stereo and disabled, and a plug-in with no
    // inputs keeps none.
    for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
        for (int i = 0; i < buses->size(); ++i)
            buses->getReference (i) = i == 0 ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::disabled();

    if (plugin.setBusesLayout (layout))
        return;

    // Starts again from the plug-in's current layout, because the copy above has its extra buses
    // disabled.
    layout = plugin.getBusesLayout();

    for (auto* buses : { &layout.inputBuses, &layout.outputBuses })
        if (! buses->isEmpty())
            buses->getReference (0) = juce::AudioChannelSet::stereo();

    plugin.setBusesLayout (layout);
}

} // namespace QeltaHost
