/*
 * Fills a dialog loaded from the ID_SFTP_ENCRYPTION resource with the seven texts of an SFTP
 * encryption notification, one labelled control per text, then shows it modally.
 */
#include "interface/tab/sftp_encryption_info_dialog.h"

#include "engine/notification.h"
#include "interface/app/dialog_ex.h"

#include <wx/xrc/xmlres.h>

void CSftpEncryptionInfoDialog::Show(const CSftpEncryptionNotification& notification)
{
    wxDialogEx dialog;
    // A dialog that fails to load is signalled by a bell alone; nothing is shown.
    if (!dialog.Load(nullptr, wxS("ID_SFTP_ENCRYPTION"))) {
        wxBell();
        return;
    }
    const std::pair<const char*, const wxString*> fields[] = {
        {"ID_KEXALGO", &notification.kexAlgorithm},
        {"ID_KEXHASH", &notification.kexHash},
        {"ID_FINGERPRINT", &notification.fingerprint},
        {"ID_C2S_CIPHER", &notification.cipherClientToServer},
        {"ID_C2S_MAC", &notification.macClientToServer},
        {"ID_S2C_CIPHER", &notification.cipherServerToClient},
        {"ID_S2C_MAC", &notification.macServerToClient},
    };
    for (const auto& [id, text] : fields) {
        dialog.SetChildLabel(wxXmlResource::GetXRCID(id), text->empty() ? _("unknown") : *text);
    }
    // Fitted after the labels are set, so the dialog grows to the longest text.
    dialog.GetSizer()->Fit(&dialog);
    dialog.GetSizer()->SetSizeHints(&dialog);
    dialog.ShowModal();
}
