/*
 * Gives the compiler's tests a folder of their own, a way to run the compiler in it and short
 * helpers to turn text, trees and bytes into one another. The helpers record a failure with EXPECT
 * and still return, so a test goes on with an empty or invalid value unless it asserts.
 * CompilerRun joins the parts: a test writes its input through folder, calls run and then looks at
 * the status, out, err and the files.
 */
#pragma once

#include "tools/datac/Commands.h"
#include "tools/datac/TreeText.h"
#include "tests/support/UniqueTemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Quorvex::DataCompiler::Testing
{
    /** A fresh folder under the temporary folder, deleted with the object. */
    struct TemporaryFolder
    {
        TemporaryFolder()
            : folder (QeltaTest::createUniqueTemporaryFolder ("qelta-datac-test"))
        {
        }

        ~TemporaryFolder() { folder.deleteRecursively(); }

        juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

        /* Makes missing parent folders and replaces earlier content. The bytes go out as given,
           with no conversion of line ends, so tests can rely on exact sizes. */
        juce::File write (const juce::String& name, const std::string& bytes) const
        {
            auto f = file (name);
            f.getParentDirectory().createDirectory();
            f.replaceWithData (bytes.data(), bytes.size());
            return f;
        }

        juce::File folder;
    };

    /* An empty base stands for the current working directory. */
    inline juce::ValueTree parseOrFail (const std::string& text, const juce::File& base = {})
    {
        auto result = parseTreeText (text, "test.qtree", base == juce::File() ? juce::File::getCurrentWorkingDirectory() : base);
        EXPECT_TRUE (result.ok()) << result.error;
        return result.tree;
    }

    inline juce::String textOf (const juce::ValueTree& tree)
    {
        juce::String text;
        auto result = writeTreeText (tree, text);
        EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
        return text;
    }

    /* Empty blocks are equal without calling memcmp, which must not be given the null pointers
       they may hold. */
    inline bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
    }

    /* The explicit length keeps zero bytes inside the data; an empty block is handled apart as its
       pointer may be null. */
    inline std::string bytesOf (const juce::MemoryBlock& block)
    {
        return block.getSize() == 0 ? std::string() : std::string (static_cast<const char*> (block.getData()), block.getSize());
    }

    /** Runs the compiler in a temporary folder (relative paths are taken from there). */
    struct CompilerRun : public ::testing::Test
    {
        /* GoogleTest makes a new fixture object for each test, so no test sees another's files. */
        TemporaryFolder folder;
        juce::String out, err;

        int run (const juce::StringArray& args)
        {
            /* The working directory belongs to the whole process, so it is put back before
               returning, and two runs must not overlap on different threads. */
            const juce::File previous = juce::File::getCurrentWorkingDirectory();
            folder.folder.setAsCurrentWorkingDirectory();
            juce::MemoryOutputStream outStream, errStream;
            auto status = runDataCompiler (args, outStream, errStream);
            previous.setAsCurrentWorkingDirectory();
            /* Both texts are replaced on each run; a test that needs the earlier output has to
               copy it first. */
            out = outStream.toUTF8();
            err = errStream.toUTF8();
            return status;
        }

        /* A file that is missing or can't be read gives an empty block and no failure of its own. */
        juce::MemoryBlock read (const juce::String& name) const
        {
            juce::MemoryBlock data;
            folder.file (name).loadFileAsData (data);
            return data;
        }
    };
}
