/*
 * Keeps a list of accepted host keys for as long as the process runs, and asks the user about a
 * key that is not on it. AskHostKeyTrust adds each accepted key to the list that IsHostKeyTrusted
 * searches. Nothing is ever removed from it or written out.
 */
#include "interface/tab/host_key_trust.h"

#include "engine/notification.h"
#include "interface/app/dialog_ex.h"

#include <wx/checkbox.h>
#include <wx/xrc/xmlres.h>

#include <vector>

namespace {

struct t_trustedHostKey
{
    wxString host;  // "%s:%d"
    wxString fingerprint;
};

std::vector<t_trustedHostKey>& TrustedHostKeys()
{
    // Built on first use and kept until the process ends. Entries are never checked for
    // duplicates, so a key accepted twice is listed twice.
    static std::vector<t_trustedHostKey> keys;
    return keys;
}

wxString HostAndPort(const CHostKeyNotification& request)
{
    return wxString::Format(wxS("%s:%d"), request.GetHost(), request.GetPort());
}

}  // namespace

bool IsHostKeyTrusted(const CHostKeyNotification& request)
{
    const wxString host = HostAndPort(request);
    for (const t_trustedHostKey& key : TrustedHostKeys()) {
        // Both host:port and fingerprint must match, so a known host that shows a different key is
        // not trusted.
        if (key.host == host && key.fingerprint == request.GetFingerprint()) {
            return true;
        }
    }
    return false;
}

void AskHostKeyTrust(wxWindow* parent, CHostKeyNotification& request)
{
    const bool changed = request.GetRequestID() == RequestId::hostKeyChanged;
    wxDialogEx dialog;
    if (!dialog.Load(parent, changed ? wxS("ID_HOSTKEYCHANGED") : wxS("ID_HOSTKEY"))) {
        // Without the layout the key counts as refused: no trust, nothing stored, just a bell.
        request.SetTrust(false);
        request.SetAlwaysTrust(false);
        wxBell();
        return;
    }
    dialog.WrapControlLabel(&dialog, XRCID("ID_DESC"), 400);
    dialog.SetChildLabel(XRCID("ID_HOST"), HostAndPort(request));
    dialog.SetChildLabel(XRCID("ID_FINGERPRINT"), request.GetFingerprint());
    dialog.GetSizer()->Fit(&dialog);
    dialog.GetSizer()->SetSizeHints(&dialog);

    if (dialog.ShowModal() == wxID_OK) {
        request.SetTrust(true);
        request.SetAlwaysTrust(XRCCTRL(dialog, "ID_ALWAYS", wxCheckBox)->GetValue());
        // Added whether or not "always" is ticked, so the same key is not asked about again during
        // this run.
        TrustedHostKeys().push_back({HostAndPort(request), request.GetFingerprint()});
    }
    else {
        request.SetTrust(false);
        request.SetAlwaysTrust(false);
    }
}
