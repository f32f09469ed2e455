/*
 * Picks the listing command from the server's capabilities and the hidden-files option, and marks
 * on the record what the listing states must do next.
 */
#include "engine/ftp/ftp_list_op_data.h"

wxString ChooseListCommand(CFtpListOpData& data, CapabilityState mlsd, bool showHidden, CapabilityState listHidden,
                           bool& hiddenUnsupported)
{
    hiddenUnsupported = false;
    if (mlsd == yes) {
        return "MLSD";
    }
    if (showHidden) {
        switch (listHidden) {
        case unknown:
            // Probe: a plain listing first, then "LIST -a" to compare.
            data.viewHiddenCheck = true;
            break;
        case yes:
            data.viewHidden = true;
            break;
        case no:
            hiddenUnsupported = true;
            break;
        }
    }
    // A viewHidden set before this call still yields "LIST -a"; a fresh probe leaves it false and
    // sends plain "LIST".
    return data.viewHidden ? "LIST -a" : "LIST";
}
