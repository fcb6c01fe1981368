#include "core/UserFolders.h"

#include "support/TestWrapper.h"

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

using namespace Quorvex;

/*  Which values of HOME name a home the plug-in may write below. Each case is handed to
    findHome as HOME's value would be, so the process's own environment is never changed. */
TEST (UserFolders, OnlyAnAbsolutePathOfAnExistingFolderIsAHome)
{
    QeltaTest::TemporaryFolder sandbox;
    const auto& root = sandbox.folder;
    const auto home = root.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory().wasOk());
    ASSERT_TRUE (sandbox.file ("a file").existsAsFile());
    ASSERT_TRUE (juce::File::createSymbolicLink (root.getChildFile ("linked home"), home.getFullPathName(), false));
    ASSERT_TRUE (juce::File::createSymbolicLink (root.getChildFile ("dangling"), root.getChildFile ("gone").getFullPathName(), false));
    ASSERT_TRUE (juce::File::createSymbolicLink (root.getChildFile ("loop a"), root.getChildFile ("loop b").getFullPathName(), false));
    ASSERT_TRUE (juce::File::createSymbolicLink (root.getChildFile ("loop b"), root.getChildFile ("loop a").getFullPathName(), false));

    const juce::File readOnly = root.getChildFile ("read-only");
    ASSERT_TRUE (readOnly.createDirectory().wasOk());
    ASSERT_TRUE (readOnly.setReadOnly (true));

    const auto path = [&] (const char* name) { return root.getChildFile (name).getFullPathName().toStdString(); };

    const struct
    {
        std::string home;
        juce::File expected;
    } cases[] {
        { path ("home"),                       home },
        { path ("home") + "/",                 home },
        { path ("linked home"),                root.getChildFile ("linked home") },
        { path ("read-only"),                  readOnly }, // a home still: what is written there fails
        { "/",                                 juce::File ("/") },
        { "",                                  {} },
        { "home",                              {} },       // relative: the host's current folder
        { "./home",                            {} },
        { "~",                                 {} },       // JUCE would expand it by HOME again, without end
        { "~/home",                            {} },
        { path ("missing/deeper/home"),        {} },
        { path ("a file"),                     {} },
        { path ("dangling"),                   {} },
        { path ("loop a"),                     {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("HOME=\"" + c.home + "\"");
        EXPECT_EQ (UserFolders::findHome (c.home.c_str()), c.expected);
    }

    // Nothing was made on the way.
    EXPECT_FALSE (root.getChildFile ("missing").exists());
    EXPECT_TRUE (root.getChildFile ("a file").existsAsFile());

    // HOME unset: the account's home, when it is a folder.
    const auto account = UserFolders::findHome (nullptr);
    EXPECT_TRUE (account == juce::File() || account.isDirectory()) << account.getFullPathName();

    readOnly.setReadOnly (false);
}
