/*
 * Tests CProcess: starting a program with arguments, talking to it over its pipes, and refusing
 * programs or arguments it cannot pass. ReadAll gathers output until Read stops returning data.
 */
#include "engine/process.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include <unistd.h>

namespace {

std::string ReadAll(CProcess& process)
{
    std::string out;
    char buffer[4096];
    int n;
    // Stops when Read returns zero (end of output) or a negative value, so it returns only after
    // the child closes its output or an error occurs.
    while ((n = process.Read(buffer, sizeof(buffer))) > 0) {
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

TEST(Process, ProgramPathWithBlanksAndArgumentsPassUnchanged)
{
    // The shell here is only the program under test's stand-in: it prints
    // the arguments it was given, one per line.
    const std::string dir = ks::test::MakeTempDir("proc") + "/a folder with blanks";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string program = dir + "/my shell";
    // A symlink gives the program a path that contains blanks.
    ASSERT_EQ(symlink("/bin/sh", program.c_str()), 0);

    CProcess process;
    // With -c, "sh" becomes $0, so printf prints only the four arguments after it, one per line.
    // Blanks, quotes, a dollar sign and non-ASCII bytes must all arrive unchanged.
    ASSERT_TRUE(process.Execute(wxString::FromUTF8(program),
                                {"-c", "printf '%s\\n' \"$@\"", "sh", "two words", "\"q\"", "$HOME",
                                 wxString::FromUTF8("\xE6\x99\xA8\xE5\xB8\x86")}));
    EXPECT_EQ(ReadAll(process), "two words\n\"q\"\n$HOME\n\xE6\x99\xA8\xE5\xB8\x86\n");
    process.Kill();
}

TEST(Process, TalksToAChildOverItsPipes)
{
    CProcess process;
    ASSERT_TRUE(process.Execute("/bin/cat", {}));
    EXPECT_TRUE(process.Write("hello\n", 6));
    // A zero-length write counts as success.
    EXPECT_TRUE(process.Write("", 0));
    char buffer[16];
    EXPECT_EQ(process.Read(buffer, sizeof(buffer)), 6);
    EXPECT_EQ(std::string(buffer, 6), "hello\n");
    process.Kill();
    // Once the child is killed, writing fails and Read reports end of output with 0.
    EXPECT_FALSE(process.Write("x", 1));
    EXPECT_EQ(process.Read(buffer, sizeof(buffer)), 0);
}

TEST(Process, RefusesWhatCannotBePassed)
{
    CProcess process;
    EXPECT_FALSE(process.Execute("/bin/echo", {wxString("a\0b", 3)})) << "a NUL inside an argument";
    EXPECT_FALSE(process.Execute("", {}));
    EXPECT_FALSE(process.Execute("cat", {})) << "never looked for in the working folder";
    EXPECT_FALSE(process.Execute(wxString::FromUTF8(ks::test::MakeTempDir("proc") + "/missing"), {}));
}

}  // namespace
