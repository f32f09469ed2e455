#pragma once

// The SFTP page: the private key files that SFTP connections offer. The page
// never reads a key file itself; it asks the key-file program "ksputtygen",
// beside the SFTP program, over a line protocol whether a file holds a key,
// whether it needs converting or is password protected, converts it when the
// user agrees, and reads its comment and data for the list.

#include "interface/settings/options_page.h"

#include <chrono>
#include <functional>
#include <memory>

class CProcess;
class wxListEvent;

class COptionsPageConnectionSFTP final : public COptionsPage
{
public:
    COptionsPageConnectionSFTP();
    ~COptionsPageConnectionSFTP() override;

    wxString GetResourceName() const override { return wxS("ID_SETTINGS_CONNECTION_SFTP"); }
    bool LoadPage() override;
    // Stores the list unless the key program failed to start or has ended,
    // and releases the program.
    bool SavePage() override;

    // How long a reply of the key program may take.
    static constexpr std::chrono::seconds kReplyTimeout{10};
    // The clock that times replies; tests put one of their own in place. An
    // empty function restores the steady clock. Returns the previous one.
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static Clock SetReplyClock(Clock clock);

private:
    enum class KeyReplyCode
    {
        success,
        error,
        failure
    };

    bool StartKeyProgram();
    bool SendCommand(const wxString& command);
    KeyReplyCode ReadReply(wxString& reply);
    // Sends a command and reads its reply: failure when the send failed.
    KeyReplyCode Ask(const wxString& command, wxString& reply);
    bool LoadKeyFile(wxString& keyFile, bool silent, wxString& comment, wxString& data);
    bool AddKeyFile(wxString keyFile, bool silent);
    bool IsKeyFileListed(const wxString& keyFile) const;

    void SetCtrlState();
    void OnAdd(wxCommandEvent& event);
    void OnRemove(wxCommandEvent& event);
    void OnSelectionChanged(wxListEvent& event);
    // The program has gone (its output ended, a write failed, or it stalled):
    // it is ended and forgotten.
    void OnProcessEnded();

    std::unique_ptr<CProcess> m_pProcess;
    bool m_startAttempted{};

    wxDECLARE_EVENT_TABLE();
};
