#pragma once

// Obtains the passwords that servers leave to connect time: those of logon
// type "ask for password" and the answers to an interactive server's
// prompts. Passwords the user allows are remembered in memory for the rest
// of the run (never written anywhere), keyed exactly by host, port and user.

#include "engine/server.h"

#include <wx/string.h>

#include <vector>

class CLoginManager final
{
public:
    // The one instance of the process.
    static CLoginManager& Get();

    // True when `server` now holds the user and password to log in with.
    // A remembered password is taken first (logon type ASK only); then,
    // unless `silent`, the password dialog asks. `name` is shown above the
    // host (a site's name; empty for none); `challenge` is what an
    // interactive server sent (empty otherwise). False when nothing was
    // obtained: nothing remembered in silent mode, the dialog failed to
    // load, or the user cancelled (the record is then unchanged).
    bool GetPassword(CServer& server, bool silent, const wxString& name = wxString(),
                     const wxString& challenge = wxString());

    // The server refused the remembered password: forget it (logon type ASK
    // only), so that the next attempt asks again.
    void CachedPasswordFailed(const CServer& server);

private:
    CLoginManager() = default;

    bool ShowPasswordDialog(CServer& server, const wxString& name, const wxString& challenge);

    struct t_passwordCacheEntry
    {
        wxString host;
        unsigned int port{};
        wxString user;
        wxString password;
    };

    std::vector<t_passwordCacheEntry>::iterator FindEntry(const CServer& server);

    std::vector<t_passwordCacheEntry> m_passwordCache;
};
