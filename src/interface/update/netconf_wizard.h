#pragma once

// The firewall and router configuration wizard: seven pages on which the
// user sets the FTP connection-mode options (transfer mode and its
// fallback, passive-mode replies, the external address and the local port
// range of active mode), a test of those settings against the network test
// server, its verdict, and on Finish the options stored.
//
// The test (page 6) logs on to the test server over a small FTP-like line
// protocol, announces the external address, lets the server open an
// active-mode data connection to a local port chosen by the settings, and
// checks that address and data arrive unchanged. Everything runs on the GUI
// thread with the framework's IPv4 sockets; only the external-address
// lookup runs on the engine's event loop and reports back with an event.

#include "engine/event_handler.h"
#include "interface/app/wrap_engine.h"

#include <wx/event.h>
#include <wx/timer.h>
#include <wx/wizard.h>

#include <memory>
#include <string>
#include <vector>

class CExternalIPResolver;
class CKestrelonEngineContext;
class COptions;
class wxSocketBase;
class wxSocketClient;
class wxSocketEvent;
class wxSocketServer;

wxDECLARE_EVENT(NETCONF_LOOKUP_DONE, wxCommandEvent);

class CNetConfWizard final : public wxWizard, public CWrapEngine, public CEventHandler
{
public:
    enum class TestResult
    {
        not_finished = 0,
        passed = 1,
        wrong_address = 2,
        address_altered = 3,
        wrong_and_altered = 4,
        unexpected_reply = 5,
        lookup_failed = 6,
        data_altered = 7
    };

    CNetConfWizard(wxWindow* parent, COptions* options, CKestrelonEngineContext& context);
    ~CNetConfWizard() override;

    // Builds the window and the pages and sets the controls from the
    // options; false when a page cannot be made.
    bool Load();
    // Modal from page 1; true when the user finished with Finish.
    bool Run();
    void ResetTest();

    const std::vector<wxWizardPageSimple*>& Pages() const { return m_pages; }

private:
    // Wizard pages and buttons.
    void OnPageChanging(wxWizardEvent& event);
    void OnPageChanged(wxWizardEvent& event);
    void OnRestart(wxCommandEvent& event);
    void OnFinish(wxWizardEvent& event);
    int PageIndex(wxWizardPage* page) const;
    bool IsChecked(const char* name) const;
    wxString FieldText(const char* name) const;
    wxWindow* Button(int id) const;
    void Message(const wxString& text) const;

    // The test.
    void operator()(const CEventBase& ev) override;
    void OnResolverDone(wxCommandEvent& event);
    void StartLookupOnLoop(const wxString& url);
    void OnSocketEvent(wxSocketEvent& event);
    void OnTimer(wxTimerEvent& event);
    void StartTest();
    bool Send(const wxString& command);
    void FlushSendBuffer();
    void ReadReplies();
    void ParseResponse(const std::string& line);
    void Refuse(TestResult result);
    void SendNextCommand();
    wxString GetExternalIPAddress();
    int CreateListenSocket();
    int ListenOnPort(int port);
    void AcceptDataConnection();
    void CheckDataConnection();
    void OnDataConnectionLost();
    void FinishTest();
    void ShowVerdict();
    // What the test and verdict pages say when there is no server to test
    // against.
    static wxString NoServerNotice();
    void LogLine(const wxString& text);

    wxWindow* m_parentWindow;
    COptions* m_options;
    std::vector<wxWizardPageSimple*> m_pages;
    wxString m_savedNextLabel;

    wxSocketClient* m_socket{};
    int m_testStep{};
    char m_replyBuffer[100]{};
    int m_replyLength{};
    bool m_testStarted{};
    bool m_connected{};
    TestResult m_result{TestResult::not_finished};
    std::unique_ptr<CExternalIPResolver> m_resolver;
    wxString m_testedAddress;
    wxSocketServer* m_listener{};
    wxSocketBase* m_dataConnection{};
    int m_activePort{};
    bool m_listingReplySeen{};
    // The data connection delivered what was announced.
    bool m_dataChecked{};
    long long m_dataToken{};
    // The part of the current command not yet written.
    std::string m_sendBuffer;
    wxTimer m_replyTimer;
};
