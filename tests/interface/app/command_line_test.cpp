/*
 * Drives CCommandLine through argument vectors built as a real main() receives them. Each case
 * parses once, then checks the result together with the message boxes the parser shows, which a
 * MessageBoxRecorder collects for its scope. The tests cover conflicting options, errors from the
 * underlying parser, the help and usage text, switch and option lookup, and the effect of the
 * verbose switch on wxWidgets logging.
 */
#include "interface/app/command_line.h"
#include "interface/app/message_box_output.h"
#include "interface_test_support.h"
#include "message_box_recorder.h"

#include <wx/log.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ks::test::MessageBoxRecorder;

// Arguments after the program name, as the parser gets them.
class CommandLineArgs
{
public:
    // Element 0 is the program name, as in argv. The pointers are collected in a second loop, only
    // once texts_ has stopped growing, because a push_back that reallocates may move the strings.
    // The list ends with a null entry, as argv does.
    explicit CommandLineArgs(const std::vector<std::string>& args)
    {
        texts_.push_back(wxT("TessalineConsole"));
        for (const std::string& a : args) {
            texts_.push_back(wxString::FromUTF8(a));
        }
        for (wxString& t : texts_) {
            pointers_.push_back(const_cast<wxChar*>(t.wc_str()));
        }
        pointers_.push_back(nullptr);
    }
    // Includes the program name, matching argc.
    int Count() const { return static_cast<int>(texts_.size()); }
    wxChar** Vector() { return pointers_.data(); }

private:
    std::vector<wxString> texts_;
    std::vector<wxChar*> pointers_;
};

class CommandLineTest : public ::testing::Test
{
protected:
    // Each test gets wxWidgets ready and CMessageBoxOutput installed before any CCommandLine is
    // made.
    void SetUp() override
    {
        ks::test::EnsureWx();
        CMessageBoxOutput::Install();
    }
};

struct ParseCase
{
    std::vector<std::string> args;
    bool ok;
    std::string message;  // the text of the one box shown, when any
};

TEST_F(CommandLineTest, CombinationsAreCheckedWithTheirMessages)
{
    const char* caption = "Syntax error in command line";
    // Each conflict is reported in one box under the shared caption: -s together with -c, either
    // of them with an FTP URL in short or long form, and -l without a URL. The logon type is
    // compared exactly, so "Ask" and a value with a trailing space are rejected. "-c" with an
    // empty name counts as no site.
    const std::vector<ParseCase> cases = {
        {{}, true, ""},
        {{"host~21~user~pw"}, true, ""},
        {{"-s"}, true, ""},
        {{"-c", "Site"}, true, ""},
        {{"-a", "/tmp"}, true, ""},
        {{"-s", "-c", "Site"}, false, "-s and -c cannot be present at the same time."},
        {{"-s", "ftp://host"}, false, "-s cannot be used together with an FTP URL."},
        {{"--site-manager", "ftp://host"}, false, "-s cannot be used together with an FTP URL."},
        {{"-c", "Site", "ftp://host"}, false, "-c cannot be used together with an FTP URL."},
        {{"--site=Site", "ftp://host"}, false, "-c cannot be used together with an FTP URL."},
        {{"-l", "ask"}, false, "-l can only be used together with an FTP URL."},
        {{"-l", "Ask", "ftp://host"}, false,
         "Logontype has to be either 'ask' or 'interactive' (without the quotes)."},
        {{"--logontype", "interactive ", "ftp://host"}, false,
         "Logontype has to be either 'ask' or 'interactive' (without the quotes)."},
        {{"-l", "ask", "ftp://host"}, true, ""},
        {{"--logontype=interactive", "ftp://host"}, true, ""},
        // An empty site name counts as none.
        {{"-s", "-c", ""}, true, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // A fresh recorder for each case, so boxes from one case are not counted in the next.
        MessageBoxRecorder boxes;
        CommandLineArgs args(c.args);
        CCommandLine cmd(args.Count(), args.Vector());
        EXPECT_EQ(cmd.Parse(), c.ok);
        // An empty message means no box may appear at all.
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.boxes.empty());
        }
        else {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            EXPECT_EQ(boxes.boxes[0].caption, caption);
            EXPECT_EQ(boxes.boxes[0].text, c.message);
            // The box carries an OK button.
            EXPECT_TRUE(boxes.boxes[0].style & wxOK);
        }
    }
}

TEST_F(CommandLineTest, ParserErrorsAppearAsBoxesAndHelpShowsNothing)
{
    // Errors found by the underlying parser show one box. Its caption is not the syntax-error
    // caption, and its text names the unknown option, the option missing its value, or the extra
    // parameter.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--no-such-option"}, "no-such-option"},
        {{"-c"}, "c"},                              // missing value
        {{"first", "second"}, "second"},            // a second parameter
    };
    for (const auto& [argList, mentioned] : cases) {
        SCOPED_TRACE(::testing::PrintToString(argList));
        MessageBoxRecorder boxes;
        CommandLineArgs args(argList);
        CCommandLine cmd(args.Count(), args.Vector());
        EXPECT_FALSE(cmd.Parse());
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_NE(boxes.boxes[0].caption, "Syntax error in command line");
        EXPECT_NE(boxes.boxes[0].text.find(mentioned), std::string::npos) << boxes.boxes[0].text;
    }

    MessageBoxRecorder boxes;
    CommandLineArgs args({"-h"});
    CCommandLine cmd(args.Count(), args.Vector());
    // Help makes Parse fail without showing anything; the usage text appears only when
    // DisplayUsage is called.
    EXPECT_FALSE(cmd.Parse());
    EXPECT_TRUE(boxes.boxes.empty());

    cmd.DisplayUsage();
    ASSERT_EQ(boxes.boxes.size(), 1u);
    const std::string& usage = boxes.boxes[0].text;
    // The parameter on the first line, then every entry in the table's order.
    EXPECT_NE(usage.find("[<FTP URL>]"), std::string::npos) << usage;
    // Each entry is searched from where the previous one was found, starting after the first line.
    // The entries must therefore appear in this order and below the parameter line.
    size_t at = usage.find('\n');
    for (const char* entry : {"--help", "--site-manager", "--site", "--local", "--logontype", "--close", "--verbose",
                              "--version", "--debug-startup"}) {
        const size_t found = usage.find(entry, at);
        ASSERT_NE(found, std::string::npos) << entry << " in\n" << usage;
        at = found;
    }
    // The logontype help names its two accepted values.
    EXPECT_NE(usage.find("Argument has to be either 'ask' or 'interactive'"), std::string::npos);
}

TEST_F(CommandLineTest, SwitchesOptionsAndTheParameter)
{
    // One recorder spans all four blocks; none of these parses may show a box.
    MessageBoxRecorder boxes;
    {
        CommandLineArgs args({});
        CCommandLine cmd(args.Count(), args.Vector());
        ASSERT_TRUE(cmd.Parse());
        for (auto s : {CCommandLine::sitemanager, CCommandLine::close, CCommandLine::version,
                       CCommandLine::debug_startup}) {
            EXPECT_FALSE(cmd.HasSwitch(s));
        }
        // With no parameter and no option given, both lookups return an empty string.
        EXPECT_EQ(cmd.GetParameter(), wxString());
        EXPECT_EQ(cmd.GetOption(CCommandLine::site), wxString());
    }
    {
        // "/" is no switch character: "/close" is the parameter.
        CommandLineArgs args({"/close"});
        CCommandLine cmd(args.Count(), args.Vector());
        ASSERT_TRUE(cmd.Parse());
        EXPECT_FALSE(cmd.HasSwitch(CCommandLine::close));
        EXPECT_EQ(cmd.GetParameter(), wxT("/close"));
    }
    {
        // -a sets the local option, and its value is kept as given.
        CommandLineArgs args({"--close", "--version", "--debug-startup", "-a", "/srv/x"});
        CCommandLine cmd(args.Count(), args.Vector());
        ASSERT_TRUE(cmd.Parse());
        EXPECT_TRUE(cmd.HasSwitch(CCommandLine::close));
        EXPECT_TRUE(cmd.HasSwitch(CCommandLine::version));
        EXPECT_TRUE(cmd.HasSwitch(CCommandLine::debug_startup));
        EXPECT_FALSE(cmd.HasSwitch(CCommandLine::sitemanager));
        EXPECT_EQ(cmd.GetOption(CCommandLine::local), wxT("/srv/x"));
    }
    {
        // A parameter holding non-ASCII UTF-8, '@', '/' and a double quote reaches GetParameter
        // unchanged. -v is the short form of the version switch.
        CommandLineArgs args({"-v", "-l", "ask", "\xE6\x99\xA8:host~21~\xE7\x94\xA8~p@ss/w\"rd"});
        CCommandLine cmd(args.Count(), args.Vector());
        ASSERT_TRUE(cmd.Parse());
        EXPECT_TRUE(cmd.HasSwitch(CCommandLine::version));
        EXPECT_EQ(cmd.GetOption(CCommandLine::logontype), wxT("ask"));
        EXPECT_EQ(cmd.GetParameter(), wxString::FromUTF8("\xE6\x99\xA8:host~21~\xE7\x94\xA8~p@ss/w\"rd"));
    }
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(CommandLineTest, VerboseTurnsVerboseLoggingOn)
{
    MessageBoxRecorder boxes;
    // The verbose flag of wxLog is global, so it is cleared first and again at the end, leaving
    // other tests unaffected.
    wxLog::SetVerbose(false);
    {
        CommandLineArgs args({});
        CCommandLine cmd(args.Count(), args.Vector());
        ASSERT_TRUE(cmd.Parse());
        // Parsing without --verbose leaves the flag off.
        EXPECT_FALSE(wxLog::GetVerbose());
    }
    CommandLineArgs args({"--verbose"});
    CCommandLine cmd(args.Count(), args.Vector());
    ASSERT_TRUE(cmd.Parse());
    EXPECT_TRUE(wxLog::GetVerbose());
    wxLog::SetVerbose(false);
}

}  // namespace
