/*
 * Checks ApplyFeatureLine, which reads one FEAT reply line, records what it recognises in the
 * process-wide CServerCapabilities map for the given server and reports whether it knew the line.
 * Also checks BuildMlstFactList, which turns the facts a server announces into the MLST fact list
 * to request.
 */
#include "engine/capabilities.h"
#include "engine/ftp/ftp_features.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The capability map lives as long as the process: each case uses a host
// of its own.
CServer MakeServer(const wxString& host)
{
    CServer server;
    server.SetProtocol(FTP);
    // The call must succeed, so each generated host name has to be accepted for the server to be
    // usable.
    EXPECT_TRUE(server.SetHost(host, 21));
    return server;
}

struct Expected
{
    CapabilityName name;
    CapabilityState state;
    const char* option;
};

TEST(FtpFeatures, FeatLinesSetTheirCapabilities)
{
    struct Case
    {
        const char* line;
        bool known;
        std::vector<Expected> expected;
    };
    // Only lines that start with a space are read, and keywords match in any letter case. UTF8 and
    // TVFS must stand alone, while CLNT accepts arguments but not a longer word. MODE needs Z and
    // REST needs STREAM. MLST stores the rest of the line as the option and also sets
    // cap_timezone_offset to no.
    const Case cases[] = {
        {" UTF8", true, {{cap_utf8, yes, ""}}},
        {" utf8", true, {{cap_utf8, yes, ""}}},
        {" UTF8 ON", false, {{cap_utf8, unknown, ""}}},
        {" CLNT", true, {{cap_clnt, yes, ""}}},
        {" CLNT with args", true, {{cap_clnt, yes, ""}}},
        {" CLNTX", false, {{cap_clnt, unknown, ""}}},
        {" MLSD", true, {{cap_mlsd, yes, ""}}},
        {" MLST Type*;Size*;Modify;", true, {{cap_mlsd, yes, "Type*;Size*;Modify;"}, {cap_timezone_offset, no, ""}}},
        {" mlst", true, {{cap_mlsd, yes, ""}, {cap_timezone_offset, no, ""}}},
        {" MODE Z", true, {{cap_mode_z, yes, ""}}},
        {" MODE", false, {{cap_mode_z, unknown, ""}}},
        {" MFMT", true, {{cap_mfmt, yes, ""}}},
        {" PRET", true, {{cap_pret, yes, ""}}},
        {" MDTM", true, {{cap_mdtm, yes, ""}}},
        {" SIZE", true, {{cap_size, yes, ""}}},
        {" TVFS", true, {{cap_tvfs, yes, ""}}},
        {" TVFS x", false, {{cap_tvfs, unknown, ""}}},
        {" REST STREAM", true, {{cap_rest_stream, yes, ""}}},
        {" REST", false, {{cap_rest_stream, unknown, ""}}},
        {" EPSV", true, {{cap_epsv, yes, ""}}},
        {"211-Features:", false, {{cap_feat, unknown, ""}}},
        {"UTF8", false, {{cap_utf8, unknown, ""}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The counter gives every case a fresh host (feat-0, feat-1 and so on), so capabilities
        // set by earlier cases cannot leak into later ones.
        const CServer server = MakeServer(wxString::Format("feat-%d", n++));
        EXPECT_EQ(ApplyFeatureLine(server, c.line), c.known);
        for (const auto& e : c.expected) {
            // The option is compared only when the state is yes. The "unset" sentinel makes a
            // missing write visible.
            wxString option = "unset";
            EXPECT_EQ(CServerCapabilities::GetCapability(server, e.name, &option), e.state) << e.name;
            if (e.state == yes) {
                EXPECT_EQ(option, e.option);
            }
        }
    }
}

TEST(FtpFeatures, MlstFactListAsksForWantedFactsThatAreOff)
{
    struct Case
    {
        const char* announced;
        bool needed;
        const char* list;
    };
    // The kept facts are lowercased and each is followed by ";". The result is true only if a kept
    // fact lacks "*". In "type*;size*;unique*;lang;", unique and lang are dropped and both kept
    // facts are starred, so the result is false. In the third row, unix.mode is unstarred, so the
    // result is true.
    const Case cases[] = {
        {"type*;size*;modify*;perm;", true, "type;size;modify;perm;"},
        {"type*;size*;modify*;perm*;", false, "type;size;modify;perm;"},
        {"Type*;Size*;Media-Type;UNIX.mode;", true, "type;size;unix.mode;"},
        {"type*;size*;unique*;lang;", false, "type;size;"},
        {"x.hidden;charset;", true, "x.hidden;"},
        {"type*;size", false, "type;"},          // a last fact without ";" is not read
        {";;*;type;", true, "type;"},             // empty facts and a lone "*" are skipped
        {"unix.owner;unix.user;unix.group;unix.uid;unix.gid;", true,
         "unix.owner;unix.user;unix.group;unix.uid;unix.gid;"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.announced);
        wxString list = "old";
        EXPECT_EQ(BuildMlstFactList(c.announced, list), c.needed);
        // The list is overwritten even when the result is false, so "old" never survives.
        EXPECT_EQ(list, c.list);
    }
}

}  // namespace
