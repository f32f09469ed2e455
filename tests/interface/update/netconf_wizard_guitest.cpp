// The firewall and router configuration wizard under Xvfb against the
// stand-in network test server (tests/support/peers/peer_netconf.py) and
// the scriptable HTTP server as the external-address service: the checks of
// pages 4 and 5, the Test button of page 6, every verdict with its log
// lines and paragraphs, the data connection from a wrong address, the port
// range with busy ports, Restart, and what Finish stores.

#include "engine/kestrelon_engine_context.h"
#include "engine/option_index.h"
#include "engine/random_number.h"
#include "interface/app/message_box.h"
#include "interface/app/settings_locations.h"
#include "interface/update/netconf_service.h"
#include "interface/update/netconf_wizard.h"
#include "interface/app/options.h"

#include "gui_session.h"
#include "interface_test_support.h"
#include "support/http_peer.h"
#include "support/peer_process.h"
#include "support/port_lease.h"
#include "support/test_environment.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using ks::test::AskGui;
using ks::test::GuiSession;
using ks::test::OnGuiThread;

// Zero-based indexes into the wizard's pages, as Page returns them: kTestPage is the sixth page,
// which has the Test button, and kVerdictPage is the seventh, which shows the verdict.
constexpr int kTestPage = 5;
constexpr int kVerdictPage = 6;

// Fixture that gives every test its own settings folder, options, engine context and message-box
// hook. It also provides the helpers that drive the wizard from the test's thread through AskGui.
class NetConfWizardGui : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The GUI session comes up first. The XRC file is loaded only once per process, because
        // the static flag survives from one test to the next.
        GuiSession::Get();
        static bool loaded = false;
        if (!loaded) {
            GuiSession::LoadResources(ks::test::SourceDir() + "/resources/xrc/netconf.xrc");
            loaded = true;
        }
        // Every settings kind maps to <kind>.xml in a fresh temporary folder, and the previous
        // locations are kept for TearDown. The locations are swapped in before COptions is
        // created.
        const wxString settings = wxString::FromUTF8(ks::test::MakeTempDir("settings") + "/");
        previousLocations =
            SetSettingsLocations({[settings](const wxString& kind) { return settings + kind + ".xml"; }, {}});
        COptions::Create(CLocalPath());
        context = std::make_unique<CKestrelonEngineContext>(*COptions::Get());
        // Only the host and pages are set here; StartServer or the test itself fills in the port
        // before registering the service.
        service.host = "127.0.0.1";
        service.statusPage = "http://status.invalid/";
        service.helpPage = "http://help.invalid/";
        // Every message box is recorded as "caption: message" and answered with boxAnswer instead
        // of being shown. This lets a test count the questions and choose the answer.
        previousBoxes = SetMessageBoxHook([this](const wxString& message, const wxString& caption, long) {
            boxes.push_back(caption.utf8_string() + ": " + message.utf8_string());
            return boxAnswer;
        });
    }

    void TearDown() override
    {
        // Undoes SetUp in reverse order and also clears the random source and service override
        // that some tests install. The context goes before COptions::Destroy because it was built
        // on those options.
        SetMessageBoxHook(previousBoxes);
        SetRandomNumberSource({});
        CNetConfService::OverrideForTests(nullptr);
        context.reset();
        COptions::Destroy();
        SetSettingsLocations(previousLocations);
    }

    // The stand-in test server in `mode`.
    void StartServer(const std::string& mode)
    {
        // The peer prints a ready line that carries its port. That port goes into the service,
        // which is then registered for the wizard.
        server = std::make_unique<ks::test::PeerProcess>("netconf", ks::test::MakeTempDir("netconf"));
        server->Start({ks::test::PeerPython(), ks::test::PeerScript("peer_netconf.py"), "--mode", mode});
        service.port = server->WaitForReadyLine();
        CNetConfService::OverrideForTests(&service);
    }

    // Shows the wizard on the test's thread while `user` acts; Run's result.
    bool RunWizard(const std::function<void(CNetConfWizard& wizard, const std::string& window)>& user)
    {
        // WhileShown runs the modal Run in one lambda and user in the other while the wizard is
        // up; a non-empty result names a failure. The window is found by its exact title so that
        // screenshots can name it.
        CNetConfWizard wizard(nullptr, COptions::Get(), *context);
        EXPECT_TRUE(wizard.Load());
        bool finished = false;
        const std::string failure = ks::test::WhileShown([&] { finished = wizard.Run(); },
                                                         [&] {
                                                             const std::string window = GuiSession::Get().Display().FindWindow(
                                                                 "^Firewall and router configuration wizard$");
                                                             user(wizard, window);
                                                         });
        EXPECT_EQ(failure, "");
        return finished;
    }

    static int Page(CNetConfWizard& w)
    {
        // Index of the current page in Pages(), or -1 when none matches; it is read on the GUI
        // thread.
        return AskGui<int>([&w] {
            for (size_t i = 0; i < w.Pages().size(); ++i) {
                if (w.GetCurrentPage() == w.Pages()[i]) {
                    return static_cast<int>(i);
                }
            }
            return -1;
        });
    }

    // Presses a wizard button (wxID_FORWARD, wxID_BACKWARD, wxID_CANCEL) as a click would.
    static void Press(CNetConfWizard& w, int id)
    {
        // Sends a button event carrying the id to the button's own handler, so the wizard's
        // page-change and validation code runs as it would for a real click. The bool exists only
        // because AskGui needs a result.
        AskGui<bool>([&w, id] {
            wxWindow* button = w.FindWindow(id);
            wxCommandEvent event(wxEVT_BUTTON, id);
            event.SetEventObject(button);
            button->GetEventHandler()->ProcessEvent(event);
            return true;
        });
    }

    static void Forward(CNetConfWizard& w, int toPage)
    {
        // Presses Next until the page index reaches toPage, and does nothing if it is already
        // there or beyond. A press that leaves the page unchanged, such as a refused validation,
        // throws instead of looping forever. The message counts pages from 1.
        while (Page(w) < toPage) {
            const int before = Page(w);
            Press(w, wxID_FORWARD);
            if (Page(w) == before) {
                throw std::runtime_error("the wizard stayed on page " + std::to_string(before + 1));
            }
        }
    }

    static void Select(CNetConfWizard& w, const char* name)
    {
        // Turns on a radio button or check box; any other control, or a missing one, is left
        // alone.
        AskGui<bool>([&w, name] {
            wxWindow* control = w.FindWindow(XRCID(name));
            if (auto* radio = dynamic_cast<wxRadioButton*>(control)) {
                radio->SetValue(true);
            }
            else if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
                box->SetValue(true);
            }
            return true;
        });
    }

    static void Type(CNetConfWizard& w, const char* name, const std::string& text)
    {
        AskGui<bool>([&w, name, text] {
            // ChangeValue sends no text event, so only the field's content changes.
            dynamic_cast<wxTextCtrl*>(w.FindWindow(XRCID(name)))->ChangeValue(wxString::FromUTF8(text));
            return true;
        });
    }

    static std::string Text(CNetConfWizard& w, const std::string& name)
    {
        return AskGui<std::string>([&w, name] {
            // GetXRCID also maps stock names such as "wxID_FORWARD" to their stock ids, which is
            // how the tests read the Next button's label. A text control gives its value, any
            // other control its label, and a missing control an empty string.
            wxWindow* control = w.FindWindow(wxXmlResource::GetXRCID(name));
            if (auto* text = dynamic_cast<wxTextCtrl*>(control)) {
                return text->GetValue().utf8_string();
            }
            return control ? control->GetLabel().utf8_string() : std::string();
        });
    }

    // The verdict's paragraphs on page 7, without the wrapping's line breaks.
    static std::vector<std::string> Paragraphs(CNetConfWizard& w)
    {
        // Reads ID_SUMMARY1 to ID_SUMMARY5, turns each line break into a space and drops the empty
        // ones. A verdict that fills only the first two controls yields two strings.
        std::vector<std::string> paragraphs;
        for (int i = 1; i <= 5; ++i) {
            std::string text = Text(w, "ID_SUMMARY" + std::to_string(i));
            for (char& ch : text) {
                if (ch == '\n') {
                    ch = ' ';
                }
            }
            if (!text.empty()) {
                paragraphs.push_back(text);
            }
        }
        return paragraphs;
    }

    static void Restart(CNetConfWizard& w)
    {
        // Sends the same event as Press, but the button is found by its XRC id and the event
        // carries that id.
        AskGui<bool>([&w] {
            wxWindow* restart = w.FindWindow(XRCID("ID_RESTART"));
            wxCommandEvent event(wxEVT_BUTTON, restart->GetId());
            event.SetEventObject(restart);
            restart->GetEventHandler()->ProcessEvent(event);
            return true;
        });
    }

    static bool Enabled(CNetConfWizard& w, int id)
    {
        return AskGui<bool>([&w, id] { return w.FindWindow(id)->IsEnabled(); });
    }

    // From page 6: runs the test and waits for its verdict.
    static void Test(CNetConfWizard& w)
    {
        // On the test page, Next starts the test and stays disabled while it runs. Next being
        // enabled again is taken as the end, polled every 10 ms for at most 60 seconds. The page
        // must not have moved. A failed ASSERT returns only from this helper.
        ASSERT_EQ(Page(w), kTestPage);
        Press(w, wxID_FORWARD);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!Enabled(w, wxID_FORWARD)) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("the test did not end");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(Page(w), kTestPage);
    }

    // Filled in by SetUp and StartServer and handed over by pointer, so it must outlive every
    // wizard run.
    CNetConfService service;
    std::unique_ptr<CKestrelonEngineContext> context;
    std::unique_ptr<ks::test::PeerProcess> server;
    // Message boxes seen so far, as "caption: message"; tests clear it between runs.
    std::vector<std::string> boxes;
    // What every recorded message box returns; wxOK unless a test changes it.
    int boxAnswer{wxOK};
    // Hooks that were in place before SetUp, put back in TearDown.
    MessageBoxHook previousBoxes;
    SettingsLocations previousLocations;
};

TEST_F(NetConfWizardGui, PagesFourAndFiveRefuseWhatCannotWork)
{
    struct Case
    {
        const char* addressMode;
        const char* address;
        const char* resolver;
        const char* portMode;
        const char* low;
        const char* high;
        const char* message;  // empty: the wizard goes on
    };
    // The first row picks the modes that ignore the fields, so even "x" and "y" pass. A one-port
    // range such as 1024 to 1024 passes, while a bound below 1024, above 65535, reversed or not
    // numeric is refused.
    const Case cases[] = {
        {"ID_ACTIVEMODE1", "", "", "ID_ACTIVE_PORTMODE1", "x", "y", ""},
        {"ID_ACTIVEMODE2", "", "", "ID_ACTIVE_PORTMODE1", "", "", "Please enter your external IP address"},
        {"ID_ACTIVEMODE2", "1.2.3", "", "ID_ACTIVE_PORTMODE1", "", "", "You have to enter a valid IP address."},
        {"ID_ACTIVEMODE2", "2001:db8::1", "", "ID_ACTIVE_PORTMODE1", "", "", ""},
        {"ID_ACTIVEMODE3", "", "", "ID_ACTIVE_PORTMODE1", "", "",
         "Please enter an URL where to get your external address from"},
        {"ID_ACTIVEMODE2", "192.0.2.7", "", "ID_ACTIVE_PORTMODE2", "1024", "1024", ""},
        {"ID_ACTIVEMODE2", "192.0.2.7", "", "ID_ACTIVE_PORTMODE2", "1023", "2000", "Please enter a valid portrange."},
        {"ID_ACTIVEMODE2", "192.0.2.7", "", "ID_ACTIVE_PORTMODE2", "2000", "65536", "Please enter a valid portrange."},
        {"ID_ACTIVEMODE2", "192.0.2.7", "", "ID_ACTIVE_PORTMODE2", "3000", "2000", "Please enter a valid portrange."},
        {"ID_ACTIVEMODE2", "192.0.2.7", "", "ID_ACTIVE_PORTMODE2", "abc", "2000", "Please enter a valid portrange."},
    };
    RunWizard([&](CNetConfWizard& w, const std::string& window) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.address) + " " + c.low + "-" + c.high);
            boxes.clear();
            // Each case walks to the address page from wherever the previous case left the wizard:
            // index 0 at first, index 2 afterwards.
            Forward(w, 3);
            Select(w, c.addressMode);
            Type(w, "ID_ACTIVEIP", c.address);
            Type(w, "ID_ACTIVERESOLVER", c.resolver);
            Select(w, c.portMode);
            Type(w, "ID_ACTIVE_PORTMIN", c.low);
            Type(w, "ID_ACTIVE_PORTMAX", c.high);
            Press(w, wxID_FORWARD);
            // A message that names IP or URL comes from the address page (index 3); any other
            // message comes from the port page (index 4).
            const bool addressRefused = std::string(c.message).find("IP") != std::string::npos ||
                                        std::string(c.message).find("URL") != std::string::npos;
            if (addressRefused) {
                EXPECT_EQ(Page(w), 3);
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0], std::string("Message: ") + c.message);
                // Going back is checked as well.
                Press(w, wxID_BACKWARD);
                EXPECT_EQ(Page(w), 3);
                // Choosing the first mode makes the page valid, so the next Back leaves it and
                // ends on index 2.
                Select(w, "ID_ACTIVEMODE1");
                Press(w, wxID_BACKWARD);
                continue;
            }
            ASSERT_EQ(Page(w), 4);
            Press(w, wxID_FORWARD);
            // An empty message means the port page let the wizard go on.
            if (*c.message) {
                EXPECT_EQ(Page(w), 4);
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0], std::string("Message: ") + c.message);
                Press(w, wxID_BACKWARD);
                EXPECT_EQ(Page(w), 4) << "going back is checked too";
                // With port limiting off the page is valid again, so the loop below can go back.
                Select(w, "ID_ACTIVE_PORTMODE1");
            }
            else {
                EXPECT_EQ(Page(w), 5);
                EXPECT_TRUE(boxes.empty());
            }
            // Goes back to index 2 so the next case's Forward passes through the address page
            // again.
            while (Page(w) > 2) {
                Press(w, wxID_BACKWARD);
            }
        }
        Press(w, wxID_CANCEL);
    });
}

TEST_F(NetConfWizardGui, EveryPageAndTheTestButton)
{
    StartServer("pass");
    const bool finished = RunWizard([&](CNetConfWizard& w, const std::string& window) {
        auto& display = GuiSession::Get().Display();
        // Screenshots of pages 1 to 5, each reached by Forward from the page before.
        for (int page = 0; page < kTestPage; ++page) {
            Forward(w, page);
            display.Screenshot(window, "page-" + std::to_string(page + 1));
        }
        Forward(w, kTestPage);
        // Only the test page labels Next as Test; leaving that page restores the label.
        EXPECT_EQ(Text(w, "wxID_FORWARD"), "&Test");
        Press(w, wxID_BACKWARD);
        EXPECT_EQ(Text(w, "wxID_FORWARD"), "&Next >");
        Forward(w, kTestPage);
        display.Screenshot(window, "page-6");
        Test(w);
        display.Screenshot(window, "page-6-tested");
        // After a test, Back is disabled on both the test page and the verdict page. Next on the
        // verdict page finishes, so Run returns true.
        EXPECT_FALSE(Enabled(w, wxID_BACKWARD));
        Press(w, wxID_FORWARD);
        EXPECT_EQ(Page(w), kVerdictPage);
        EXPECT_FALSE(Enabled(w, wxID_BACKWARD));
        display.Screenshot(window, "page-7-passed");
        Press(w, wxID_FORWARD);
    });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(boxes.empty()) << "no question after a passed test";
}

// How the external-address service answers: none means no route and no server, ok a loopback
// address, error status 500, and malformed status 200 with text that is not an address.
enum class Lookup
{
    none,
    ok,
    error,
    malformed
};

// One row of the verdict table. Each log line must appear somewhere in the log, and each paragraph
// must begin the paragraph at the same position.
struct VerdictCase
{
    const char* name;
    const char* serverMode;  // empty: no server on the port (a closed loopback port)
    const char* addressMode;
    const char* address;
    Lookup lookup;
    std::vector<std::string> logLines;
    std::vector<std::string> paragraphs;  // the first ones, in order
};

// The fixture's helpers, with the table below as the parameter.
class NetConfVerdict : public NetConfWizardGui, public ::testing::WithParamInterface<VerdictCase>
{};

TEST_P(NetConfVerdict, LogAndParagraphs)
{
    const VerdictCase& c = GetParam();
    std::unique_ptr<ks::test::PortLease> closed;
    // With no server mode, a leased port with nothing listening serves as the unreachable server.
    if (*c.serverMode) {
        StartServer(c.serverMode);
    }
    else {
        closed = std::make_unique<ks::test::PortLease>(1);
        service.port = closed->Port(0);
        CNetConfService::OverrideForTests(&service);
    }
    // For the silent peer the reply timeout is cut to 300, and the changed service is registered
    // again.
    if (std::string(c.serverMode) == "silent-after-user") {
        service.replyTimeout = 300;
        CNetConfService::OverrideForTests(&service);
    }
    ks::test::HttpPeer resolver;
    // The HTTP peer starts only when a case uses a lookup; its /ip route gives the answer chosen
    // by lookup.
    if (c.lookup != Lookup::none) {
        if (c.lookup == Lookup::error) {
            resolver.AddRoute({"/ip", 500, "no address here"});
        }
        else {
            resolver.AddRoute({"/ip", 200, c.lookup == Lookup::ok ? "127.0.0.1\n" : "not an address\n"});
        }
        resolver.Start();
    }

    std::string log;
    std::vector<std::string> paragraphs;
    bool passiveAfter = false;
    RunWizard([&](CNetConfWizard& w, const std::string& window) {
        // Index 1 chooses active mode, and index 3 gets the address mode and fields. The resolver
        // field stays empty for cases without a lookup.
        Forward(w, 1);
        Select(w, "ID_ACTIVE");
        Forward(w, 3);
        Select(w, c.addressMode);
        Type(w, "ID_ACTIVEIP", c.address);
        Type(w, "ID_ACTIVERESOLVER", c.lookup == Lookup::none ? "" : resolver.BaseUrl() + "/ip");
        Forward(w, kTestPage);
        Test(w);
        log = Text(w, "ID_RESULTS");
        Press(w, wxID_FORWARD);
        EXPECT_EQ(Page(w), kVerdictPage);
        paragraphs = Paragraphs(w);
        // Whether the wizard made passive the default, read before Cancel closes it.
        passiveAfter = AskGui<bool>([&w] { return XRCCTRL(w, "ID_PASSIVE", wxRadioButton)->GetValue(); });
        GuiSession::Get().Display().Screenshot(window, std::string("verdict-") + c.name);
        Press(w, wxID_CANCEL);
    });

    for (const std::string& line : c.logLines) {
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n--- log:\n" << log;
    }
    ASSERT_GE(paragraphs.size(), c.paragraphs.size()) << log;
    for (size_t i = 0; i < c.paragraphs.size(); ++i) {
        // rfind from position 0 is a prefix test: it returns 0 only when the paragraph begins with
        // the expected text.
        EXPECT_EQ(paragraphs[i].rfind(c.paragraphs[i], 0), 0u) << paragraphs[i];
    }
    const std::string name = c.name;
    // Only these four verdicts make passive the default and say so in the last paragraph.
    if (name == "wrong_address" || name == "altered_address" || name == "altered_port" || name == "both") {
        EXPECT_TRUE(passiveAfter);
        EXPECT_NE(paragraphs.back().find("Passive mode has been set as default transfer mode."), std::string::npos);
    }
    else {
        EXPECT_FALSE(passiveAfter);
    }
}

// Expected opening paragraphs shared by several rows.
const char kPassed[] = "Congratulations, your configuration seems to be working.";
const char kClosedEarly[] = "Connection with server got closed prematurely.";

// The generator at the end names each test after its row, so names must be unique and valid
// identifiers. "passed" lists every step of a good exchange. "both" expects its two failure lines
// one right after the other.
INSTANTIATE_TEST_SUITE_P(
    Table, NetConfVerdict,
    ::testing::Values(
        VerdictCase{"passed", "pass", "ID_ACTIVEMODE1", "", Lookup::none,
                    {"Connecting to 127.0.0.1", "Response: 220 ", "USER Kestrelon", "Checking for correct external IP address",
                     "IP 127.0.0.1 esn-k-k-e", "PREP ", "Response: 200 Data token 4711", "PORT 127,0,0,1,", "LIST",
                     "Response: 150 ", "Response: 226 Done", "QUIT", "Response: 221 Goodbye", "Connection closed"},
                    {kPassed, "You should have no problems connecting to other servers"}},
        VerdictCase{"list_first", "list-first", "ID_ACTIVEMODE1", "", Lookup::none, {"Response: 226 Done", "QUIT"}, {kPassed}},
        VerdictCase{"wrong_ip_data", "data-wrong-ip", "ID_ACTIVEMODE1", "", Lookup::none,
                    {"Warning, ignoring data connection from wrong IP.", "QUIT"}, {kPassed}},
        VerdictCase{"lookup", "pass", "ID_ACTIVEMODE3", "", Lookup::ok,
                    {"Retrieving external IP address from http://127.0.0.1:", "IP 127.0.0.1 "}, {kPassed}},
        VerdictCase{"wrong_address", "pass", "ID_ACTIVEMODE2", "192.0.2.7", Lookup::none,
                    {"IP 192.0.2.7 ", "Response: 510 ", "Wrong external IP address"},
                    {"Active mode FTP test failed. Kestrelon does not know the correct external IP address.",
                     "Please enter your external IP address on the active mode page"}},
        VerdictCase{"altered_address", "alter-ip", "ID_ACTIVEMODE1", "", Lookup::none,
                    {"Response: 501 ", "Communication tainted by router or firewall"},
                    {"Active mode FTP test failed. Kestrelon knows the correct external IP address, but your router"}},
        VerdictCase{"altered_port", "alter-port", "ID_ACTIVEMODE1", "", Lookup::none,
                    {"Response: 501 PORT", "PORT command tainted by router or firewall."},
                    {"Active mode FTP test failed. Kestrelon knows the correct external IP address, but your router"}},
        VerdictCase{"both", "alter-ip", "ID_ACTIVEMODE2", "192.0.2.7", Lookup::none,
                    {"Response: 511 ", "Wrong external IP address\nCommunication tainted by router or firewall"},
                    {"Active mode FTP test failed. Kestrelon does not know the correct external IP address. In addition"}},
        VerdictCase{"user_refused", "reject-user", "ID_ACTIVEMODE1", "", Lookup::none,
                    {"Response: 530 Not here", "Server sent unexpected reply."},
                    {"The server sent an unexpected or unrecognized reply.",
                     "This means that some router and/or firewall is still interfering with Kestrelon.",
                     "Re-run the wizard", "See also: http://help.invalid/"}},
        VerdictCase{"lookup_error", "pass", "ID_ACTIVEMODE3", "", Lookup::error,
                    {"Failed to retrieve external ip address, aborting"},
                    {"Failed to retrieve the external IP address.", "Please make sure Kestrelon is allowed",
                     "The address you entered was: http://127.0.0.1:"}},
        VerdictCase{"lookup_malformed", "pass", "ID_ACTIVEMODE3", "", Lookup::malformed,
                    {"Failed to retrieve external ip address, aborting"}, {"Failed to retrieve the external IP address."}},
        VerdictCase{"data_digit", "data-replace-digit", "ID_ACTIVEMODE1", "", Lookup::none, {"Received data tainted"},
                    {"Transferred data got tainted."}},
        VerdictCase{"data_fifth_byte", "data-extra-byte", "ID_ACTIVEMODE1", "", Lookup::none, {"Failed to receive data"},
                    {kClosedEarly, "Please ensure you have a stable internet connection",
                     "If the problem persists, some router and/or firewall keeps interrupting the connection.",
                     "See also: http://help.invalid/"}},
        VerdictCase{"no_reply", "silent-after-user", "ID_ACTIVEMODE1", "", Lookup::none,
                    {"PASS ", "Connection timed out.", "Connection closed"}, {kClosedEarly}},
        VerdictCase{"ipv6", "pass", "ID_ACTIVEMODE2", "2001:db8::1", Lookup::none,
                    {"You appear to be using an IPv6-only host. This wizard does not support this environment."},
                    {kClosedEarly}},
        VerdictCase{"unreachable", "", "ID_ACTIVEMODE1", "", Lookup::none, {"Connecting to 127.0.0.1", "Connection closed"},
                    {"Connection with the test server failed.",
                     "Please check on http://status.invalid/ that the server is running",
                     "If the problem persists, some router and/or firewall keeps blocking Kestrelon."}}),
    [](const ::testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// A listening socket that keeps a port busy.
class BusyPort
{
public:
    // Binds an IPv4 TCP socket to port on every interface and listens with a backlog of 1. Ok is
    // true only when socket, bind and listen all succeeded, because && stops at the first failure.
    explicit BusyPort(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(fd_, 1) == 0;
    }
    // Closing the socket frees the port.
    ~BusyPort()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    bool Ok() const { return ok_; }

private:
    int fd_{-1};
    bool ok_{false};
};

// The random source draws low+1, which is bound, and low+2 is bound as well. The checks require
// that the wizard asked for exactly the typed range and, finding both upper ports busy, wrapped to
// low and sent PREP low.
TEST_F(NetConfWizardGui, APortRangeWithTheUpperPortsBusyWrapsToTheLowest)
{
    StartServer("pass");
    ks::test::PortLease lease(3);
    const int low = lease.Port(0);
    BusyPort middle(low + 1);
    BusyPort high(low + 2);
    ASSERT_TRUE(middle.Ok() && high.Ok());
    int drawnLow = 0;
    int drawnHigh = 0;
    SetRandomNumberSource([&](int min, int max) {
        drawnLow = min;
        drawnHigh = max;
        return low + 1;
    });

    std::string log;
    RunWizard([&](CNetConfWizard& w, const std::string&) {
        // Index 4 is the port page; the typed range is low to low+2.
        Forward(w, 4);
        Select(w, "ID_ACTIVE_PORTMODE2");
        Type(w, "ID_ACTIVE_PORTMIN", std::to_string(low));
        Type(w, "ID_ACTIVE_PORTMAX", std::to_string(low + 2));
        Forward(w, kTestPage);
        Test(w);
        log = Text(w, "ID_RESULTS");
        Press(w, wxID_CANCEL);
    });
    EXPECT_EQ(drawnLow, low);
    EXPECT_EQ(drawnHigh, low + 2);
    EXPECT_NE(log.find("PREP " + std::to_string(low) + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("QUIT"), std::string::npos) << log;
}

TEST_F(NetConfWizardGui, RestartEmptiesTheLogAndTestsAgain)
{
    StartServer("pass");
    RunWizard([&](CNetConfWizard& w, const std::string&) {
        Forward(w, kTestPage);
        Test(w);
        Press(w, wxID_FORWARD);
        // Restart is pressed on the verdict page; it must lead back to the first page with an
        // empty log, and a second test must run through to QUIT.
        Restart(w);
        EXPECT_EQ(Page(w), 0);
        EXPECT_EQ(Text(w, "ID_RESULTS"), "");
        Forward(w, kTestPage);
        Test(w);
        EXPECT_NE(Text(w, "ID_RESULTS").find("QUIT"), std::string::npos);
        Press(w, wxID_CANCEL);
    });
}

// A build without a test server (none is configured by default) names no
// server, status page or help page: the test page says so and Next goes on
// to a verdict that says the same.
TEST_F(NetConfWizardGui, WithoutATestServerTheTestIsSkipped)
{
    const std::string notice = "No test server is configured in this build, so the test is skipped.";
    // A default-constructed service is registered. It is declared in the test body so it outlives
    // RunWizard.
    const CNetConfService none;
    CNetConfService::OverrideForTests(&none);
    RunWizard([&](CNetConfWizard& w, const std::string& window) {
        // Both the first visit and the one after Restart must skip the test in the same way.
        for (int visit = 0; visit < 2; ++visit) {
            SCOPED_TRACE(visit ? "after Restart" : "first visit");
            Forward(w, kTestPage);
            EXPECT_EQ(Text(w, "wxID_FORWARD"), "&Next >");
            EXPECT_EQ(Text(w, "ID_RESULTS"), notice);
            GuiSession::Get().Display().Screenshot(window, "no-server-page-6");
            Press(w, wxID_FORWARD);
            ASSERT_EQ(Page(w), kVerdictPage);
            EXPECT_FALSE(Enabled(w, wxID_BACKWARD));
            EXPECT_EQ(Paragraphs(w), std::vector<std::string>{notice});
            GuiSession::Get().Display().Screenshot(window, "no-server-page-7");
            Restart(w);
        }
        Press(w, wxID_CANCEL);
    });
    EXPECT_TRUE(boxes.empty());
}

TEST_F(NetConfWizardGui, FinishStoresTheSettingsAndAFailedTestAsksFirst)
{
    COptions& o = *COptions::Get();
    // Options preset before the runs; modeBefore is read back rather than assumed to be 5.
    o.SetIntOption(OPTION_EXTERNALIPMODE, 5);
    o.SetIntOption(OPTION_LIMITPORTS_LOW, 6000);
    const int modeBefore = o.GetIntOption(OPTION_EXTERNALIPMODE);

    // A failed test: the question, answered No, stores nothing.
    StartServer("reject-user");
    boxAnswer = wxNO;
    bool finished = RunWizard([&](CNetConfWizard& w, const std::string&) {
        // Whatever mode is stored, the first address mode is selected when the wizard opens.
        EXPECT_TRUE(AskGui<bool>([&w] { return XRCCTRL(w, "ID_ACTIVEMODE1", wxRadioButton)->GetValue(); }));
        Forward(w, 1);
        Select(w, "ID_ACTIVE");
        Forward(w, kTestPage);
        Test(w);
        // Next goes to the verdict, and Next again finishes, which raises the question that is
        // answered No.
        Press(w, wxID_FORWARD);
        Press(w, wxID_FORWARD);
    });
    // Run still returns true; only the saving is declined.
    EXPECT_TRUE(finished);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Save settings?: The test did not succeed. Do you really want to save the settings?");
    EXPECT_EQ(o.GetIntOption(OPTION_USEPASV), 1);
    EXPECT_EQ(o.GetIntOption(OPTION_EXTERNALIPMODE), modeBefore);

    // A passed test stores every field; a port field without a number keeps
    // its option.
    StartServer("pass");
    boxes.clear();
    finished = RunWizard([&](CNetConfWizard& w, const std::string&) {
        Forward(w, 1);
        Select(w, "ID_ACTIVE");
        Select(w, "ID_FALLBACK");
        Forward(w, 2);
        Select(w, "ID_PASSIVE_FALLBACK2");
        Forward(w, 3);
        // The address and resolver are typed while the first address mode stays selected, so the
        // stored mode is 0, yet both strings are still saved.
        Type(w, "ID_ACTIVEIP", "192.0.2.9");
        Type(w, "ID_ACTIVERESOLVER", "http://127.0.0.1:1/ip");
        Select(w, "ID_NOEXTERNALONLOCAL");
        Forward(w, 4);
        // A low field with no number keeps 6000, and "7010 and more" stores its leading 7010. Port
        // limiting itself stays off because the port mode is not changed.
        Type(w, "ID_ACTIVE_PORTMIN", "none");
        Type(w, "ID_ACTIVE_PORTMAX", "7010 and more");
        Forward(w, kTestPage);
        Test(w);
        Press(w, wxID_FORWARD);
        Press(w, wxID_FORWARD);
    });
    EXPECT_TRUE(finished);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(o.GetIntOption(OPTION_USEPASV), 0);
    EXPECT_EQ(o.GetIntOption(OPTION_ALLOW_TRANSFERMODEFALLBACK), 1);
    EXPECT_EQ(o.GetIntOption(OPTION_PASVREPLYFALLBACKMODE), 1);
    EXPECT_EQ(o.GetIntOption(OPTION_EXTERNALIPMODE), 0);
    EXPECT_EQ(o.GetIntOption(OPTION_LIMITPORTS), 0);
    EXPECT_EQ(o.GetIntOption(OPTION_LIMITPORTS_LOW), 6000);
    EXPECT_EQ(o.GetIntOption(OPTION_LIMITPORTS_HIGH), 7010);
    EXPECT_EQ(o.GetStringOption(OPTION_EXTERNALIP), "192.0.2.9");
    EXPECT_EQ(o.GetStringOption(OPTION_EXTERNALIPRESOLVER), "http://127.0.0.1:1/ip");
    EXPECT_EQ(o.GetIntOption(OPTION_NOEXTERNALONLOCAL), 1);
}

}  // namespace
