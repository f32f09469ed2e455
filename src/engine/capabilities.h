#pragma once

// What the engine learned about a server while talking to it, kept per server
// for the life of the process so that later connections skip the probing.

#include "engine/server.h"

#include <wx/string.h>

#include <map>

enum CapabilityState
{
    unknown = 0,  // never learned; what a lookup of a missing entry gives
    yes = 1,
    no = 2
};

enum CapabilityName
{
    cap_resume_2gb_bug = 0,
    cap_resume_4gb_bug = 1,
    cap_syst = 2,  // option: the system text
    cap_feat = 3,
    cap_clnt = 4,
    cap_utf8 = 5,
    cap_mlsd = 6,       // option: the MLST facts announced in FEAT
    cap_opts_mlst = 7,  // option: the facts to request after logon
    cap_mfmt = 8,
    cap_pret = 9,
    cap_mdtm = 10,
    cap_size = 11,
    cap_mode_z = 12,
    cap_tvfs = 13,
    cap_list_hidden = 14,
    cap_rest_stream = 15,
    cap_epsv = 16,
    cap_tls_resume = 17,
    cap_timezone_offset = 18,  // number: the offset of listing times in seconds
    cap_auth_tls = 19,
    cap_auth_ssl = 20
};

// The capabilities of one server.
class CCapabilities
{
public:
    // The option text (or number) is copied out only for `yes`.
    CapabilityState GetCapability(CapabilityName name, wxString* option = nullptr) const;
    CapabilityState GetCapability(CapabilityName name, int* number) const;

    // Replaces the entry; the text goes only with `yes`.
    void SetCapability(CapabilityName name, CapabilityState state, const wxString& option = wxString());
    void SetCapability(CapabilityName name, CapabilityState state, int number);

private:
    struct t_cap
    {
        CapabilityState cap{unknown};
        wxString option;
        int number{0};
    };

    std::map<CapabilityName, t_cap> m_capabilityMap;
};

// The process-wide table of every server's capabilities, keyed by the order
// of CServer: records that differ only in what that order ignores (name,
// connection limit, post-login commands) share one table. Only protocol code
// on the engine's event-loop thread uses it, so it has no lock.
class CServerCapabilities
{
public:
    static CapabilityState GetCapability(const CServer& server, CapabilityName name, wxString* option = nullptr);
    static CapabilityState GetCapability(const CServer& server, CapabilityName name, int* number);

    static void SetCapability(const CServer& server, CapabilityName name, CapabilityState state,
                              const wxString& option = wxString());
    static void SetCapability(const CServer& server, CapabilityName name, CapabilityState state, int number);

private:
    static std::map<CServer, CCapabilities>& ServerMap();
};
