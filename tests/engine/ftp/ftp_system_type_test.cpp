/*
 * Checks how SYST replies name the server type. ParseSystReply takes the final reply line and any
 * earlier lines of a multi-line reply, and returns the type and the reply text without its code.
 * In the z/VM cases the earlier lines' text comes first in the result, joined by a space; in the
 * last case, where the type stays DEFAULT, they are left out. ServerTypeFromSystText classifies a
 * text kept from an earlier session, and SystTextIsOwnServer recognises one fixed phrase.
 */
#include "engine/ftp/ftp_system_type.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(FtpSystemType, SystRepliesNameTheServerType)
{
    struct Case
    {
        const char* reply;
        std::vector<wxString> earlier;
        ServerType type;
        const char* text;
    };
    // The "215-" of an earlier line is dropped along with the "215 " of the final one; an earlier
    // line naming z/VM decides the type even when the final line names MVS.
    const Case cases[] = {
        {"215 UNIX Type: L8", {}, DEFAULT, "UNIX Type: L8"},
        {"215 MVS is the operating system of this server. FTP Server is running on z/OS.", {}, MVS,
         "MVS is the operating system of this server. FTP Server is running on z/OS."},
        // The reply is read as a prefix of at least 8 characters ("MVS") or 13
        // ("NONSTOP " with one more).
        {"215 MVSX", {}, MVS, "MVSX"},
        {"215 MVS", {}, DEFAULT, "MVS"},
        {"215 mvs z/OS", {}, DEFAULT, "mvs z/OS"},
        {"215 NonStop Server", {}, HPNONSTOP, "NonStop Server"},
        {"215 NONSTOP x", {}, HPNONSTOP, "NONSTOP x"},
        {"215 NONSTOP ", {}, DEFAULT, "NONSTOP "},
        {"215 VM is the operating system", {"215-z/VM Version 6 Release 4"}, ZVM,
         "z/VM Version 6 Release 4 VM is the operating system"},
        // z/VM wins over MVS.
        {"215 MVS x", {"215-Z/VM"}, ZVM, "Z/VM MVS x"},
        {"215 Windows_NT", {"215-Hello"}, DEFAULT, "Windows_NT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        const t_systInfo info = ParseSystReply(c.reply, c.earlier);
        EXPECT_EQ(info.type, c.type);
        EXPECT_EQ(info.text, c.text);
    }
}

TEST(FtpSystemType, RememberedTextsNameTheServerType)
{
    struct Case
    {
        const char* text;
        ServerType type;
    };
    const Case cases[] = {
        {"MVS is the operating system", MVS}, {"mvs", DEFAULT},        {"z/VM Version 6", ZVM},
        {"Z/vm", ZVM},                        {"NonStop Server", HPNONSTOP}, {"NONSTOP", DEFAULT},
        {"UNIX Type: L8", DEFAULT},           {"", DEFAULT},
    };
    // MVS counts only in capitals, as "mvs" shows, while z/VM and NonStop count in any case; a
    // bare "NONSTOP" is too short to count.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ServerTypeFromSystText(c.text), c.type);
    }
    // The phrase must match exactly: the lowercase name without " Server" is not recognised.
    EXPECT_TRUE(SystTextIsOwnServer("UNIX emulated by Kestrelon Server"));
    EXPECT_FALSE(SystTextIsOwnServer("UNIX emulated by kestrelon"));
}

}  // namespace
