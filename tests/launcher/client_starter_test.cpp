#include "client_starter.h"

#include "launcher/launcher_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using ks::launcher::CClientStarter;
using namespace ks::test::launcher;

namespace {

std::optional<std::vector<std::string>> WaitForClient(const std::string& dir)
{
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
    ASSERT_TRUE(starter.Start(argument));
    const auto record = WaitForClient(dir);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, (std::vector<std::string>{dir, argument}));
    EXPECT_FALSE(std::filesystem::exists(dir + "/x"));
}

TEST(ClientStarter, MissingClientIsReported)
{
    ProgramDirOptions options;
    options.client = false;
    const std::string dir = MakeProgramDir(options);
    EXPECT_FALSE(CClientStarter(dir).Start(" h~1~u~p"));
}

}  // namespace
