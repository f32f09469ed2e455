/*
 * Tests the command objects the engine executes. It checks which argument combinations each
 * command type accepts as valid, how their identifiers are numbered, and that Clone copies every
 * field into an object independent of its source. The validity cases are factories, so each check
 * builds a fresh command and can compare that command with its clone. A helper builds typed server
 * paths and fails the test when a path text is rejected.
 */
#include "engine/commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

CServerPath Path(ServerType type, const char* text)
{
    CServerPath path;
    path.SetType(type);
    // A mistyped path fails here, rather than leaving an empty path that would quietly turn a
    // valid case into an invalid one.
    EXPECT_TRUE(path.SetPath(text)) << text;
    return path;
}

CServerPath Unix(const char* text)
{
    return Path(UNIX, text);
}

struct ValidityCase
{
    const char* name;
    // The table holds factories rather than commands, so each run of a case gets a new object.
    std::function<std::unique_ptr<CCommand>()> make;
    bool valid;
};

// Mkdir needs one segment below the top level of its path type, so "/", "C:\" and "[A]" are
// refused while one more segment is accepted. Delete, remove-directory, rename, chmod and raw need
// every name and text non-empty and every path set. A transfer is accepted with empty names and an
// empty path.
std::vector<ValidityCase> ValidityCases()
{
    // This empty path stands for "no path". It is a local of this function, so the lambdas that
    // use it capture it by copy ([=]) and stay valid after the function returns.
    const CServerPath none;
    // For listings, a sub directory needs a path and LIST_FLAG_LINK needs a sub directory.
    // LIST_FLAG_REFRESH with LIST_FLAG_AVOID is refused, while AVOID with FALLBACK_CURRENT is
    // accepted.
    return {
        {"connect", [] { return std::make_unique<CConnectCommand>(CServer(), false); }, true},
        {"disconnect", [] { return std::make_unique<CDisconnectCommand>(); }, true},

        {"list current directory", [] { return std::make_unique<CListCommand>(0); }, true},
        {"list current directory, refresh", [] { return std::make_unique<CListCommand>(LIST_FLAG_REFRESH); }, true},
        {"list path", [] { return std::make_unique<CListCommand>(Unix("/a")); }, true},
        {"list path and sub directory", [] { return std::make_unique<CListCommand>(Unix("/a"), "b"); }, true},
        {"list sub directory without path", [=] { return std::make_unique<CListCommand>(none, "b"); }, false},
        {"list link with sub directory",
         [] { return std::make_unique<CListCommand>(Unix("/a"), "b", LIST_FLAG_LINK); }, true},
        {"list link without sub directory",
         [] { return std::make_unique<CListCommand>(Unix("/a"), "", LIST_FLAG_LINK); }, false},
        {"list refresh and avoid",
         [] { return std::make_unique<CListCommand>(Unix("/a"), "", LIST_FLAG_REFRESH | LIST_FLAG_AVOID); }, false},
        {"list avoid and fall back",
         [] { return std::make_unique<CListCommand>(Unix("/a"), "", LIST_FLAG_AVOID | LIST_FLAG_FALLBACK_CURRENT); },
         true},

        {"transfer", [=] { return std::make_unique<CFileTransferCommand>("", none, "", true, t_transferSettings{}); },
         true},

        {"delete", [] { return std::make_unique<CDeleteCommand>(Unix("/a"), std::vector<wxString>{"f"}); }, true},
        {"delete without names", [] { return std::make_unique<CDeleteCommand>(Unix("/a"), std::vector<wxString>{}); },
         false},
        {"delete without path", [=] { return std::make_unique<CDeleteCommand>(none, std::vector<wxString>{"f"}); },
         false},

        {"remove directory", [] { return std::make_unique<CRemoveDirCommand>(Unix("/"), "d"); }, true},
        {"remove directory without name", [] { return std::make_unique<CRemoveDirCommand>(Unix("/"), ""); }, false},
        {"remove directory without path", [=] { return std::make_unique<CRemoveDirCommand>(none, "d"); }, false},

        {"mkdir unix root", [] { return std::make_unique<CMkdirCommand>(Unix("/")); }, false},
        {"mkdir unix below root", [] { return std::make_unique<CMkdirCommand>(Unix("/a")); }, true},
        {"mkdir dos drive only", [] { return std::make_unique<CMkdirCommand>(Path(DOS, "C:\\")); }, false},
        {"mkdir dos one below drive", [] { return std::make_unique<CMkdirCommand>(Path(DOS, "C:\\a")); }, true},
        {"mkdir vms one segment", [] { return std::make_unique<CMkdirCommand>(Path(VMS, "[A]")); }, false},
        {"mkdir vms two segments", [] { return std::make_unique<CMkdirCommand>(Path(VMS, "[A.B]")); }, true},
        {"mkdir empty path", [=] { return std::make_unique<CMkdirCommand>(none); }, false},

        {"rename", [] { return std::make_unique<CRenameCommand>(Unix("/a"), "x", Unix("/b"), "y"); }, true},
        {"rename without target name", [] { return std::make_unique<CRenameCommand>(Unix("/a"), "x", Unix("/b"), ""); },
         false},
        {"rename without source name", [] { return std::make_unique<CRenameCommand>(Unix("/a"), "", Unix("/b"), "y"); },
         false},
        {"rename without target path", [=] { return std::make_unique<CRenameCommand>(Unix("/a"), "x", none, "y"); },
         false},
        {"rename without source path", [=] { return std::make_unique<CRenameCommand>(none, "x", Unix("/b"), "y"); },
         false},

        {"chmod", [] { return std::make_unique<CChmodCommand>(Unix("/a"), "f", "644"); }, true},
        {"chmod without permission", [] { return std::make_unique<CChmodCommand>(Unix("/a"), "f", ""); }, false},
        {"chmod without file", [] { return std::make_unique<CChmodCommand>(Unix("/a"), "", "644"); }, false},
        {"chmod without path", [=] { return std::make_unique<CChmodCommand>(none, "f", "644"); }, false},

        {"raw", [] { return std::make_unique<CRawCommand>("NOOP"); }, true},
        {"raw empty", [] { return std::make_unique<CRawCommand>(""); }, false},
    };
}

TEST(Commands, ValidityRules)
{
    for (const ValidityCase& c : ValidityCases()) {
        const std::unique_ptr<CCommand> command = c.make();
        // The case name labels each failure, since nothing else in the loop shows which case
        // broke.
        EXPECT_EQ(command->valid(), c.valid) << c.name;
        // A clone judges itself the same way.
        EXPECT_EQ(command->Clone()->valid(), c.valid) << c.name;
    }
}

TEST(Commands, IdentifiersOfTheFamily)
{
    const CServerPath path = Unix("/a");
    // The pairs run through the families in identifier order, so the counter below checks that
    // they are numbered 1 to 10 without gaps.
    const std::pair<std::unique_ptr<CCommand>, Command> cases[] = {
        {std::make_unique<CConnectCommand>(CServer()), Command::connect},
        {std::make_unique<CDisconnectCommand>(), Command::disconnect},
        {std::make_unique<CListCommand>(), Command::list},
        {std::make_unique<CFileTransferCommand>("", path, "", false, t_transferSettings{}), Command::transfer},
        {std::make_unique<CDeleteCommand>(path, std::vector<wxString>{}), Command::del},
        {std::make_unique<CRemoveDirCommand>(path, ""), Command::removedir},
        {std::make_unique<CMkdirCommand>(path), Command::mkdir},
        {std::make_unique<CRenameCommand>(path, "", path, ""), Command::rename},
        {std::make_unique<CChmodCommand>(path, "", ""), Command::chmod},
        {std::make_unique<CRawCommand>(""), Command::raw},
    };
    int expected = 1;
    for (const auto& [command, id] : cases) {
        EXPECT_EQ(command->GetId(), id);
        EXPECT_EQ(static_cast<int>(id), expected++);
        // Clone keeps the dynamic type, so the identifier survives cloning.
        EXPECT_EQ(command->Clone()->GetId(), id);
    }
}

TEST(Commands, ListCommandFromFlagsAloneListsTheCurrentDirectory)
{
    // Given only flags, the command keeps the flags and leaves both the path and the sub directory
    // empty.
    const CListCommand command(LIST_FLAG_REFRESH);
    EXPECT_TRUE(command.GetPath().empty());
    EXPECT_TRUE(command.GetSubDir().empty());
    EXPECT_EQ(command.GetFlags(), LIST_FLAG_REFRESH);
}

// Clones outlive their source and carry every field.
TEST(Commands, CloneCopiesEveryFieldAndOutlivesTheSource)
{
    CServer server;
    ASSERT_TRUE(server.SetHost("example.test", 2121));
    server.SetProtocol(FTPES);
    server.SetLogonType(NORMAL);
    ASSERT_TRUE(server.SetUser("alice", "secret"));
    ASSERT_TRUE(server.SetPostLoginCommands({"SITE UMASK 022"}));

    // The clones are declared outside the block and their sources die at its end, so every read
    // below goes through memory that the clones own.
    std::unique_ptr<CCommand> connectClone;
    std::unique_ptr<CCommand> transferClone;
    std::unique_ptr<CCommand> deleteClone;
    std::unique_ptr<CCommand> renameClone;
    std::unique_ptr<CCommand> chmodClone;
    std::unique_ptr<CCommand> listClone;
    std::unique_ptr<CCommand> rawClone;
    {
        auto connect = std::make_unique<CConnectCommand>(server, false);
        connectClone = connect->Clone();
        auto transfer = std::make_unique<CFileTransferCommand>("/tmp/local.txt", Unix("/r/dir"), "remote.txt", true,
                                                               t_transferSettings{false});
        transferClone = transfer->Clone();
        std::vector<wxString> names{"a", "b"};
        auto del = std::make_unique<CDeleteCommand>(Unix("/d"), names);
        names.push_back("c");  // the command holds its own list
        deleteClone = del->Clone();
        // Temporaries are cloned directly; each clone must stay usable after its temporary is gone
        // at the end of the statement.
        renameClone = CRenameCommand(Unix("/from"), "x", Unix("/to"), "y").Clone();
        chmodClone = CChmodCommand(Unix("/p"), "f", "755").Clone();
        listClone = CListCommand(Unix("/l"), "sub", LIST_FLAG_LINK).Clone();
        rawClone = CRawCommand("SITE HELP").Clone();
    }

    const auto& c = dynamic_cast<const CConnectCommand&>(*connectClone);
    // The post-login commands are compared on their own, so the check does not depend on whether
    // server equality looks at them.
    EXPECT_TRUE(c.GetServer() == server);
    EXPECT_EQ(c.GetServer().GetPostLoginCommands(), server.GetPostLoginCommands());
    // The source was built with retry false, and the clone must keep that value.
    EXPECT_FALSE(c.RetryConnecting());

    const auto& t = dynamic_cast<const CFileTransferCommand&>(*transferClone);
    EXPECT_EQ(t.GetLocalFile(), "/tmp/local.txt");
    EXPECT_EQ(t.GetRemotePath(), Unix("/r/dir"));
    EXPECT_EQ(t.GetRemoteFile(), "remote.txt");
    EXPECT_TRUE(t.Download());
    EXPECT_FALSE(t.GetTransferSettings().binary);

    const auto& d = dynamic_cast<const CDeleteCommand&>(*deleteClone);
    EXPECT_EQ(d.GetPath(), Unix("/d"));
    // The list holds only "a" and "b", because "c" was added to the caller's vector after the
    // command was built.
    EXPECT_EQ(d.GetFiles(), (std::vector<wxString>{"a", "b"}));

    const auto& r = dynamic_cast<const CRenameCommand&>(*renameClone);
    EXPECT_EQ(r.GetFromPath(), Unix("/from"));
    EXPECT_EQ(r.GetFromFile(), "x");
    EXPECT_EQ(r.GetToPath(), Unix("/to"));
    EXPECT_EQ(r.GetToFile(), "y");

    const auto& m = dynamic_cast<const CChmodCommand&>(*chmodClone);
    EXPECT_EQ(m.GetPath(), Unix("/p"));
    EXPECT_EQ(m.GetFile(), "f");
    EXPECT_EQ(m.GetPermission(), "755");

    const auto& l = dynamic_cast<const CListCommand&>(*listClone);
    EXPECT_EQ(l.GetPath(), Unix("/l"));
    EXPECT_EQ(l.GetSubDir(), "sub");
    EXPECT_EQ(l.GetFlags(), LIST_FLAG_LINK);

    EXPECT_EQ(dynamic_cast<const CRawCommand&>(*rawClone).GetCommand(), "SITE HELP");
}

// The path in a clone shares its segments with the source, yet a change to
// the caller's path after construction never reaches the command.
TEST(Commands, PathArgumentsAreCopies)
{
    CServerPath path = Unix("/a/b");
    const CMkdirCommand command(path);
    const std::unique_ptr<CCommand> clone = command.Clone();
    path.AddSegment("c");
    EXPECT_EQ(command.GetPath().GetPath(), "/a/b");
    EXPECT_EQ(dynamic_cast<const CMkdirCommand&>(*clone).GetPath().GetPath(), "/a/b");
}

}  // namespace
