// What the control-socket base does with text and local paths: conversion
// between the server's character set and wxString (with the UTF-8 fallback),
// the working directory from PWD replies, and the local directories made
// before a download.

#include "engine/local/local_path.h"
#include "engine/reply_codes.h"
#include "engine/support/chain_protocol.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using ks::test::CChainSocket;
using ks::test::CEngineHarness;
using Lines = std::vector<wxString>;

// The log line expected exactly once when automatic UTF-8 is given up because of invalid input.
const char kFallback[] = "Invalid character sequence received, disabling UTF-8. Select UTF-8 option in site manager "
                         "to force UTF-8.";

class ControlSocketText : public ks::test::ChainTest
{
protected:
    // Returns the shared test server with the given character-set choice. The name matters only
    // for custom sets.
    CServer WithEncoding(CharsetEncoding encoding, const wxString& name = wxString())
    {
        CServer server = MakeServer("text.example");
        server.SetEncodingType(encoding, name);
        return server;
    }
};

TEST_F(ControlSocketText, ReceivedBytesTryUtf8ThenTheCustomSetThenLatin1)
{
    // utf8 is the socket's UTF-8 flag before conversion and utf8After the flag after it. With
    // automatic encoding an invalid sequence turns the flag off, while forced UTF-8 keeps it on
    // for the same bytes and text.
    const struct
    {
        const char* name;
        CharsetEncoding encoding;
        bool utf8;
        std::string bytes;
        wxString text;
        bool utf8After;
    } cases[] = {
        {"valid UTF-8", ENCODING_AUTO, true, "h\xC3\xA9", wxString::FromUTF8("h\xC3\xA9"), true},
        {"invalid UTF-8 falls back", ENCODING_AUTO, true, "h\xE9", wxString::FromUTF8("h\xC3\xA9"), false},
        {"forced UTF-8 stays on", ENCODING_UTF8, true, "h\xE9", wxString::FromUTF8("h\xC3\xA9"), true},
        {"Latin-1 without UTF-8", ENCODING_AUTO, false, "\xC3\xA9", wxString::FromUTF8("\xC3\x83\xC2\xA9"), false},
        {"custom set", ENCODING_CUSTOM, false, "\xD6\xD0", wxString::FromUTF8("\xE4\xB8\xAD"), false},
        {"custom set after invalid UTF-8", ENCODING_CUSTOM, true, "\xD6\xD0", wxString::FromUTF8("\xE4\xB8\xAD"),
         false},
        {"empty", ENCODING_AUTO, true, "", wxString(), true},
        {"ASCII as UTF-8", ENCODING_AUTO, true, "-rw-r--r-- 1 a b 0 Jan  1 2020 \x01x\x7F",
         wxString(L"-rw-r--r-- 1 a b 0 Jan  1 2020 \x01x\x7F"), true},
        {"ASCII as Latin-1", ENCODING_AUTO, false, "drwx 2 a b", wxString(L"drwx 2 a b"), false},
        {"Latin-1 controls and the last byte", ENCODING_AUTO, false, "\x80\x85\xFF", wxString(L"\x80\x85\xFF"),
         false},
        {"ASCII in the custom set", ENCODING_CUSTOM, false, "name.txt", wxString(L"name.txt"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEngineHarness h(context);
        // GBK is named only for the custom cases; the others pass an empty name.
        Connect(h, WithEncoding(c.encoding, c.encoding == ENCODING_CUSTOM ? "GBK" : ""));
        // Converts twice: the first call may turn UTF-8 off, the second must use the path chosen
        // then and log nothing new.
        OnLoop(h, [&c](CChainSocket& s) {
            s.SetUtf8(c.utf8);
            EXPECT_EQ(s.ConvToLocal(c.bytes.data(), c.bytes.size()), c.text);
            EXPECT_EQ(s.Utf8(), c.utf8After);
            // The fallback is announced once; later lines go the other ways
            // silently.
            s.ConvToLocal(c.bytes.data(), c.bytes.size());
        });
        // Drains the loop so that any log line posted during conversion has reached h.log.
        h.Drain();
        // The fallback line is expected only when the flag went from on to off. Forced UTF-8 and
        // the cases that started with it off log nothing.
        const bool announced = c.utf8 && !c.utf8After;
        EXPECT_EQ(h.log, announced ? Lines{kFallback} : Lines{});
    }
}

TEST_F(ControlSocketText, TextForTheServer)
{
    const wxString han = wxString::FromUTF8("\xE4\xB8\xAD");
    const wxString eAcute = wxString::FromUTF8("\xC3\xA9");
    const wxString thorn = wxString::FromUTF8("\xC3\xBE");
    // force makes the conversion use UTF-8 even with the socket's flag off, as the second case
    // shows.
    const struct
    {
        const char* name;
        CharsetEncoding encoding;
        bool utf8;
        bool force;
        wxString text;
        std::string bytes;
    } cases[] = {
        {"UTF-8", ENCODING_AUTO, true, false, han, "\xE4\xB8\xAD"},
        {"forced UTF-8", ENCODING_AUTO, false, true, han, "\xE4\xB8\xAD"},
        {"Latin-1", ENCODING_AUTO, false, false, eAcute, "\xE9"},
        {"beyond Latin-1", ENCODING_AUTO, false, false, han, ""},
        {"custom set", ENCODING_CUSTOM, false, false, han, "\xD6\xD0"},
        {"custom set lacks it", ENCODING_CUSTOM, false, false, thorn, "\xFE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CEngineHarness h(context);
        Connect(h, WithEncoding(c.encoding, c.encoding == ENCODING_CUSTOM ? "GBK" : ""));
        OnLoop(h, [&c](CChainSocket& s) {
            s.SetUtf8(c.utf8);
            EXPECT_EQ(s.ConvToServer(c.text, c.force), c.bytes);
        });
    }
}

TEST_F(ControlSocketText, WorkingDirectoryFromPwdReplies)
{
    const struct
    {
        // unquoted makes the whole reply the path. defaultPath, when not empty, is used if the
        // reply carries no path.
        const char* reply;
        bool unquoted;
        const char* defaultPath;
        bool ok;
        const char* path;
        Lines log;
    } cases[] = {
        {"257 \"/home/user\" is the current directory", false, "", true, "/home/user", {}},
        {"257 \"/say \"\"hi\"\"\" here", false, "", true, "/say \"hi\"", {}},
        {"257 '/single quoted'", false, "", true, "/single quoted", {}},
        {"257 /bare rest", false, "", true, "/bare", {}},
        {"/as/it/is", true, "", true, "/as/it/is", {}},
        {"257", false, "", false, "", {"Server returned empty path."}},
        {"257", false, "/fallback", true, "/fallback", {"Server returned empty path."}},
        {"257 \"relative\"", false, "", false, "", {"Failed to parse returned path."}},
    };
    CServer server = MakeServer("pwd.example");
    server.SetType(UNIX);
    CEngineHarness h(context);
    Connect(h, server);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        h.log.clear();
        OnLoop(h, [&c](CChainSocket& s) {
            // Each case starts from an empty working directory, so a failed parse shows as an
            // empty path.
            s.SetWorkingDir(CServerPath());
            const wxString defaultPath(c.defaultPath);
            EXPECT_EQ(s.ParsePwdReply(c.reply, c.unquoted,
                                      defaultPath.empty() ? CServerPath() : CServerPath(defaultPath, UNIX)),
                      c.ok);
            EXPECT_EQ(s.WorkingDir().GetPath(), wxString(c.path));
            if (c.ok) {
                // A parsed path takes the server's type, UNIX here.
                EXPECT_EQ(s.WorkingDir().GetType(), UNIX);
            }
        });
        h.Drain();
        EXPECT_EQ(h.log, c.log);
    }
}

TEST_F(ControlSocketText, MissingLocalDirectoriesAreMadeBeforeADownload)
{
    // A fresh temporary root that ends in a slash, so that case paths append directly.
    const wxString root = wxString::FromUTF8(ks::test::MakeTempDir("local")) + "/";
    // "plain" is a file, so nothing can be made beneath it. "there" is a directory that already
    // exists.
    std::ofstream(std::string((root + "plain").utf8_str())) << "x";
    ASSERT_EQ(::mkdir((root + "there").fn_str(), 0700), 0);

    const struct
    {
        const char* file;
        // For a/b/c/file all three levels are made, but only the deepest is announced.
        const char* created;  // the deepest directory announced; empty: none
    } cases[] = {
        {"a/b/c/file", "a/b/c/"},
        {"there/file", ""},
        {"there/new/file", "there/new/"},
        {"plain/sub/file", ""},
    };
    CEngineHarness h(context);
    Connect(h);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        h.backlog.clear();
        // CreateLocalDir gets the file's path and makes the directories leading to it.
        OnLoop(h, [&](CChainSocket& s) { s.CreateLocalDir(root + c.file); });
        // Zero wait: the notification counts only if the call already queued it.
        auto notification = h.WaitFor<CLocalDirCreatedNotification>(NotificationId::local_dir_created, 0);
        const wxString created(c.created);
        if (created.empty()) {
            EXPECT_FALSE(notification);
            continue;
        }
        ASSERT_TRUE(notification);
        EXPECT_EQ(notification->m_dir.GetPath(), root + created);
        EXPECT_TRUE(CLocalPath(root + created).Exists());
    }
    // Under a plain file the call fails without a notification and leaves nothing behind.
    EXPECT_FALSE(CLocalPath(root + "plain/sub/").Exists());
}

}  // namespace
