/*
 * Checks how preset files are read and written, from whole trees down to bytes damaged on purpose.
 * A rich state tree is turned into binary or XML, put into a temporary folder and given to
 * readPresetFile(), whose result and PresetFileContent are compared with what went in. A refused
 * read has to leave the caller's content as it was, and a failed write has to leave the old file
 * with nothing beside it. The fuzz loop joins both directions: whatever the reader accepts is
 * written out and read again.
 */
#include "presets/PresetFile.h"
#include "core/TreeStreams.h"

#include "presets/PresetTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <optional>

namespace
{
using namespace QeltaTest::PresetTests;
using NubPresetMenu::PresetFileContent;
using NubPresetMenu::readPresetFile;
using QeltaTest::TemporaryFolder;

/** A tree with every kind of value a state holds, nested a few levels. */
juce::ValueTree makeRichTree()
{
    // The finished tree has 13 nodes on four levels: the root, three RackNode, one FxNodes in each
    // and two FxNode in each of those. Each call builds a new tree, so a test may change its copy
    // without touching the one it compares with.
    juce::ValueTree root ("rackProcessorSaveTree");
    root.setProperty ("name", "Lead Vocal", nullptr);
    root.setProperty ("count", 42, nullptr);
    // The cast binds before the shift, so the 1 is already 64 bits wide when it moves. The result,
    // 1099511627776, does not fit an int, so a value cut to 32 bits would show.
    root.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("gain", -3.25, nullptr);
    root.setProperty ("on", true, nullptr);
    root.setProperty ("off", false, nullptr);

    // The zero in the middle matters: code that took the block for a C string would keep three of
    // the five bytes.
    const char blob[] = { 1, 2, 3, 0, 5 };
    root.setProperty ("blob", juce::var (juce::MemoryBlock (blob, sizeof (blob))), nullptr);

    // An array with mixed types and an array inside it, so reading has to descend into values as
    // well as into child nodes.
    juce::Array<juce::var> list { 1, "two", 3.0, juce::var (juce::Array<juce::var> { false, "nested" }) };
    root.setProperty ("list", list, nullptr);

    for (int row = 0; row < 3; ++row)
    {
        juce::ValueTree rackNode ("RackNode");
        // Mixes of 0.5, 1.5 and 2.5 keep the three rows apart, so a lost or swapped row shows in a
        // comparison.
        rackNode.setProperty ("NodeMix", 0.5 + row, nullptr);

        juce::ValueTree fxNodes ("FxNodes");

        for (int node = 0; node < 2; ++node)
            fxNodes.appendChild (juce::ValueTree ("FxNode").setProperty ("FxNodeType", "comp" + juce::String (node), nullptr), nullptr);

        rackNode.appendChild (fxNodes, nullptr);
        root.appendChild (rackNode, nullptr);
    }

    return root;
}

juce::MemoryBlock binaryOf (const juce::ValueTree& tree)
{
    // The block ends exactly where the tree ends. The tests that cut it short or append to it rely
    // on that.
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

juce::File writeBytes (const TemporaryFolder& folder, const juce::String& name, const void* data, size_t size)
{
    auto file = folder.folder.getChildFile (name);
    // Replaces a file of the same name, so loops can use one name again and again. Given zero
    // bytes, JUCE deletes the file instead of leaving an empty one, which is why the empty case is
    // made with create().
    file.replaceWithData (data, size);
    return file;
}

juce::File writeText (const TemporaryFolder& folder, const juce::String& name, const juce::String& text)
{
    auto file = folder.folder.getChildFile (name);
    // The two false flags give UTF-8 without a byte order mark, and the null line ending leaves
    // the text's own line breaks alone.
    file.replaceWithText (text, false, false, nullptr);
    return file;
}

//==============================================================================
TEST (PresetFileRead, TakesTheBinaryAndTheXmlForm)
{
    TemporaryFolder folder;
    const auto tree = makeRichTree();
    const auto binary = binaryOf (tree);

    PresetFileContent content;
    ASSERT_TRUE (readPresetFile (writeBytes (folder, "a.preset", binary.getData(), binary.getSize()), content).wasOk());
    EXPECT_TRUE (content.state.isEquivalentTo (tree));
    EXPECT_FALSE (content.storedAsXml);

    // XML as JUCE writes it, with a byte order mark and leading blanks as editors leave them.
    juce::MemoryBlock xml ("\xef\xbb\xbf\n  ", 6);
    // Both temporary strings live until the end of the whole call, so the raw pointer is still
    // valid while append() copies. The byte count leaves out the terminating zero, which would
    // otherwise follow the document.
    xml.append (tree.toXmlString().toRawUTF8(), tree.toXmlString().getNumBytesAsUTF8());
    // The content object of the binary read is used again, so this read must also turn storedAsXml
    // from false to true.
    ASSERT_TRUE (readPresetFile (writeBytes (folder, "b.preset", xml.getData(), xml.getSize()), content).wasOk());
    EXPECT_TRUE (content.storedAsXml);
    EXPECT_TRUE (content.state.hasType ("rackProcessorSaveTree"));
    // XML attributes are text, so value types do not come back as they do from binary. The checks
    // therefore keep to the type, the number of children and a property that was a string to begin
    // with.
    EXPECT_EQ (content.state.getNumChildren(), 3);
    EXPECT_EQ (content.state["name"].toString(), "Lead Vocal");
}

TEST (PresetFileRead, RefusesWhatIsNotOneWholeTreeAndSaysWhy)
{
    TemporaryFolder folder;
    const auto binary = binaryOf (makeRichTree());
    const auto* bytes = static_cast<const juce::uint8*> (binary.getData());

    juce::MemoryBlock withTrailingBytes (binary);
    // The tree in front is complete, so a reader that merely stopped at its end would not notice
    // these three bytes.
    withTrailingBytes.append ("xyz", 3);

    juce::MemoryOutputStream deepBinary;

    // Each round writes a type name, no properties and one child, and that child is the node of
    // the next round. The node after the loop has no children and closes the chain, giving 101
    // levels in a stream that is otherwise well formed: only its depth speaks against it.
    for (int i = 0; i < 100; ++i)
    {
        deepBinary.writeString ("N");
        deepBinary.writeCompressedInt (0);
        deepBinary.writeCompressedInt (1);
    }

    deepBinary.writeString ("N");
    deepBinary.writeCompressedInt (0);
    deepBinary.writeCompressedInt (0);

    // "T", one property whose binary value claims a gigabyte.
    const juce::uint8 hugeBlob[] = { 'T', 0, 1, 'p', 0, 4, 0, 0, 0, 0x40, 8, 0 };
    // "T", two billion children.
    const juce::uint8 hugeCount[] = { 'T', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f };
    // An int value that says it is 3 bytes long.
    const juce::uint8 shortInt[] = { 'T', 0, 1, 'p', 0, 1, 3, 1, 7, 0, 0, 0 };
    // A property without a name.
    const juce::uint8 unnamed[] = { 'T', 0, 1, 0, 1, 5, 2, 0 };

    // None of the tags is closed, and a parser that calls itself for each level could run out of
    // stack long before it reached the end.
    const auto deepXml = juce::String::repeatedString ("<a>", 100000);

    // Each entity stands for ten of the one before it: a is 10 letters, b 100, c 1000 and d 10000,
    // all behind one short attribute.
    const juce::String laughs = "<?xml version=\"1.0\"?><!DOCTYPE T [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><T p=\"&d;\"/>";
    // Expanding this would pull a file of the machine into a property. Both entity files are
    // expected to be called "not a preset", unlike broken XML, which counts as "damaged".
    const juce::String externalEntity = "<!DOCTYPE T [<!ENTITY e SYSTEM \"/etc/passwd\">]><T p=\"&e;\"/>";

    // One row per kind of bad file. `make` runs only when the loop reaches its row, and it
    // captures the blocks and the folder by reference, so these have to outlive the table.
    // `saying` is a part of the message, compared without regard to case, so the wording around it
    // may change.
    const struct
    {
        const char* what;
        std::function<juce::File()> make;
        const char* saying;
    } cases[] {
        { "missing file",         [&] { return folder.folder.getChildFile ("missing.preset"); },                          "does not exist" },
        { "a folder",             [&] { auto f = folder.folder.getChildFile ("dir.preset"); f.createDirectory(); return f; }, "folder" },
        { "empty file",           [&] { auto f = folder.folder.getChildFile ("empty.preset"); f.create(); return f; },    "empty" },
        { "cut short",            [&] { return writeBytes (folder, "cut.preset", bytes, binary.getSize() - 5); },         "damaged" },
        { "bytes after the tree", [&] { return writeBytes (folder, "long.preset", withTrailingBytes.getData(), withTrailingBytes.getSize()); }, "damaged" },
        { "too deep (binary)",    [&] { return writeBytes (folder, "deep.preset", deepBinary.getData(), deepBinary.getDataSize()); }, "damaged" },
        { "huge blob",            [&] { return writeBytes (folder, "blob.preset", hugeBlob, sizeof (hugeBlob)); },        "damaged" },
        { "huge count",           [&] { return writeBytes (folder, "count.preset", hugeCount, sizeof (hugeCount)); },     "damaged" },
        { "value of wrong size",  [&] { return writeBytes (folder, "int.preset", shortInt, sizeof (shortInt)); },         "damaged" },
        { "property without name",[&] { return writeBytes (folder, "unnamed.preset", unnamed, sizeof (unnamed)); },       "damaged" },
        { "plain text",           [&] { return writeText (folder, "text.preset", "just some words"); },                  "damaged" },
        { "broken XML",           [&] { return writeText (folder, "broken.preset", "<T a=\"1\"><C></T>"); },             "damaged" },
        { "too deep (XML)",       [&] { return writeText (folder, "deep.xml.preset", deepXml); },                        "damaged" },
        { "entity expansion",     [&] { return writeText (folder, "laughs.preset", laughs); },                           "not a preset" },
        { "external entity",      [&] { return writeText (folder, "external.preset", externalEntity); },                 "not a preset" },
        { "too large",            [&]
          {
              auto f = folder.folder.getChildFile ("large.preset");
              juce::FileOutputStream out (f);
              // Seeking to the limit and writing one byte makes the file one byte larger than
              // allowed, the closest size that must be refused. The stream closes as the lambda
              // returns, so the size is in place before the read.
              out.setPosition (NubPresetMenu::maximumPresetFileSize);
              out.writeByte (0);
              return f;
          },                                                                                                            "too large" },
        { "60 MB, a valid tree first", [&]
          {
              // Refused by its size, before a byte of it is read.
              auto f = writeBytes (folder, "sixty.preset", binary.getData(), binary.getSize());
              // FileOutputStream opens an existing file without emptying it, so the tree stays at
              // the front. The file ends up 62914560 bytes long; were maximumPresetFileSize raised
              // beyond that, the size would no longer be the reason to refuse it.
              juce::FileOutputStream out (f);
              out.setPosition (60 * 1024 * 1024 - 1);
              out.writeByte (0);
              return f;
          },                                                                                                            "too large" },
        { "a pipe",               [&]
          {
              // Opening a pipe waits for a writer: it must not even be opened.
              auto f = folder.folder.getChildFile ("pipe.preset");
              // An ASSERT would not compile here, since it returns nothing and the lambda has to
              // return a file.
              EXPECT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0);
              return f;
          },                                                                                                            "not a preset file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        PresetFileContent content;
        // A marker that a refused read must not replace: a caller can go on using the state it
        // had.
        content.state = juce::ValueTree ("Untouched");

        const auto result = readPresetFile (c.make(), content);

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().containsIgnoreCase (c.saying)) << result.getErrorMessage();
        EXPECT_TRUE (content.state.hasType ("Untouched"));
    }
}

TEST (PresetFileRead, EveryCutOfAPresetIsRefused)
{
    TemporaryFolder folder;
    const auto binary = binaryOf (makeRichTree());
    const auto xml = makeRichTree().toXmlString();

    // Starts at 1, as a length of zero would delete the file, and stops one byte short of the
    // whole, which would be accepted.
    for (size_t length = 1; length < binary.getSize(); ++length)
    {
        PresetFileContent content;
        EXPECT_TRUE (readPresetFile (writeBytes (folder, "cut.preset", binary.getData(), length), content).failed()) << length;
    }

    // The trailing white space is left out of the count: a cut that only removed the final line
    // break would still be a complete document, and the reader would rightly take it.
    for (size_t length = 1; length < xml.trimEnd().getNumBytesAsUTF8(); ++length)
    {
        PresetFileContent content;
        EXPECT_TRUE (readPresetFile (writeBytes (folder, "cut.preset", xml.toRawUTF8(), length), content).failed()) << length;
    }
}

/** Damages bytes the ways a disk, a transfer or a hand can. */
juce::MemoryBlock mutate (const juce::MemoryBlock& original, juce::Random& random)
{
    // Works on a copy, so the original serves every round. It must not be empty, because the
    // random positions are drawn from 0 to size - 1. The result can equal the original, for
    // instance when the same bit is flipped twice, so callers cannot expect a refusal each time.
    juce::MemoryBlock bytes (original);
    const auto size = (int) bytes.getSize();
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    switch (random.nextInt (6))
    {
        case 0: // flipped bits
            // The counter is lowered before the test, so the loop runs one to four times: a start
            // of 1 gives one pass, a start of 4 gives four.
            for (int i = 1 + random.nextInt (4); --i >= 0;)
                data[random.nextInt (size)] ^= (juce::uint8) (1 << random.nextInt (8));
            break;

        case 1: // overwritten bytes
            for (int i = 1 + random.nextInt (4); --i >= 0;)
                data[random.nextInt (size)] = (juce::uint8) random.nextInt (256);
            break;

        case 2: // cut short
            // The new size can be zero. The fuzz loop then has no file to read, which counts as a
            // refusal too.
            bytes.setSize ((size_t) random.nextInt (size));
            break;

        case 3: // bytes put in
        {
            juce::uint8 extra[8];

            for (auto& b : extra)
                b = (juce::uint8) random.nextInt (256);

            bytes.insert (extra, (size_t) (1 + random.nextInt (8)), (size_t) random.nextInt (size));
            break;
        }

        case 4: // a stretch taken out
        {
            const auto start = random.nextInt (size);
            // The count stays within what is left after `start`: with 100 bytes and a start of 95,
            // nextInt (5) gives 0 to 4, so one to five bytes go.
            bytes.removeSection ((size_t) start, (size_t) (1 + random.nextInt (juce::jmin (16, size - start))));
            break;
        }

        default: // a stretch repeated
        {
            const auto start = random.nextInt (size);
            const auto length = 1 + random.nextInt (juce::jmin (32, size - start));
            // The stretch is copied out first, because insert() may move the block's memory and
            // leave `data` pointing at the old place.
            juce::MemoryBlock copy (data + start, (size_t) length);
            bytes.insert (copy.getData(), copy.getSize(), (size_t) random.nextInt (size));
            break;
        }
    }

    return bytes;
}

TEST (PresetFileRead, DamagedFilesAreReadWholeOrRefusedWithAFixedSeed)
{
    TemporaryFolder folder;
    const auto file = folder.folder.getChildFile ("fuzz.preset");

    const auto binary = binaryOf (makeRichTree());
    const auto xmlText = makeRichTree().toXmlString();
    const juce::MemoryBlock xml (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());

    // The fixed seed repeats the same damage in each run, so the round number printed with a
    // failure is enough to find it again.
    juce::Random random (0x51e7);
    int taken = 0, refused = 0;

    for (int round = 0; round < 3000; ++round)
    {
        // One round in three damages the XML form: 1000 rounds of XML against 2000 of binary.
        const auto& original = round % 3 == 0 ? xml : binary;
        const auto damaged = mutate (original, random);
        file.replaceWithData (damaged.getData(), damaged.getSize());

        PresetFileContent content;
        const auto result = readPresetFile (file, content);

        if (result.failed())
        {
            ++refused;
            ASSERT_TRUE (result.getErrorMessage().isNotEmpty()) << round;
            // The content is new in each round and starts with an invalid tree, so a valid one
            // here would mean that a refused file had left part of itself behind.
            ASSERT_FALSE (content.state.isValid()) << round;
            continue;
        }

        // Whatever is taken is a whole tree that is written and read back as it is.
        ++taken;
        ASSERT_TRUE (content.state.isValid()) << round;
        const auto again = binaryOf (content.state);
        ASSERT_TRUE (Quorvex::isReadableTreeStream (again.getData(), again.getSize(), Quorvex::TreeStreamCheck::wholeTree)) << round;
        // Compared with the state just read, not with the original: damage inside a text or a
        // number can give a different tree that is still whole.
        ASSERT_TRUE (Quorvex::readTreeFromBytes (again.getData(), (int) again.getSize()).isEquivalentTo (content.state)) << round;
    }

    // Both outcomes happen: flipped bits inside text stay readable, cuts never do.
    EXPECT_GT (taken, 100);
    // Each round counts once, so the two limits leave between 101 and 1999 files taken. Without
    // them a reader that refused everything would pass, and the round trip above would never run.
    EXPECT_GT (refused, 1000);
}

//==============================================================================
TEST (PresetFileWrite, NamesAsLongAsTheFileSystemTakesAreWritten)
{
    TemporaryFolder folder;
    // The extension is 17 bytes long, which leaves 238 for the stem: 238 times "x", or 119 letters
    // of two bytes each. Both names come to 255 bytes, though the second has only 136 characters.
    const juce::String extension (".thevelmorapreset");

    // 255 bytes in all, the longest name a file may have here; the second in two-byte letters.
    for (const auto& stem : { juce::String::repeatedString ("x", 255 - extension.length()),
                              juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa4"), (255 - extension.length()) / 2) })
    {
        const auto file = folder.folder.getChildFile (stem + extension);
        ASSERT_LE ((int) file.getFileName().getNumBytesAsUTF8(), 255);

        // A temporary file named by adding something to this name would be over the limit, so the
        // writer cannot build its temporary names that way.
        const auto result = NubPresetMenu::writePresetFile (file, makeRichTree());
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();

        PresetFileContent content;
        EXPECT_TRUE (readPresetFile (file, content).wasOk());
        EXPECT_TRUE (content.state.isEquivalentTo (makeRichTree()));
    }

    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 2);
    // Names that begin with a dot are hidden and escape the count above, so leftovers of that kind
    // are looked for separately.
    EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);
}

TEST (PresetFileWrite, ReplacesTheFileInOneStepAndLeavesNothingBehind)
{
    TemporaryFolder folder;
    const auto file = folder.folder.getChildFile ("deep/er/Song.preset"); // missing folders are made

    const auto first = makeRichTree();
    ASSERT_TRUE (NubPresetMenu::writePresetFile (file, first).wasOk());

    auto second = makeRichTree();
    // Makes the two trees differ, so the comparison at the end can tell a replaced file from one
    // that kept its first content.
    second.setProperty ("name", "Second", nullptr);
    ASSERT_TRUE (NubPresetMenu::writePresetFile (file, second).wasOk());

    PresetFileContent content;
    ASSERT_TRUE (readPresetFile (file, content).wasOk());
    EXPECT_TRUE (content.state.isEquivalentTo (second));

    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // This count includes hidden entries and the one above leaves them out. Both being 1 means
    // that the preset is there, visible and alone.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST (PresetFileWrite, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind)
{
    const auto content = binaryOf (makeRichTree());

    using Factory = NubPresetMenu::OutputStreamFactory;
    // Makes a factory for the given byte count. The inner lambda holds the count by value, since
    // it is called long after this one has returned.
    const auto failingAfter = [] (size_t bytes) -> Factory
    {
        return [bytes] (const juce::File& f) { return std::make_unique<FailingStream> (f, bytes); };
    };

    enum class Obstacle { none, fullDisk, readOnlyFolder };

    // The first three rows fail through the stream they hand over. The last two give no factory
    // and fail through the surroundings set up in the loop.
    const struct
    {
        const char* what;
        Factory streams;
        Obstacle obstacle;
    } cases[] {
        { "stream fails at once",  failingAfter (0),  Obstacle::none },
        { "stream fails midway",   failingAfter (40), Obstacle::none },
        { "stream cannot be made", [] (const juce::File&) { return std::unique_ptr<juce::OutputStream>(); }, Obstacle::none },
        { "disk full",             {},                Obstacle::fullDisk },
        { "read-only folder",      {},                Obstacle::readOnlyFolder },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);

        TemporaryFolder folder;
        const auto file = folder.file ("Song.preset", "the old preset");

        // Declared outside the block so that it is still there once the obstacles are gone.
        juce::Result result = juce::Result::ok();

        {
            // Empty unless the row asks for them, and lifted at the end of the block. The checks
            // after it, and the removal of the folder, then run without the limit or the write
            // protection. Each is asserted to be in force, as a write that met no obstacle would
            // succeed and look like a fault of the writer.
            std::optional<ScopedFileSizeLimit> fullDisk;
            std::optional<ScopedReadOnlyFolder> readOnly;

            if (c.obstacle == Obstacle::fullDisk)
                ASSERT_TRUE (fullDisk.emplace (32).active);

            if (c.obstacle == Obstacle::readOnlyFolder)
                ASSERT_TRUE (readOnly.emplace (folder.folder).holds());

            result = NubPresetMenu::replaceFileContentAtomically (file, content.getData(), content.getSize(), c.streams);
        }

        EXPECT_TRUE (result.failed());
        EXPECT_TRUE (result.getErrorMessage().contains ("could not be written")) << result.getErrorMessage();
        EXPECT_EQ (file.loadFileAsString(), "the old preset");
        // Hidden entries count as well, so a temporary file left next to the old preset would make
        // this 2.
        EXPECT_EQ (folder.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }
}

TEST (PresetFileWrite, WhatStandsInTheWayIsReported)
{
    TemporaryFolder folder;
    const char data[] = "x";

    const auto asFolder = folder.folder.getChildFile ("Taken.preset");
    asFolder.createDirectory();
    const auto blocked = NubPresetMenu::replaceFileContentAtomically (asFolder, data, 1);
    EXPECT_TRUE (blocked.failed());
    EXPECT_TRUE (blocked.getErrorMessage().contains ("folder")) << blocked.getErrorMessage();

    const auto plainFile = folder.file ("plain", "not a folder");
    // The parent of this path is a regular file, so the folder for the preset cannot be made. The
    // file in the way has to keep its content.
    const auto noFolder = NubPresetMenu::replaceFileContentAtomically (plainFile.getChildFile ("Song.preset"), data, 1);
    EXPECT_TRUE (noFolder.failed());
    EXPECT_TRUE (noFolder.getErrorMessage().contains ("could not be created")) << noFolder.getErrorMessage();
    EXPECT_EQ (plainFile.loadFileAsString(), "not a folder");
}

} // namespace
