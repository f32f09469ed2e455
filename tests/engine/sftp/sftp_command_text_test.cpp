// How names travel in the SFTP program's command lines, and where the
// program is looked for.

#include "engine/sftp/sftp_command_text.h"
#include "engine/sftp/sftp_program.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/stat.h>

namespace {

// SftpQuote wraps a name in double quotes and doubles each quote inside, so a"b becomes "a""b".
// SftpEscapeWildcards, applied to the quoted text, puts a backslash before *, ?, [, ] and
// backslash and keeps the quotes.
TEST(SftpCommandText, QuotingEscapingAndLineBreaks)
{
    const struct
    {
        const char* name;
        const char* quoted;
        const char* escaped;
        bool lineBreak;
    } cases[] = {
        {"plain", "\"plain\"", "\"plain\"", false},
        {"a\"b", "\"a\"\"b\"", "\"a\"\"b\"", false},
        {"\"", "\"\"\"\"", "\"\"\"\"", false},
        {"*?[x]\\", "\"*?[x]\\\"", "\"\\*\\?\\[x\\]\\\\\"", false},
        {"", "\"\"", "\"\"", false},
        {"a\nb", "\"a\nb\"", "\"a\nb\"", true},
        {"a\rb", "\"a\rb\"", "\"a\rb\"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString quoted = SftpQuote(c.name);
        EXPECT_EQ(quoted, c.quoted);
        EXPECT_EQ(SftpEscapeWildcards(quoted), c.escaped);
        EXPECT_EQ(SftpHoldsLineBreak(c.name), c.lineBreak);
    }
    // Built with an explicit length of 3, since a C string would end at the NUL; the NUL counts as
    // a line break.
    EXPECT_TRUE(SftpHoldsLineBreak(wxString("a\0b", 3)));
}

TEST(SftpProgram, ConfiguredPathThenPathSearchWithoutRelativeEntries)
{
    // A configured path comes back as given, with no look at the disk.
    EXPECT_EQ(FindSftpProgram("/opt/ks/zovozo"), "/opt/ks/zovozo");

    const std::string bin = ks::test::MakeTempDir("bin");
    const std::string program = bin + "/zovozo";
    std::ofstream(program) << "#!/bin/sh\n";
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
    // A relative entry naming the same folder is never taken.
    const std::string relative = bin.substr(1);
    // From "/", the relative entry (bin without its leading slash) would name bin, so the empty
    // result at the end shows that relative entries are skipped. Empty entries are skipped as
    // well, and bin's trailing slash gives no doubled slash in the result.
    ASSERT_EQ(chdir("/"), 0);
    setenv("PATH", (":" + relative + "::" + bin + "/").c_str(), 1);
    EXPECT_EQ(FindSftpProgram(wxString()), wxString::FromUTF8(program));
    setenv("PATH", (":" + relative).c_str(), 1);
    EXPECT_TRUE(FindSftpProgram(wxString()).empty());
}

TEST(SftpProgram, KnownHostsFollowAMovedSettingsDirectory)
{
    const std::string config = ks::test::MakeTempDir("config");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // An empty settings directory, or the default one under XDG_CONFIG_HOME, gives no override;
    // another directory gets sftp_known_hosts appended.
    EXPECT_EQ(SftpKnownHostsOverride(wxString()), "");
    EXPECT_EQ(SftpKnownHostsOverride(wxString::FromUTF8(config + "/kestrelon/")), "");
    EXPECT_EQ(SftpKnownHostsOverride("/srv/settings/"), "/srv/settings/sftp_known_hosts");
    EXPECT_EQ(SftpKnownHostsOverride("0"), "");
}

}  // namespace
