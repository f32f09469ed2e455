/*
 * Runs a seven-page wizard for the network connection-mode options. Load builds each page from the
 * panel resources NETCONF_PANEL1 to NETCONF_PANEL7, chains the pages in order and fills the
 * controls from COptions. OnPageChanging checks the external-address and port-range input before
 * it lets the user leave those pages, and on the first Next of the test page it stops the page
 * change and calls StartTest. OnFinish writes the controls back into the options, using the same
 * value mapping that Load read them with. Load must succeed before Run, because Run starts at
 * m_pages[0].
 */
#include "interface/update/netconf_wizard.h"

#include "engine/http/external_ip_resolver.h"
#include "engine/kestrelon_engine_context.h"
#include "engine/net/ip_address.h"
#include "engine/option_index.h"
#include "interface/app/message_box.h"
#include "interface/app/options.h"
#include "interface/update/netconf_service.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/socket.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

// The constructor binds this event to OnResolverDone.
wxDEFINE_EVENT(NETCONF_LOOKUP_DONE, wxCommandEvent);

namespace {

// This must equal the number of NETCONF_PANEL resources, because Load fails if any one of them is
// missing.
constexpr int kPageCount = 7;
// Pages by role (zero-based).
constexpr int kAddressPage = 3;
constexpr int kPortsPage = 4;
constexpr int kTestPage = 5;
constexpr int kVerdictPage = 6;

// The leading decimal number of a text; false when it starts with none.
bool LeadingNumber(const wxString& text, long& value)
{
    // The scan stops after 9 digits, so the value always fits in a 32-bit long (999,999,999 <
    // 2^31). For example, "8080x" gives 8080 and "x80" gives false.
    size_t digits = 0;
    while (digits < text.size() && digits < 9 && text[digits] >= '0' && text[digits] <= '9') {
        ++digits;
    }
    if (!digits) {
        return false;
    }
    return text.Left(digits).ToLong(&value);
}

// A whole decimal number, as the port fields must hold it.
bool WholeNumber(const wxString& text, long& value)
{
    // The text must be digits only. "2048" passes, but " 2048", "20.5" and a 10-digit text fail.
    return !text.empty() && text.find_first_not_of("0123456789") == wxString::npos && text.size() <= 9 &&
           text.ToLong(&value);
}

}  // namespace

CNetConfWizard::CNetConfWizard(wxWindow* parent, COptions* options, CKestrelonEngineContext& context)
    : CEventHandler(context.GetEventLoop())
    , m_parentWindow(parent)
    , m_options(options)
    , m_replyTimer(this)
{
    // OnPageChanging can veto a page change, which keeps the user on the current page.
    Bind(wxEVT_WIZARD_PAGE_CHANGING, &CNetConfWizard::OnPageChanging, this);
    Bind(wxEVT_WIZARD_PAGE_CHANGED, &CNetConfWizard::OnPageChanged, this);
    Bind(wxEVT_SOCKET, &CNetConfWizard::OnSocketEvent, this);
    Bind(wxEVT_BUTTON, &CNetConfWizard::OnRestart, this, XRCID("ID_RESTART"));
    Bind(wxEVT_WIZARD_FINISHED, &CNetConfWizard::OnFinish, this);
    Bind(wxEVT_TIMER, &CNetConfWizard::OnTimer, this);
    Bind(NETCONF_LOOKUP_DONE, &CNetConfWizard::OnResolverDone, this);
    // ResetTest runs here before Load, while m_pages is still empty, so it skips the results
    // control.
    ResetTest();
}

CNetConfWizard::~CNetConfWizard()
{
    // No lookup may report to a wizard that is going.
    RemoveHandler();
    // Notify(false) comes before Destroy so that no more socket events are sent to the wizard
    // while it is being torn down.
    for (wxSocketBase* socket : {static_cast<wxSocketBase*>(m_socket), static_cast<wxSocketBase*>(m_listener),
                                 m_dataConnection}) {
        if (socket) {
            socket->Notify(false);
            socket->Destroy();
        }
    }
    m_resolver.reset();
    m_replyTimer.Stop();
}

bool CNetConfWizard::Load()
{
    if (!Create(m_parentWindow, wxID_ANY, _("Firewall and router configuration wizard"), wxNullBitmap,
                wxDefaultPosition, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)) {
        return false;
    }
    // The minimum is taken before any page is added and passed to WrapToRatio as the lower size
    // bound.
    const wxSize minimum = GetPageAreaSizer()->GetMinSize();

    // The texts are wrapped in the panels, which hold them in their sizers.
    std::vector<wxWindow*> panels;
    for (int i = 1; i <= kPageCount; ++i) {
        auto* page = new wxWizardPageSimple(this);
        wxPanel* panel = wxXmlResource::Get()->LoadPanel(page, wxString::Format("NETCONF_PANEL%d", i));
        // Load stops at the first missing panel and returns false, and Run must not be called
        // after that.
        if (!panel) {
            return false;
        }
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(panel, 1, wxEXPAND);
        page->SetSizer(sizer);
        // Pages start hidden because RunWizard shows one page at a time.
        page->Hide();
        panels.push_back(panel);
        m_pages.push_back(page);
    }
    // Chaining sets each page's next and previous page, so Next and Back move through the pages
    // strictly in order.
    for (size_t i = 0; i + 1 < m_pages.size(); ++i) {
        wxWizardPageSimple::Chain(m_pages[i], m_pages[i + 1]);
    }
    // Every page in the page area: the wizard takes the size of the largest.
    for (wxWizardPageSimple* page : m_pages) {
        GetPageAreaSizer()->Add(page);
    }

    WrapToRatio(panels, 1.7, "Netconf", wxSize(), minimum);
    for (wxWizardPageSimple* page : m_pages) {
        // Size hints are set after wrapping so that each page takes its wrapped size.
        page->GetSizer()->SetSizeHints(page);
    }

    Centre(wxBOTH);

    COptions& o = *m_options;
    XRCCTRL(*this, "ID_PASSIVE", wxRadioButton)->SetValue(o.GetIntOption(OPTION_USEPASV) != 0);
    XRCCTRL(*this, "ID_ACTIVE", wxRadioButton)->SetValue(o.GetIntOption(OPTION_USEPASV) == 0);
    XRCCTRL(*this, "ID_FALLBACK", wxCheckBox)->SetValue(o.GetIntOption(OPTION_ALLOW_TRANSFERMODEFALLBACK) != 0);
    const bool replyFallback = o.GetIntOption(OPTION_PASVREPLYFALLBACKMODE) == 1;
    XRCCTRL(*this, "ID_PASSIVE_FALLBACK2", wxRadioButton)->SetValue(replyFallback);
    XRCCTRL(*this, "ID_PASSIVE_FALLBACK1", wxRadioButton)->SetValue(!replyFallback);
    const int mode = o.GetIntOption(OPTION_EXTERNALIPMODE);
    // Mode 1 selects the second radio button and mode 2 the third. Any other value, 0 included,
    // selects the first, which OnFinish then saves as 0.
    XRCCTRL(*this, "ID_ACTIVEMODE1", wxRadioButton)->SetValue(mode != 1 && mode != 2);
    XRCCTRL(*this, "ID_ACTIVEMODE2", wxRadioButton)->SetValue(mode == 1);
    XRCCTRL(*this, "ID_ACTIVEMODE3", wxRadioButton)->SetValue(mode == 2);
    const bool limit = o.GetIntOption(OPTION_LIMITPORTS) == 1;
    XRCCTRL(*this, "ID_ACTIVE_PORTMODE2", wxRadioButton)->SetValue(limit);
    XRCCTRL(*this, "ID_ACTIVE_PORTMODE1", wxRadioButton)->SetValue(!limit);
    // ChangeValue sets the text without sending a text-changed event.
    XRCCTRL(*this, "ID_ACTIVE_PORTMIN", wxTextCtrl)
        ->ChangeValue(wxString::Format("%d", o.GetIntOption(OPTION_LIMITPORTS_LOW)));
    XRCCTRL(*this, "ID_ACTIVE_PORTMAX", wxTextCtrl)
        ->ChangeValue(wxString::Format("%d", o.GetIntOption(OPTION_LIMITPORTS_HIGH)));
    XRCCTRL(*this, "ID_ACTIVEIP", wxTextCtrl)->ChangeValue(o.GetStringOption(OPTION_EXTERNALIP));
    XRCCTRL(*this, "ID_ACTIVERESOLVER", wxTextCtrl)->ChangeValue(o.GetStringOption(OPTION_EXTERNALIPRESOLVER));
    XRCCTRL(*this, "ID_NOEXTERNALONLOCAL", wxCheckBox)->SetValue(o.GetIntOption(OPTION_NOEXTERNALONLOCAL) != 0);
    return true;
}

bool CNetConfWizard::Run()
{
    return RunWizard(m_pages[0]);
}

void CNetConfWizard::ResetTest()
{
    if (m_replyTimer.IsRunning()) {
        m_replyTimer.Stop();
    }
    m_testStep = 0;
    m_result = TestResult::not_finished;
    m_replyLength = 0;
    m_testStarted = false;
    m_connected = false;
    m_listingReplySeen = false;
    m_dataChecked = false;
    // The results control exists only after Load, so this check covers the call made from the
    // constructor.
    if (!m_pages.empty()) {
        XRCCTRL(*this, "ID_RESULTS", wxTextCtrl)->Clear();
    }
}

int CNetConfWizard::PageIndex(wxWizardPage* page) const
{
    for (size_t i = 0; i < m_pages.size(); ++i) {
        if (m_pages[i] == page) {
            return static_cast<int>(i);
        }
    }
    // It returns -1 for a page that is not one of the wizard's own pages.
    return -1;
}

bool CNetConfWizard::IsChecked(const char* name) const
{
    wxWindow* w = FindWindow(XRCID(name));
    if (auto* radio = dynamic_cast<wxRadioButton*>(w)) {
        return radio->GetValue();
    }
    if (auto* box = dynamic_cast<wxCheckBox*>(w)) {
        return box->GetValue();
    }
    // An unknown name, or a control that is neither a radio button nor a check box, counts as
    // unchecked.
    return false;
}

wxString CNetConfWizard::FieldText(const char* name) const
{
    auto* text = dynamic_cast<wxTextCtrl*>(FindWindow(XRCID(name)));
    return text ? text->GetValue() : wxString();
}

wxWindow* CNetConfWizard::Button(int id) const
{
    return FindWindow(id);
}

void CNetConfWizard::Message(const wxString& text) const
{
    wxMessageBoxEx(text, _("Message"), wxOK | wxCENTRE, const_cast<CNetConfWizard*>(this));
}

void CNetConfWizard::OnPageChanging(wxWizardEvent& event)
{
    // The page from the event is the page being left. The address and port checks below ignore the
    // direction, so invalid input also blocks Back.
    const int page = PageIndex(event.GetPage());
    if (page == kAddressPage && !IsChecked("ID_ACTIVEMODE1")) {
        if (IsChecked("ID_ACTIVEMODE2")) {
            const wxString address = FieldText("ID_ACTIVEIP");
            wxString message;
            // An empty field and an invalid address get different messages.
            if (address.empty()) {
                message = _("Please enter your external IP address");
            }
            else if (!IsIpAddress(address)) {
                message = _("You have to enter a valid IP address.");
            }
            if (!message.empty()) {
                Message(message);
                FindWindow(XRCID("ID_ACTIVEIP"))->SetFocus();
                event.Veto();
                return;
            }
        }
        else if (IsChecked("ID_ACTIVEMODE3") && FieldText("ID_ACTIVERESOLVER").empty()) {
            Message(_("Please enter an URL where to get your external address from"));
            FindWindow(XRCID("ID_ACTIVERESOLVER"))->SetFocus();
            event.Veto();
            return;
        }
    }
    else if (page == kPortsPage && !IsChecked("ID_ACTIVE_PORTMODE1")) {
        long low = 0;
        long high = 0;
        // The range must lie within 1024 to 65535 with low not above high. For example, 1024–65535
        // passes, 1000–2000 fails and 5000–4000 fails.
        if (!WholeNumber(FieldText("ID_ACTIVE_PORTMIN"), low) || !WholeNumber(FieldText("ID_ACTIVE_PORTMAX"), high) ||
            low < 1024 || high > 65535 || low > high) {
            Message(_("Please enter a valid portrange."));
            FindWindow(XRCID("ID_ACTIVE_PORTMIN"))->SetFocus();
            event.Veto();
            return;
        }
    }
    else if (page == kTestPage) {
        // A direction of false means Back, so the Next label saved in OnPageChanged is put back.
        if (!event.GetDirection()) {
            Button(wxID_FORWARD)->SetLabel(m_savedNextLabel);
        }
        else if (!CNetConfService::Get().Configured()) {
            // Nothing to test against: on to the verdict, which says so.
            ShowVerdict();
        }
        else if (!m_testStarted) {
            // The first Next on this page vetoes the change and starts the test. Because
            // m_testStarted is now set, a later Next falls through and the page changes.
            m_testStarted = true;
            Button(wxID_FORWARD)->Disable();
            Button(wxID_BACKWARD)->Disable();
            event.Veto();
            StartTest();
        }
    }
}

void CNetConfWizard::OnPageChanged(wxWizardEvent& event)
{
    const int page = PageIndex(event.GetPage());
    if (page == kTestPage) {
        // The label is saved before it is replaced with "&Test", so that leaving through Back can
        // restore it.
        m_savedNextLabel = Button(wxID_FORWARD)->GetLabel();
        if (CNetConfService::Get().Configured()) {
            Button(wxID_FORWARD)->SetLabel(_("&Test"));
        }
        else {
            XRCCTRL(*this, "ID_RESULTS", wxTextCtrl)->ChangeValue(NoServerNotice());
        }
    }
    else if (page == kVerdictPage) {
        // Back is disabled on the verdict page, so the restart button is the only way back to page
        // 1.
        Button(wxID_BACKWARD)->Disable();
        Button(wxID_FORWARD)->SetFocus();
    }
}

void CNetConfWizard::OnRestart(wxCommandEvent&)
{
    // The test state is cleared first, so the test page starts a new run after the restart.
    ResetTest();
    ShowPage(m_pages[0], false);
}

void CNetConfWizard::OnFinish(wxWizardEvent&)
{
    // If the user declines, the method returns before any option is written, so no settings are
    // saved.
    if (m_result != TestResult::passed) {
        if (wxMessageBoxEx(_("The test did not succeed. Do you really want to save the settings?"),
                           _("Save settings?"), wxYES_NO | wxICON_QUESTION, this) != wxYES) {
            return;
        }
    }

    COptions& o = *m_options;
    o.SetIntOption(OPTION_USEPASV, IsChecked("ID_PASSIVE") ? 1 : 0);
    o.SetIntOption(OPTION_ALLOW_TRANSFERMODEFALLBACK, IsChecked("ID_FALLBACK") ? 1 : 0);
    // The first fallback button maps to 0 and the second to 1, matching the reading in Load.
    o.SetIntOption(OPTION_PASVREPLYFALLBACKMODE, IsChecked("ID_PASSIVE_FALLBACK1") ? 0 : 1);
    // The default of 2 covers the third mode button, since the three buttons are exclusive.
    int mode = 2;
    if (IsChecked("ID_ACTIVEMODE1")) {
        mode = 0;
    }
    else if (IsChecked("ID_ACTIVEMODE2")) {
        mode = 1;
    }
    o.SetIntOption(OPTION_EXTERNALIPMODE, mode);
    o.SetIntOption(OPTION_LIMITPORTS, IsChecked("ID_ACTIVE_PORTMODE1") ? 0 : 1);
    // A field without a number (possible while limiting is off) keeps the
    // option as it is.
    long port = 0;
    // Only the leading digits count, so "2000x" is saved as 2000. The field is checked strictly
    // only while port limiting is on.
    if (LeadingNumber(FieldText("ID_ACTIVE_PORTMIN"), port)) {
        o.SetIntOption(OPTION_LIMITPORTS_LOW, static_cast<int>(port));
    }
    if (LeadingNumber(FieldText("ID_ACTIVE_PORTMAX"), port)) {
        o.SetIntOption(OPTION_LIMITPORTS_HIGH, static_cast<int>(port));
    }
    o.SetStringOption(OPTION_EXTERNALIP, FieldText("ID_ACTIVEIP"));
    o.SetStringOption(OPTION_EXTERNALIPRESOLVER, FieldText("ID_ACTIVERESOLVER"));
    o.SetIntOption(OPTION_NOEXTERNALONLOCAL, IsChecked("ID_NOEXTERNALONLOCAL") ? 1 : 0);
}
