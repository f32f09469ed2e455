#pragma once

// The steps of an FTP login: the plain USER/PASS/ACCT sequence, or the
// sequence an FTP-level proxy needs (user at host, SITE, OPEN, or the
// user's own sequence with placeholders).

#include "engine/server.h"

#include <wx/string.h>

#include <deque>

enum class loginCommandType
{
    user = 0,
    pass = 1,
    account = 2,
    other = 3
};

// One step of the login sequence.
struct t_loginCommand
{
    // The step may be left out once the server has accepted the login.
    bool optional{false};
    // The command's arguments are logged as stars.
    bool hide_arguments{false};
    loginCommandType type{loginCommandType::other};
    // The line to send; empty: "USER ", "PASS " or "ACCT " and the server's
    // value.
    wxString command;
    // The line still holds "%p" for the password (and "%%" for "%"):
    // FillPasswordIntoCommand() when it is sent.
    bool fillPassword{false};
};

enum FtpProxyType
{
    FTP_PROXY_NONE = 0,
    FTP_PROXY_USER_AT_HOST = 1,
    FTP_PROXY_SITE = 2,
    FTP_PROXY_OPEN = 3,
    FTP_PROXY_CUSTOM = 4
};

// The FTP proxy's settings ("FTP Proxy user", "FTP Proxy password",
// "FTP Proxy login sequence").
struct t_ftpProxyLogin
{
    wxString user;
    wxString pass;
    wxString customSequence;
};

// Fills `sequence` for the server and the proxy type. False, with the
// untranslated reason in `error`, for an unknown type or a custom sequence
// that yields no step.
bool BuildFtpLoginSequence(const CServer& server, int ftpProxyType, const t_ftpProxyLogin& proxy,
                           std::deque<t_loginCommand>& sequence, wxString& error);

// A custom password step's line with the password put in for "%p" and "%%"
// made "%" again.
wxString FillPasswordIntoCommand(const wxString& command, const wxString& password);
