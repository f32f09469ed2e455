// ks_test_host: the test host (test_host.h) as a program of its own, for
// tests that restart it (a later run) or kill it. It reads one command per
// line on its standard input and answers each with one line on its
// standard output (test_host_process.h reads them); fields are separated by
// single blanks. End of input quits.
//
//   connect TAB PROTOCOL HOST PORT USER PASSWORD [LOGONTYPE]
//                          -> "connected TAB" or "failed TAB" once idle
//                             (tabs are made as needed, numbered from 0;
//                             PROTOCOL and LOGONTYPE as numbers)
//   disconnect TAB         -> "disconnected TAB"
//   settings               -> "settings DIR" (with a trailing "/")
//   pending                -> "pending N": requests in the request queue
//   control NAME           -> "control NAME X Y W H SHOWN ENABLED CHECKED" of
//                             a control of the top modal dialog, position
//                             within the dialog; "control NAME none"
//   download PROTOCOL HOST PORT USER PASSWORD REMOTEDIR NAME LOCALDIR SIZE
//                          -> "download N": one download queued in the
//                             transfer queue (N files queued now)
//   process                -> "process": the batch ends, processing starts
//   queue                  -> "queue QUEUED ACTIVE SUCCESSFUL FAILED SAVES":
//                             the queue's files, the running transfers, the
//                             ended files and the incremental saves so far
//   option N VALUE         -> "option N": an integer option set
//   queueview              -> "queueview FILES": the host's queue notebook
//                             (made once, loading the stored queue);
//                             from then on every incremental save of the
//                             queue reports "saved" (or "save-failed")
//   queuefiles COUNT HOST PREFIX -> "queuefiles FILES": COUNT downloads
//                             "<PREFIX><n>.bin" of 100 bytes from HOST,
//                             queued in one batch
//   rows                   -> "rows R;R;...": the queued files' list, each
//                             row its column texts followed by "|"
//   clearqueue             -> "clearqueue FILES": the queue cleared as the
//                             clearing of private data does it
//   recursive TAB MODE PARENT NAME LOCALDIR -> "recursive TAB": the tab's
//                             walk of PARENT/NAME into LOCALDIR started in
//                             MODE (1 download, 2 queue only; as a number),
//                             no filters; "recursive TAB refused"
//   folder TAB LOCALDIR REMOTEDIR -> "folder N": LOCALDIR scanned and
//                             uploaded into REMOTEDIR on the tab's server
//                             (N folder scans queued now)
//   walks                  -> "walks W S": tabs whose walk still runs, folder
//                             scans waiting or running
//   close                  -> the frame closed as by the user: "closed FILES"
//                             when the queue agreed at once, else "close
//                             refused" and "closed FILES" once the queue
//                             closed the window itself (FILES: the queued
//                             files then); the program ends after "closed"
//   quit                   -> "bye", then the program ends (the queue saved
//                             first, as the main window's close does)
// It prints "ready" once the frame is shown and commands are read.

#include "support/host/test_host.h"

#include "engine/kestrelon_engine.h"
#include "engine/server.h"
#include "engine/local/local_path.h"
#include "engine/server_path.h"
#include "interface/tab/async_request_queue.h"
#include "interface/sites/clear_private_data_dialog.h"
#include "interface/filters/filter_manager.h"
#include "interface/app/options.h"
#include "interface/queue/queue.h"
#include "interface/queue/queue_view.h"
#include "interface/queue/queue_view_failed.h"
#include "interface/queue/queue_view_successful.h"
#include "interface/tab/recursive_operation.h"
#include "interface/tab/state.h"
#include "interface/app/theme_provider.h"
#include "support/test_environment.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/sizer.h>
#include <wx/timer.h>
#include <wx/xrc/xmlres.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

void Answer(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

wxDialog* TopModalDialog()
{
    wxDialog* found = nullptr;
    for (wxWindow* w : wxTopLevelWindows) {
        if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog && dialog->IsModal()) {
            found = dialog;
        }
    }
    return found;
}

class CTestHostApp final : public wxApp
{
public:
    bool OnInit() override
    {
        // No modal assertion box that nobody answers: the assertion goes to
        // the driving test's output and the host goes on.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            std::cerr << "wxWidgets assertion failed at " << file.utf8_str().data() << ":" << line << " in "
                      << func.utf8_str().data() << ": " << cond.utf8_str().data() << " " << msg.utf8_str().data()
                      << std::endl;
        });
        host_ = std::make_unique<ks::test::TestHost>();
        // The filters of the host's own settings folder (none unless a test
        // writes them): the walks and folder scans ask for them.
        const wxString settings = wxString::FromUTF8(host_->SettingsDir());
        CFilterManager::SetStoreFiles(settings + wxS("filters.xml"), settings + wxS("defaultfilters.xml"));
        commands_ = {
            {"connect", [this](const std::vector<std::string>& a) { Connect(a); }},
            {"disconnect", [this](const std::vector<std::string>& a) { Disconnect(a); }},
            {"settings", [this](const std::vector<std::string>&) { Answer("settings " + host_->SettingsDir()); }},
            {"pending",
             [this](const std::vector<std::string>&) {
                 Answer("pending " + std::to_string(host_->RequestQueue().PendingCount()));
             }},
            {"control", [](const std::vector<std::string>& a) { Control(a); }},
            {"download", [this](const std::vector<std::string>& a) { Download(a); }},
            {"process",
             [this](const std::vector<std::string>&) {
                 host_->QueueView().FinishQueueing(false);
                 host_->QueueView().SetActive(true);
                 Answer("process");
             }},
            {"queue", [this](const std::vector<std::string>&) { QueueState(); }},
            {"option",
             [](const std::vector<std::string>& a) {
                 if (a.size() < 3) {
                     Answer("usage option N VALUE");
                     return;
                 }
                 COptions::Get()->SetIntOption(static_cast<unsigned int>(std::stoul(a[1])), std::stoi(a[2]));
                 Answer("option " + a[1]);
             }},
            {"queueview", [this](const std::vector<std::string>&) { ShowQueueView(); }},
            {"queuefiles", [this](const std::vector<std::string>& a) { QueueFiles(a); }},
            {"rows", [this](const std::vector<std::string>&) { Rows(); }},
            {"clearqueue",
             [this](const std::vector<std::string>&) {
                 CClearPrivateDataDialog::ClearQueue(QueueView());
                 Answer("clearqueue " + std::to_string(QueueView().GetFileCount()));
             }},
            {"recursive", [this](const std::vector<std::string>& a) { Recursive(a); }},
            {"folder", [this](const std::vector<std::string>& a) { Folder(a); }},
            {"walks", [this](const std::vector<std::string>&) { Walks(); }},
            {"close", [this](const std::vector<std::string>&) { CloseFrame(); }},
            {"quit", [this](const std::vector<std::string>&) { Quit(); }},
        };
        waits_.SetOwner(this);
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            RunCommands();
            CheckWaits();
        });
        waits_.Start(20);
        // The commands are taken on the timer: events queued for later
        // (CallAfter) wait until the loop is idle, which a busy queue keeps
        // it from being for as long as it transfers.
        std::thread([inbox = inbox_] {
            std::string line;
            while (std::getline(std::cin, line)) {
                inbox->Add(line);
            }
            inbox->Add("quit");
        }).detach();
        Answer("ready");
        return true;
    }

    int OnExit() override
    {
        waits_.Stop();
        CQueueView::SetIncrementalSaveHookForTesting({});
        host_.reset();  // the queue's engines and view go before the request queue
        if (themes_) {
            wxArtProvider::Delete(themes_);
        }
        return wxApp::OnExit();
    }

private:
    void Execute(const std::string& line)
    {
        std::vector<std::string> args;
        std::istringstream words(line);
        for (std::string word; std::getline(words, word, ' ');) {
            args.push_back(word);
        }
        auto it = args.empty() ? commands_.end() : commands_.find(args.front());
        if (it == commands_.end()) {
            Answer("unknown " + line);
            return;
        }
        it->second(args);
    }

    CState& Tab(const std::string& number)
    {
        const size_t n = std::stoul(number);
        while (tabs_.size() <= n) {
            tabs_.push_back(&host_->NewTab());
        }
        return *tabs_[n];
    }

    void Connect(const std::vector<std::string>& a)
    {
        if (a.size() < 7) {
            Answer("usage connect TAB PROTOCOL HOST PORT USER PASSWORD [LOGONTYPE]");
            return;
        }
        CServer server;
        server.SetProtocol(static_cast<ServerProtocol>(std::stoi(a[2])));
        server.SetHost(wxString::FromUTF8(a[3]), static_cast<unsigned int>(std::stoul(a[4])));
        server.SetLogonType(a.size() > 7 ? static_cast<LogonType>(std::stoi(a[7])) : NORMAL);
        server.SetUser(wxString::FromUTF8(a[5]), wxString::FromUTF8(a[6]));
        CState& tab = Tab(a[1]);
        const std::string number = a[1];
        if (!tab.Connect(server, CServerPath(wxS("/")))) {
            Answer("failed " + number);
            return;
        }
        WhenIdle(tab, [&tab, number] {
            Answer((tab.GetEngine()->IsConnected() ? "connected " : "failed ") + number);
        });
    }

    void Disconnect(const std::vector<std::string>& a)
    {
        if (a.size() < 2) {
            Answer("usage disconnect TAB");
            return;
        }
        CState& tab = Tab(a[1]);
        const std::string number = a[1];
        tab.Disconnect();
        WhenIdle(tab, [number] { Answer("disconnected " + number); });
    }

    void Download(const std::vector<std::string>& a)
    {
        if (a.size() < 10) {
            Answer("usage download PROTOCOL HOST PORT USER PASSWORD REMOTEDIR NAME LOCALDIR SIZE");
            return;
        }
        CServer server;
        server.SetProtocol(static_cast<ServerProtocol>(std::stoi(a[1])));
        server.SetHost(wxString::FromUTF8(a[2]), static_cast<unsigned int>(std::stoul(a[3])));
        server.SetLogonType(NORMAL);
        server.SetUser(wxString::FromUTF8(a[4]), wxString::FromUTF8(a[5]));
        CQueueView& view = QueueView();
        view.QueueFile(true, true, wxString::FromUTF8(a[7]), wxString(), CLocalPath(wxString::FromUTF8(a[8])),
                       CServerPath(wxString::FromUTF8(a[6])), server, std::stoll(a[9]));
        Answer("download " + std::to_string(view.GetFileCount()));
    }

    void QueueState()
    {
        QueueView();
        CQueue& queue = host_->Queue();
        std::ostringstream line;
        line << "queue " << queue.GetQueueView()->GetFileCount() << ' ' << queue.GetQueueView()->GetActiveCount()
             << ' ' << queue.GetQueueView_Successful()->GetFileCount() << ' '
             << queue.GetQueueView_Failed()->GetFileCount() << ' ' << saves_;
        Answer(line.str());
    }

    static void Control(const std::vector<std::string>& a)
    {
        if (a.size() < 2) {
            Answer("usage control NAME");
            return;
        }
        wxDialog* dialog = TopModalDialog();
        const int id = a[1] == "wxID_OK"       ? wxID_OK
                       : a[1] == "wxID_CANCEL" ? wxID_CANCEL
                                               : wxXmlResource::GetXRCID(wxString::FromUTF8(a[1]));
        wxWindow* control = dialog ? dialog->FindWindow(id) : nullptr;
        if (!control) {
            Answer("control " + a[1] + " none");
            return;
        }
        const wxPoint at = control->GetScreenPosition() - dialog->GetScreenPosition();
        const wxSize size = control->GetSize();
        auto* box = dynamic_cast<wxCheckBox*>(control);
        std::ostringstream line;
        line << "control " << a[1] << ' ' << at.x << ' ' << at.y << ' ' << size.x << ' ' << size.y << ' '
             << control->IsShown() << ' ' << control->IsEnabled() << ' ' << (box && box->GetValue());
        Answer(line.str());
    }

    // The host's queue, made on first use with the theme's icons; from
    // then on every incremental save is counted, and reported once the
    // "queueview" command asked for it.
    CQueueView& QueueView()
    {
        if (!themes_) {
            CThemeProvider::SetResourceDirSource(
                [] { return CLocalPath(wxString::FromUTF8(ks::test::SourceDir() + "/resources/")); });
            themes_ = new CThemeProvider;
            CQueueView::SetIncrementalSaveHookForTesting([this](bool ok) {
                saves_ += ok ? 1 : 0;
                if (reportSaves_) {
                    Answer(ok ? "saved" : "save-failed");
                }
            });
        }
        return host_->QueueView();
    }
    void ShowQueueView()
    {
        const int files = QueueView().GetFileCount();
        reportSaves_ = true;
        Answer("queueview " + std::to_string(files));
    }

    void QueueFiles(const std::vector<std::string>& a)
    {
        if (a.size() < 4) {
            Answer("usage queuefiles COUNT HOST PREFIX");
            return;
        }
        CServer server;
        server.SetProtocol(FTP);
        server.SetHost(wxString::FromUTF8(a[2]), 21);
        server.SetLogonType(NORMAL);
        server.SetUser(wxS("user"), wxS("secret"));
        CQueueView* view = &QueueView();
        const int count = std::stoi(a[1]);
        for (int i = 0; i < count; ++i) {
            view->QueueFile(true, true, wxString::FromUTF8(a[3] + std::to_string(i) + ".bin"), wxString(),
                            CLocalPath(wxS("/home/user/")), CServerPath(wxS("/pub/"), UNIX), server, 100);
        }
        view->FinishQueueing(false);
        Answer("queuefiles " + std::to_string(view->GetFileCount()));
    }

    void Rows()
    {
        std::string rows;
        {
            CQueueView* view = &QueueView();
            for (long row = 0; row < view->GetItemCount(); ++row) {
                if (!rows.empty()) {
                    rows += ';';
                }
                for (int column = 0; column < view->GetColumnCount(); ++column) {
                    rows += view->GetItemText(row, column).utf8_string() + "|";
                }
            }
        }
        Answer("rows " + rows);
    }

    void Recursive(const std::vector<std::string>& a)
    {
        if (a.size() < 6) {
            Answer("usage recursive TAB MODE PARENT NAME LOCALDIR");
            return;
        }
        QueueView();  // what the walk queues into
        CRecursiveOperation& walk = *Tab(a[1]).GetRecursiveOperation();
        const CServerPath parent(wxString::FromUTF8(a[3]));
        walk.AddDirectory(parent, wxString::FromUTF8(a[4]), CLocalPath(wxString::FromUTF8(a[5])));
        walk.StartRecursiveOperation(static_cast<RecursiveOperationMode>(std::stoi(a[2])), parent,
                                     std::vector<CFilter>());
        Answer("recursive " + a[1] + (walk.GetOperationMode() == recursive_none ? " refused" : ""));
    }

    void Folder(const std::vector<std::string>& a)
    {
        if (a.size() < 4) {
            Answer("usage folder TAB LOCALDIR REMOTEDIR");
            return;
        }
        CQueueView& view = QueueView();
        const CServer* server = Tab(a[1]).GetServer();
        if (!server) {
            Answer("folder none");
            return;
        }
        view.QueueLocalFolder(false, false, CLocalPath(wxString::FromUTF8(a[2])), CServerPath(wxString::FromUTF8(a[3])),
                              *server);
        Answer("folder " + std::to_string(view.GetQueuedFolderCount()));
    }

    void Walks()
    {
        int walks = 0;
        for (CState* tab : tabs_) {
            walks += tab->GetRecursiveOperation()->GetOperationMode() != recursive_none ? 1 : 0;
        }
        Answer("walks " + std::to_string(walks) + " " + std::to_string(QueueView().GetQueuedFolderCount()));
    }

    void CloseFrame()
    {
        QueueView();
        closing_ = true;
        host_->Frame().Close();
        if (!host_->Closed()) {
            Answer("close refused");
        }
        CheckClosed();
    }
    // After "close": once the queue agreed, the program ends.
    void CheckClosed()
    {
        if (!closing_ || !host_->Closed()) {
            return;
        }
        closing_ = false;
        Answer("closed " + std::to_string(QueueView().GetFileCount()));
        ExitMainLoop();
    }

    void Quit()
    {
        if (themes_) {
            QueueView().ShutDown();
        }
        Answer("bye");
        for (wxWindow* window : wxTopLevelWindows) {
            if (auto* dialog = dynamic_cast<wxDialog*>(window); dialog && dialog->IsModal()) {
                dialog->EndModal(wxID_CANCEL);
            }
        }
        ExitMainLoop();
    }

    // Runs `then` once the tab is idle again.
    void WhenIdle(CState& tab, std::function<void()> then)
    {
        waiting_.push_back({&tab, std::move(then)});
    }

    void CheckWaits()
    {
        CheckClosed();
        for (size_t i = 0; i < waiting_.size();) {
            if (waiting_[i].first->IsRemoteIdle()) {
                auto then = std::move(waiting_[i].second);
                waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
                then();
            }
            else {
                ++i;
            }
        }
    }

    // Lines read from the standard input, until the GUI thread takes them.
    class Inbox
    {
    public:
        void Add(const std::string& line)
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
        }
        std::deque<std::string> Take()
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            return std::exchange(lines_, {});
        }

    private:
        std::mutex mutex_;
        std::deque<std::string> lines_;
    };
    void RunCommands()
    {
        for (const std::string& line : inbox_->Take()) {
            Execute(line);
        }
    }

    std::shared_ptr<Inbox> inbox_{std::make_shared<Inbox>()};
    std::unique_ptr<ks::test::TestHost> host_;
    CThemeProvider* themes_{};
    std::map<std::string, std::function<void(const std::vector<std::string>&)>> commands_;
    std::vector<CState*> tabs_;
    bool reportSaves_{};
    bool closing_{};
    int saves_{};
    std::vector<std::pair<CState*, std::function<void()>>> waiting_;
    wxTimer waits_;
};

}  // namespace

wxIMPLEMENT_APP(CTestHostApp);
