// The SFTP connection against a scripted stand-in for zovozo: what a real
// server and the real program never produce (malformed output, a greeting
// of another version, stalls, host-key questions packed behind other lines,
// quota requests), and how the engine reads it.

#include "engine/support/sftp_client_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace ks::test {
namespace {

// The reply bits Connect returns when the program goes silent longer than the inactivity time-out:
// the closed bits plus KS_REPLY_TIMEOUT, as the last connect case expects.
constexpr int kTimedOut = KS_REPLY_TIMEOUT | KS_REPLY_DISCONNECTED | KS_REPLY_ERROR;
// The reply bits for a connection that ends because the program's output stops, a line cannot be
// read or the program cannot be started.
constexpr int kClosed = KS_REPLY_DISCONNECTED | KS_REPLY_ERROR;

// The greeting with protocol_version=2. The connect case that sends protocol_version=3 gets
// KS_REPLY_INTERNALERROR and a version message, so 2 is the version the engine accepts. In these
// scripts "\\n" is a literal backslash and n inside one "out" line, while "\n" ends the script
// line.
const std::string kGreeting = "out 0zoVozo started, protocol_version=2\\n\n";
// The greeting, then the "open" line is read.
const std::string kGreetedOpen = kGreeting + "in\n";
// The greeting, the "open" command read, and a reply to it. Every script built on this lets
// Connect return KS_REPLY_OK before the test's own lines begin.
const std::string kOpened = kGreetedOpen + "out 11\\n\n";

struct ConnectCase
{
    const char* name;
    std::string script;
    int expected;
    // Each entry must equal a whole logged line, as checked with Logged.
    std::vector<std::string> logged;
    // Each entry must appear in no logged line, not even as part of one, as checked with
    // LoggedContaining. This also catches text that was cut short.
    std::vector<std::string> notLogged;
    // Option 10, seconds.
    int timeout{20};
};

TEST(SftpScriptedProgram, ConnectReadsTheProgramsOutput)
{
    // 5000 'a' bytes are logged as their first 4095, and reading goes on, so "next" is still
    // logged. Twenty nines exceed 2^63-1 (9,223,372,036,854,775,807), so that progress line ends
    // the reading. In "7Z4afterward", 7 and Z are each logged as unknown and the next character
    // starts a new event. The port "22x" ends the reading like the oversized progress does. Only
    // the silent case lowers the time-out, to 1 second.
    const std::vector<ConnectCase> cases = {
        {"greeting of another version", "out 0zoVozo started, protocol_version=3\\n\ndrain\n",
         KS_REPLY_INTERNALERROR | kClosed,
         {"zovozo belongs to a different version of Kestrelon", "zovozo could not be started"}, {}},
        {"output ends before the greeting", "", kClosed, {"zovozo could not be started"}, {}},
        {"a 5000-byte line keeps 4095 bytes", kGreetedOpen + "out 4\nrepeat 5000 a\nout \\n4next\\n11\\n\n",
         KS_REPLY_OK, {std::string(4095, 'a'), "next"}, {}},
        {"CR CR LF", kGreetedOpen + "out 4status\\r\\r\\n11\\n\n", KS_REPLY_OK, {"status"}, {}},
        {"progress lines with a letter and zero", kGreetedOpen + "out :12a3\\n:0\\n4afterward\\n11\\n\n", KS_REPLY_OK,
         {"afterward"}, {}},
        {"progress beyond 63 bits ends the reading", kGreetedOpen + "out :99999999999999999999\\n4afterward\\n11\\n\n",
         kClosed, {}, {"afterward"}},
        {"unknown kind characters carry no payload", kGreetedOpen + "out 7Z4afterward\\n11\\n\n", KS_REPLY_OK,
         {"Unknown eventType: 7", "Unknown eventType: Z", "afterward"}, {}},
        {"a port line that is no number", kGreetedOpen + "out 81127.0.0.1\\n22x\\nSHA256:x\\n4afterward\\n\nin\n",
         kClosed, {}, {"afterward"}},
        {"output ends inside a line", kGreetedOpen + "out 4partial\n", kClosed, {"Unexpected EOF."}, {"partial"}},
        {"a silent program times out", kGreeting + "drain\n", kTimedOut,
         {"Connection timed out after 1 second of inactivity"}, {}, 1},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSftpClientSession session;
        CScriptedProgram program(session);
        program.Write(c.script);
        // The time-out is set before Connect. Every case keeps 20 seconds except the silent one.
        session.options.SetIntOption(OPTION_TIMEOUT, c.timeout);
        session.SetServer(22, "u", "p");
        EXPECT_EQ(session.Connect(), c.expected);
        for (const auto& line : c.logged) {
            // Only the first 80 characters of an expected line go into the failure message, which
            // keeps the 4095-byte case readable; the whole log follows.
            EXPECT_TRUE(session.Logged(wxString::FromUTF8(line))) << line.substr(0, 80) << "\n" << session.LogText();
        }
        for (const auto& line : c.notLogged) {
            EXPECT_FALSE(session.LoggedContaining(wxString::FromUTF8(line))) << line;
        }
        // None of these scripts asks a host-key question, so the session must record none.
        EXPECT_TRUE(session.hostKeyQuestions.empty());
    }
}

TEST(SftpScriptedProgram, MissingProgramEndsTheConnect)
{
    CSftpClientSession session;
    // The path lies in a directory from MakeTempDir that the test never writes to. Starting the
    // process therefore fails with "No such file or directory", and Connect ends before any output
    // is read.
    session.options.SetStringOption(OPTION_ZOVOZO_PATH, wxString::FromUTF8(MakeTempDir("none") + "/zovozo"));
    session.SetServer(22, "u", "p");
    EXPECT_EQ(session.Connect(), kClosed);
    EXPECT_TRUE(session.Logged("Could not create process: No such file or directory"));
    EXPECT_TRUE(session.Logged("zovozo could not be started"));
    // The failed start must leave the engine disconnected.
    EXPECT_FALSE(session.harness.engine.IsConnected());
}

TEST(SftpScriptedProgram, HostKeyQuestionWaitsForTheLinesBeforeIt)
{
    CSftpClientSession session;
    CScriptedProgram program(session);
    // One write: encryption details and an error line, then the question.
    program.Write(kGreetedOpen +
                  "out ?curve25519-sha256\\n2first the error\\nE"
                  "SHA256:fp\\n81127.0.0.1\\n2222\\nSHA256:fp\\n\nin\nout 11\\n\n");
    session.SetServer(2222, "u", "p");
    // Answering always makes the engine send "y" to the program and log the "Trust new Hostkey:
    // Yes" line checked at the end.
    session.hostKeyAnswer = CSftpClientSession::HostKeyAnswer::always;
    ASSERT_EQ(session.Connect(), KS_REPLY_OK);

    ASSERT_EQ(session.hostKeyQuestions.size(), 1u);
    // The question is recorded as one about a key not seen before, in line with the "Trust new
    // Hostkey" log line.
    EXPECT_FALSE(session.hostKeyQuestions[0].changed);
    EXPECT_EQ(session.hostKeyQuestions[0].host, "127.0.0.1");
    EXPECT_EQ(session.hostKeyQuestions[0].port, 2222);
    EXPECT_EQ(session.hostKeyQuestions[0].fingerprint, "SHA256:fp");
    // logLinesBeforeQuestion holds, for each question, the size of the log when it was asked. The
    // loop scans only those first lines, so the error line must be logged before the question,
    // even though everything arrived in one write.
    ASSERT_EQ(session.logLinesBeforeQuestion.size(), 1u);
    bool errorFirst = false;
    for (size_t i = 0; i < session.logLinesBeforeQuestion[0]; ++i) {
        errorFirst = errorFirst || session.harness.log[i] == "first the error";
    }
    EXPECT_TRUE(errorFirst);

    // The encryption details packed before the question reach the harness as a notification,
    // carrying the same fingerprint as the question.
    auto details = session.harness.WaitFor<CSftpEncryptionNotification>(NotificationId::sftp_encryption, 0);
    ASSERT_TRUE(details);
    EXPECT_EQ(details->kexAlgorithm, "curve25519-sha256");
    EXPECT_EQ(details->fingerprint, "SHA256:fp");

    // The program must receive the open command with user, host and port, then the "y" answer, and
    // nothing else.
    const std::vector<std::string> expected = {"open \"u@127.0.0.1\" 2222", "y"};
    EXPECT_EQ(program.Received(), expected);
    EXPECT_TRUE(session.Logged("Trust new Hostkey: Yes"));
}

TEST(SftpScriptedProgram, ListingLineHoldingCrEndsTheListing)
{
    CSftpClientSession session;
    CScriptedProgram program(session);
    // After the kind character, the listing line is "1700000000 type=file;size=1; a\rb". Ten
    // digits, a space, 17 characters of facts and another space put 'a' at 29 and the carriage
    // return at 30. The line has no newline, which gives the positions in the expected message.
    program.Write(kOpened + "in\nout 0\"/home\"\\n\nin\nout 91700000000 type=file;size=1; a\\rb\\n11\\n\ndrain\n");
    session.SetServer(22, "u", "p");
    ASSERT_EQ(session.Connect(), KS_REPLY_OK);
    EXPECT_EQ(session.List(), KS_REPLY_INTERNALERROR | KS_REPLY_ERROR);
    EXPECT_TRUE(session.LoggedContaining(
        "Listing entry contains \\r at pos 30 and \\n at pos -1. Please contect Kestrelon team."));
}

TEST(SftpScriptedProgram, SlowListingLinesDoNotTimeOut)
{
    CSftpClientSession session;
    CScriptedProgram program(session);
    std::string script = kOpened + "in\nout 0\"/home\"\\n\nin\n";
    // Three seconds of lines, none of them an activity event, with a
    // time-out of one second.
    for (int i = 0; i < 6; ++i) {
        script += "pause 500\nout 91700000000 type=file;size=1;modify=20231114221320; f" + std::to_string(i) +
                  "\\n\n";
    }
    program.Write(script + "out 11\\n\ndrain\n");
    // With a one-second time-out, six pauses of 500 ms make 3 seconds of listing. List succeeding
    // shows that each listing line resets the inactivity timer.
    session.options.SetIntOption(OPTION_TIMEOUT, 1);
    session.SetServer(22, "u", "p");
    ASSERT_EQ(session.Connect(), KS_REPLY_OK);
    ASSERT_EQ(session.List(), KS_REPLY_OK);
    CDirectoryListing listing;
    // The finished listing is cached under "/home", the directory named in the script's reply, and
    // holds all six entries.
    ASSERT_TRUE(session.Cached("/home", listing));
    EXPECT_EQ(listing.GetCount(), 6u);
}

// The answers to "=" (inbound) and ">" (outbound) quota requests.
std::vector<std::string> QuotaAnswers(bool limited)
{
    CSftpClientSession session;
    CScriptedProgram program(session);
    // The limits of 100 inbound and 20 outbound are set in both calls. Only the enable flag
    // differs, so an unlimited run must ignore them.
    session.options.SetIntOption(OPTION_SPEEDLIMIT_ENABLE, limited ? 1 : 0);
    session.options.SetIntOption(OPTION_SPEEDLIMIT_INBOUND, 100);
    session.options.SetIntOption(OPTION_SPEEDLIMIT_OUTBOUND, 20);
    // During a listing: its end shows that every answer has arrived.
    program.Write(kOpened + "in\nout 0\"/home\"\\n\nin\nout =\nin\nout =\nin\nout >\nin\nout 11\\n\ndrain\n");
    session.SetServer(22, "u", "p");
    EXPECT_EQ(session.Connect(), KS_REPLY_OK);
    EXPECT_EQ(session.List(), KS_REPLY_OK);
    // The six lines are "open", the listing's two commands and the three quota answers, one for
    // each "in" in the script.
    std::vector<std::string> received = program.Received();
    EXPECT_EQ(received.size(), 6u);
    // The first three lines are dropped. min keeps begin()+n inside the vector when fewer lines
    // arrived, so the size check above fails instead of the iterator running past the end.
    return std::vector<std::string>(received.begin() + std::min<size_t>(3, received.size()), received.end());
}

TEST(SftpScriptedProgram, QuotaAnswers)
{
    // Without a limit, each answer is just the direction digit between dashes: 0 for inbound, 1
    // for outbound.
    const std::vector<std::string> unlimited = {"-0-", "-0-", "-1-"};
    EXPECT_EQ(QuotaAnswers(false), unlimited);

    // The first inbound request takes the whole budget; the second finds it
    // at 0 and is answered once the rate limiter has refilled it.
    const std::vector<std::string> limited = QuotaAnswers(true);
    ASSERT_EQ(limited.size(), 3u);
    // A limited answer has the granted amount after the direction digit, then a comma and the
    // configured limit: 100 inbound, 20 outbound.
    const std::regex inbound("-0([0-9]+),100");
    const std::regex outbound("-1([0-9]+),20");
    // The upper bound for one inbound grant is 100 * 1024 * 4 = 409600. Outbound uses 20 * 1024 *
    // 4 = 81920.
    const int64_t inboundCap = 100 * 1024 * 4;
    for (int i = 0; i < 3; ++i) {
        std::smatch m;
        // Answers one and two are inbound and the third is outbound, following the order of the
        // script's requests.
        ASSERT_TRUE(std::regex_match(limited[i], m, i < 2 ? inbound : outbound)) << limited[i];
        const int64_t granted = std::stoll(m[1]);
        EXPECT_GT(granted, 0);
        EXPECT_LE(granted, i < 2 ? inboundCap : 20 * 1024 * 4);
    }
}

}  // namespace
}  // namespace ks::test

namespace ks::test {
namespace {

// Downloads that sshd cannot stage: a directory that cannot be entered while
// the file is reachable by its full path, and a listing entry with a date
// only, whose time "mtime" then supplies.
TEST(SftpScriptedProgram, DownloadTimesAndFullPaths)
{
    // Each case holds the script run after Connect and the commands that must follow "open", with
    // LOCAL standing for the local path.
    const struct
    {
        const char* name;
        std::string script;
        std::vector<std::string> received;
        // The local file's time afterwards: exactly, or within the listed day.
        int64_t time;
        // When exact is false, the time only has to fall within two days of time and differ from
        // 1600000000.
        bool exact;
    } cases[] = {
        {"the directory cannot be entered",
         kOpened + "in\nout 2No such file\\n10\\n\nin\nout 01600000000\\n\nin\nout 11\\n\ndrain\n",
         {"cd \"/dir\"", "mtime \"/dir/f\"", "get \"/dir/f\" \"LOCAL\""}, 1600000000, true},
        {"a date-only entry, then mtime in seconds",
         kOpened + "in\nout 0\"/dir\"\\n\nin\nout 90 type=file;size=4;modify=20200101; f\\n11\\n\n"
                   "in\nout 01600000000\\n\nin\nout 11\\n\ndrain\n",
         {"cd \"/dir\"", "ls", "mtime \"f\"", "get \"f\" \"LOCAL\""}, 1600000000, true},
        {"a date-only entry, then mtime with a letter",
         kOpened + "in\nout 0\"/dir\"\\n\nin\nout 90 type=file;size=4;modify=20200101; f\\n11\\n\n"
                   "in\nout 01600x00000\\n\nin\nout 11\\n\ndrain\n",
         {"cd \"/dir\"", "ls", "mtime \"f\"", "get \"f\" \"LOCAL\""}, 1577836800, false},
    };
    // In the first case cd fails, so mtime and get use the full path "/dir/f", and the reply
    // 1600000000 becomes the file's time. In the other two the listed modify has only a date, so
    // mtime is asked for the relative name. The reply "1600x00000" is rejected, and the time falls
    // back to the listed day.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSftpClientSession session;
        CScriptedProgram program(session);
        program.Write(c.script);
        // With timestamps preserved, the engine sets the local file's time; in the date-only cases
        // it first sends mtime.
        session.options.SetIntOption(OPTION_PRESERVE_TIMESTAMPS, 1);
        // The local file exists before the download, so the file-exists question comes up and is
        // answered with overwrite.
        session.fileExistsAction = CFileExistsNotification::action_overwrite;
        session.SetServer(22, "u", "p");
        ASSERT_EQ(session.Connect(), KS_REPLY_OK);

        // The stand-in writes nothing: the local file is there already.
        const std::string local = MakeTempDir("local") + "/f";
        std::ofstream(local) << "data";
        ASSERT_EQ(session.Run(CFileTransferCommand(wxString::FromUTF8(local), CServerPath("/dir"), "f", true,
                                                   t_transferSettings())),
                  KS_REPLY_OK);

        std::vector<std::string> expected = {"open \"u@127.0.0.1\" 22"};
        // The local path is known only at run time, so LOCAL in each expected line is replaced by
        // it. The 5 is the length of "LOCAL".
        for (std::string line : c.received) {
            const size_t at = line.find("LOCAL");
            if (at != std::string::npos) {
                line.replace(at, 5, local);
            }
            expected.push_back(line);
        }
        EXPECT_EQ(program.Received(), expected);

        struct stat st;
        ASSERT_EQ(stat(local.c_str(), &st), 0);
        if (c.exact) {
            EXPECT_EQ(st.st_mtime, c.time);
        }
        else {
            // Differing from 1600000000 shows the reply with a letter was not partly used. 2 *
            // 86400 = 172800 seconds is the allowed distance from time.
            EXPECT_NE(st.st_mtime, 1600000000);
            EXPECT_LT(std::llabs(static_cast<long long>(st.st_mtime) - c.time), 2 * 86400);
        }
    }
}

}  // namespace
}  // namespace ks::test
