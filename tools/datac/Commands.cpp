/*
 * Maps a command line to one handler, and each handler to an exit code. A handler checks its
 * argument count, reads its input, converts or checks it in memory and writes the output as its
 * last step, so an error found earlier leaves the output file alone. Problems with the arguments
 * go through usage, which returns 2; problems with the content are printed to err and return 1.
 * The handlers share no state beyond the streams and arguments passed to them.
 */
#include "tools/datac/Commands.h"
#include "tools/datac/CanvasCompiler.h"
#include "tools/datac/Embed.h"
#include "tools/datac/JsonCheck.h"
#include "tools/datac/TreeText.h"

namespace Quorvex::DataCompiler
{
    namespace
    {
        constexpr int inputError = 1;
        constexpr int usageError = 2;

        const char* const usageText =
            "usage: qelta-datac json <in.json> <out.json>\n"
            "       qelta-datac tree <in.qtree> <out.bin>\n"
            "       qelta-datac embed <out.cpp> <name>=<file> ...\n"
            "       qelta-datac resources <out.cpp> <name>=<file> ...\n"
            "       qelta-datac canvas <in.qtree> <out.bin>\n"
            "       qelta-datac decompile <in.bin> [out.qtree]\n";

        // An absolute path comes back unchanged, since getChildFile resolves only relative ones
        // against the folder.
        juce::File fileFor (const juce::String& path)
        {
            return juce::File::getCurrentWorkingDirectory().getChildFile (path);
        }

        // Prints its own message with the path as the user typed it, so callers just return
        // inputError and must not report again.
        bool readInput (const juce::String& path, juce::MemoryBlock& data, juce::OutputStream& err)
        {
            auto file = fileFor (path);

            if (file.existsAsFile() && file.loadFileAsData (data))
                return true;

            err << path << ": error: cannot read the file\n";
            return false;
        }

        int writeOutput (const juce::String& path, const void* data, size_t size, juce::OutputStream& err)
        {
            juce::String error;

            // An unchanged file counts as success just like a written one; only a failed write
            // gives a nonzero status.
            if (writeIfChanged (fileFor (path), data, size, error) == WriteOutcome::failed)
            {
                err << error << "\n";
                return inputError;
            }

            return 0;
        }

        int usage (juce::OutputStream& err, const juce::String& problem)
        {
            err << "qelta-datac: " << problem << "\n" << usageText;
            return usageError;
        }

        // The parser's result is used for the check alone. The bytes written are the ones read, so
        // formatting, key order and number spelling survive.
        int runJson (const juce::StringArray& args, juce::OutputStream& err)
        {
            if (args.size() != 3)
                return usage (err, "json takes an input and an output file");

            juce::MemoryBlock text;

            if (! readInput (args[1], text, err))
                return inputError;

            auto problem = checkJsonObject (text, args[1]);

            if (problem.isNotEmpty())
            {
                err << problem << "\n";
                return inputError;
            }

            return writeOutput (args[2], text.getData(), text.getSize(), err);
        }

        int runTree (const juce::StringArray& args, juce::OutputStream& err)
        {
            if (args.size() != 3)
                return usage (err, "tree takes an input and an output file");

            // The path is passed twice: resolved for reading, and as typed for the error messages.
            // Paths in file(...) values are resolved against the folder of the tree file, not the
            // working folder.
            auto parsed = parseTreeFile (fileFor (args[1]), args[1]);

            if (! parsed.ok())
            {
                err << parsed.error << "\n";
                return inputError;
            }

            auto binary = treeToBinary (parsed.tree);
            return writeOutput (args[2], binary.getData(), binary.getSize(), err);
        }

        // Fails in two ways that callers must tell apart. A malformed argument fills usageProblem
        // and prints nothing, while an unreadable file leaves usageProblem empty and has already
        // been reported to err.
        bool readEntries (const juce::StringArray& args, std::vector<EmbeddedData>& entries, juce::String& usageProblem,
                          juce::OutputStream& err)
        {
            // Index 0 is the command and index 1 the output file, so entries start at 2.
            for (int i = 2; i < args.size(); ++i)
            {
                // Splitting at the first '=' lets the path hold more of them: "logo=a=b.svg" gives
                // the name "logo" and the path "a=b.svg".
                auto name = args[i].upToFirstOccurrenceOf ("=", false, false);
                auto path = args[i].fromFirstOccurrenceOf ("=", false, false);

                if (! args[i].contains ("=") || name.isEmpty() || path.isEmpty())
                {
                    usageProblem = "'" + args[i] + "' is not name=file";
                    return false;
                }

                // Only the file name is kept as the source name, so the folder it was read from
                // does not reach the generated text.
                EmbeddedData entry { name, fileFor (path).getFileName(), {} };

                if (! readInput (path, entry.data, err))
                    return false;

                entries.push_back (std::move (entry));
            }

            return true;
        }

        int runResources (const juce::StringArray& args, juce::OutputStream& err)
        {
            if (args.size() < 3)
                return usage (err, "resources takes an output file and at least one name=file");

            std::vector<EmbeddedData> entries;
            juce::String usageProblem;

            // A filled usageProblem means status 2 with the usage text; an empty one means
            // readInput has printed the reason, so status 1 is enough.
            if (! readEntries (args, entries, usageProblem, err))
                return usageProblem.isNotEmpty() ? usage (err, usageProblem) : inputError;

            juce::String source;
            auto result = makeResourceTableSource (entries, source);

            if (result.failed())
            {
                err << "qelta-datac: error: " << result.getErrorMessage() << "\n";
                return inputError;
            }

            // The string is converted to UTF-8 bytes first, because the size to write is a byte
            // count, not a character count.
            auto bytes = source.toStdString();
            return writeOutput (args[1], bytes.data(), bytes.size(), err);
        }

        int runCanvas (const juce::StringArray& args, juce::OutputStream& err)
        {
            if (args.size() != 3)
                return usage (err, "canvas takes an input and an output file");

            auto parsed = parseTreeFile (fileFor (args[1]), args[1]);

            if (! parsed.ok())
            {
                err << parsed.error << "\n";
                return inputError;
            }

            juce::ValueTree compiled;
            // The parsed tree keeps no line numbers, so an error from this stage names the input
            // file but no line, unlike a parse error.
            auto result = compileCanvas (parsed.tree, compiled);

            if (result.failed())
            {
                err << args[1] << ": error: " << result.getErrorMessage() << "\n";
                return inputError;
            }

            // This outer stream is not compressed; only the asset block inside the compiled tree
            // is.
            auto binary = treeToBinary (compiled);
            return writeOutput (args[2], binary.getData(), binary.getSize(), err);
        }

        int runEmbed (const juce::StringArray& args, juce::OutputStream& err)
        {
            if (args.size() < 3)
                return usage (err, "embed takes an output file and at least one name=file");

            std::vector<EmbeddedData> entries;
            juce::String usageProblem;

            if (! readEntries (args, entries, usageProblem, err))
                return usageProblem.isNotEmpty() ? usage (err, usageProblem) : inputError;

            juce::String source;
            // The namespace is fixed here, so code that uses the arrays must look for them under
            // Quorvex::BuiltInData.
            auto result = makeEmbedSource (entries, "Quorvex::BuiltInData", source);

            if (result.failed())
            {
                err << "qelta-datac: error: " << result.getErrorMessage() << "\n";
                return inputError;
            }

            auto bytes = source.toStdString();
            return writeOutput (args[1], bytes.data(), bytes.size(), err);
        }

        int runDecompile (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
        {
            if (args.size() != 2 && args.size() != 3)
                return usage (err, "decompile takes an input file and an optional output file");

            juce::MemoryBlock data;

            if (! readInput (args[1], data, err))
                return inputError;

            juce::ValueTree tree;
            auto result = binaryToTree (data, tree);
            juce::String text;

            // The text is made only from a tree that was read whole; otherwise the first failure
            // stays in result and is reported below.
            if (result.wasOk())
                result = writeTreeText (tree, text);

            if (result.failed())
            {
                err << args[1] << ": error: " << result.getErrorMessage() << "\n";
                return inputError;
            }

            auto bytes = text.toStdString();

            // Without an output file the text goes to out with no message around it, so it can be
            // piped or redirected. With one, it takes the same write-if-changed path as the other
            // commands.
            if (args.size() == 2)
            {
                out.write (bytes.data(), bytes.size());
                return 0;
            }

            return writeOutput (args[2], bytes.data(), bytes.size(), err);
        }
    }

    int runDataCompiler (const juce::StringArray& args, juce::OutputStream& out, juce::OutputStream& err)
    {
        // Indexing a StringArray out of range gives an empty string, so a call without arguments
        // falls through to the "no command given" message.
        auto command = args[0];

        if (command == "json")      return runJson (args, err);
        if (command == "tree")      return runTree (args, err);
        if (command == "embed")     return runEmbed (args, err);
        if (command == "resources") return runResources (args, err);
        if (command == "canvas")    return runCanvas (args, err);
        if (command == "decompile") return runDecompile (args, out, err);

        // Asking for help is a success and prints to out, whereas the same text after a mistake
        // goes to err with status 2.
        if (command == "help" || command == "--help" || command == "-h")
        {
            out << usageText;
            return 0;
        }

        return usage (err, command.isEmpty() ? juce::String ("no command given") : "unknown command '" + command + "'");
    }
}
