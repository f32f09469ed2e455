// The engine's logger: which messages are produced at which debug level,
// the texts it builds, passwords kept out, and the shared log file with its
// rotation, also by two processes at once.

#include "engine/kestrelon_engine_context.h"
#include "engine/logging.h"
#include "engine/option_index.h"
#include "engine/support/engine_harness.h"
#include "engine/support/memory_options.h"
#include "engine/thread_logging_options.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Used for posix_spawn: each child gets a copy of this process's environment plus its own
// variables.
extern char** environ;

namespace {

using ks::test::CEngineHarness;
using ks::test::CMemoryOptions;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // Copies the whole file as bytes; a missing file gives an empty string.
    s << in.rdbuf();
    return s.str();
}

// getline splits on "\n" only, so each line keeps the "\r" the log writes before it, and the
// checks include that "\r".
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

class Logging : public ::testing::Test
{
protected:
    Logging()
    {
        // Each test gets its own temporary directory; logFile is only used once a test sets
        // OPTION_LOGGING_FILE to it.
        dir = ks::test::MakeTempDir("log");
        logFile = dir + "/engine.log";
    }

    // The logging options of this thread follow the options.
    void SetLevels(int debugLevel, int rawListing)
    {
        options.SetIntOption(OPTION_LOGGING_DEBUGLEVEL, debugLevel);
        options.SetIntOption(OPTION_LOGGING_RAWLISTING, rawListing);
        // ShouldLog on this thread follows these options only after Update; tests end with
        // SetLevels(0, 0) so the next test on this thread starts from level 0.
        CThreadLoggingOptions::Update(options);
    }

    std::string dir;
    std::string logFile;
    CMemoryOptions options;
};

TEST_F(Logging, DebugLevelAndRawListingDecideWhatIsProduced)
{
    // Types 0 to 8 in order: status, error, command, response, four debug
    // levels, raw listing.
    const struct
    {
        int level;
        int raw;
        const char* produced;
    } cases[] = {
        {0, 0, "111100000"}, {1, 0, "111110000"}, {2, 0, "111111000"},
        {3, 0, "111111100"}, {4, 0, "111111110"}, {0, 1, "111100001"},
    };
    // Each debug level enables one more debug type, up to all four at 4, while raw listing is
    // switched separately; the first four types are produced at every level.
    for (const auto& c : cases) {
        SetLevels(c.level, c.raw);
        std::string produced;
        for (int type = 0; type <= 8; ++type) {
            // Builds the nine-character mask by asking ShouldLog about each type in enum order.
            produced += CLogging::ShouldLog(static_cast<LogMessageType>(type)) ? '1' : '0';
        }
        EXPECT_EQ(produced, c.produced) << "level " << c.level << ", raw listing " << c.raw;
    }
    SetLevels(0, 0);
}

TEST_F(Logging, ATextIsAlwaysAFormatAndDiagnosticsNameTheirSource)
{
    CKestrelonEngineContext context(options);
    SetLevels(4, 0);
    CEngineHarness h(context);
    CLogging& logger = h.Core().GetLogger();

    // With or without arguments the text is a format, so "%%" becomes "%" in both lines.
    logger.LogMessage(LogMessageType::Status, "100%% done");
    logger.LogMessage(LogMessageType::Status, "%d%% of %s", 50, wxString("file"));
    const void* caller = &logger;
    // A diagnostic keeps only the file name after the last "/" or "\", adds the line in
    // parentheses, and appends the caller pointer after three spaces.
    logger.LogMessage("C:\\src/engine\\ftp/control_socket.cpp", 42, caller, LogMessageType::DebugWarning,
                      "bad state %d", 7);
    logger.LogMessage("plain.cpp", 1, caller, LogMessageType::DebugDebug, "no arguments");
    // LogMessageRaw does no formatting, so "%%" stays doubled.
    logger.LogMessageRaw(LogMessageType::Response, "200 100%% raw");
    h.Drain();

    // h.log holds the texts that reached the owner once Drain has run.
    ASSERT_EQ(h.log.size(), 5u);
    EXPECT_EQ(h.log[0], "100% done");
    EXPECT_EQ(h.log[1], "50% of file");
    EXPECT_EQ(h.log[2], wxString::Format("control_socket.cpp(42): bad state 7   caller=%p", caller));
    EXPECT_EQ(h.log[3], wxString::Format("plain.cpp(1): no arguments   caller=%p", caller));
    EXPECT_EQ(h.log[4], "200 100%% raw");
    SetLevels(0, 0);
}

// Text logged as it is passes the same filter: a listing of many thousand
// lines must not reach the owner and the log file unasked.
TEST_F(Logging, RawTextPassesTheSameFilter)
{
    CKestrelonEngineContext context(options);
    SetLevels(4, 0);
    CEngineHarness h(context);
    CLogging& logger = h.Core().GetLogger();

    // At level 4 without raw listing the RawList text is dropped while the response passes.
    logger.LogMessageRaw(LogMessageType::RawList, "-rw-r--r-- 1 0 0 0 Dec 13 18:36 hidden");
    logger.LogMessageRaw(LogMessageType::Response, "226 Transfer complete");
    // With raw listing on at level 0 the RawList text passes and DebugWarning is dropped, so raw
    // text is filtered by type just as formatted text is.
    SetLevels(0, 1);
    logger.LogMessageRaw(LogMessageType::RawList, "-rw-r--r-- 1 0 0 0 Dec 13 18:36 shown");
    logger.LogMessageRaw(LogMessageType::DebugWarning, "not at level 0");
    h.Drain();

    EXPECT_EQ(h.log, (std::vector<wxString>{"226 Transfer complete", "-rw-r--r-- 1 0 0 0 Dec 13 18:36 shown"}));
    SetLevels(0, 0);
}

TEST_F(Logging, PasswordsAndAccountsAreMaskedInCommandLines)
{
    const struct
    {
        LogMessageType type;
        const char* text;
        const char* shown;
    } cases[] = {
        {LogMessageType::Command, "PASS s3cret", "PASS ****"},
        {LogMessageType::Command, "pass s3cret", "pass ****"},
        {LogMessageType::Command, "ACCT billing", "ACCT ****"},
        {LogMessageType::Command, "USER alice", "USER alice"},
        {LogMessageType::Command, "PASSIVE", "PASSIVE"},
        {LogMessageType::Command, "PASS", "PASS"},
        {LogMessageType::Response, "PASS is fine", "PASS is fine"},
    };
    // Only PASS and ACCT, in any case and followed by a space and an argument, are masked, the
    // argument becoming four asterisks for both lengths shown. A bare "PASS", a longer word such
    // as "PASSIVE", other commands and other message types stay as they are.
    for (const auto& c : cases) {
        EXPECT_EQ(CLogging::MaskSecrets(c.type, c.text), c.shown) << c.text;
    }

    // Neither the owner nor the file sees the password.
    options.SetStringOption(OPTION_LOGGING_FILE, logFile);
    CKestrelonEngineContext context(options);
    CEngineHarness h(context);
    h.Core().GetLogger().LogMessage(LogMessageType::Command, "PASS %s", wxString("s3cret"));
    h.Core().GetLogger().LogMessageRaw(LogMessageType::Command, "ACCT s3cret");
    // The byte-stream layers log through the CLogger part.
    CLogger& layer = h.Core().GetLogger();
    // The same logger used through its CLogger base must mask too, and at level 0 it reports
    // DebugInfo as not logged.
    layer.LogMessage(LogMessageType::Command, "PASS %s", wxString("s3cret"));
    EXPECT_FALSE(layer.IsLogged(LogMessageType::DebugInfo));
    h.Drain();
    // Command lines are held back until something goes wrong.
    h.Core().GetLogger().LogMessage(LogMessageType::Error, "Login incorrect");
    h.Drain();
    // All four lines arrive in order once the error is logged, each masked, and the secret must
    // appear nowhere in the file.
    EXPECT_EQ(h.log, (std::vector<wxString>{"PASS ****", "ACCT ****", "PASS ****", "Login incorrect"}));
    EXPECT_EQ(ReadFile(logFile).find("s3cret"), std::string::npos);
}

TEST_F(Logging, TheLogFileGetsOneLinePerMessageAndOnlyItsOwnerMayReadIt)
{
    options.SetStringOption(OPTION_LOGGING_FILE, logFile);
    CKestrelonEngineContext context(options);
    CEngineHarness first(context);
    // Two engines share one context and so one log file; each line carries the process id and its
    // engine's number.
    CEngineHarness second(context);
    first.Core().GetLogger().LogMessage(LogMessageType::Status, "Connecting to %s", wxString::FromUTF8("\xc3\xbc" "n\xc3\xaf" "code.example"));
    second.Core().GetLogger().LogMessage(LogMessageType::Error, "Failed");
    second.Core().GetLogger().LogMessage(LogMessageType::DebugInfo, "not at level 0");

    // DebugInfo is filtered at level 0, leaving two lines, and the file is read without Drain, so
    // lines are in the file as soon as they are logged.
    const auto lines = Lines(logFile);
    ASSERT_EQ(lines.size(), 2u);
    const std::string pid = std::to_string(getpid());
    // The "YYYY-MM-DD HH:MM:SS " stamp takes the first 20 characters, so substr(20) starts at the
    // process id.
    const std::regex stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ");
    EXPECT_TRUE(std::regex_search(lines[0], stamp)) << lines[0];
    EXPECT_EQ(lines[0].substr(20), pid + " " + std::to_string(first.Core().GetEngineNumber()) +
                                       " Status: Connecting to \xc3\xbc" "n\xc3\xaf" "code.example\r");
    EXPECT_EQ(lines[1].substr(20), pid + " " + std::to_string(second.Core().GetEngineNumber()) + " Error: Failed\r");
    // Engine numbers are handed out one after another.
    EXPECT_EQ(second.Core().GetEngineNumber(), first.Core().GetEngineNumber() + 1);

    struct stat st {};
    ASSERT_EQ(stat(logFile.c_str(), &st), 0);
    // Permission bits 0600: read and write for the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Logging, WithoutAFileNameMessagesStillReachTheOwner)
{
    // No OPTION_LOGGING_FILE is set here, so nothing may be created at logFile.
    CKestrelonEngineContext context(options);
    CEngineHarness h(context);
    h.Core().GetLogger().LogMessage(LogMessageType::Status, "hello");
    h.Drain();
    EXPECT_EQ(h.log, std::vector<wxString>{"hello"});
    EXPECT_FALSE(Exists(logFile));
}

TEST_F(Logging, ALogFileThatCannotBeOpenedIsReportedOnce)
{
    // Opening a directory as the log file fails; the failure reaches the owner once, ahead of the
    // first message, and not again for the second.
    options.SetStringOption(OPTION_LOGGING_FILE, dir);  // a directory
    CKestrelonEngineContext context(options);
    CEngineHarness h(context);
    h.Core().GetLogger().LogMessage(LogMessageType::Status, "first");
    h.Core().GetLogger().LogMessage(LogMessageType::Status, "second");
    h.Drain();
    ASSERT_EQ(h.log.size(), 3u);
    EXPECT_TRUE(h.log[0].StartsWith("Could not open log file: ")) << h.log[0];
    EXPECT_EQ(h.log[1], "first");
    EXPECT_EQ(h.log[2], "second");
}

TEST_F(Logging, AFailedWriteClosesTheFileAndIsReportedOnlyToTheOwner)
{
    // Every write fails with ENOSPC; no limit, so nothing tries to rotate it.
    options.SetStringOption(OPTION_LOGGING_FILE, "/dev/full");
    options.SetIntOption(OPTION_LOGGING_FILESIZELIMIT, 0);
    CKestrelonEngineContext context(options);
    CEngineHarness h(context);
    h.Core().GetLogger().LogMessage(LogMessageType::Status, "lost");
    h.Core().GetLogger().LogMessage(LogMessageType::Status, "after");
    h.Drain();
    // The write error is reported once, ahead of the message whose write failed, and both messages
    // still reach the owner; "after" causes no second report because the file was closed.
    ASSERT_EQ(h.log.size(), 3u);
    EXPECT_TRUE(h.log[0].StartsWith("Could not write to log file: ")) << h.log[0];
    EXPECT_EQ(h.log[1], "lost");
    EXPECT_EQ(h.log[2], "after");
}

TEST_F(Logging, RotationHappensOnlyPastTheLimitAndBeforeTheLineIsWritten)
{
    // 1 MiB, already exactly full.
    {
        // Exactly 1048576 bytes, the 1 MiB limit set below.
        std::ofstream fill(logFile, std::ios::binary);
        fill << std::string(1024 * 1024, 'x');
    }
    options.SetStringOption(OPTION_LOGGING_FILE, logFile);
    options.SetIntOption(OPTION_LOGGING_FILESIZELIMIT, 1);
    CKestrelonEngineContext context(options);
    CEngineHarness h(context);

    // A file exactly at the limit is not rotated: the line is appended, taking the file past the
    // limit.
    h.Core().GetLogger().LogMessage(LogMessageType::Status, "at the limit");
    EXPECT_FALSE(Exists(logFile + ".1"));
    // Now the file is past the limit, so it becomes ".1" before this line is written, and the new
    // file holds only this line.
    h.Core().GetLogger().LogMessage(LogMessageType::Status, "past the limit");

    const std::string rotated = ReadFile(logFile + ".1");
    EXPECT_EQ(rotated.substr(0, 1024 * 1024), std::string(1024 * 1024, 'x'));
    // Each line in the file ends in "\r\n".
    EXPECT_NE(rotated.find("Status: at the limit\r\n"), std::string::npos);
    const auto lines = Lines(logFile);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Status: past the limit"), std::string::npos);
}

TEST_F(Logging, NoLimitMeansNoRotation)
{
    {
        std::ofstream fill(logFile, std::ios::binary);
        // One byte past 1 MiB; with limit 0 the file just keeps growing.
        fill << std::string(1024 * 1024 + 1, 'x');
    }
    options.SetStringOption(OPTION_LOGGING_FILE, logFile);
    options.SetIntOption(OPTION_LOGGING_FILESIZELIMIT, 0);
    CKestrelonEngineContext context(options);
    CEngineHarness h(context);
    h.Core().GetLogger().LogMessage(LogMessageType::Status, "grows");
    EXPECT_FALSE(Exists(logFile + ".1"));
    EXPECT_GT(ReadFile(logFile).size(), 1024u * 1024u + 1);
}

// Two processes append to one file across its rotation: every line of both
// ends up, whole and once, in the file or in ".1".
TEST_F(Logging, TwoProcessesRotateOneFileWithoutLosingLines)
{
    constexpr int kLines = 600;  // ~1.2 MiB from both: exactly one rotation
    std::vector<pid_t> children;
    // Each child is this test binary, filtered down to the disabled writer test, and learns its
    // file, tag and line count from the environment.
    for (const char* tag : {"A", "B"}) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            env.emplace_back(*e);
        }
        env.push_back("KS_LOG_CHILD_FILE=" + logFile);
        env.push_back(std::string("KS_LOG_CHILD_TAG=") + tag);
        env.push_back("KS_LOG_CHILD_LINES=" + std::to_string(kLines));
        std::vector<char*> envp;
        for (auto& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);

        // /proc/self/exe names the running binary, so the children run the same build.
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=LogFileChild.DISABLED_WriteLines";
        std::string disabled = "--gtest_also_run_disabled_tests";
        char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
        pid_t pid = -1;
        // posix_spawn returns an error number instead of setting errno; 0 means the child started.
        ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()), 0);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // Exit status 0 means the writer in that child had no failing check.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed: " << status;
    }

    ASSERT_TRUE(Exists(logFile + ".1"));
    // Every line must be whole: stamp, pid, engine number, "Status: ", tag, line number, the
    // padding and the final "\r"; a torn or interleaved write fails the match.
    const std::regex shape("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\d+ \\d+ Status: ([AB]) line (\\d+) x+\r$");
    std::map<std::string, std::set<int>> seen;
    // ".1" is read first because it holds the older lines.
    for (const std::string& file : {logFile + ".1", logFile}) {
        std::map<std::string, int> last;
        for (const std::string& line : Lines(file)) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, shape)) << "broken line in " << file << ": " << line;
            const int number = std::stoi(m[2]);
            // seen spans both files, so a line written twice, in one file or across both, is
            // caught.
            EXPECT_TRUE(seen[m[1]].insert(number).second) << "twice: " << line;
            // Each process's lines keep their order within a file.
            EXPECT_GT(number, last.count(m[1]) ? last[m[1]] : -1);
            last[m[1]] = number;
        }
    }
    // Together the two files must hold all 600 lines of each process.
    EXPECT_EQ(seen["A"].size(), static_cast<size_t>(kLines));
    EXPECT_EQ(seen["B"].size(), static_cast<size_t>(kLines));
}

// The writer of the test above, run in a child process.
TEST(LogFileChild, DISABLED_WriteLines)
{
    const char* file = std::getenv("KS_LOG_CHILD_FILE");
    const char* tag = std::getenv("KS_LOG_CHILD_TAG");
    const char* count = std::getenv("KS_LOG_CHILD_LINES");
    // Without the variables set by the parent the test skips, so running it directly does nothing.
    if (!file || !tag || !count) {
        GTEST_SKIP() << "runs only as the child of TwoProcessesRotateOneFileWithoutLosingLines";
    }
    CMemoryOptions options;
    options.SetStringOption(OPTION_LOGGING_FILE, wxString::FromUTF8(file));
    options.SetIntOption(OPTION_LOGGING_FILESIZELIMIT, 1);
    CKestrelonEngineContext context(options);
    CEngineHarness h(context);
    // 1000 characters of padding make each line about a kilobyte.
    const wxString padding(wxUniChar('x'), 1000);
    for (int i = 0; i < std::atoi(count); ++i) {
        h.Core().GetLogger().LogMessage(LogMessageType::Status, "%s line %d %s", wxString(tag), i, padding);
        // Delivers queued messages to the owner every 50 lines as well as at the end.
        if (i % 50 == 0) {
            h.Drain();
        }
    }
    h.Drain();
    // Any "Could not ..." report that reached the owner fails the child, and through its exit
    // status the parent.
    for (const auto& line : h.log) {
        EXPECT_FALSE(line.StartsWith("Could not")) << line;
    }
}

}  // namespace
