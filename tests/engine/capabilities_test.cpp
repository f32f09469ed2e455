/*
 * Tests the capability store in two forms: as a standalone CCapabilities table, and through the
 * process-wide per-server map behind CServerCapabilities. The tests check that a lookup of an
 * absent entry gives unknown without touching the output argument. They drive one entry through a
 * run of text and number stores, each replacing the last. They also show which CServer fields pick
 * a separate table and which are ignored when servers are matched.
 */
#include "engine/capabilities.h"

#include <gtest/gtest.h>

namespace {

// The server map lives as long as the process: every test uses hosts of its
// own so that the order of tests does not matter.
CServer MakeServer(const wxString& host, const wxString& pass = "p")
{
    CServer server;
    server.SetProtocol(FTP);
    // SetHost and SetUser report success, and EXPECT keeps a failed setup visible without stopping
    // the test.
    EXPECT_TRUE(server.SetHost(host, 21));
    server.SetLogonType(NORMAL);
    EXPECT_TRUE(server.SetUser("u", pass));
    return server;
}

TEST(Capabilities, MissingEntriesAreUnknownAndLeaveOutputsAlone)
{
    CCapabilities caps;
    wxString text = "untouched";
    int number = 7;
    // Both the text and the number overloads are checked, because each writes a different output
    // type.
    EXPECT_EQ(caps.GetCapability(cap_syst, &text), unknown);
    EXPECT_EQ(caps.GetCapability(cap_timezone_offset, &number), unknown);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(number, 7);

    const CServer server = MakeServer("caps-never-stored");
    EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_mlsd, &text), unknown);
    EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_timezone_offset, &number), unknown);
    EXPECT_EQ(text, "untouched");
    EXPECT_EQ(number, 7);
}

TEST(Capabilities, LaterStoresReplaceTheEntry)
{
    struct Step
    {
        bool numeric;
        CapabilityState state;
        const char* text;
        int number;
        // What a lookup gives afterwards; outputs start as "x" and -1.
        const char* text_after;
        int number_after;
    };
    // All steps store into one name, so a lookup shows only the latest store. A yes store fills
    // both outputs, one with its own value and the other with an empty value ("" or 0). A no or
    // unknown store leaves both outputs as they were ("x" and -1).
    const Step steps[] = {
        {false, yes, "UNIX Type: L8", 0, "UNIX Type: L8", 0},
        {false, no, "", 0, "x", -1},
        {true, yes, "", 3600, "", 3600},
        {false, yes, "size*;modify*;", 0, "size*;modify*;", 0},
        {true, no, "", 5, "x", -1},
        {false, unknown, "", 0, "x", -1},
    };
    CCapabilities caps;
    const CServer server = MakeServer("caps-replace");
    for (const auto& s : steps) {
        // SCOPED_TRACE labels each failure with the step's expected text.
        SCOPED_TRACE(s.text_after);
        if (s.numeric) {
            caps.SetCapability(cap_timezone_offset, s.state, s.number);
            CServerCapabilities::SetCapability(server, cap_timezone_offset, s.state, s.number);
        }
        else {
            caps.SetCapability(cap_timezone_offset, s.state, wxString(s.text));
            CServerCapabilities::SetCapability(server, cap_timezone_offset, s.state, wxString(s.text));
        }
        wxString text = "x";
        int number = -1;
        EXPECT_EQ(caps.GetCapability(cap_timezone_offset, &text), s.state);
        EXPECT_EQ(caps.GetCapability(cap_timezone_offset, &number), s.state);
        EXPECT_EQ(text, s.text_after);
        EXPECT_EQ(number, s.number_after);

        text = "x";
        number = -1;
        EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_timezone_offset, &text), s.state);
        EXPECT_EQ(CServerCapabilities::GetCapability(server, cap_timezone_offset, &number), s.state);
        EXPECT_EQ(text, s.text_after);
        EXPECT_EQ(number, s.number_after);
    }
    // After the final unknown store, the entry reads unknown, just like one that was never stored.
    EXPECT_EQ(caps.GetCapability(cap_timezone_offset), unknown);
    // Other names are separate entries.
    EXPECT_EQ(caps.GetCapability(cap_syst), unknown);
}

TEST(Capabilities, ServersShareATableWhenTheirOrderSaysSo)
{
    const CServer base = MakeServer("caps-shared");
    CServerCapabilities::SetCapability(base, cap_utf8, yes);

    struct Case
    {
        const char* name;
        CServer server;
        bool shares;
    };
    // Each variant copies base and changes one field, so its lookup shows whether that field alone
    // selects another table. otherPass is built fresh, which gives the same result as a copy with
    // another password.
    CServer named = base;
    named.SetName("site");
    CServer commands = base;
    commands.SetPostLoginCommands({"SITE UMASK 022"});
    CServer limited = base;
    limited.SetMaximumMultipleConnections(2);
    CServer otherPass = MakeServer("caps-shared", "other");
    CServer askA = base;
    askA.SetLogonType(ASK);
    CServer otherPort = base;
    otherPort.SetHost("caps-shared", 2121);
    CServer otherOffset = base;
    otherOffset.SetTimezoneOffset(60);
    CServer otherEncoding = base;
    otherEncoding.SetEncodingType(ENCODING_UTF8);
    CServer otherProtocol = base;
    otherProtocol.SetProtocol(FTPES);

    const Case cases[] = {
        {"name", named, true},
        {"post-login commands", commands, true},
        {"connection limit", limited, true},
        {"password", otherPass, false},
        {"logon type", askA, false},
        {"port", otherPort, false},
        {"time-zone offset", otherOffset, false},
        {"encoding", otherEncoding, false},
        {"protocol", otherProtocol, false},
    };
    for (const auto& c : cases) {
        // cap_utf8 was stored only under base, so a server with a table of its own finds nothing
        // and reads unknown.
        EXPECT_EQ(CServerCapabilities::GetCapability(c.server, cap_utf8), c.shares ? yes : unknown) << c.name;
    }

    // A store through a record that differs only in ignored fields updates
    // the first record's table.
    CServerCapabilities::SetCapability(commands, cap_utf8, no);
    EXPECT_EQ(CServerCapabilities::GetCapability(base, cap_utf8), no);

    // Passwords do not count for logons that ask for them.
    CServer askB = askA;
    askB.SetUser("u", "different");
    CServerCapabilities::SetCapability(askA, cap_epsv, yes);
    // askA and askB differ only in their password and both use the ASK logon. They share a table,
    // although the password separates tables for the NORMAL logon above.
    EXPECT_EQ(CServerCapabilities::GetCapability(askB, cap_epsv), yes);
}

}  // namespace
