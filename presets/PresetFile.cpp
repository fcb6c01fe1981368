#include "presets/PresetFile.h"

#include "core/TreeStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace NubPresetMenu
{

namespace
{
    /** As deep as a binary tree may nest: a deeper XML tree could not be read back once
        it was written in the binary form. */
    constexpr int maximumXmlDepth = 64;

    const juce::String damaged ("The file is damaged or incomplete.");
    const juce::String notAPreset ("The file is not a preset.");

    enum class XmlScan
    {
        fine,
        declaresDocumentType,
        nestsTooDeep
    };

    bool startsWith (const char* text, size_t size, size_t at, const char* prefix)
    {
        const auto length = std::strlen (prefix);
        return at + length <= size && std::memcmp (text + at, prefix, length) == 0;
    }

    /** Where `terminator` ends, searching from `from`; `size` when it is not there. */
    size_t endOf (const char* text, size_t size, size_t from, const char* terminator)
    {
        const auto length = std::strlen (terminator);

        for (size_t i = from; i + length <= size; ++i)
            if (std::memcmp (text + i, terminator, length) == 0)
                return i + length;

        return size;
    }

    /** Looks over XML text before JUCE's parser does: that parser recurses once per level
        of nesting and expands the entities of a document type. The count is an upper
        bound of the depth, enough to refuse what the parser must not see. */
    XmlScan scanXml (const char* text, size_t size)
    {
        int depth = 0;

        for (size_t i = 0; i < size; ++i)
        {
            if (text[i] != '<' || i + 1 >= size)
                continue;

            if (text[i + 1] == '/')
            {
                --depth;
                continue;
            }

            if (text[i + 1] == '?')
            {
                i = endOf (text, size, i + 2, "?>") - 1;
                continue;
            }

            if (text[i + 1] == '!')
            {
                if (startsWith (text, size, i, "<!--"))
                    i = endOf (text, size, i + 4, "-->") - 1;
                else if (startsWith (text, size, i, "<![CDATA["))
                    i = endOf (text, size, i + 9, "]]>") - 1;
                else
                    return XmlScan::declaresDocumentType;

                continue;
            }

            // An opening tag: find its end, past quoted attribute values.
            auto j = i + 1;
            char quote = 0;

            for (; j < size; ++j)
            {
                const auto c = text[j];

                if (quote != 0)
                {
                    if (c == quote)
                        quote = 0;
                }
                else if (c == '"' || c == '\'')
                {
                    quote = c;
                }
                else if (c == '>')
                {
                    break;
                }
            }

            if (j >= size)
                break; // never closed: the parser refuses it

            if (text[j - 1] != '/' && ++depth > maximumXmlDepth)
                return XmlScan::nestsTooDeep;

            i = j;
        }

        return XmlScan::fine;
    }

    /** The text after a UTF-8 byte order mark and leading white space begins with "<". */
    bool looksLikeXml (const char* text, size_t size)
    {
        size_t i = startsWith (text, size, 0, "\xef\xbb\xbf") ? 3 : 0;

        while (i < size && juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) (unsigned char) text[i]))
            ++i;

        return i < size && text[i] == '<';
    }

    juce::Result readXml (const char* text, size_t size, PresetFileContent& content)
    {
        if (startsWith (text, size, 0, "\xef\xbb\xbf"))
        {
            text += 3;
            size -= 3;
        }

        // Text that is not UTF-8 would not be written back as it was read.
        if (std::memchr (text, 0, size) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) size))
            return juce::Result::fail (damaged);

        switch (scanXml (text, size))
        {
            case XmlScan::declaresDocumentType: return juce::Result::fail (notAPreset);
            case XmlScan::nestsTooDeep: return juce::Result::fail (damaged);
            case XmlScan::fine: break;
        }

        // Parsed from memory: a document has no way to make the parser open other files.
        const auto xml = juce::String::fromUTF8 (text, (int) size);
        juce::XmlDocument document (xml);
        const auto element = document.getDocumentElement();

        if (element == nullptr)
            return juce::Result::fail (damaged);

        // JUCE's parser takes any "</" as the end of an element: a file cut inside its last
        // closing tag would pass for whole.
        const auto ending = xml.trimEnd();

        if (! ending.endsWith ("</" + element->getTagName() + ">")
            && ! (element->getNumChildElements() == 0 && ending.endsWith ("/>")))
            return juce::Result::fail (damaged);

        auto state = juce::ValueTree::fromXml (*element);

        if (! state.isValid())
            return juce::Result::fail (notAPreset);

        content.state = state;
        content.storedAsXml = true;
        return juce::Result::ok();
    }

    juce::Result readBinary (const void* data, size_t size, PresetFileContent& content)
    {
        auto state = Quorvex::readTreeFromUntrustedBytes (data, (int) size, Quorvex::TreeStreamCheck::wholeTree);

        if (! state.isValid())
            return juce::Result::fail (damaged);

        content.state = state;
        content.storedAsXml = false;
        return juce::Result::ok();
    }

    juce::String describeErrno (int error) { return juce::String (std::strerror (error)) + "."; }
}

//==============================================================================
juce::Result readPresetFile (const juce::File& file, PresetFileContent& content)
{
    if (file.getFullPathName().isEmpty() || ! file.exists())
        return juce::Result::fail ("The file does not exist.");

    if (file.isDirectory())
        return juce::Result::fail ("It is a folder, not a preset file.");

    // A pipe or a device would be read without end (opening a pipe alone waits for a
    // writer): only what is a regular file, or links to one, is opened.
    struct stat info
    {
    };

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return juce::Result::fail ("It is not a preset file.");

    const auto size = (juce::int64) info.st_size;

    if (size > maximumPresetFileSize)
        return juce::Result::fail ("The file is too large to be a preset.");

    juce::FileInputStream stream (file);

    if (stream.failedToOpen())
        return juce::Result::fail ("The file could not be opened: " + stream.getStatus().getErrorMessage());

    juce::MemoryBlock bytes;

    if ((juce::int64) stream.readIntoMemoryBlock (bytes, (ssize_t) size) != size || ! stream.isExhausted())
        return juce::Result::fail ("The file could not be read.");

    if (bytes.isEmpty())
        return juce::Result::fail ("The file is empty.");

    const auto* text = static_cast<const char*> (bytes.getData());

    if (looksLikeXml (text, bytes.getSize()))
        return readXml (text, bytes.getSize(), content);

    return readBinary (bytes.getData(), bytes.getSize(), content);
}

//==============================================================================
juce::Result replaceFileContentAtomically (const juce::File& file, const void* data, size_t numBytes,
                                           const OutputStreamFactory& openStream)
{
    if (file.getFullPathName().isEmpty())
        return juce::Result::fail ("No file was given.");

    if (file.isDirectory())
        return juce::Result::fail ("A folder of that name is in the way.");

    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory())
    {
        const auto created = folder.createDirectory();

        if (created.failed())
            return juce::Result::fail ("The folder \"" + folder.getFullPathName()
                                       + "\" could not be created: " + created.getErrorMessage());
    }

    // Hidden, and not named like the file, so that a sibling left behind by a crash is
    // never listed as a preset. The file's name is cut where the whole would be longer
    // than a name may be (255 bytes), so that a file of any name can be written.
    constexpr int maximumNameBytes = 255, addedBytes = 1 + 8 + 16; // ".", ".saving-", the number
    auto stem = file.getFileName();

    while (stem.isNotEmpty() && (int) stem.getNumBytesAsUTF8() + addedBytes > maximumNameBytes)
        stem = stem.dropLastCharacters (1);

    juce::File temporary;

    do
    {
        temporary = folder.getChildFile ("." + stem + ".saving-"
                                         + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    }
    while (temporary.exists());

    const auto fail = [&temporary] (const juce::String& message) {
        temporary.deleteFile();
        return juce::Result::fail (message);
    };

    {
        std::unique_ptr<juce::OutputStream> stream =
            openStream != nullptr ? openStream (temporary) : std::make_unique<juce::FileOutputStream> (temporary);
        auto* fileStream = dynamic_cast<juce::FileOutputStream*> (stream.get());

        if (stream == nullptr || (fileStream != nullptr && fileStream->failedToOpen()))
            return fail (
                "The file could not be written"
                + (fileStream != nullptr ? ": " + fileStream->getStatus().getErrorMessage() : juce::String (".")));

        const bool written = numBytes == 0 || stream->write (data, numBytes);
        stream->flush(); // a file stream also syncs the file to the disk here

        if (fileStream != nullptr && fileStream->getStatus().failed())
            return fail ("The file could not be written: " + fileStream->getStatus().getErrorMessage());

        if (! written)
            return fail ("The file could not be written in full.");
    }

    // A write cut short while the stream empties its buffer is not reported by the stream:
    // the file on the disk tells.
    if (temporary.getSize() != (juce::int64) numBytes)
        return fail ("The file could not be written in full.");

    // rename() replaces the file in one step: a reader sees the old file or the new one.
    if (std::rename (temporary.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) != 0)
        return fail ("The written file could not take the old one's place: " + describeErrno (errno));

    return juce::Result::ok();
}

juce::Result writePresetFile (const juce::File& file, const juce::ValueTree& state,
                              const OutputStreamFactory& openStream)
{
    juce::MemoryOutputStream bytes;
    state.writeToStream (bytes);
    return replaceFileContentAtomically (file, bytes.getData(), bytes.getDataSize(), openStream);
}

} // namespace NubPresetMenu
