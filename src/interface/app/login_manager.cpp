/*
 * Asks for and remembers the login details a server record lacks at connect time. GetPassword
 * first looks in an in-memory list of remembered passwords, which is used only for logon type ASK
 * and searched through FindEntry. Otherwise it shows the dialog built from the ID_ENTERPASSWORD
 * resource. That dialog writes the user and password back into the caller's record and may append
 * to the list. CachedPasswordFailed removes an entry the server refused, and the list lives in the
 * one instance Get returns until the process ends.
 */
#include "interface/app/login_manager.h"

#include "interface/app/dialog_ex.h"
#include "interface/app/message_box.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

namespace {

// Hides the named controls through the dialog's sizer, so that the layout
// closes up around them.
void HideInSizer(wxDialogEx& dialog, std::initializer_list<const char*> names)
{
    // Names with no matching control are skipped, and the third argument makes the sizer search
    // its nested sizers too.
    for (const char* name : names) {
        if (wxWindow* window = dialog.FindWindow(XRCID(name))) {
            dialog.GetSizer()->Show(window, false, true);
        }
    }
}

// GTK's text view breaks lines at LF; a server's CR LF would leave a stray CR.
wxString ChallengeLines(wxString challenge)
{
    challenge.Replace(wxS("\r\n"), wxS("\n"));
    return challenge;
}

}  // namespace

CLoginManager& CLoginManager::Get()
{
    // Built on the first call and kept until the process exits.
    static CLoginManager manager;
    return manager;
}

std::vector<CLoginManager::t_passwordCacheEntry>::iterator CLoginManager::FindEntry(const CServer& server)
{
    const wxString user = server.GetUser();
    // A linear scan that returns the first entry equal on host, port and user, or end() when none
    // matches.
    for (auto it = m_passwordCache.begin(); it != m_passwordCache.end(); ++it) {
        if (it->host == server.GetHost() && it->port == server.GetPort() && it->user == user) {
            return it;
        }
    }
    return m_passwordCache.end();
}

bool CLoginManager::GetPassword(CServer& server, bool silent, const wxString& name, const wxString& challenge)
{
    if (server.GetLogonType() == ASK) {
        auto it = FindEntry(server);
        if (it != m_passwordCache.end()) {
            // Only the password comes from the entry, since the user already matched.
            server.SetUser(server.GetUser(), it->password);
            return true;
        }
    }
    if (silent) {
        return false;
    }
    return ShowPasswordDialog(server, name, challenge);
}

void CLoginManager::CachedPasswordFailed(const CServer& server)
{
    if (server.GetLogonType() != ASK) {
        return;
    }
    auto it = FindEntry(server);
    if (it != m_passwordCache.end()) {
        m_passwordCache.erase(it);
    }
}

bool CLoginManager::ShowPasswordDialog(CServer& server, const wxString& name, const wxString& challenge)
{
    wxDialogEx dialog;
    if (!dialog.Load(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxS("ID_ENTERPASSWORD"))) {
        return false;
    }

    if (!name.empty()) {
        dialog.SetChildLabel(XRCID("ID_NAME"), name);
    }
    else {
        HideInSizer(dialog, {"ID_NAMELABEL", "ID_NAME"});
    }

    if (!challenge.empty()) {
        auto* text = XRCCTRL(dialog, "ID_CHALLENGE", wxTextCtrl);
        text->ChangeValue(ChallengeLines(challenge));
        // The button-face background sets the challenge apart from the input fields, and the
        // remember box is hidden whenever a challenge is shown.
        text->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
        HideInSizer(dialog, {"ID_REMEMBER"});
    }
    else {
        HideInSizer(dialog, {"ID_CHALLENGELABEL", "ID_CHALLENGE"});
    }

    dialog.SetChildLabel(XRCID("ID_HOST"), server.FormatHost());

    // With no user in the record the dialog asks for one; an INTERACTIVE server then needs only
    // the name, so the password fields are hidden.
    const bool askUser = server.GetUser().empty();
    if (askUser) {
        dialog.SetTitle(_("Enter username and password"));
        HideInSizer(dialog, {"ID_OLD_USER_LABEL", "ID_OLD_USER", "ID_HEADER_PASS"});
        if (server.GetLogonType() == INTERACTIVE) {
            HideInSizer(dialog, {"ID_PASSWORD_LABEL", "ID_PASSWORD", "ID_REMEMBER", "ID_HEADER_BOTH"});
        }
        else {
            HideInSizer(dialog, {"ID_HEADER_USER"});
        }
        XRCCTRL(dialog, "ID_NEW_USER", wxTextCtrl)->SetFocus();
    }
    else {
        dialog.SetChildLabel(XRCID("ID_OLD_USER"), server.GetUser());
        HideInSizer(dialog, {"ID_NEW_USER_LABEL", "ID_NEW_USER", "ID_HEADER_USER", "ID_HEADER_BOTH"});
    }

    // Fitting after the hiding lets the dialog shrink to the shown controls, and the size hints
    // keep the user from making it smaller.
    dialog.GetSizer()->Fit(&dialog);
    dialog.GetSizer()->SetSizeHints(&dialog);

    wxString user = server.GetUser();
    // Shown again until a non-empty username is given; a cancel in any round returns false with
    // the record untouched.
    for (;;) {
        if (dialog.ShowModal() != wxID_OK) {
            return false;
        }
        if (!askUser) {
            break;
        }
        user = XRCCTRL(dialog, "ID_NEW_USER", wxTextCtrl)->GetValue();
        if (!user.empty()) {
            break;
        }
        wxMessageBoxEx(_("No username given."), _("Invalid input"), wxOK | wxICON_EXCLAMATION);
    }

    // The password control's text is taken even when that control was hidden.
    server.SetUser(user, XRCCTRL(dialog, "ID_PASSWORD", wxTextCtrl)->GetValue());

    if (server.GetLogonType() == ASK && XRCCTRL(dialog, "ID_REMEMBER", wxCheckBox)->GetValue()) {
        // Remembered only for ASK with the box ticked, keyed by the values the record now holds.
        m_passwordCache.push_back({server.GetHost(), server.GetPort(), server.GetUser(), server.GetPass()});
    }
    return true;
}
