#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace NubPresetMenu
{

/** What a preset file held: the state tree and the form it was stored in. */
struct PresetFileContent
{
    juce::ValueTree state;
    bool storedAsXml = false;
};

/** Preset files hold one state; a file larger than this is refused by its size, before
    any of it is read, so that a damaged or hostile file costs at most this much memory.
    A creator preset holds parameter values; a rack preset carries the rack and the canvas
    with its compressed assets (fonts and images), about a third of a megabyte for the
    built-in ones. The limit leaves room for a canvas with many large images. */
constexpr juce::int64 maximumPresetFileSize = 16 * 1024 * 1024;

/** Reads a preset file: one juce::ValueTree in JUCE's binary stream form, or in its XML
    form (juce::ValueTree::fromXml).

    A preset file comes from outside: it may be damaged, cut short, written by something
    else or made to harm. Binary content must be exactly one whole tree (see
    Quorvex::TreeStreamCheck::wholeTree); XML content may not declare a document type
    (whose entities JUCE's parser would expand or fetch) and may nest at most as deep as
    a binary tree. On failure the result's message says why, as a sentence for the user,
    and `content` is left as it was.
*/
juce::Result readPresetFile (const juce::File& file, PresetFileContent& content);

/** Opens the stream through which a file is written (a juce::FileOutputStream when empty). */
using OutputStreamFactory = std::function<std::unique_ptr<juce::OutputStream> (const juce::File&)>;

/** Replaces a file's content so that the file holds either all of its old content or all
    of the new, never a mix or a part: the bytes go to a hidden temporary sibling, which
    replaces the file (a rename) only once every byte was written and flushed to the disk.
    Missing parent folders are created. On failure the file is left as it was, the
    temporary sibling is removed, and the result's message says why, as a sentence.
*/
juce::Result replaceFileContentAtomically (const juce::File& file, const void* data, size_t numBytes,
                                           const OutputStreamFactory& openStream = {});

/** Writes a state tree as a preset file (JUCE's binary ValueTree stream), atomically as
    replaceFileContentAtomically does. */
juce::Result writePresetFile (const juce::File& file, const juce::ValueTree& state,
                              const OutputStreamFactory& openStream = {});

} // namespace NubPresetMenu
