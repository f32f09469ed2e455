#pragma once

// Pieces shared by the queue tests: an options store on the test's own
// settings folder, and queue items made in one line.

#include "engine/local/local_path.h"
#include "engine/server.h"
#include "engine/server_path.h"
#include "interface/app/options.h"
#include "interface/queue/file_item.h"
#include "interface/queue/server_item.h"
#include "interface_test_support.h"
#include "platform/xdg_dirs.h"

#include <cstdlib>
#include <string>

namespace ks::test {

// A fresh options store whose settings folder lies in the test's folder.
class QueueOptions
{
public:
    QueueOptions()
    {
        EnsureWx();
        const std::string root = MakeTempDir("queue-options");
        setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
        settingsDir = root + "/config/kestrelon/";
        COptions::Destroy();
        COptions::Create(CLocalPath());
        ProcessPendingEvents();
    }
    ~QueueOptions()
    {
        COptions::Destroy();
        ProcessPendingEvents();
    }

    COptions& operator*() const { return *COptions::Get(); }
    COptions* operator->() const { return COptions::Get(); }

    std::string settingsDir;
};

inline CServer MakeServer(const wxString& host, unsigned int port = 21, LogonType logon = NORMAL,
                          const wxString& user = "user", const wxString& pass = "secret")
{
    CServer server;
    server.SetProtocol(FTP);
    server.SetHost(host, port);
    server.SetLogonType(logon);
    if (logon != ANONYMOUS) {
        server.SetUser(user, pass);
    }
    return server;
}

inline CFileItem* MakeFile(bool download, const wxString& name, int64_t size = 100,
                           const wxString& local = "/home/user/", const wxString& remote = "/pub/",
                           bool queued = true)
{
    return new CFileItem(nullptr, queued, download, name, wxString(), CLocalPath(local), CServerPath(remote, UNIX),
                         size);
}

}  // namespace ks::test
