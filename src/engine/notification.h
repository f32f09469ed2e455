#pragma once

// Notifications: the only way an engine reports to its owner. Engine code
// creates them on the loop thread and queues them in the engine; the owner
// takes them on the GUI thread, acts on their identifier and deletes them.
// Asynchronous requests are questions: the owner fills in the answer and
// hands the same object back to the engine, which routes it to the
// connection that asked, provided its request number still matches.

#include "engine/commands.h"
#include "engine/local/local_path.h"
#include "engine/log_message_type.h"
#include "engine/net/certificate.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "engine/timestamp.h"
#include "engine/transfer_status.h"

#include <wx/string.h>

#include <cstdint>
#include <memory>
#include <vector>

// The value 2 is used by no notification.
enum class NotificationId : int
{
    logmsg = 0,
    operation = 1,
    transferstatus = 3,
    listing = 4,
    asyncrequest = 5,
    active = 6,
    data = 7,
    sftp_encryption = 8,
    local_dir_created = 9
};

class CNotification
{
public:
    virtual ~CNotification() = default;
    virtual NotificationId GetID() const = 0;

protected:
    CNotification() = default;
    CNotification(const CNotification&) = default;
    CNotification& operator=(const CNotification&) = default;
};

template<NotificationId id>
class CNotificationHelper : public CNotification
{
public:
    NotificationId GetID() const final { return id; }

protected:
    CNotificationHelper() = default;
    CNotificationHelper(const CNotificationHelper&) = default;
    CNotificationHelper& operator=(const CNotificationHelper&) = default;
};

class CLogmsgNotification final : public CNotificationHelper<NotificationId::logmsg>
{
public:
    CLogmsgNotification() = default;
    CLogmsgNotification(LogMessageType type, const wxString& message)
        : msg(message)
        , msgType(type)
    {
    }

    wxString msg;
    LogMessageType msgType{LogMessageType::Status};
};

// The end of an operation with its reply code.
class COperationNotification final : public CNotificationHelper<NotificationId::operation>
{
public:
    int nReplyCode{0};
    // Command::none for an operation that belongs to no command.
    Command commandId{Command::none};
};

// An empty (invalid) status says that no transfer runs any more.
class CTransferStatusNotification final : public CNotificationHelper<NotificationId::transferstatus>
{
public:
    CTransferStatusNotification() = default;
    explicit CTransferStatusNotification(const CTransferStatus& status)
        : m_status(status)
    {
    }

    const CTransferStatus& GetStatus() const { return m_status; }

private:
    CTransferStatus m_status;
};

// A directory's listing is new or changed; the owner reads the listing from
// the directory cache.
class CDirectoryListingNotification final : public CNotificationHelper<NotificationId::listing>
{
public:
    // `modified`: changed by an operation rather than listed; `failed`:
    // listing the directory failed.
    explicit CDirectoryListingNotification(const CServerPath& path, bool modified = false, bool failed = false)
        : m_modified(modified)
        , m_failed(failed)
        , m_path(path)
    {
    }

    bool Modified() const { return m_modified; }
    bool Failed() const { return m_failed; }
    const CServerPath& GetPath() const { return m_path; }

private:
    bool m_modified;
    bool m_failed;
    CServerPath m_path;
};

enum class RequestId : int
{
    fileExists = 0,
    interactiveLogin = 1,
    hostKeyNew = 2,
    hostKeyChanged = 3,
    certificate = 4
};

class CAsyncRequestNotification : public CNotificationHelper<NotificationId::asyncrequest>
{
public:
    virtual RequestId GetRequestID() const = 0;

    // Set from the engine's request counter when the request is sent.
    int requestNumber{0};

protected:
    CAsyncRequestNotification() = default;
    CAsyncRequestNotification(const CAsyncRequestNotification&) = default;
    CAsyncRequestNotification& operator=(const CAsyncRequestNotification&) = default;
};

// A transfer's target exists: what to do with it.
class CFileExistsNotification final : public CAsyncRequestNotification
{
public:
    enum OverwriteAction : signed char
    {
        action_unset = -1,
        action_ask = 0,
        action_overwrite = 1,
        action_if_newer = 2,
        action_if_size_differs = 3,
        action_if_size_differs_or_newer = 4,
        action_resume = 5,
        action_rename = 6,
        action_skip = 7
    };

    RequestId GetRequestID() const override { return RequestId::fileExists; }

    bool isDownload{false};

    wxString localName;  // the full local path
    int64_t localSize{-1};
    CTimestamp localModTime;

    wxString remoteName;  // the name only
    CServerPath remoteDir;
    int64_t remoteSize{-1};
    CTimestamp remoteTime;

    bool textMode{false};
    bool resumable{false};

    // The answer.
    OverwriteAction action{action_unset};
    wxString renameTo;  // with action_rename
};

// The server asks for a password during logon.
class CInteractiveLoginNotification final : public CAsyncRequestNotification
{
public:
    explicit CInteractiveLoginNotification(const wxString& challenge)
        : m_challenge(challenge)
    {
    }

    RequestId GetRequestID() const override { return RequestId::interactiveLogin; }

    const wxString& GetChallenge() const { return m_challenge; }

    // The connection's current server; the owner writes the password into it.
    CServer server;
    // The answer: the user entered a password.
    bool passwordSet{false};

private:
    wxString m_challenge;
};

// An SSH host key that is not known yet, or that differs from the known one.
class CHostKeyNotification final : public CAsyncRequestNotification
{
public:
    CHostKeyNotification(const wxString& host, int port, const wxString& fingerprint, bool changed = false)
        : m_host(host)
        , m_port(port)
        , m_fingerprint(fingerprint)
        , m_changed(changed)
    {
    }

    RequestId GetRequestID() const override
    {
        return m_changed ? RequestId::hostKeyChanged : RequestId::hostKeyNew;
    }

    const wxString& GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    const wxString& GetFingerprint() const { return m_fingerprint; }

    bool GetTrust() const { return m_trust; }
    void SetTrust(bool trust) { m_trust = trust; }
    bool GetAlwaysTrust() const { return m_alwaysTrust; }
    void SetAlwaysTrust(bool alwaysTrust) { m_alwaysTrust = alwaysTrust; }

private:
    wxString m_host;
    int m_port;
    wxString m_fingerprint;
    bool m_changed;
    bool m_trust{false};
    bool m_alwaysTrust{false};
};

// A TLS server's certificate chain, with the result of verifying it. A chain
// that verified is accepted without asking; a failed one is shown to the
// user with its reasons. Copyable: a tab keeps the last one.
class CCertificateNotification final : public CAsyncRequestNotification
{
public:
    // `certificates`: the server's own certificate first.
    CCertificateNotification(const wxString& host, int port, const wxString& protocol, const wxString& keyExchange,
                             const wxString& sessionCipher, const wxString& sessionMac,
                             const std::vector<CCertificate>& certificates)
        : m_host(host)
        , m_port(port)
        , m_protocol(protocol)
        , m_keyExchange(keyExchange)
        , m_sessionCipher(sessionCipher)
        , m_sessionMac(sessionMac)
        , m_certificates(certificates)
    {
    }

    RequestId GetRequestID() const override { return RequestId::certificate; }

    const wxString& GetHost() const { return m_host; }
    int GetPort() const { return m_port; }
    const wxString& GetProtocol() const { return m_protocol; }
    const wxString& GetKeyExchange() const { return m_keyExchange; }
    const wxString& GetSessionCipher() const { return m_sessionCipher; }
    const wxString& GetSessionMac() const { return m_sessionMac; }
    std::vector<CCertificate> GetCertificates() const { return m_certificates; }

    // Until the TLS layer records a result, the chain counts as unverified
    // without a stated reason.
    bool IsVerified() const { return m_verified; }
    // A bit set of CertificateVerifyFailure; 0 when verified.
    unsigned int GetVerifyFailures() const { return m_verifyFailures; }
    // The chain verified when `failures` is 0.
    void SetVerifyResult(unsigned int failures)
    {
        m_verified = failures == 0;
        m_verifyFailures = failures;
    }

    // The answer.
    bool IsTrusted() const { return m_trusted; }
    void SetTrusted(bool trusted) { m_trusted = trusted; }

private:
    wxString m_host;
    int m_port;
    wxString m_protocol;
    wxString m_keyExchange;
    wxString m_sessionCipher;
    wxString m_sessionMac;
    std::vector<CCertificate> m_certificates;
    bool m_verified{false};
    unsigned int m_verifyFailures{0};
    bool m_trusted{false};
};

// Data started to move in one direction (0 send, 1 receive).
class CActiveNotification final : public CNotificationHelper<NotificationId::active>
{
public:
    explicit CActiveNotification(int direction)
        : m_direction(direction)
    {
    }

    int GetDirection() const { return m_direction; }

private:
    int m_direction;
};

// A block of downloaded bytes for a receiver in memory.
class CDataNotification final : public CNotificationHelper<NotificationId::data>
{
public:
    CDataNotification(std::unique_ptr<char[]> data, int len)
        : m_data(std::move(data))
        , m_len(m_data ? len : 0)
    {
    }

    // Hands the buffer and its length over; the notification is empty after.
    std::unique_ptr<char[]> Detach(int& len)
    {
        len = m_len;
        m_len = 0;
        return std::move(m_data);
    }

private:
    std::unique_ptr<char[]> m_data;
    int m_len;
};

// How an SFTP session is encrypted; any text may be empty.
class CSftpEncryptionNotification final : public CNotificationHelper<NotificationId::sftp_encryption>
{
public:
    wxString fingerprint;  // of the host key
    wxString kexAlgorithm;
    wxString kexHash;
    wxString cipherClientToServer;
    wxString cipherServerToClient;
    wxString macClientToServer;
    wxString macServerToClient;
};

// A download created local directories; `m_dir` is the deepest of them.
class CLocalDirCreatedNotification final : public CNotificationHelper<NotificationId::local_dir_created>
{
public:
    explicit CLocalDirCreatedNotification(const CLocalPath& dir)
        : m_dir(dir)
    {
    }

    CLocalPath m_dir;
};
