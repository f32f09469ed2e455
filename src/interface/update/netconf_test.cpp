// The network configuration test of the wizard's sixth page: the dialogue
// with the test server, the external address, the listening socket and the
// data check.

#include "interface/update/netconf_wizard.h"

#include "engine/event.h"
#include "engine/event_loop.h"
#include "engine/http/external_ip_resolver.h"
#include "engine/net/ip_address.h"
#include "engine/random_number.h"
#include "interface/app/buildinfo.h"
#include "interface/update/netconf_service.h"

#include <wx/button.h>
#include <wx/radiobut.h>
#include <wx/socket.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <climits>
#include <cstring>

namespace {

// ReadReplies never asks for more than the space left below this count in m_replyBuffer.
constexpr size_t kReplyBufferSize = 100;
// The size of one read from the data connection. CheckDataConnection expects the token and the
// address bytes within it.
constexpr unsigned int kDataReadSize = 99;

// Starts a lookup on the engine's loop, where the resolver lives.
struct netconf_lookup_start_type {};
using CNetConfLookupStartEvent = CEvent<netconf_lookup_start_type, CExternalIPResolver*, wxString>;

// The four bytes of a dotted IPv4 address, first number first.
bool AddressBytes(const wxString& address, unsigned char out[4])
{
    const wxArrayString parts = wxSplit(address, '.', '\0');
    if (parts.size() != 4) {
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        unsigned long n = 0;
        if (parts[i].empty() || !parts[i].ToULong(&n) || n > 255) {
            return false;
        }
        out[i] = static_cast<unsigned char>(n);
    }
    return true;
}

}  // namespace

void CNetConfWizard::LogLine(const wxString& text)
{
    // Each command, reply and error is appended to the results box as its own line.
    XRCCTRL(*this, "ID_RESULTS", wxTextCtrl)->AppendText(text + "\n");
}

// Opens the control connection. From then on the test is driven by socket events, replies and the
// reply timer, and ParseResponse advances m_testStep. The server's greeting is handled as step 0,
// and SendNextCommand starts at step 1.
void CNetConfWizard::StartTest()
{
    const CNetConfService service = CNetConfService::Get();
    LogLine(wxString::Format(_("Connecting to %s"), service.host));

    // A non-blocking socket whose events go to OnSocketEvent. Input events carry replies, output
    // events flush queued commands, connection events set m_connected and lost events end the
    // test.
    m_socket = new wxSocketClient(wxSOCKET_NOWAIT);
    m_socket->SetEventHandler(*this, 0);
    m_socket->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_OUTPUT_FLAG | wxSOCKET_CONNECTION_FLAG | wxSOCKET_LOST_FLAG);
    m_socket->Notify(true);
    m_replyLength = 0;

    wxIPV4address address;
    if (!address.Hostname(service.host) || !address.Service(static_cast<unsigned short>(service.port))) {
        // Nothing to connect to: as a connection that failed.
        FinishTest();
        return;
    }
    // Returns at once; success arrives later as a wxSOCKET_CONNECTION event.
    m_socket->Connect(address, false);
}

bool CNetConfWizard::Send(const wxString& command)
{
    // Returns false once FinishTest has cleared m_socket.
    if (!m_socket) {
        return false;
    }
    LogLine(command);
    m_sendBuffer = std::string(command.ToAscii()) + "\r\n";
    // Every command restarts the one-shot reply timer. Each command must therefore be answered
    // within replyTimeout, 15000 ms unless the override changes it, or OnTimer ends the test.
    m_replyTimer.Start(CNetConfService::Get().replyTimeout, wxTIMER_ONE_SHOT);
    FlushSendBuffer();
    return true;
}

void CNetConfWizard::FlushSendBuffer()
{
    // Writes what the socket accepts and keeps the rest queued. On wouldblock nothing is dropped,
    // and the next wxSOCKET_OUTPUT event retries.
    if (m_sendBuffer.empty() || !m_socket) {
        return;
    }
    m_socket->Write(m_sendBuffer.data(), static_cast<wxUint32>(m_sendBuffer.size()));
    if (m_socket->Error()) {
        if (m_socket->LastError() == wxSOCKET_WOULDBLOCK) {
            return;
        }
        LogLine(_("Failed to send command."));
        FinishTest();
        return;
    }
    // After a partial write only the unsent tail stays in the buffer.
    m_sendBuffer.erase(0, m_socket->LastWriteCount());
}

void CNetConfWizard::OnSocketEvent(wxSocketEvent& event)
{
    // After FinishTest every socket pointer is null, so late events are ignored here.
    if (!m_socket) {
        return;
    }
    wxSocketBase* socket = event.GetSocket();
    const wxSocketNotify what = event.GetSocketEvent();
    if (socket == m_socket) {
        switch (what) {
        case wxSOCKET_INPUT:
            ReadReplies();
            break;
        case wxSOCKET_OUTPUT:
            FlushSendBuffer();
            break;
        case wxSOCKET_CONNECTION:
            // m_connected decides whether ShowVerdict reports a failed connection or a result.
            m_connected = true;
            break;
        case wxSOCKET_LOST:
            FinishTest();
            break;
        }
    }
    else if (socket == m_listener) {
        if (what == wxSOCKET_CONNECTION) {
            AcceptDataConnection();
        }
        else if (what == wxSOCKET_LOST) {
            LogLine(_("Listen socket closed"));
            FinishTest();
        }
    }
    else if (socket == m_dataConnection) {
        if (what == wxSOCKET_INPUT) {
            CheckDataConnection();
        }
        else if (what == wxSOCKET_LOST) {
            OnDataConnectionLost();
        }
    }
}

void CNetConfWizard::OnTimer(wxTimerEvent& event)
{
    // Only the reply timer ends the test; other timer events reaching this handler are ignored.
    if (event.GetId() != m_replyTimer.GetId()) {
        return;
    }
    LogLine(_("Connection timed out."));
    FinishTest();
}

// Appends new bytes to m_replyBuffer, then cuts out each complete CRLF-terminated line and hands
// it to ParseResponse. A lone LF, a CR not followed by LF, or an empty line ends the test as an
// unexpected reply.
void CNetConfWizard::ReadReplies()
{
    m_socket->Read(m_replyBuffer + m_replyLength, static_cast<wxUint32>(kReplyBufferSize - m_replyLength));
    if (m_socket->Error() && m_socket->LastError() == wxSOCKET_WOULDBLOCK) {
        return;
    }
    const wxUint32 count = m_socket->LastReadCount();
    // A read of zero bytes without a wouldblock error means the peer closed the connection.
    if (m_socket->Error() || !count) {
        LogLine(_("Connection lost"));
        FinishTest();
        return;
    }
    m_replyLength += static_cast<int>(count);
    // Three bytes is the shortest a non-empty line plus CRLF can be.
    if (m_replyLength < 3) {
        return;
    }

    int i = 0;
    // Stops one byte short of the end, so m_replyBuffer[i + 1] stays within the data. A CR in the
    // last byte waits for the next read.
    while (i < m_replyLength - 1) {
        const char c = m_replyBuffer[i];
        bool invalid = c == '\n' || (c == '\r' && m_replyBuffer[i + 1] != '\n');
        if (!invalid && c == '\r') {
            if (i == 0) {
                invalid = true;
            }
            else {
                const std::string line(m_replyBuffer, static_cast<size_t>(i));
                ParseResponse(line);
                // ParseResponse may have ended the test and cleared m_socket; the buffer is then
                // left alone.
                if (!m_socket) {
                    return;
                }
                // Example: the 9 bytes "220 ok\r\n2" have CR at i = 6. The line "220 ok" is
                // parsed, the one byte after the CRLF moves to the front, m_replyLength becomes 9
                // - 8 = 1, and scanning restarts at 0.
                std::memmove(m_replyBuffer, m_replyBuffer + i + 2, static_cast<size_t>(m_replyLength - i - 2));
                m_replyLength -= i + 2;
                i = 0;
                continue;
            }
        }
        if (invalid) {
            m_result = TestResult::unexpected_reply;
            LogLine(_("Invalid data received"));
            FinishTest();
            return;
        }
        ++i;
    }
}

void CNetConfWizard::Refuse(TestResult result)
{
    // Only unexpected_reply logs its own line here; other callers log their cause before calling.
    if (result == TestResult::unexpected_reply) {
        LogLine(_("Server sent unexpected reply."));
    }
    m_result = result;
    FinishTest();
}

void CNetConfWizard::ParseResponse(const std::string& line)
{
    // Any reply stops the reply timer; Send or the LIST case starts it again.
    if (m_replyTimer.IsRunning()) {
        m_replyTimer.Stop();
    }
    LogLine(_("Response:") + " " + wxString(line.c_str(), wxConvISO8859_1));

    // A line must be exactly three characters long or have a space as its fourth. "220-text" is
    // refused, so a multi-line reply ends the test.
    if (line.size() < 3 || (line.size() > 3 && line[3] != ' ')) {
        Refuse(TestResult::unexpected_reply);
        return;
    }
    const char kind = line[0];
    // A reply starting with 1 is preliminary: it is logged but advances nothing. A reply starting
    // with 2 means done, and one starting with 3 means more is needed.
    if (kind == '1') {
        return;
    }
    const bool done = kind == '2';
    const bool doneOrMore = done || kind == '3';

    // m_testStep names the command this reply answers: 0 the greeting, 1 USER, 2 PASS, 3 IP, 4
    // PREP, 5 PORT, 6 LIST, 7 QUIT.
    switch (m_testStep) {
    case 0:
    case 1:
    case 2:
    case 7:
        if (!doneOrMore) {
            Refuse(TestResult::unexpected_reply);
            return;
        }
        break;
    case 3:
        if (!done) {
            // The second and third characters of a failed IP reply select the verdict, as the log
            // lines for each case show.
            const std::string code = line.substr(1, 2);
            if (code == "01") {
                LogLine(_("Communication tainted by router or firewall"));
                Refuse(TestResult::address_altered);
            }
            else if (code == "10") {
                LogLine(_("Wrong external IP address"));
                Refuse(TestResult::wrong_address);
            }
            else if (code == "11") {
                LogLine(_("Wrong external IP address"));
                LogLine(_("Communication tainted by router or firewall"));
                Refuse(TestResult::wrong_and_altered);
            }
            else {
                Refuse(TestResult::unexpected_reply);
            }
            return;
        }
        break;
    case 4: {
        // The token is the last space-separated word of the PREP reply, at most 18 digits so that
        // it fits a long long. "200 12345" gives 12345. A reply ending in a space gives an empty
        // tail and token 0.
        const size_t blank = line.rfind(' ');
        if (!done || blank == std::string::npos) {
            Refuse(TestResult::unexpected_reply);
            return;
        }
        const std::string tail = line.substr(blank + 1);
        if (tail.find_first_not_of("0123456789") != std::string::npos || tail.size() > 18) {
            Refuse(TestResult::unexpected_reply);
            return;
        }
        m_dataToken = tail.empty() ? 0 : std::stoll(tail);
        break;
    }
    case 5:
        if (!done) {
            // Only 501 and 502 are blamed on rewritten addresses; any other failure is an
            // unexpected reply.
            if (line.compare(0, 3, "501") == 0 || line.compare(0, 3, "502") == 0) {
                LogLine(_("PORT command tainted by router or firewall."));
                Refuse(TestResult::address_altered);
            }
            else {
                Refuse(TestResult::unexpected_reply);
            }
            return;
        }
        break;
    case 6:
        if (!doneOrMore) {
            Refuse(TestResult::unexpected_reply);
            return;
        }
        // The reply may overtake the data connection: without checked data
        // the test waits for them (bounded by the reply timer), so a
        // listing never passes unchecked.
        if (!m_dataChecked) {
            // A second listing reply before the data has been checked is refused. The first one
            // rearms the timer and waits.
            if (m_listingReplySeen) {
                Refuse(TestResult::unexpected_reply);
            }
            else {
                m_listingReplySeen = true;
                m_replyTimer.Start(CNetConfService::Get().replyTimeout, wxTIMER_ONE_SHOT);
            }
            return;
        }
        break;
    default:
        Refuse(TestResult::unexpected_reply);
        return;
    }
    // Each accepted reply advances exactly one step and sends the next command.
    ++m_testStep;
    SendNextCommand();
}

void CNetConfWizard::SendNextCommand()
{
    // Step 3 may return without sending while the external address is still being looked up;
    // OnResolverDone calls this again later. Step 7 records the pass before QUIT, and the reply to
    // QUIT leads to step 8, which closes the test.
    switch (m_testStep) {
    case 1:
        Send("USER Kestrelon");
        break;
    case 2:
        Send("PASS " + CBuildInfo::GetVersion());
        break;
    case 3: {
        LogLine(_("Checking for correct external IP address"));
        const wxString address = GetExternalIPAddress();
        if (address.empty()) {
            return;
        }
        // A non-empty expansion is taken to mean an IPv6 address, which ends the test.
        if (!ExpandIpv6Address(address).empty()) {
            LogLine(_("You appear to be using an IPv6-only host. This wizard does not support this environment."));
            FinishTest();
            return;
        }
        // Kept for the PORT command and for the address check on the data connection.
        m_testedAddress = address;
        Send("IP " + address + " " + EncodeNetConfAddress(address));
        break;
    }
    case 4: {
        const int port = CreateListenSocket();
        if (!port) {
            LogLine(_("Failed to create listen socket, aborting"));
            FinishTest();
            return;
        }
        m_activePort = port;
        Send(wxString::Format("PREP %d", port));
        break;
    }
    case 5: {
        wxString command =
            wxString::Format("PORT %s,%d,%d", m_testedAddress, m_activePort / 256, m_activePort % 256);
        command.Replace(".", ",");
        Send(command);
        break;
    }
    case 6:
        Send("LIST");
        break;
    case 7:
        m_result = TestResult::passed;
        Send("QUIT");
        break;
    case 8:
        FinishTest();
        break;
    default:
        break;
    }
}

// The address comes from one of three sources chosen by radio button: the control socket's local
// address, a typed address, or an external resolver. The resolver path is asynchronous. The first
// call starts the lookup and returns empty. A later call after OnResolverDone collects the result
// and discards the resolver. An empty return tells SendNextCommand not to send.
wxString CNetConfWizard::GetExternalIPAddress()
{
    if (XRCCTRL(*this, "ID_ACTIVEMODE1", wxRadioButton)->GetValue()) {
        wxIPV4address local;
        if (!m_socket || !m_socket->GetLocal(local)) {
            LogLine(_("Failed to retrieve local ip address. Aborting"));
            FinishTest();
            return wxString();
        }
        return local.IPAddress();
    }
    if (XRCCTRL(*this, "ID_ACTIVEMODE2", wxRadioButton)->GetValue()) {
        return XRCCTRL(*this, "ID_ACTIVEIP", wxTextCtrl)->GetValue();
    }

    if (!m_resolver) {
        const wxString url = XRCCTRL(*this, "ID_ACTIVERESOLVER", wxTextCtrl)->GetValue();
        LogLine(wxString::Format(_("Retrieving external IP address from %s"), url));
        m_resolver = std::make_unique<CExternalIPResolver>(*this);
        StartLookupOnLoop(url);
        return wxString();
    }
    if (!m_resolver->Done()) {
        return wxString();
    }

    wxString address;
    if (CExternalIPResolver::Successful()) {
        address = CExternalIPResolver::GetIP();
    }
    else {
        LogLine(_("Failed to retrieve external ip address, aborting"));
        m_result = TestResult::lookup_failed;
        FinishTest();
    }
    m_resolver.reset();
    return address;
}

void CNetConfWizard::StartLookupOnLoop(const wxString& url)
{
    // The lookup starts on the engine's event loop. The resolver's pointer travels in the event,
    // while m_resolver keeps ownership of it.
    event_loop_.SendEvent(this, new CNetConfLookupStartEvent(m_resolver.get(), url));
}

void CNetConfWizard::operator()(const CEventBase& ev)
{
    // On the engine's loop thread.
    if (ev.derived_type() == CNetConfLookupStartEvent::type()) {
        const auto& start = static_cast<const CNetConfLookupStartEvent&>(ev);
        CExternalIPResolver* resolver = std::get<0>(start.v_);
        resolver->GetExternalIP(std::get<1>(start.v_), CSocket::family_ipv4, true);
        if (!resolver->Done()) {
            // Its end comes as an event of its own.
            return;
        }
    }
    else if (ev.derived_type() != CExternalIPResolveEvent::type()) {
        return;
    }
    QueueEvent(new wxCommandEvent(NETCONF_LOOKUP_DONE, 0));
}

void CNetConfWizard::OnResolverDone(wxCommandEvent&)
{
    // Ignored if the test has moved past step 3, has ended, or has no resolver.
    if (m_resolver && m_testStep == 3 && m_resolver->Done()) {
        SendNextCommand();
    }
}

int CNetConfWizard::CreateListenSocket()
{
    // Returns 0 when a listener already exists, so a second PREP never opens another.
    if (m_listener) {
        return 0;
    }
    if (XRCCTRL(*this, "ID_ACTIVE_PORTMODE1", wxRadioButton)->GetValue()) {
        return ListenOnPort(0);
    }
    long low = 0;
    long high = 0;
    XRCCTRL(*this, "ID_ACTIVE_PORTMIN", wxTextCtrl)->GetValue().ToLong(&low);
    XRCCTRL(*this, "ID_ACTIVE_PORTMAX", wxTextCtrl)->GetValue().ToLong(&high);
    // In range mode the search starts at a random port from the two fields and wraps around. With
    // 6000 to 6010 and a start of 6007, it tries 6007 to 6010, then 6000 to 6006. Fields that do
    // not parse stay 0.
    const int start = GetRandomNumber(static_cast<int>(low), static_cast<int>(high));
    for (int port = start; port <= high; ++port) {
        if (const int listening = ListenOnPort(port)) {
            return listening;
        }
    }
    for (int port = static_cast<int>(low); port < start; ++port) {
        if (const int listening = ListenOnPort(port)) {
            return listening;
        }
    }
    return 0;
}

// Port 0 lets the system choose, and the chosen port is read back from the bound socket. A
// listener that failed to open is destroyed and 0 returned, and CreateListenSocket then tries the
// next port.
int CNetConfWizard::ListenOnPort(int port)
{
    wxIPV4address address;
    // Listens on all local interfaces.
    address.AnyAddress();
    address.Service(static_cast<unsigned short>(port));
    auto* listener = new wxSocketServer(address, wxSOCKET_NOWAIT);
    if (!listener->IsOk()) {
        listener->Destroy();
        return 0;
    }
    listener->SetEventHandler(*this);
    listener->SetNotify(wxSOCKET_CONNECTION_FLAG | wxSOCKET_LOST_FLAG);
    listener->Notify(true);
    m_listener = listener;
    if (port) {
        return port;
    }
    wxIPV4address local;
    if (!listener->GetLocal(local)) {
        m_listener = nullptr;
        listener->Destroy();
        return 0;
    }
    return local.Service();
}

void CNetConfWizard::AcceptDataConnection()
{
    // Only one data connection is ever taken.
    if (m_dataConnection || !m_listener) {
        return;
    }
    // Each waiting connection in turn: one from a wrong address is dropped
    // and the next one looked at.
    while (wxSocketBase* accepted = m_listener->Accept(false)) {
        wxIPV4address controlPeer;
        wxIPV4address dataPeer;
        if (!m_socket->GetPeer(controlPeer)) {
            accepted->Destroy();
            LogLine(_("Failed to get peer address of control connection, connection closed."));
            FinishTest();
            return;
        }
        if (!accepted->GetPeer(dataPeer)) {
            accepted->Destroy();
            LogLine(_("Failed to get peer address of data connection, connection closed."));
            FinishTest();
            return;
        }
        // A connection from an address other than the control server's peer address is closed and
        // skipped.
        if (controlPeer.IPAddress() != dataPeer.IPAddress()) {
            accepted->Destroy();
            LogLine(_("Warning, ignoring data connection from wrong IP."));
            continue;
        }

        // The listener is closed once a matching connection is accepted; its events are switched
        // off before it is destroyed.
        m_listener->Notify(false);
        m_listener->Destroy();
        m_listener = nullptr;
        m_dataConnection = accepted;
        m_dataConnection->SetFlags(wxSOCKET_NOWAIT);
        m_dataConnection->SetEventHandler(*this);
        m_dataConnection->SetNotify(wxSOCKET_INPUT_FLAG | wxSOCKET_LOST_FLAG);
        m_dataConnection->Notify(true);
        return;
    }
}

// The expected payload is the decimal token from the PREP reply, one separator (space or NUL),
// then the four raw bytes of the tested IPv4 address. Token 12345 arrives as 5 digits, a separator
// and 4 address bytes, for a count of 10.
void CNetConfWizard::CheckDataConnection()
{
    char data[kDataReadSize];
    m_dataConnection->Read(data, kDataReadSize);
    if (m_dataConnection->Error() && m_dataConnection->LastError() == wxSOCKET_WOULDBLOCK) {
        return;
    }
    const wxUint32 count = m_dataConnection->LastReadCount();
    if (m_dataConnection->Error() || !count) {
        LogLine(_("Data socket closed too early."));
        FinishTest();
        return;
    }

    const auto tainted = [this] {
        m_result = TestResult::data_altered;
        LogLine(_("Received data tainted"));
        FinishTest();
    };

    wxUint32 i = 0;
    long long number = 0;
    for (; i < count && data[i] != ' ' && data[i] != '\0'; ++i) {
        // The bound stops accumulation before it could overflow long long. Longer digit runs, like
        // any non-digit, count as tainted data.
        if (data[i] < '0' || data[i] > '9' || number > LLONG_MAX / 10 - 10) {
            tainted();
            return;
        }
        number = number * 10 + (data[i] - '0');
    }
    if (number != m_dataToken) {
        tainted();
        return;
    }
    // i == count means no separator was found. Otherwise exactly four bytes must follow the
    // separator.
    if (i == count || count - i - 1 != 4) {
        LogLine(_("Failed to receive data"));
        FinishTest();
        return;
    }
    unsigned char address[4];
    // Compared as raw bytes, so the exact address sent with the IP command must come back.
    if (!AddressBytes(m_testedAddress, address) || std::memcmp(address, data + i + 1, 4) != 0) {
        tainted();
        return;
    }

    m_dataConnection->Notify(false);
    m_dataConnection->Destroy();
    m_dataConnection = nullptr;
    m_dataChecked = true;
    // If the LIST reply has already arrived, the step advances here. Otherwise ParseResponse
    // advances it when the reply comes, since m_dataChecked is now set.
    if (m_listingReplySeen) {
        if (m_replyTimer.IsRunning()) {
            m_replyTimer.Stop();
        }
        ++m_testStep;
        SendNextCommand();
    }
}

void CNetConfWizard::OnDataConnectionLost()
{
    // A closed connection may still hold unread bytes, so they are checked once more. A read of
    // zero bytes ends the test as closed too early.
    CheckDataConnection();
}

void CNetConfWizard::FinishTest()
{
    // Only the first call after StartTest does anything, because m_socket is cleared below. The
    // Next button is restored and the verdict shown while m_result and m_connected still hold.
    // Then every socket and the timer are stopped.
    if (!m_socket) {
        return;
    }
    LogLine(_("Connection closed"));

    wxWindow* next = FindWindow(wxID_FORWARD);
    next->Enable();
    next->SetLabel(m_savedNextLabel);

    ShowVerdict();

    // m_socket and m_listener are viewed as base-class pointers so that one loop can clear all
    // three.
    for (wxSocketBase** socket : {reinterpret_cast<wxSocketBase**>(&m_socket), reinterpret_cast<wxSocketBase**>(&m_listener),
                                  &m_dataConnection}) {
        if (*socket) {
            (*socket)->Notify(false);
            (*socket)->Destroy();
            *socket = nullptr;
        }
    }
    m_sendBuffer.clear();
    if (m_replyTimer.IsRunning()) {
        m_replyTimer.Stop();
    }
}

wxString CNetConfWizard::NoServerNotice()
{
    return _("No test server is configured in this build, so the test is skipped.");
}

void CNetConfWizard::ShowVerdict()
{
    const CNetConfService service = CNetConfService::Get();
    std::vector<wxString> texts;
    // Without a configured server, or without a connection, m_result is not consulted.
    if (!service.Configured()) {
        texts = {NoServerNotice()};
    }
    else if (!m_connected) {
        texts = {_("Connection with the test server failed."),
                 _("Please check on ") + service.statusPage +
                     _(" that the server is running and carefully check your settings again."),
                 _("If the problem persists, some router and/or firewall keeps blocking Kestrelon.")};
    }
    else {
        switch (m_result) {
        case TestResult::not_finished:
            texts = {_("Connection with server got closed prematurely."),
                     _("Please ensure you have a stable internet connection and carefully check your settings again."),
                     _("If the problem persists, some router and/or firewall keeps interrupting the connection."),
                     _("See also: ") + service.helpPage};
            break;
        case TestResult::passed:
            texts = {_("Congratulations, your configuration seems to be working."),
                     _("You should have no problems connecting to other servers, file transfers should work properly."),
                     _("If you keep having problems with a specific server, the server itself or a remote router or "
                       "firewall might be misconfigured. In this case try to toggle passive mode and contact the "
                       "server administrator for help."),
                     _("Please run this wizard again should you change your network environment or in case you "
                       "suddenly encounter problems with servers that did work previously."),
                     _("Click on Finish to save your configuration.")};
            break;
        case TestResult::wrong_address:
            texts = {_("Active mode FTP test failed. Kestrelon does not know the correct external IP address."),
                     _("Please enter your external IP address on the active mode page of this wizard. In case you "
                       "have a dynamic address or don't know your external address, use the external resolver "
                       "option."),
                     _("Unless these problems get fixed, active mode FTP will not work and passive mode has to be "
                       "used.")};
            break;
        case TestResult::address_altered:
            texts = {_("Active mode FTP test failed. Kestrelon knows the correct external IP address, but your "
                       "router or firewall has misleadingly modified the sent address."),
                     _("Please update your firewall and make sure your router is using the latest available "
                       "firmware. Furthermore, your router has to be configured properly. You will have to use "
                       "manual port forwarding. Don't run your router in the so called 'DMZ mode' or 'game mode'. "
                       "Things like protocol inspection or protocol specific 'fixups' have to be disabled"),
                     _("If this problem stays, please contact your router manufacturer."),
                     _("Unless this problem gets fixed, active mode FTP will not work and passive mode has to be "
                       "used.")};
            break;
        case TestResult::wrong_and_altered:
            texts = {_("Active mode FTP test failed. Kestrelon does not know the correct external IP address. In "
                       "addition to that, your router has modified the sent address."),
                     _("Please enter your external IP address on the active mode page of this wizard. In case you "
                       "have a dynamic address or don't know your external address, use the external resolver "
                       "option."),
                     _("Please make sure your router is using the latest available firmware. Furthermore, your "
                       "router has to be configured properly. You will have to use manual port forwarding. Don't "
                       "run your router in the so called 'DMZ mode' or 'game mode'."),
                     _("If your router keeps changing the IP address, please contact your router manufacturer."),
                     _("Unless these problems get fixed, active mode FTP will not work and passive mode has to be "
                       "used.")};
            break;
        case TestResult::unexpected_reply:
            texts = {_("The server sent an unexpected or unrecognized reply."),
                     _("This means that some router and/or firewall is still interfering with Kestrelon."),
                     _("Re-run the wizard and carefully check your settings and configure all routers and firewalls "
                       "accordingly."),
                     _("See also: ") + service.helpPage};
            break;
        case TestResult::lookup_failed:
            texts = {_("Failed to retrieve the external IP address."),
                     _("Please make sure Kestrelon is allowed to establish outgoing connections and make sure you "
                       "typed the address of the address resolver correctly."),
                     wxString::Format(_("The address you entered was: %s"),
                                      XRCCTRL(*this, "ID_ACTIVERESOLVER", wxTextCtrl)->GetValue())};
            break;
        case TestResult::data_altered:
            texts = {_("Transferred data got tainted."),
                     _("You likely have a router or firewall which erroneously modified the transferred data."),
                     _("Please disable settings like 'DMZ mode' or 'Game mode' on your router."),
                     _("If this problem persists, please contact your router or firewall manufacturer for a "
                       "solution.")};
            break;
        }
        // For an address verdict while active mode is selected, passive mode is selected and the
        // last line says so.
        const bool addressVerdict = m_result == TestResult::wrong_address || m_result == TestResult::address_altered ||
                                    m_result == TestResult::wrong_and_altered;
        auto* active = XRCCTRL(*this, "ID_ACTIVE", wxRadioButton);
        if (addressVerdict && active->GetValue()) {
            XRCCTRL(*this, "ID_PASSIVE", wxRadioButton)->SetValue(true);
            texts.back() += " " + _("Passive mode has been set as default transfer mode.");
        }
    }

    // Texts go into up to five summary labels. Labels without a text are cleared, and texts past
    // the fifth are not shown.
    for (int i = 1; i <= 5; ++i) {
        auto* text = dynamic_cast<wxStaticText*>(FindWindow(wxXmlResource::GetXRCID(wxString::Format("ID_SUMMARY%d", i))));
        if (text) {
            text->SetLabel(static_cast<size_t>(i) <= texts.size() ? texts[static_cast<size_t>(i - 1)] : wxString());
        }
    }
    // The panel on the page at index 6 holds the labels; it is laid out and re-wrapped after the
    // new texts so long lines fit.
    wxWizardPageSimple* page = m_pages[6];
    wxWindow* panel = page->GetChildren().GetFirst()->GetData();
    panel->Layout();
    // The width the pages were wrapped to; without a layout cache, that of
    // the page area.
    int width = GetWidthFromCache("Netconf");
    if (width <= 0) {
        width = GetPageAreaSizer()->GetSize().GetWidth();
    }
    WrapRecursive(panel, panel->GetSizer(), width);
    panel->Layout();
    page->Layout();
    if (wxWindow* first = FindWindow(XRCID("ID_SUMMARY1"))) {
        first->SetFocus();
    }
}
