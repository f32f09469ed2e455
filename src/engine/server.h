#pragma once

// One server as engine and interface see it, and the fixed tables of
// protocols, server types and logon types. The enumeration values are stored
// in settings files and the queue database, so their numbers never change.

#include <wx/string.h>

#include <vector>

class CServerPath;

enum ServerProtocol
{
    UNKNOWN = -1,
    FTP = 0,
    SFTP = 1,
    HTTP = 2,
    FTPS = 3,
    FTPES = 4,
    HTTPS = 5,
    INSECURE_FTP = 6
};

// Decides the remote path syntax and which listing formats are tried.
enum ServerType
{
    DEFAULT = 0,  // autodetect
    UNIX = 1,
    VMS = 2,
    DOS = 3,
    MVS = 4,
    VXWORKS = 5,
    ZVM = 6,
    HPNONSTOP = 7,
    DOS_VIRTUAL = 8,
    CYGWIN = 9,

    SERVERTYPE_MAX = 10
};

enum LogonType
{
    ANONYMOUS = 0,
    NORMAL = 1,
    ASK = 2,  // ask for the password at connect time
    INTERACTIVE = 3,
    ACCOUNT = 4,

    LOGONTYPE_MAX = 5
};

enum PasvMode
{
    MODE_DEFAULT = 0,  // follow the global option
    MODE_ACTIVE = 1,
    MODE_PASSIVE = 2
};

enum CharsetEncoding
{
    ENCODING_AUTO = 0,
    ENCODING_UTF8 = 1,
    ENCODING_CUSTOM = 2
};

struct ProtocolInfo
{
    ServerProtocol protocol;
    const char* prefix;
    bool alwaysShowPrefix;
    unsigned int defaultPort;
    bool translateable;
    const char* description;
    bool supportsPostLoginCommands;
};

class CServer
{
public:
    CServer();

    // Back to the defaults; the name and the post-login commands stay.
    void Initialise();

    ServerProtocol GetProtocol() const { return m_protocol; }
    // Empties the post-login commands when the new protocol cannot send them.
    void SetProtocol(ServerProtocol protocol);

    ServerType GetType() const { return m_type; }
    void SetType(ServerType type) { m_type = type; }

    const wxString& GetHost() const { return m_host; }
    unsigned int GetPort() const { return m_port; }
    // False, and nothing changed, for an empty host or a port outside 1..65535.
    bool SetHost(const wxString& host, unsigned int port);

    LogonType GetLogonType() const { return m_logonType; }
    void SetLogonType(LogonType logonType);

    // What the logon type makes of the stored texts: "anonymous" and a fixed
    // e-mail-form password for anonymous logons, the account only for
    // account logons.
    wxString GetUser() const;
    wxString GetPass() const;
    wxString GetAccount() const;
    bool SetUser(const wxString& user, const wxString& pass = wxString());
    bool SetAccount(const wxString& account);

    // Minutes added to the server's times, -1440..1440.
    int GetTimezoneOffset() const { return m_timezoneOffset; }
    bool SetTimezoneOffset(int minutes);

    PasvMode GetPasvMode() const { return m_pasvMode; }
    void SetPasvMode(PasvMode pasvMode) { m_pasvMode = pasvMode; }

    // 0: no limit of this site's own.
    int GetMaximumMultipleConnections() const { return m_maximumMultipleConnections; }
    void SetMaximumMultipleConnections(int maximum) { m_maximumMultipleConnections = maximum; }

    CharsetEncoding GetEncodingType() const { return m_encodingType; }
    const wxString& GetCustomEncoding() const { return m_customEncoding; }
    bool SetEncodingType(CharsetEncoding type, const wxString& encoding = wxString());

    const std::vector<wxString>& GetPostLoginCommands() const { return m_postLoginCommands; }
    // Stored for the FTP family; any other protocol empties the list and
    // gives false.
    bool SetPostLoginCommands(const std::vector<wxString>& commands);

    bool GetBypassProxy() const { return m_bypassProxy; }
    void SetBypassProxy(bool bypass) { m_bypassProxy = bypass; }

    const wxString& GetName() const { return m_name; }
    void SetName(const wxString& name) { m_name = name; }

    // The host, bracketed when it holds a ":", and ":port" unless the port is
    // omitted or the protocol's default.
    wxString FormatHost(bool omitPort = false) const;
    // [prefix "://"][user "@"]host[":" port]
    wxString FormatServer(bool alwaysShowPrefix = false) const;

    // What a user typed (a URL or a bare host) and the separate fields
    // beside it. On failure `error` holds the one translated reason, and the
    // record must not be used. `path` is replaced only when the text holds
    // a "/".
    bool ParseUrl(wxString host, unsigned int port, wxString user, wxString pass, wxString& error,
                  CServerPath& path);
    // The same with the port as typed into a port field (empty: default).
    bool ParseUrl(wxString host, const wxString& port, wxString user, wxString pass, wxString& error,
                  CServerPath& path);

    // Equality tells apart what ordering ignores: the post-login commands.
    // Neither looks at the name or the connection limit.
    bool operator==(const CServer& op) const;
    bool operator!=(const CServer& op) const { return !(*this == op); }
    bool EqualsNoPass(const CServer& op) const;
    bool operator<(const CServer& op) const;

    static const ProtocolInfo& FindProtocolInfo(ServerProtocol protocol);
    static ServerProtocol GetProtocolFromPrefix(const wxString& prefix);
    static wxString GetPrefixFromProtocol(ServerProtocol protocol);
    static unsigned int GetDefaultPort(ServerProtocol protocol);
    // With `defaultOnly` set, a port no protocol claims gives UNKNOWN, else FTP.
    static ServerProtocol GetProtocolFromPort(unsigned int port, bool defaultOnly = false);
    static wxString GetProtocolName(ServerProtocol protocol);
    static ServerProtocol GetProtocolFromName(const wxString& name);
    static bool SupportsPostLoginCommands(ServerProtocol protocol);

    static wxString GetNameFromServerType(ServerType type);
    static ServerType GetServerTypeFromName(const wxString& name);
    static wxString GetNameFromLogonType(LogonType type);
    static LogonType GetLogonTypeFromName(const wxString& name);

    // The password that URL parsing fills in for anonymous logons and takes
    // as "no real password given".
    static const wxString& GetUrlAnonymousPassword();

private:
    bool EqualsExceptLogon(const CServer& op) const;

    ServerProtocol m_protocol;
    ServerType m_type;
    wxString m_host;
    unsigned int m_port;
    LogonType m_logonType;
    wxString m_user;
    wxString m_pass;
    wxString m_account;
    int m_timezoneOffset;
    PasvMode m_pasvMode;
    int m_maximumMultipleConnections;
    CharsetEncoding m_encodingType;
    wxString m_customEncoding;
    wxString m_name;
    std::vector<wxString> m_postLoginCommands;
    bool m_bypassProxy;
};
