/*
 * Runs the main status bar, which has three fields: a flexible text field, a queue-size field
 * sized from sample text, and a narrow fixed field. It also shows icon indicators for transfer
 * type, encryption and speed limits. PlaceIndicator and RemoveIndicator create and destroy these
 * on demand. They are refreshed when a watched option changes or when the current context reports
 * a server, context or encryption change. Clicking an indicator opens certificate or SFTP details,
 * the speed-limits dialog or the transfer type menu. The last queue size is kept so the text can
 * be redrawn when the size format changes.
 */
#include "interface/frame/status_bar.h"

#include "engine/notification.h"
#include "engine/option_index.h"
#include "engine/server.h"
#include "interface/app/message_box.h"
#include "interface/app/option_table.h"
#include "interface/app/options.h"
#include "interface/app/size_format.h"
#include "interface/app/theme_provider.h"
#include "interface/dialogs/speed_limits_dialog.h"
#include "interface/frame/indicator.h"
#include "interface/tab/context_manager.h"
#include "interface/tab/sftp_encryption_info_dialog.h"
#include "interface/tab/state.h"
#include "interface/tab/verify_cert_dialog.h"

#include <wx/artprov.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/toplevel.h>
#include <wx/xrc/xmlres.h>

wxBEGIN_EVENT_TABLE(CStatusBar, CWidgetsStatusBar)
    EVT_MENU(XRCID("ID_SPEEDLIMITCONTEXT_ENABLE"), CStatusBar::OnSpeedLimitsToggle)
    EVT_MENU(XRCID("ID_SPEEDLIMITCONTEXT_CONFIGURE"), CStatusBar::OnSpeedLimitsConfigure)
wxEND_EVENT_TABLE()

namespace {

// Index of the queue text field among the three fields the constructor sets up.
constexpr int kQueueField = 1;

wxBitmap SmallIcon(const char* artId)
{
    return wxArtProvider::GetBitmap(wxString::FromAscii(artId), wxART_OTHER, CThemeProvider::GetIconSize(0));
}

bool IsFtpFamily(ServerProtocol protocol)
{
    // Transfer type matters only for these protocols; for any other, the indicator is removed.
    return protocol == FTP || protocol == FTPS || protocol == FTPES || protocol == INSECURE_FTP;
}

}  // namespace

CStatusBar::CStatusBar(wxTopLevelWindow* parent)
    : CWidgetsStatusBar(parent)
    , CStateEventHandler(nullptr)
{
    // OnOptionsChanged reacts only to these options.
    const int watched[] = {OPTION_SPEEDLIMIT_ENABLE, OPTION_SPEEDLIMIT_INBOUND, OPTION_SPEEDLIMIT_OUTBOUND,
                           OPTION_SIZE_FORMAT,       OPTION_SIZE_USETHOUSANDSEP, OPTION_SIZE_DECIMALPLACES,
                           OPTION_ASCIIBINARY,       OPTION_THEME};
    for (int option : watched) {
        RegisterOption(option);
    }
    // Server, context-switch and encryption changes drive the transfer type and encryption
    // indicators through OnStateChange.
    CContextManager::Get()->RegisterHandler(this, STATECHANGE_SERVER, true, false);
    CContextManager::Get()->RegisterHandler(this, STATECHANGE_CHANGEDCONTEXT, false, false);
    CContextManager::Get()->RegisterHandler(this, STATECHANGE_ENCRYPTION, true, false);

    // The negative width makes field 0 take the remaining space, field 1 starts at 0 until
    // ComputeQueueFieldWidth sizes it, and field 2 stays at 25.
    const int widths[3] = {-3, 0, 25};
    SetFieldsCount(3, widths);
    const int styles[3] = {wxSB_FLAT, wxSB_NORMAL, wxSB_FLAT};
    SetStatusStyles(3, styles);

    // This must come after SetFieldsCount, because it sets the queue field's width and text.
    ReadSizeFormat();

    UpdateSpeedLimitIndicator();
    UpdateTransferTypeIndicator();
    UpdateEncryptionIndicator();
}

CStatusBar::~CStatusBar() = default;

void CStatusBar::ReadSizeFormat()
{
    int format = COptions::Get()->GetIntOption(OPTION_SIZE_FORMAT);
    // Values outside the known range also fall back to IEC.
    if (format <= CSizeFormatBase::SIZE_FORMAT_BYTES || format >= CSizeFormatBase::formats_count) {
        // The queue's size is never shown as a plain count of bytes.
        format = CSizeFormatBase::SIZE_FORMAT_IEC;
    }
    m_sizeFormat = static_cast<CSizeFormatBase::_format>(format);
    m_sizeFormatThousandsSep = COptions::Get()->GetIntOption(OPTION_SIZE_USETHOUSANDSEP) != 0;
    m_sizeFormatDecimalPlaces = COptions::Get()->GetIntOption(OPTION_SIZE_DECIMALPLACES);

    ComputeQueueFieldWidth();
    // Redraws the last queue size in the new format.
    DisplayQueueSize(m_size, m_hasUnknownFiles);
}

void CStatusBar::ComputeQueueFieldWidth()
{
    wxClientDC dc(this);
    dc.SetFont(GetFont());

    // The field is as wide as the wider of the empty text and a worst-case size text, plus 10
    // pixels.
    wxSize size = dc.GetTextExtent(_("Queue: empty"));

    wxString sample = wxS(">8888");
    if (m_sizeFormatDecimalPlaces > 0) {
        // With 2 decimal places the sample becomes ">8888.88".
        sample += wxS(".") + wxString(wxS('8'), static_cast<size_t>(m_sizeFormatDecimalPlaces));
    }
    const wxSize size2 = dc.GetTextExtent(wxString::Format(_("Queue: %s MiB"), sample));
    SetFieldWidth(kQueueField, std::max(size.GetWidth(), size2.GetWidth()) + 10);
}

void CStatusBar::DisplayQueueSize(int64_t totalSize, bool hasUnknown)
{
    m_size = totalSize;
    m_hasUnknownFiles = hasUnknown;

    // A zero total still shows a size when files of unknown size are queued.
    if (totalSize == 0 && !hasUnknown) {
        SetStatusText(_("Queue: empty"), kQueueField);
        return;
    }
    const wxString size = FormatSizeExplicit(totalSize, true, m_sizeFormat, m_sizeFormatThousandsSep,
                                             m_sizeFormatDecimalPlaces);
    // The ">" marks the total as a lower bound, because some files have unknown sizes.
    SetStatusText(wxString::Format(_("Queue: %s%s"), hasUnknown ? wxS(">") : wxS(""), size), kQueueField);
}

CIndicator* CStatusBar::PlaceIndicator(CIndicator*& indicator, int key, const wxBitmap& bmp)
{
    // An existing indicator is reused and re-laid out; a new one is added as a child under its
    // key.
    if (indicator) {
        indicator->SetBitmap(bmp);
        // A new theme may bring another size.
        indicator->SetSize(indicator->GetBestSize());
        PositionChildren(0);
    }
    else {
        indicator = new CIndicator(this, bmp);
        AddChild(0, key, indicator);
    }
    return indicator;
}

void CStatusBar::RemoveIndicator(CIndicator*& indicator, int key)
{
    if (indicator) {
        RemoveChild(key);
        // The pointer is cleared so that the next PlaceIndicator call creates a new indicator.
        indicator->Destroy();
        indicator = nullptr;
    }
}

void CStatusBar::UpdateTransferTypeIndicator()
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    const CServer* server = state ? state->GetServer() : nullptr;
    if (!server || !IsFtpFamily(server->GetProtocol())) {
        RemoveIndicator(m_pTransferTypeIndicator, key_transfer_type);
        return;
    }

    const char* artId;
    wxString tooltip;
    // 1 means ASCII, 2 binary, and anything else automatic, the same mapping ShowTransferTypeMenu
    // uses.
    switch (COptions::Get()->GetIntOption(OPTION_ASCIIBINARY)) {
    case 1:
        artId = "ART_ASCII";
        tooltip = _("Current transfer type is set to ASCII.");
        break;
    case 2:
        artId = "ART_BINARY";
        tooltip = _("Current transfer type is set to binary.");
        break;
    default:
        artId = "ART_AUTO";
        tooltip = _("Current transfer type is set to automatic detection.");
        break;
    }
    PlaceIndicator(m_pTransferTypeIndicator, key_transfer_type, SmallIcon(artId))->SetToolTip(tooltip);
}

void CStatusBar::UpdateEncryptionIndicator()
{
    CState* state = CContextManager::Get()->GetCurrentContext();
    const CServer* server = state ? state->GetServer() : nullptr;

    bool encrypted = false;
    if (server) {
        const ServerProtocol protocol = server->GetProtocol();
        // These protocols always count as encrypted.
        if (protocol == FTPS || protocol == FTPES || protocol == SFTP) {
            encrypted = true;
        }
        else if (protocol == FTP) {
            // Plain FTP counts as encrypted only when the state holds certificate information;
            // other protocols never show the lock.
            const CCertificateNotification* info = nullptr;
            encrypted = state->GetSecurityInfo(info);
        }
    }

    if (!encrypted) {
        RemoveIndicator(m_pEncryptionIndicator, key_encryption);
        return;
    }
    // The tooltip is set only on creation; a theme refresh replaces just the bitmap.
    const bool created = !m_pEncryptionIndicator;
    PlaceIndicator(m_pEncryptionIndicator, key_encryption, SmallIcon("ART_LOCK"));
    if (created) {
        m_pEncryptionIndicator->SetToolTip(_("The connection is encrypted. Click icon for details."));
    }
}

bool CStatusBar::SpeedLimitsOn() const
{
    // Enabling counts only when at least one direction has a nonzero limit.
    return COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_ENABLE) != 0 &&
           (COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_INBOUND) != 0 ||
            COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_OUTBOUND) != 0);
}

void CStatusBar::UpdateSpeedLimitIndicator()
{
    wxBitmap bmp = SmallIcon("ART_SPEEDLIMITS");
    // Without the icon, no indicator is created or updated.
    if (!bmp.IsOk()) {
        return;
    }

    wxString tooltip;
    if (SpeedLimitsOn()) {
        // The options count in units of 1024 bytes per second.
        const int downloadLimit = COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_INBOUND);
        const int uploadLimit = COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_OUTBOUND);
        tooltip = _("Speed limits are enabled, click to change.") + wxS("\n");
        // A zero limit in one direction reads as "none" even while limits are enabled.
        tooltip += downloadLimit ? wxString::Format(_("Download limit: %s/s"), FormatSizeInUnit(downloadLimit, 1))
                                 : wxString(_("Download limit: none"));
        tooltip += wxS("\n");
        tooltip += uploadLimit ? wxString::Format(_("Upload limit: %s/s"), FormatSizeInUnit(uploadLimit, 1))
                               : wxString(_("Upload limit: none"));
    }
    else {
        // A greyscale copy of the icon marks the disabled state.
        bmp = wxBitmap(bmp.ConvertToImage().ConvertToGreyscale());
        tooltip = _("Speed limits are disabled, click to change.");
    }
    PlaceIndicator(m_pSpeedLimitIndicator, key_speedlimit, bmp)->SetToolTip(tooltip);
}

void CStatusBar::OnIndicatorLeftClick(CIndicator* indicator)
{
    if (indicator == m_pEncryptionIndicator) {
        CState* state = CContextManager::Get()->GetCurrentContext();
        const CCertificateNotification* certificate = nullptr;
        const CSftpEncryptionNotification* sftpInfo = nullptr;
        // Certificate information is checked before SFTP information; with neither, a message box
        // says nothing is available.
        if (state && state->GetSecurityInfo(certificate)) {
            CCertificateNotification shown(*certificate);
            CVerifyCertDialog dialog;
            dialog.ShowVerificationDialog(shown, true);
        }
        else if (state && state->GetSecurityInfo(sftpInfo)) {
            CSftpEncryptionInfoDialog::Show(*sftpInfo);
        }
        else {
            wxMessageBoxEx(_("Certificate and session data are not available yet."), _("Security information"),
                           wxICON_INFORMATION | wxOK | wxCENTRE);
        }
    }
    else if (indicator == m_pSpeedLimitIndicator) {
        RunSpeedLimitsDialog();
    }
    else if (indicator == m_pTransferTypeIndicator) {
        ShowTransferTypeMenu();
    }
}

void CStatusBar::OnIndicatorRightClick(CIndicator* indicator)
{
    if (indicator == m_pTransferTypeIndicator) {
        ShowTransferTypeMenu();
    }
    else if (indicator == m_pSpeedLimitIndicator) {
        // The menu is loaded each time and deleted after PopupMenu returns, which happens only
        // once the menu is closed.
        wxMenu* menu = wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_SPEEDLIMITCONTEXT"));
        if (!menu) {
            return;
        }
        // The check mark shows the effective state, so it is off when limits are enabled but both
        // are zero.
        menu->Check(XRCID("ID_SPEEDLIMITCONTEXT_ENABLE"), SpeedLimitsOn());
        PopupMenu(menu);
        delete menu;
    }
}

void CStatusBar::ShowTransferTypeMenu()
{
    wxMenu* menu = wxXmlResource::Get()->LoadMenu(wxS("ID_MENU_TRANSFER_TYPE_CONTEXT"));
    if (!menu) {
        return;
    }
    switch (COptions::Get()->GetIntOption(OPTION_ASCIIBINARY)) {
    case 1:
        menu->Check(XRCID("ID_MENU_TRANSFER_TYPE_ASCII"), true);
        break;
    case 2:
        menu->Check(XRCID("ID_MENU_TRANSFER_TYPE_BINARY"), true);
        break;
    default:
        menu->Check(XRCID("ID_MENU_TRANSFER_TYPE_AUTO"), true);
        break;
    }
    PopupMenu(menu);
    delete menu;
}

void CStatusBar::RunSpeedLimitsDialog()
{
    CSpeedLimitsDialog dialog;
    dialog.Run(m_pParent);
}

void CStatusBar::OnSpeedLimitsToggle(wxCommandEvent&)
{
    // An enabled limit is switched off; a disabled one is switched on only if some limit is set.
    if (COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_ENABLE)) {
        COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 0);
    }
    else if (COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_INBOUND) ||
             COptions::Get()->GetIntOption(OPTION_SPEEDLIMIT_OUTBOUND)) {
        COptions::Get()->SetIntOption(OPTION_SPEEDLIMIT_ENABLE, 1);
    }
    else {
        // Without a limit there is nothing to enable: let the user set one.
        RunSpeedLimitsDialog();
    }
}

void CStatusBar::OnSpeedLimitsConfigure(wxCommandEvent&)
{
    RunSpeedLimitsDialog();
}

void CStatusBar::OnOptionsChanged(const changed_options_t& options)
{
    if (options[OPTION_SPEEDLIMIT_ENABLE] || options[OPTION_SPEEDLIMIT_INBOUND] ||
        options[OPTION_SPEEDLIMIT_OUTBOUND]) {
        UpdateSpeedLimitIndicator();
    }
    if (options[OPTION_SIZE_FORMAT] || options[OPTION_SIZE_USETHOUSANDSEP] || options[OPTION_SIZE_DECIMALPLACES]) {
        ReadSizeFormat();
    }
    if (options[OPTION_ASCIIBINARY]) {
        UpdateTransferTypeIndicator();
    }
    // Icons come from the art provider at the theme's size, so a theme change refreshes all three.
    if (options[OPTION_THEME]) {
        UpdateTransferTypeIndicator();
        UpdateSpeedLimitIndicator();
        UpdateEncryptionIndicator();
    }
}

void CStatusBar::OnStateChange(CState*, t_statechange_notifications notification, const wxString&, const void*)
{
    // A server or context change can change the protocol, which both indicators depend on; an
    // encryption change affects only the lock.
    if (notification == STATECHANGE_SERVER || notification == STATECHANGE_CHANGEDCONTEXT) {
        UpdateTransferTypeIndicator();
        UpdateEncryptionIndicator();
    }
    else if (notification == STATECHANGE_ENCRYPTION) {
        UpdateEncryptionIndicator();
    }
}
