/*
 * Tests for CClientStarter, which starts the client program named TessalineConsole in a program
 * directory with one hand-off argument and returns an errno-style code when the start fails. The
 * fixture builds a program directory whose client leaves a record that WaitForClient polls for.
 * That record is then compared with the directory and the exact argument. For clients that cannot
 * run, the tests compare Start's return value with the errno each case expects.
 */
#include "client_starter.h"

#include "launcher/launcher_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <sys/stat.h>

using ks::launcher::CClientStarter;
using namespace ks::test::launcher;

namespace {

std::optional<std::vector<std::string>> WaitForClient(const std::string& dir)
{
    // Up to 500 polls 20 ms apart, about 10 seconds, because the client runs on its own and its
    // record appears some time after Start returns.
    for (int i = 0; i < 500; ++i) {
        if (auto record = ClientRecord(dir)) {
            return record;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

TEST(ClientStarter, HandOffArgumentJoinsTheAccount)
{
    // The argument begins with a blank and joins host, port, user and password with '~'; empty
    // fields stay as empty slots, as in " ~~u~p".
    EXPECT_EQ(CClientStarter::HandOffArgument("host", "21", "user", "pw"), " host~21~user~pw");
    EXPECT_EQ(CClientStarter::HandOffArgument("", "", "u", "p"), " ~~u~p");
}

TEST(ClientStarter, StartsTheClientInTheProgramDirectoryWithOneArgument)
{
    const std::string dir = MakeProgramDir({});
    const CClientStarter starter(dir);
    EXPECT_EQ(starter.ClientPath(), dir + "/TessalineConsole");
    // Blanks and shell characters reach the client as they are: no shell.
    const std::string argument = " h~21~user name~p'w\"; $(touch x) &";
    ASSERT_EQ(starter.Start(argument), 0);
    const auto record = WaitForClient(dir);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (std::vector<std::string>{dir, argument}));
    // Had a shell interpreted the argument, $(touch x) would have made a file x; its absence shows
    // the argument was passed unparsed.
    EXPECT_FALSE(std::filesystem::exists(dir + "/x"));
}

TEST(ClientStarter, AClientThatCannotRunIsReportedWithItsReason)
{
    const struct
    {
        const char* name;
        const char* content;  // nullptr: no file; "/": a folder
        unsigned mode;
        // The value Start is expected to return for this case.
        int error;
    } cases[] = {
        {"missing", nullptr, 0, ENOENT},
        {"not executable", "#!/bin/sh\n", 0644, EACCES},
        {"not a program", "\x01\x02 no program", 0755, ENOEXEC},
        {"a folder", "/", 0755, EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramDirOptions options;
        // Each case gets a fresh directory without the fixture's client, so only the file built
        // here is tried.
        options.client = false;
        const std::string dir = MakeProgramDir(options);
        const std::string client = dir + "/TessalineConsole";
        if (c.content && std::string(c.content) == "/") {
            std::filesystem::create_directory(client);
        }
        else if (c.content) {
            std::ofstream(client, std::ios::binary) << c.content;
            // Worked through: mode 0644 has no execute bit and gives EACCES, mode 0755 with bytes
            // in no program format gives ENOEXEC, and a folder gives EACCES.
            chmod(client.c_str(), c.mode);
        }
        EXPECT_EQ(CClientStarter(dir).Start(" h~1~u~p"), c.error);
    }
    // A reason without words of the launcher's own is the system's.
    EXPECT_EQ(CClientStarter::FailureStatus(ENOMEM), "无法启动客户端：" + std::generic_category().message(ENOMEM));
}

}  // namespace
